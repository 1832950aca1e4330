#include "emeliyyat/format.h"

#include <cmath>

#include "deyer/qeydler.h"
#include "emeliyyat/eded_metn.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

bool is_integer_type(char type) noexcept {
    return type == 0 || std::string_view("Xbcdnox").find(type) != std::string_view::npos;
}

std::optional<std::string> float_layout(const FormatSpec& spec, double x) {
    if (spec.precision && *spec.precision > kMaxFloatPrecision) return std::nullopt;
    return format_float(spec, x);
}

// The full grammar's layout of a value, or none when the format spec does not apply.
std::optional<std::string> apply_spec(const Value& value, const FormatSpec& spec) {
    switch (value.tag()) {
        case Value::Bool:
        case Value::Int:
            if (is_integer_type(spec.type))
                return format_integer(spec, value.is_int() ? value.as_int() : value.as_bool());
            return float_layout(
                spec, value.is_int() ? static_cast<double>(value.as_int()) : value.as_bool());
        case Value::BigInt:
            if (is_integer_type(spec.type)) return format_integer(spec, value.as_bigint());
            return float_layout(spec, bigint_to_float(value.as_bigint()));
        case Value::Float:
            if (spec.type && spec.type != 'n' && is_integer_type(spec.type)) return std::nullopt;
            return float_layout(spec, value.as_float());
        case Value::Text:
            return format_text(spec, value.text_view());
        default:
            return std::nullopt;
    }
}

Flow width_too_large() {
    return runtime_error_from_str("DaşmaXətası", "format eni çox böyükdür", "SRV-R002");
}

// The widest result the engine builds: a width whose fill would pass the
// text limit fails instead of exhausting memory.
bool too_wide(const FormatSpec& spec) {
    uint64_t fill_bytes = utf8::encode(spec.fill).size();
    return spec.width > kMaxTextBytes / fill_bytes;
}

// ",az": whole numbers with no decimals, others with two; groups of three
// digits split by no-break spaces and a decimal comma.
std::optional<std::string> azerbaijani_number(const Value& value) {
    std::optional<double> x = format_value_as_float(value);
    if (!x) return std::nullopt;
    std::string fixed;
    if (std::isnan(*x))
        fixed = "NaN";
    else if (std::isinf(*x))
        fixed = *x > 0 ? "inf" : "-inf";
    else
        fixed = format_fixed_precision(*x - std::trunc(*x) == 0.0 ? 0 : 2, *x);
    std::string grouped = group_digits(fixed, U',');
    std::string out;
    out.reserve(grouped.size() + 8);
    for (char c : grouped) {
        if (c == ',')
            out += "\u00A0";
        else
            out.push_back(c == '.' ? ',' : c);
    }
    return out;
}

// The value as an integer for the one-letter radix forms.
std::optional<Value> integer_for_radix(const Value& value) {
    switch (value.tag()) {
        case Value::Bool:
        case Value::Int:
        case Value::BigInt:
            return value;
        case Value::Float: {
            double x = value.as_float();
            if (!std::isfinite(x)) return std::nullopt;
            return int_value_from_bigint(BigInt(std::trunc(x)));
        }
        case Value::Text:
            return parse_int_text(value.text_view(), 10);
        default:
            return std::nullopt;
    }
}

// ".N": the digits give the precision; a number too large for 64 bits
// counts as 6.
std::optional<std::string> fixed_decimals(const Value& value, std::string_view digits) {
    uint64_t precision = 0;
    for (char c : digits) {
        if (__builtin_mul_overflow(precision, uint64_t{10}, &precision) ||
            __builtin_add_overflow(precision, static_cast<uint64_t>(c - '0'), &precision)) {
            precision = 6;
            break;
        }
    }
    if (precision > kMaxFloatPrecision) return std::nullopt;
    std::optional<double> x = format_value_as_float(value);
    if (!x) return std::nullopt;
    return format_fixed_precision(precision, *x);
}

bool all_digits(std::string_view s) noexcept {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

}  // namespace

std::optional<double> format_value_as_float(const Value& value) {
    if (value.is_text()) return parse_float_text(value.text_view());
    return value_to_float(value);
}

Result<std::optional<std::string>> format_with_spec(const Value& value, std::string_view text) {
    std::optional<FormatSpec> spec = parse_format_spec(text);
    if (!spec) return std::optional<std::string>();
    if (too_wide(*spec)) {
        FormatSpec narrow = *spec;
        narrow.width = 0;
        if (!apply_spec(value, narrow)) return std::optional<std::string>();
        return width_too_large();
    }
    // A width within the limit may still find the memory missing:
    // `std::bad_alloc`, the memory error of the statement that runs.
    return apply_spec(value, *spec);
}

Result<std::string> format_entry(Interpreter& interp, const Value& value,
                                 std::optional<std::string_view> spec_text) {
    if (!spec_text || spec_text->empty()) return value_to_text(interp, value);
    std::string_view spec = *spec_text;
    std::optional<std::string> out;
    if (spec.size() >= 3 && spec.ends_with(",az")) {
        out = azerbaijani_number(value);
    } else if (spec == "X" || spec == "b" || spec == "o" || spec == "x") {
        if (std::optional<Value> integer = integer_for_radix(value))
            out = TRY(format_with_spec(*integer, spec));
    } else if (spec[0] == '.' && all_digits(spec.substr(1))) {
        out = fixed_decimals(value, spec.substr(1));
    } else {
        out = TRY(format_with_spec(value, spec));
    }
    if (out) return std::move(*out);
    return value_to_text(interp, value);
}

}  // namespace sirav
