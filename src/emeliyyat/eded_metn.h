// Number texts read back into numbers: integer texts in radix 2 to 36 with
// signs, radix prefixes and digit-group underscores, and float texts with
// infinities and NaN. Conversion builtins, `format_entry` and the library
// share these; each caller chooses its own message for a text that is not a
// number, so failures here are only "none".
//
// The `Value` forms (`parse_int_text`) live in emeliyyat.h beside the other
// number conversions; this file knows nothing about values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ortaq/boyuk_eded.h"

namespace sirav {

// An integer read from text: `small` when it fits in 64 bits (then `big` is
// left empty), otherwise `big`.
struct IntegerText {
    bool is_big = false;
    int64_t small = 0;
    BigInt big;
};

// Trims white space, takes one optional sign, skips "0b"/"0o"/"0x" (either
// case) for radix 2/8/16, allows single underscores between digits. Nothing
// when the text is not an integer of that radix. `radix` must be 2..36.
std::optional<IntegerText> parse_integer_text(std::string_view text, int radix);

// Trims white space and drops every underscore; accepts "inf", "infinity"
// and "nan" in any case after any run of signs, and otherwise one optional
// sign, digits with an optional point (at least one digit) and an optional
// exponent. The value is the correctly rounded nearest double.
std::optional<double> parse_float_text(std::string_view text);

// One of the 25 Unicode White_Space code points (U+0009–U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000).
bool is_white_space(char32_t c) noexcept;

// `text` without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text) noexcept;
// `text` without trailing Unicode white space.
std::string_view trim_end_white_space(std::string_view text) noexcept;

}  // namespace sirav
