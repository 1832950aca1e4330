#include "ortaq/onluq_reqemler.h"

#include <charconv>

namespace sirav {

ShortestDigits shortest_digits(double value) {
    // `to_chars` in scientific form gives the shortest round-trip digits as
    // "-d.ddde+XX"; the fixed form would give the exact binary value instead.
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    ShortestDigits out;
    const char* p = buf;
    if (*p == '-') {
        out.negative = true;
        ++p;
    }
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') out.digits[out.count++] = *p;
    bool negative_exponent = false;
    for (++p; p < r.ptr; ++p) {
        if (*p == '-')
            negative_exponent = true;
        else if (*p != '+')
            out.exponent = out.exponent * 10 + (*p - '0');
    }
    if (negative_exponent) out.exponent = -out.exponent;
    return out;
}

}  // namespace sirav
