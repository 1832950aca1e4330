// The number work that the methods of numbers share with the standard
// modules (`riyaziyyat` rounds with `float_round`; `mətn.yazıylaƏdəd` and
// `mətn.sıraSayı` spell numbers): rounding on the exact binary value with
// ties to even, and the Azerbaijani number words.
#pragma once

#include <cstdint>
#include <string>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "ortaq/boyuk_eded.h"

namespace sirav {

// `x` rounded as fixed-point formatting of its exact value rounds, ties to
// the even digit. Without digits: an integer (`Value::BigInt` beyond 64
// bits), and a NaN or an infinity fails with `ÇevrilməXətası` "sonsuz və ya
// ƏdədDeyil tam ədədə çevrilmir" (SRV-R005). With digits n (never 0): a
// float rounded to n decimals (n < 0 rounds to tens, hundreds, …; beyond
// the float range the result is 0.0 with x's sign); a NaN or an infinity is
// returned as it is.
Flow float_round(double x, bool has_digits, int64_t digits);

// "iki yüz qırx beş", "mənfi yeddi", "sıfır"; thousands nest with "min"
// (1,000,000 is "min min").
std::string integer_to_words(const BigInt& x);
// "birinci" … "onuncu" for 1 to 10 (a boolean counts as 0 or 1); any other
// value is its display followed by "-ci" ("11-ci", "-3-ci"). Only the
// display of an object can fail.
Result<std::string> integer_to_ordinal_word(Interpreter& interp, const Value& value);

}  // namespace sirav
