#include "ortaq/eded_gosterimi.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "ortaq/onluq_reqemler.h"

namespace sirav {

void append_int_text(std::string& out, int64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

size_t int_text_size(int64_t value) noexcept {
    uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value)
                                   : static_cast<uint64_t>(value);
    size_t n = value < 0 ? 2 : 1;
    // Every magnitude is below 10^19, so `power` stops by then and never
    // overflows.
    for (uint64_t power = 10; magnitude >= power; power *= 10)
        ++n;
    return n;
}

char* write_int_text(char* out, int64_t value) noexcept {
    // "-9223372036854775808" is the longest: 20 bytes.
    return std::to_chars(out, out + 20, value).ptr;
}

std::string int_to_text(int64_t value) {
    std::string out;
    append_int_text(out, value);
    return out;
}

std::string bigint_to_text(const BigInt& value) {
    return bigint_to_string(value, 10);
}

void append_float_text(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (value == 0.0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    const ShortestDigits d = shortest_digits(value);
    if (d.negative) out += '-';
    const char* digits = d.digits;
    const int n = d.count;
    const int exponent = d.exponent;
    if (exponent < -4 || exponent > 15) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, n - 1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        int magnitude = std::abs(exponent);
        if (magnitude < 10) out += '0';
        append_int_text(out, magnitude);
    } else if (exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(digits, n);
    } else if (n > exponent + 1) {
        out.append(digits, exponent + 1);
        out += '.';
        out.append(digits + exponent + 1, n - exponent - 1);
    } else {
        out.append(digits, n);
        out.append(static_cast<size_t>(exponent + 1 - n), '0');
        out += ".0";
    }
}

std::string float_to_text(double value) {
    std::string out;
    append_float_text(out, value);
    return out;
}

void append_float_display_text(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "ƏdədDeyil";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-sonsuz" : "sonsuz";
        return;
    }
    if (std::trunc(value) == value && std::fabs(value) < 1e16) {
        if (value == 0.0 && std::signbit(value)) {
            out += "-0.0";
            return;
        }
        append_int_text(out, static_cast<int64_t>(value));
        out += ".0";
        return;
    }
    append_float_text(out, value);
}

std::string float_display_text(double value) {
    std::string out;
    append_float_display_text(out, value);
    return out;
}

}  // namespace sirav
