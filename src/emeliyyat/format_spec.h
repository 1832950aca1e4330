// The format-spec grammar and the number and text layouts it selects:
// fill, alignment, sign, "#", "0", width, grouping, precision and type, and
// the fixed, exponent and general float notations. Everything here works on
// plain numbers and texts; choosing a layout for a `Value`, the short forms
// and the fall-back to the plain display are in format.h.
//
// Nothing here fails: a spec that cannot be parsed, or that does not fit the
// number or text, gives "none", and the caller shows the plain display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ortaq/boyuk_eded.h"

namespace sirav {

// A parsed spec. Absent characters are 0. "z" is accepted and ignored, and a
// "0" flag is folded into `fill` and `alignment` by the parser.
struct FormatSpec {
    std::optional<uint64_t> precision;
    uint64_t width = 0;
    char32_t fill = U' ';
    char sign = '-';     // '+', '-' or ' '
    char alignment = 0;  // '<', '=', '>' or '^'
    char grouping = 0;   // ',' or '_'
    char type = 0;       // one of "bcdeEfFgGnosxX%"
    bool alternate = false;
};

// Floats with more digits after the point than this are not laid out (the
// spec does not apply).
inline constexpr uint64_t kMaxFloatPrecision = 65535;

std::optional<FormatSpec> parse_format_spec(std::string_view spec);

// Fixed notation with exactly `precision` decimals, rounded from the exact
// value of the double (ties to even); "nan", "inf" and "-inf" otherwise.
std::string format_fixed_precision(uint64_t precision, double x);
// Scientific notation with `precision` decimals and a signed exponent of at
// least two digits ("1.234500e+03").
std::string format_exponent(uint64_t precision, double x);
// The "g" notation for a non-negative `x`; `no_type_mode` is the form used
// when a precision is given without a type.
std::string format_general(uint64_t precision, bool alternate, bool no_type_mode, double x);

// Inserts `separator` every three digits of the leading integer digits (after
// an optional "-"); the rest of the text is kept.
std::string group_digits(std::string_view text, char32_t separator);
// Widens prefix + body to the format spec's width with its fill character, by the
// spec's alignment or `default_alignment`.
std::string pad_formatted(std::string_view body, std::string_view prefix, const FormatSpec& spec,
                          char default_alignment);

// The float layouts; with neither type nor precision, the shortest text that
// reads back as the same double (`float_to_text`).
std::string format_float(const FormatSpec& spec, double x);
// The integer layouts (decimal, "x", "X", "o", "b", "c"); none for a
// precision, a "," with a radix type, or a "c" code that is no character.
std::optional<std::string> format_integer(const FormatSpec& spec, int64_t value);
std::optional<std::string> format_integer(const FormatSpec& spec, const BigInt& value);
// Text layout: none when the format spec asks for anything a text cannot take.
std::optional<std::string> format_text(const FormatSpec& spec, std::string_view text);

}  // namespace sirav
