// The shortest decimal digits of a double: the digits that read back to the
// same value, and the power of ten of the first one. Every text form of a
// float (displays, token listings, tree printouts) is written from these.
#pragma once

#include <string_view>

namespace sirav {

struct ShortestDigits {
    bool negative = false;
    int count = 0;     // digits used, 1 to 17
    int exponent = 0;  // the value is 0.d1d2… × 10^(exponent + 1)
    char digits[24] = {};

    std::string_view view() const { return {digits, static_cast<size_t>(count)}; }
};

// `value` must be finite. Zero gives the single digit 0 with exponent 0.
ShortestDigits shortest_digits(double value);

}  // namespace sirav
