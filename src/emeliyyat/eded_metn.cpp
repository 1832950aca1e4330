/*
 * Reads integers and doubles out of text, and supplies the Unicode trimming that both parsers
 * apply first. The integer parser checks each digit while it adds up a 64-bit magnitude, and hands
 * the digits to the BigInt parser only when that overflows. The float parser checks the grammar by
 * hand before std::from_chars computes the value. A text outside the grammar gives an empty
 * result, and no state is kept between calls.
 */
#include "emeliyyat/eded_metn.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "ortaq/utf8.h"

namespace sirav {

bool is_white_space(char32_t c) noexcept {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

int digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is above the largest radix, 36, so the digit test in parse_integer_text refuses the
    // character.
    return 99;
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string_view trim_end_white_space(std::string_view text) noexcept {
    size_t end = text.size();
    while (end > 0) {
        // Step back to the lead byte of the last character.
        size_t start = end - 1;
        // Continuation bytes have the form 10xxxxxx. For U+3000, stored as E3 80 80, this steps
        // back over two bytes to E3.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        size_t pos = start;
        if (!is_white_space(utf8::decode(text, pos))) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) noexcept {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t pos = begin;
        if (!is_white_space(utf8::decode(text, pos))) break;
        begin = pos;
    }
    return trim_end_white_space(text.substr(begin));
}

std::optional<IntegerText> parse_integer_text(std::string_view text, int radix) {
    std::string_view s = trim_white_space(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        // Only one sign is taken; in "--5" the second one fails later as a digit.
        s.remove_prefix(1);
    }
    if (s.size() >= 2 && s[0] == '0') {
        // Setting bit 0x20 lowers an ASCII letter. The prefix counts only for its own radix: "0b1"
        // in radix 16 keeps all three characters as digits and reads as 177.
        char p = static_cast<char>(s[1] | 0x20);
        if ((radix == 2 && p == 'b') || (radix == 8 && p == 'o') || (radix == 16 && p == 'x'))
            s.remove_prefix(2);
    }
    // Checked after the prefix is gone, so "0x" and "0x_1" are refused too. The test on the last
    // byte also keeps the look-ahead in the loop within the text.
    if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;

    // Accumulate the magnitude in 64 bits while it fits; most texts are small.
    uint64_t magnitude = 0;
    bool overflow = false;
    size_t digits = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '_') {
            if (s[i + 1] == '_') return std::nullopt;  // the last byte is never '_'
            continue;
        }
        int d = digit_value(c);
        if (d >= radix) return std::nullopt;
        ++digits;
        // Once overflow is set the magnitude is no longer used, but the loop goes on so that the
        // remaining characters are still checked and counted.
        if (!overflow &&
            (__builtin_mul_overflow(magnitude, static_cast<uint64_t>(radix), &magnitude) ||
             __builtin_add_overflow(magnitude, static_cast<uint64_t>(d), &magnitude)))
            overflow = true;
    }

    IntegerText out;
    if (!overflow) {
        constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
        if (magnitude < kMinMagnitude) {
            int64_t v = static_cast<int64_t>(magnitude);
            out.small = negative ? -v : v;
            return out;
        }
        // -2^63 fits although its magnitude does not, so it cannot be made by negating an int64_t.
        // The same digits without the minus become a BigInt.
        if (negative && magnitude == kMinMagnitude) {
            out.small = std::numeric_limits<int64_t>::min();
            return out;
        }
        out.is_big = true;
        out.big = bigint_from_u64(magnitude);
        if (negative) out.big = -out.big;
        return out;
    }
    std::string clean;
    clean.reserve(digits);
    for (char c : s)
        if (c != '_') clean.push_back(c);
    std::optional<BigInt> big = bigint_parse_digits(clean, radix);
    if (!big) return std::nullopt;
    out.is_big = true;
    out.big = std::move(*big);
    if (negative) out.big = -out.big;
    return out;
}

std::optional<double> parse_float_text(std::string_view text) {
    std::string_view trimmed = trim_white_space(text);
    std::string s;
    s.reserve(trimmed.size());
    for (char c : trimmed)
        if (c != '_') s.push_back(c);

    // Infinities and NaN: any run of signs, any letter case.
    size_t first = s.find_first_not_of("+-");
    // Eight is the length of "infinity", the longest word accepted. The first character alone
    // decides the sign, so "-+inf" is negative infinity.
    if (first != std::string::npos && s.size() - first <= 8) {
        std::string word;
        for (size_t i = first; i < s.size(); ++i) {
            char c = s[i];
            word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
        }
        if (word == "inf" || word == "infinity") {
            double inf = std::numeric_limits<double>::infinity();
            return !s.empty() && s[0] == '-' ? -inf : inf;
        }
        if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    }

    // The number grammar, checked by hand: the parser below accepts forms
    // ("0x", "inf") that this grammar refuses.
    size_t i = 0;
    bool negative = false;
    // std::from_chars takes no leading plus, so the sign is read here and applied at the end,
    // which also makes "-0" a negative zero.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const size_t mantissa_start = i;
    size_t integer_digits = 0, fraction_digits = 0;
    // For a result out of the double range: whether it overflowed or
    // underflowed follows from the decimal exponent of the first nonzero digit.
    int64_t leading_exponent = 0;
    // The exponent ends as the power of ten just above the mantissa: 3 for "123.4", and -2 for
    // "0.005", which lies below 10^-2.
    bool seen_nonzero = false;
    while (i < s.size() && is_digit(s[i])) {
        if (seen_nonzero || s[i] != '0') {
            seen_nonzero = true;
            ++leading_exponent;
        }
        ++integer_digits, ++i;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            if (!seen_nonzero) {
                if (s[i] == '0')
                    --leading_exponent;
                else
                    seen_nonzero = true;
            }
            ++fraction_digits, ++i;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (integer_digits + fraction_digits == 0) return std::nullopt;
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent_negative = s[i++] == '-';
        size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i])) {
            // The exponent stops growing once it reaches 10^9, so a long run of digits cannot
            // overflow it; the digits are still consumed.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
            ++exponent_digits, ++i;
        }
        if (exponent_digits == 0) return std::nullopt;
        if (exponent_negative) exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;

    double value = 0.0;
    auto [end, error] = std::from_chars(s.data() + mantissa_start, s.data() + s.size(), value,
                                        std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Results leave the double range only at large exponents, so the sign of the sum tells the
        // side: "1e400" gives 1 + 400 and infinity, "0.001e-400" gives -2 - 400 and zero.
        value = leading_exponent + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace sirav
