/*
 * Turns integers and doubles into decimal text, mostly by appending to a string the caller owns.
 * Integers can also go into a raw buffer, either forwards or from the end back once the size is
 * known. Floats split into special values, written by name, and finite ones, laid out from the
 * digits and decimal exponent of `shortest_digits`. The display form handles its own names and
 * whole values, then hands the rest to the library form.
 */
#include "ortaq/eded_gosterimi.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "ortaq/onluq_reqemler.h"

namespace sirav {

void append_int_text(std::string& out, int64_t value) {
    // The longest 64-bit text takes 20 bytes, so `to_chars` cannot run out of room and its error
    // code needs no check.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

namespace {

uint64_t magnitude_of(int64_t value) noexcept {
    // Negating in unsigned arithmetic keeps the lowest int64 defined: its magnitude, 2^63, does
    // not fit the signed type.
    return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

size_t int_text_size(int64_t value) noexcept {
    uint64_t magnitude = magnitude_of(value);
    size_t n = value < 0 ? 1 : 0;
    // Four digits a step.
    for (;;) {
        if (magnitude < 10) return n + 1;
        if (magnitude < 100) return n + 2;
        if (magnitude < 1000) return n + 3;
        if (magnitude < 10000) return n + 4;
        // For 12345 the four tests fail, 1 is left with n = 4, and the next turn answers 5.
        magnitude /= 10000;
        n += 4;
    }
}

char* write_int_text_backward(char* end, int64_t value) noexcept {
    uint64_t magnitude = magnitude_of(value);
    char* p = end;
    // 12345 writes "45", then "23", and leaves 1 for the single-digit branch below. Zero skips the
    // loop and still gets its one digit there.
    while (magnitude >= 100) {
        const uint64_t pair = magnitude % 100;
        magnitude /= 100;
        p -= 2;
        p[0] = kDigitPairs[2 * pair];
        p[1] = kDigitPairs[2 * pair + 1];
    }
    if (magnitude >= 10) {
        p -= 2;
        p[0] = kDigitPairs[2 * magnitude];
        p[1] = kDigitPairs[2 * magnitude + 1];
    } else {
        *--p = static_cast<char>('0' + magnitude);
    }
    if (value < 0) *--p = '-';
    return p;
}

char* write_int_text(char* out, int64_t value, size_t size) noexcept {
    // `size` must be exactly `int_text_size(value)`: the text is anchored at its end, so another
    // size would move its start away from `out`.
    write_int_text_backward(out + size, value);
    return out + size;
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
    // The exponent is the power of ten of the first digit: 1.5e-05 has digits "15" and exponent
    // -5.
    if (exponent < -4 || exponent > 15) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, n - 1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        int magnitude = std::abs(exponent);
        // The exponent has at least two digits, as in "1e+16" and "1.5e-05".
        if (magnitude < 10) out += '0';
        append_int_text(out, magnitude);
    } else if (exponent < 0) {
        out += "0.";
        // 0.00015 has exponent -4, so three zeros come before "15".
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(digits, n);
    } else if (n > exponent + 1) {
        // The point falls inside the digits: "12345" with exponent 2 gives "123.45".
        out.append(digits, exponent + 1);
        out += '.';
        out.append(digits + exponent + 1, n - exponent - 1);
    } else {
        out.append(digits, n);
        // The digits end at or before the units place: "12" with exponent 3 gets two zeros and
        // becomes "1200.0".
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
    // The bound keeps the cast to int64 below in range; whole values from 1e16 on take the
    // exponent form instead.
    if (std::trunc(value) == value && std::fabs(value) < 1e16) {
        // The integer cast would lose the sign of negative zero.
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
