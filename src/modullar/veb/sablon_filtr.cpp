// The twelve template filters and the two number readers they share.
// Filters see a value through `key_text`, so
// "{{ x | tərs }}" reverses "True" where "{{ x }}" shows "doğru".
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/metn/metn.h"
#include "modullar/vaxt/vaxt.h"
#include "modullar/veb/sablon.h"
#include "ortaq/dilim_heddi.h"
#include "ortaq/elifba.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

using FilterResult = std::variant<Value, TemplateError, Flow>;

// The placeholder takes the refused name. The list repeats the names that `apply_template_filter`
// compares against, so a filter added there must be added here as well.
constexpr std::string_view kUnknownFilter =
    "Naməlum filtr: `{}`\nİcazəli filtrlər: URLKodla, başBöyük, böyüyə, format, kiçiyə, kəs, "
    "latınla, pul, standart, tərs, uzunluq, yuvarlaqlaşdır";

// The most decimals `yuvarlaqlaşdır` writes.
constexpr int64_t kMaxRoundDecimals = 65535;

// Reads the first argument and ignores further ones. The result points into `filter` or the
// fallback, so it must not outlive them.
std::string_view argument_or(const TemplateFilter& filter, std::string_view fallback) {
    return filter.args.empty() ? fallback : std::string_view(filter.args[0]);
}

// The upper literal rounds to 2^63, which an `int64_t` cannot hold, so callers compare the result
// with that bound before casting.
double clamp_to_int64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return 9223372036854775807.0;
    if (x <= -9223372036854775808.0) return -9223372036854775808.0;
    return x;
}

// The leading 64 bits rounded to a float, scaled by the bits below them.
double bigint_filter_float(const BigInt& n) {
    BigInt magnitude = abs(n);
    size_t bits = mpz_sizeinbase(magnitude.get_mpz_t(), 2);
    // Number of bits dropped under the leading 64: 2^64 has 65 bits, so `below` is 1, `top` is
    // 2^63 and scaling by 2 gives 2^64 back.
    size_t below = bits > 64 ? bits - 64 : 0;
    double sign = sgn(n) < 0 ? -1.0 : 1.0;
    // Such a number has more than 1088 bits, far past the largest double. Answering here also
    // keeps the cast of `below` to `int` in range.
    if (below > 1024) return sign * std::numeric_limits<double>::infinity();
    BigInt top = magnitude >> below;
    uint64_t leading = mpz_getlimbn(top.get_mpz_t(), 0);
    return sign * std::ldexp(static_cast<double>(leading), static_cast<int>(below));
}

// An optional sign, digits with an optional point (one digit at least) and
// an optional exponent, or inf, infinity and nan in any case; read to the
// nearest double.
std::optional<double> read_decimal_float(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    std::string lower;
    for (char c : body)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // The words skip the digit checks; anything else must match the whole grammar before
    // `parse_float_text` sees it.
    if (lower != "inf" && lower != "infinity" && lower != "nan") {
        auto digit = [&](size_t j) { return j < body.size() && body[j] >= '0' && body[j] <= '9'; };
        size_t j = 0, digits = 0;
        for (; digit(j); ++j)
            ++digits;
        if (j < body.size() && body[j] == '.') ++j;
        for (; digit(j); ++j)
            ++digits;
        // Refuses "." and a lone sign or exponent, while "5." and ".5" pass.
        if (digits == 0) return std::nullopt;
        if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
            ++j;
            if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
            // An exponent needs a digit, so "1e" and "1e+" are refused.
            if (!digit(j)) return std::nullopt;
            while (digit(j))
                ++j;
        }
        // Text left over, as in "12px", refuses the whole instead of reading a prefix.
        if (j != body.size()) return std::nullopt;
    }
    return parse_float_text(text);
}

std::string reversed_text(std::string_view text) {
    // Reverses code points, not bytes, so that multi-byte letters stay whole.
    std::u32string chars = utf8::decode_all(text);
    return utf8::encode(std::u32string(chars.rbegin(), chars.rend()));
}

// The first `length` characters and "…", a negative length counting from
// the end as a slice's end does; the text itself when it is no longer.
std::string cut_text(std::string_view text, int64_t length) {
    std::u32string chars = utf8::decode_all(text);
    int64_t count = static_cast<int64_t>(chars.size());
    // Lengths count characters, and the ellipsis comes on top: "salam" cut to 3 gives "sal…", four
    // characters. A negative length never passes this test, so -2 also keeps three letters here,
    // and even an empty text gains the ellipsis.
    if (count <= length) return std::string(text);
    int64_t keep = slice_bound(length, count);
    return utf8::encode(std::u32string_view(chars).substr(0, static_cast<size_t>(keep))) + "…";
}

int64_t element_count(const Value& value) {
    switch (value.tag()) {
        case Value::Text:
            return static_cast<int64_t>(value.as_text().char_count());
        case Value::Bytes:
            return static_cast<int64_t>(value.as_bytes().size());
        case Value::List:
            return static_cast<int64_t>(value.as_list().items.size());
        case Value::Tuple:
            return static_cast<int64_t>(value.as_tuple().items.size());
        case Value::Set:
            return static_cast<int64_t>(value.as_set().size());
        case Value::Dict:
            return static_cast<int64_t>(value.as_dict().size());
        default:
            // A value that is not counted, such as a number or null, gives 0 rather than an error.
            return 0;
    }
}

// Both alternatives are the same type, so the index tells them apart: 0 is the rounded text, 1 the
// error message. That is why each return names its index.
std::variant<std::string, std::string> rounded_text(const TemplateFilter& filter,
                                                    const Value& value) {
    auto decimals = template_filter_int(argument_or(filter, "0"));
    if (auto* message = std::get_if<std::string>(&decimals))
        return std::variant<std::string, std::string>(std::in_place_index<1>, *message);
    auto number = template_filter_float(value);
    if (auto* message = std::get_if<std::string>(&number))
        return std::variant<std::string, std::string>(std::in_place_index<1>, *message);
    int64_t places = std::get<int64_t>(decimals);
    double x = std::get<double>(number);
    if (places > kMaxRoundDecimals)
        return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                      "ən çox 65535 onluq rəqəm ola bilər");
    // The result is a plain integer limited to 64 bits, so 1e30 gives the largest one and NaN
    // gives "0".
    if (places == 0) {
        // Halves go to the even neighbour, as the default rounding mode does.
        double whole = clamp_to_int64(std::nearbyint(x));
        int64_t n = whole >= 9223372036854775807.0 ? std::numeric_limits<int64_t>::max()
                                                   : static_cast<int64_t>(whole);
        return std::variant<std::string, std::string>(std::in_place_index<0>, int_to_text(n));
    }
    // A negative number of decimals counts as 0 but takes this path, so its result is not limited
    // to 64 bits as the one above is.
    std::string text = std::isnan(x) ? "NaN" : format_fixed_precision(places < 0 ? 0 : places, x);
    return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(text));
}

std::optional<int64_t> format_seconds(const Value& value) {
    double x = 0;
    if (value.is(Value::BigInt)) {
        x = bigint_filter_float(value.as_bigint());
    } else {
        // The caller lets through booleans and numbers alone, so the conversion is relied on to
        // give a value.
        x = *value_to_float(value);
    }
    if (std::isnan(x)) return 0;
    // Zero stands for "now", not for the epoch.
    if (x == 0) return std::nullopt;
    // Truncation comes after the zero test, so 0.5 yields second 0, the epoch, and not "now".
    double whole = clamp_to_int64(std::trunc(x));
    if (whole >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(whole);
}

}  // namespace

std::variant<int64_t, std::string> template_filter_int(std::string_view text) {
    std::string digits;
    // Underscores are dropped wherever they stand: "1_000" reads as 1000.
    for (char c : trim_white_space(text))
        if (c != '_') digits += c;
    size_t start = !digits.empty() && (digits[0] == '+' || digits[0] == '-') ? 1 : 0;
    // Refuses an empty text and a lone sign.
    bool well_formed = digits.size() > start;
    for (size_t i = start; i < digits.size() && well_formed; ++i)
        well_formed = digits[i] >= '0' && digits[i] <= '9';
    int64_t value = 0;
    if (well_formed) {
        // `from_chars` accepts a leading minus but not a plus, so a plus is stepped over.
        const char* first = digits.data() + (digits[0] == '+' ? 1 : 0);
        auto [end, error] = std::from_chars(first, digits.data() + digits.size(), value);
        // A number beyond 64 bits sets `error`, so it gets the same message as a malformed one.
        well_formed = error == std::errc() && end == digits.data() + digits.size();
    }
    if (!well_formed) return "invalid literal for int() with base 10: " + text_repr(text);
    return value;
}

std::variant<double, std::string> template_filter_float(const Value& value) {
    switch (value.tag()) {
        case Value::Null:
            return std::string(
                "float() argument must be a string or a real number, not 'NoneType'");
        case Value::Bool:
        case Value::Int:
        case Value::Float:
            return *value_to_float(value);
        case Value::BigInt:
            return bigint_filter_float(value.as_bigint());
        case Value::Text: {
            std::string_view text = value.text_view();
            // Spaces around the number are ignored, but the message below quotes the text as
            // given.
            if (auto x = read_decimal_float(trim_white_space(text))) return *x;
            return "could not convert string to float: " + text_repr(text);
        }
        default:
            return "float() argument must be a string or a real number, not '" +
                   value_type_text(value) + "'";
    }
}

FilterResult apply_template_filter(const TemplateFilter& filter, const Value& value, uint32_t line,
                                   std::string_view source_name) {
    auto failed = [&](std::string_view message) -> FilterResult {
        return TemplateError{"`" + filter.name + "` filtri alınmadı: " + std::string(message),
                             std::string(source_name), line};
    };
    // Each successful result passes through here, so it is held to the text limit and comes back
    // as a text value. The next filter in a chain therefore sees text, even after
    // `yuvarlaqlaşdır`.
    auto text = [](std::string s) -> FilterResult {
        if (!text_fits(s.size())) return text_too_large();
        return text_value_from_string(std::move(s));
    };
    const std::string& name = filter.name;

    if (name == "böyüyə") return text(uppercase_az(key_text(value)));
    if (name == "kiçiyə") return text(lowercase_az(key_text(value)));
    if (name == "başBöyük") return text(capitalize_az(key_text(value)));
    if (name == "tərs") return text(reversed_text(key_text(value)));
    if (name == "latınla") return text(transliterate_to_ascii(key_text(value)));
    if (name == "URLKodla") {
        // Percent encoding can triple the length, so the text grows through `append_bounded`,
        // whose failure is returned as a flow.
        std::string encoded;
        Flow fits = append_bounded(
            encoded, key_text(value),
            [](std::string_view piece, std::string& into) { into += percent_encode(piece); });
        if (!fits.is_ok()) return fits;
        return text(std::move(encoded));
    }
    if (name == "uzunluq") return text(int_to_text(element_count(value)));
    if (name == "kəs") {
        auto length = template_filter_int(argument_or(filter, "100"));
        if (auto* message = std::get_if<std::string>(&length)) return failed(*message);
        return text(cut_text(key_text(value), std::get<int64_t>(length)));
    }
    if (name == "yuvarlaqlaşdır") {
        auto rounded = rounded_text(filter, value);
        if (rounded.index() == 1) return failed(std::get<1>(rounded));
        return text(std::move(std::get<0>(rounded)));
    }
    if (name == "pul") {
        auto number = template_filter_float(value);
        if (auto* message = std::get_if<std::string>(&number)) return failed(*message);
        return text(format_number_local(true, 2, std::get<double>(number)) + " ₼");
    }
    if (name == "format") {
        // Any other value is shown as its text instead of being refused; digits in a text are not
        // taken for a time.
        if (!value.is_bool() && !value.is_number()) return text(key_text(value));
        return text(format_local_time(argument_or(filter, "DD.MM.YYYY"), format_seconds(value)));
    }
    if (name == "standart") {
        // Null and the empty text take the default; 0, false and an empty list are kept.
        if (value.is_null() || (value.is_text() && value.text_view().empty()))
            return text(std::string(argument_or(filter, "")));
        return text(key_text(value));
    }
    // Reached when no name matched. Names are compared at render time, so an unknown filter in a
    // branch that is not taken raises no error.
    return TemplateError{format_message(kUnknownFilter, {name}), std::string(source_name), line};
}

}  // namespace sirav
