// The text module `mətn`: Azerbaijani letter classes, the vowel-harmony
// suffix, case mapping and collation (through elifba.h), numbers in the
// local style, number and ordinal words, and template formatting.
//
// `format_number_local` is also the number filter of the template engine.
#pragma once

#include <cstdint>
#include <string>

#include "api/icra.h"
#include "api/yerli.h"

namespace sirav {

Value build_metn(Interpreter& interp);

// The largest decimal count of the local number format.
inline constexpr uint32_t kMaxLocalDecimals = 65535;

// `x` in fixed notation with `decimals` digits after the comma (without an
// explicit count: none for a whole number, else 2), rounded on the exact
// value with ties to even, never in exponent form; the digits of the
// integer part grouped by three with U+00A0. "NaN", "inf" and "-inf" for
// the values that have no digits.
std::string format_number_local(bool has_decimals, uint32_t decimals, double x);

}  // namespace sirav
