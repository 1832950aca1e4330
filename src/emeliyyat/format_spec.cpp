/*
 * Parses a format spec into a `FormatSpec` and lays out floats, integers and texts by it. The
 * numeric layouts build the digits of the magnitude as a body and keep the sign and radix mark
 * apart as a prefix, so that padding can still go between the two. Grouping is applied to the body
 * before `pad_formatted` joins the pieces and adds the fill, so fill characters get no separators.
 * An empty optional means that the spec is malformed or does not suit the value. Nothing is kept
 * between calls.
 */
#include "emeliyyat/format_spec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "ortaq/eded_gosterimi.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

bool is_alignment(char32_t c) noexcept {
    return c == '<' || c == '=' || c == '>' || c == '^';
}

bool is_digit(char32_t c) noexcept {
    return c >= '0' && c <= '9';
}

// A run of decimal digits at `pos`; none when it does not fit 64 bits.
std::optional<uint64_t> read_number(std::u32string_view s, size_t& pos) {
    uint64_t n = 0;
    // Overflow is only remembered here, so the loop still moves `pos` past the whole run of
    // digits. With no digit at `pos` the result is 0, not none, so callers that need a number must
    // check for a digit first.
    bool overflow = false;
    while (pos < s.size() && is_digit(s[pos])) {
        if (__builtin_mul_overflow(n, uint64_t{10}, &n) ||
            __builtin_add_overflow(n, static_cast<uint64_t>(s[pos] - '0'), &n))
            overflow = true;
        ++pos;
    }
    if (overflow) return std::nullopt;
    return n;
}

std::string printf_double(const char* format, uint64_t precision, double x) {
    // Callers keep precisions near kMaxFloatPrecision; the clamp only keeps
    // the conversion to int defined.
    int p = static_cast<int>(std::min<uint64_t>(precision, uint64_t{1} << 20));
    // The first call only measures. The second writes `n` characters plus the terminator, which
    // lands on the string's own closing null. `format` must take an int precision followed by a
    // double.
    int n = std::snprintf(nullptr, 0, format, p, x);
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, format, p, x);
    return out;
}

void to_upper_ascii(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

// Drops trailing zeros of the part before `end`, then a trailing point.
void strip_fraction_zeros(std::string& s, size_t end) {
    // The part before `end` needs a decimal point or a last digit other than zero, or whole-number
    // zeros would go too: "100" would become "1". "1.500e+03" with `end` at the "e" becomes
    // "1.5e+03", and "2.000" becomes "2".
    size_t cut = end;
    while (cut > 0 && s[cut - 1] == '0')
        --cut;
    if (cut > 0 && s[cut - 1] == '.') --cut;
    s.erase(cut, end - cut);
}

// "_" every four digits from the right, for the radix forms.
std::string group_by_four(std::string_view digits) {
    std::string out;
    out.reserve(digits.size() + digits.size() / 4);
    for (size_t i = 0; i < digits.size(); ++i) {
        // `after` counts the digits still to write, this one included, so the short group comes
        // first: "11111" gives "1_1111". The `i > 0` test prevents a leading separator when the
        // length is a multiple of four.
        size_t after = digits.size() - i;
        if (i > 0 && after % 4 == 0) out.push_back('_');
        out.push_back(digits[i]);
    }
    return out;
}

std::string_view radix_prefix(char type) noexcept {
    switch (type) {
        case 'x':
            return "0x";
        case 'X':
            return "0X";
        case 'o':
            return "0o";
        case 'b':
            return "0b";
        default:
            return "";
    }
}

int radix_of(char type) noexcept {
    switch (type) {
        case 'x':
        case 'X':
            return 16;
        case 'o':
            return 8;
        case 'b':
            return 2;
        default:
            return 10;
    }
}

// Shared tail of the integer layouts, given the digits of |value| in the
// radix of the type (or, for "c", the code).
std::optional<std::string> finish_integer(const FormatSpec& spec, bool negative, std::string digits,
                                          std::optional<uint64_t> code) {
    std::string body;
    if (spec.type == 'c') {
        // Surrogates (0xD800 to 0xDFFF) and codes above 0x10FFFF are not characters and have no
        // valid UTF-8 form.
        if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return std::nullopt;
        utf8::append(body, static_cast<char32_t>(*code));
    } else {
        // Only the digits need raising here; `radix_prefix` already supplies "0X" for this type.
        if (spec.type == 'X') to_upper_ascii(digits);
        body = std::move(digits);
    }
    bool radix_form = radix_of(spec.type) != 10;
    if (spec.grouping) {
        if (radix_form) {
            // Radix digits group by four and only with "_", so a spec such as ",x" does not apply.
            if (spec.grouping == ',') return std::nullopt;
            body = group_by_four(body);
        } else {
            body = group_digits(body, static_cast<char32_t>(spec.grouping));
        }
    }
    // The sign comes before the radix mark, and both stay out of the body so that "=" alignment
    // fills after them: 255 with "#06x" gives "0x00ff".
    std::string prefix;
    if (negative)
        prefix = "-";
    else if (spec.sign == '+' || spec.sign == ' ')
        prefix.push_back(spec.sign);
    if (spec.alternate) prefix += radix_prefix(spec.type);
    return pad_formatted(body, prefix, spec, '>');
}

}  // namespace

std::optional<FormatSpec> parse_format_spec(std::string_view text) {
    if (!utf8::valid(text)) return std::nullopt;
    std::u32string s = utf8::decode_all(text);
    FormatSpec spec;
    size_t pos = 0;
    // The second character is tested first so that an alignment sign can itself be the fill: "<<5"
    // fills with "<" and aligns left. Decoding to code points beforehand lets a fill outside ASCII
    // count as one character.
    if (s.size() >= 2 && is_alignment(s[1])) {
        spec.fill = s[0];
        spec.alignment = static_cast<char>(s[1]);
        pos = 2;
    } else if (!s.empty() && is_alignment(s[0])) {
        spec.alignment = static_cast<char>(s[0]);
        pos = 1;
    }
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-' || s[pos] == ' '))
        spec.sign = static_cast<char>(s[pos++]);
    if (pos < s.size() && s[pos] == 'z') ++pos;
    if (pos < s.size() && s[pos] == '#') {
        spec.alternate = true;
        ++pos;
    }
    if (pos < s.size() && s[pos] == '0') {
        // A leading zero asks for zero fill after the sign, but an explicit alignment wins: "<05"
        // keeps its own fill and alignment, and the zero is merely consumed.
        if (!spec.alignment) {
            spec.fill = U'0';
            spec.alignment = '=';
        }
        ++pos;
    }
    std::optional<uint64_t> width = read_number(s, pos);
    if (!width) return std::nullopt;
    spec.width = *width;
    if (pos < s.size() && (s[pos] == ',' || s[pos] == '_'))
        spec.grouping = static_cast<char>(s[pos++]);
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        // `read_number` would return 0 for a missing number, so a bare "." has to be refused here.
        if (pos >= s.size() || !is_digit(s[pos])) return std::nullopt;
        std::optional<uint64_t> precision = read_number(s, pos);
        if (!precision) return std::nullopt;
        spec.precision = precision;
    }
    if (pos < s.size()) {
        constexpr std::u32string_view kTypes = U"bcdeEfFgGnosxX%";
        if (kTypes.find(s[pos]) == std::u32string_view::npos) return std::nullopt;
        spec.type = static_cast<char>(s[pos++]);
    }
    // Anything left over, such as a second type letter, makes the whole spec invalid.
    if (pos != s.size()) return std::nullopt;
    return spec;
}

std::string format_fixed_precision(uint64_t precision, double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    return printf_double("%.*f", precision, x);
}

std::string format_exponent(uint64_t precision, double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    return printf_double("%.*e", precision, x);
}

std::string format_general(uint64_t precision, bool alternate, bool no_type_mode, double x) {
    // Zero significant digits count as one, which also keeps `p - 1` from wrapping around.
    uint64_t p = precision == 0 ? 1 : precision;
    if (std::isnan(x) || std::isinf(x)) return format_fixed_precision(0, x);
    // Negative zero takes this branch too and loses its sign; `format_float` passes a magnitude
    // and writes the sign itself.
    if (x == 0.0) {
        if (alternate) return "0." + std::string(p - 1, '0');
        return no_type_mode ? "0.0" : "0";
    }
    // The exponent after rounding to p significant digits.
    std::string scientific = format_exponent(p - 1, x);
    // The exponent is read back from the rounded text because rounding can raise it: 999999.7 at
    // six digits becomes "1.00000e+06", so it takes the scientific form and ends as "1e+06".
    size_t e_pos = scientific.rfind('e');
    int64_t exponent = std::stoll(scientific.substr(e_pos + 1));
    if (exponent < -4 || exponent >= static_cast<int64_t>(p)) {
        if (!alternate) strip_fraction_zeros(scientific, scientific.rfind('e'));
        return scientific;
    }
    // The exponent is below `p` here, so the count of decimals cannot be negative. For 0.001234 at
    // six digits the exponent is -3, giving 8 decimals, "0.00123400", which is then stripped to
    // "0.001234".
    std::string fixed =
        format_fixed_precision(static_cast<uint64_t>(static_cast<int64_t>(p) - 1 - exponent), x);
    if (!alternate && fixed.find('.') != std::string::npos)
        strip_fraction_zeros(fixed, fixed.size());
    // Without a type letter a float keeps a visible decimal: 5.0 with ".3" goes from "5.00" to "5"
    // and then to "5.0".
    if (no_type_mode && fixed.find('.') == std::string::npos) fixed += ".0";
    return fixed;
}

// Groups only the digits that follow an optional minus and copies the rest unchanged:
// "-1234567.89" with "," gives "-1,234,567.89". A text with no digits there, such as "-inf", comes
// back as it is.
std::string group_digits(std::string_view text, char32_t separator) {
    size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end == start) return std::string(text);
    std::string out(text.substr(0, start));
    for (size_t i = start; i < end; ++i) {
        size_t after = end - i;
        if (i > start && after % 3 == 0) utf8::append(out, separator);
        out.push_back(text[i]);
    }
    out += text.substr(end);
    return out;
}

std::string pad_formatted(std::string_view body, std::string_view prefix, const FormatSpec& spec,
                          char default_alignment) {
    // Width is compared in characters, not bytes, so letters outside ASCII do not shorten the
    // padding. A longer text is never cut.
    uint64_t length = utf8::count(prefix) + utf8::count(body);
    if (length >= spec.width) {
        std::string out(prefix);
        out += body;
        return out;
    }
    uint64_t k = spec.width - length;
    std::string fill = utf8::encode(spec.fill);
    auto repeat = [&](std::string& out, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i)
            out += fill;
    };
    std::string out;
    // The width is not limited here; `format_with_spec` turns away oversized ones before any
    // layout starts.
    out.reserve(prefix.size() + body.size() + k * fill.size());
    switch (spec.alignment ? spec.alignment : default_alignment) {
        case '<':
            out += prefix, out += body, repeat(out, k);
            break;
        case '=':
            out += prefix, repeat(out, k), out += body;
            break;
        case '^':
            // An odd fill puts the extra character on the right: three fill characters split into
            // one before and two after.
            repeat(out, k / 2), out += prefix, out += body, repeat(out, k - k / 2);
            break;
        default:
            repeat(out, k), out += prefix, out += body;
            break;
    }
    return out;
}

std::string format_float(const FormatSpec& spec, double x) {
    std::string body;
    if (std::isnan(x) || std::isinf(x)) {
        body = std::isnan(x) ? "nan" : "inf";
        if (spec.type == 'E' || spec.type == 'F' || spec.type == 'G') to_upper_ascii(body);
        if (spec.type == '%') body += '%';
    } else {
        // The layouts below see only the magnitude; the sign is added through the prefix, so "="
        // can fill between sign and digits.
        double magnitude = std::fabs(x);
        uint64_t p = spec.precision.value_or(6);
        switch (spec.type) {
            case '%':
                body = format_fixed_precision(p, 100.0 * magnitude) + "%";
                break;
            case 'e':
            case 'E':
                body = format_exponent(p, magnitude);
                if (spec.type == 'E') to_upper_ascii(body);
                break;
            case 'f':
            case 'F':
                body = format_fixed_precision(p, magnitude);
                break;
            case 'g':
            case 'G':
            case 'n':
                body = format_general(p, spec.alternate, false, magnitude);
                if (spec.type == 'G') to_upper_ascii(body);
                break;
            default:  // no type, or "s"
                body = spec.precision
                           ? format_general(*spec.precision, spec.alternate, true, magnitude)
                           : float_to_text(magnitude);
                break;
        }
    }
    if (spec.grouping) {
        // Only the leading whole-number digits are grouped, leaving decimals, exponent and "%"
        // alone. For "inf" and "nan" the run is empty and the body is unchanged.
        size_t digits = 0;
        while (digits < body.size() && body[digits] >= '0' && body[digits] <= '9')
            ++digits;
        body = group_digits(std::string_view(body).substr(0, digits),
                            static_cast<char32_t>(spec.grouping)) +
               body.substr(digits);
    }
    std::string prefix;
    // The sign bit, unlike `x < 0`, also catches negative zero, which prints with a minus. A NaN
    // never gets one.
    if (std::signbit(x) && !std::isnan(x))
        prefix = "-";
    else if (spec.sign == '+' || spec.sign == ' ')
        prefix.push_back(spec.sign);
    return pad_formatted(body, prefix, spec, '>');
}

std::optional<std::string> format_integer(const FormatSpec& spec, int64_t value) {
    if (spec.precision) return std::nullopt;
    bool negative = value < 0;
    // Negating in unsigned arithmetic is defined even for the smallest int64, whose magnitude 2^63
    // does not fit the signed type.
    uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Base 2 needs at most 64 digits, so the conversion always fits and its error code can be
    // ignored.
    char buffer[72];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, radix_of(spec.type));
    (void)error;
    return finish_integer(spec, negative, std::string(buffer, end), magnitude);
}

std::optional<std::string> format_integer(const FormatSpec& spec, const BigInt& value) {
    if (spec.precision) return std::nullopt;
    BigInt magnitude = abs(value);
    std::optional<uint64_t> code;
    if (mpz_fits_ulong_p(magnitude.get_mpz_t())) code = mpz_get_ui(magnitude.get_mpz_t());
    // A code beyond 64 bits is no character either; skip building its digits.
    if (spec.type == 'c' && !code) return std::nullopt;
    return finish_integer(spec, sgn(value) < 0, magnitude.get_str(radix_of(spec.type)), code);
}

std::optional<std::string> format_text(const FormatSpec& spec, std::string_view text) {
    if (spec.grouping || spec.alternate || spec.sign != '-') return std::nullopt;
    if (spec.type && spec.type != 's') return std::nullopt;
    // A zero fill is let through because "05" parses to "=" alignment with fill "0". Texts have no
    // sign to fill after, so "=" becomes "<" below and "ab" gives "ab000".
    if (spec.alignment == '=' && spec.fill != U'0') return std::nullopt;
    std::string_view kept = text;
    // Precision is a limit in characters, turned into a byte offset so that the cut does not split
    // a UTF-8 sequence.
    if (spec.precision) kept = text.substr(0, utf8::byte_offset(text, *spec.precision));
    FormatSpec widened = spec;
    if (widened.alignment == '=') widened.alignment = '<';
    return pad_formatted(kept, "", widened, '<');
}

}  // namespace sirav
