// The format-spec engine of interpolated texts: `format_entry` applies the
// spec written after an embedded expression to its value. Besides the full
// grammar (format_spec.h) it knows three short forms: ",az" for numbers
// written the Azerbaijani way, "." with digits for a fixed number of
// decimals, and a single radix letter.
//
// The engine reports no errors of its own: a spec that cannot be parsed, or
// that does not fit the value, gives the plain display (`value_to_text`).
// The one exception is a width so large that the text could not be built,
// which fails with `DaşmaXətası` "format eni çox böyükdür" (SRV-R002).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "emeliyyat/format_spec.h"

namespace sirav {

// The formatted text; with no spec or an empty one the plain display. Fails
// only when the plain display fails (an object's `mətnƏt`) or the width is
// too large.
Result<std::string> format_entry(Interpreter& interp, const Value& value,
                                 std::optional<std::string_view> spec);

// The value laid out by the full grammar; none when the format spec does not parse
// or does not apply to the value (booleans, integers, big integers, floats
// and texts only), `DaşmaXətası` when its width is too large;
// `std::bad_alloc` when a width within the limit finds no memory.
Result<std::optional<std::string>> format_with_spec(const Value& value, std::string_view spec);

// Bool, Int, BigInt and Float as a double (a big integer to the nearest, or
// infinity); a text when it reads as a float; none for everything else.
std::optional<double> format_value_as_float(const Value& value);

}  // namespace sirav
