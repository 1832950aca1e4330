// Equality and ordering of values: `==` and `!=` (`values_equal`), the
// ordering operators (`compare_values`), the exact order of numbers across
// Int, BigInt, Float and Bool (`compare_numbers`, from deyer/eded_sirasi.h)
// and the total order that sorting uses (`compare_for_sort`).
//
// Structural key equality and identity (`value_key_equal`,
// `values_identical`) are in acar_beraberliyi.h; this file builds the
// language's other samenesses on them. Only `values_equal` and
// `compare_values` may run script code (an object's `bərabərdir` or
// `müqayisə`, through the operator hooks); the rest never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/eded_sirasi.h"
#include "emeliyyat/ikili_operator.h"
#include "ortaq/boyuk_eded.h"

namespace sirav {

// `==`: `Flow::Ok` with a `Value::Bool`, or the failure of an object's
// `bərabərdir`. A boolean never equals a number here (inside containers it
// does: elements compare structurally).
Flow values_equal(Interpreter& interp, const Value& left, const Value& right);

// `<`, `>`, `<=`, `>=` give a `Value::Bool`, `<=>` a `Value::Int` -1, 0 or
// 1 (or whatever an object's `müqayisə` returned). Values without an order
// fail with `TipXətası` "`{}` və `{}` müqayisə edilmir" (SRV-T008).
Flow compare_values(Interpreter& interp, Operator op, const Value& left, const Value& right,
                    std::optional<Yer> span);
Flow compare_values(Interpreter& interp, std::string_view op, const Value& left, const Value& right,
                    std::optional<Yer> span);

// The common view of the numeric values: an exact integer (booleans,
// integers, big integers and whole finite floats), a float (any other
// float), or not a number.
struct NumericView {
    enum Kind : uint8_t { Integer, Float, NotNumeric };
    Kind kind = NotNumeric;
    BigInt integer;
    double floating = 0.0;
};
NumericView numeric_view(const Value& value);

// A total order that never fails: numbers first (by value), then texts
// (alphabetically, case ignored), then everything else (lists and tuples
// element by element, other values by identity). Never Unordered.
Ordering compare_for_sort(const Value& left, const Value& right) noexcept;
// The same, but nothing when nested lists or tuples go deeper than
// `kValueDepthLimit` (a list that holds itself); the sort then fails with
// `comparison_too_deep`.
std::optional<Ordering> compare_for_sort_checked(const Value& left, const Value& right) noexcept;
// `StekDaşmaXətası` for a comparison cut at the nesting limit (SRV-R010).
Flow comparison_too_deep(std::optional<Yer> span);

// Texts in the sort order: letters of either case by their alphabet index,
// every other character before them by code point, then the shorter first.
Ordering compare_texts_for_sort(std::string_view left, std::string_view right) noexcept;
// The same order as bytes: writes to `out` (room for `text.size() +
// text.size() / 2` bytes) a key of the text, and gives its length, such
// that keys compared byte by byte (a key that is a prefix of another first)
// order their texts as `compare_texts_for_sort` does. A character that is
// no letter keeps its code point: one byte below 0x80, else three (0x80 +
// its plane, then two bytes); a letter of either case is the one byte 0xE0
// + its alphabet index, above them all. A sort computes each text's key
// once instead of decoding both texts again at every comparison.
size_t write_text_sort_key(std::string_view text, unsigned char* out) noexcept;
// One (letter flag, alphabet index or code point) pair per character.
std::vector<std::pair<uint32_t, uint32_t>> text_sort_key(std::string_view text);

}  // namespace sirav
