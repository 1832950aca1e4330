// The work that the methods of the built-in types share with the standard
// library, declared once: the methods' own headers include this file and
// define what it declares (icra/metodlar/), and api/deyerler.h shows it to
// the modules: `riyaziyyat` rounds, sums and picks extremes as the methods
// do, and `mətn.yazıylaƏdəd` and `mətn.sıraSayı` spell numbers as they do.
//
// Like the other declaration header, icra_funksiyalari.h, it reaches only
// the value core (deyer/, emeliyyat/, ortaq/), below both the runtime and
// the interface.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "ortaq/boyuk_eded.h"

namespace sirav {

class Interpreter;

// --- Rounding and the number words (icra/metodlar/eded_metodlari.h) --------------------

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

// --- Sums and extremes (icra/metodlar/metod_komekci.h) ---------------------------------

// start + v1 + v2 + … with the language's `+`, the running total always on
// the left (so the start's own `topla` is honoured); the operator's first
// failure is the result. The start of `cəm` may be any value.
Flow sum_values(Interpreter& interp, std::span<const Value> values,
                Value start = Value::from_int(0));
// The first least (or greatest) element by `compare_for_sort`; the
// sequence must not be empty. Runs no script code.
Value select_extreme_value(std::span<const Value> values, bool maximum);

}  // namespace sirav
