/*
 * Turns the script values handed to a builtin into C++ values, or into an error naming the
 * argument. A call's arguments first go through the binder, which moves them into slots where
 * `Value::Empty` marks a parameter that was not given. The builtin then takes each slot as it is
 * or through `optional_arg`, and passes the value to the reader for the type it wants. The readers
 * leave their argument unchanged and share no state, so they may be called in any order once
 * binding is done.
 */
#include "emeliyyat/arqument_oxuma.h"

#include <cmath>

#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "emeliyyat/eded_metn.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/repr_gosterim.h"

namespace sirav {

namespace {

// An optional sign and decimal digits with every "_" left out, inside the
// signed 64-bit range.
std::optional<int64_t> parse_decimal(std::string_view text) {
    // Underscores before the sign are skipped here, so "_-5" reads as -5. Only one sign is taken:
    // in "--5" the second one reaches the digit test and the text is refused.
    size_t i = 0;
    while (i < text.size() && text[i] == '_')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated negatively so that -2^63 fits.
    int64_t value = 0;
    // Tells a real zero from a text without digits: "0" gives 0, while "", "-" and "__" give none.
    bool digits = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') continue;
        if (c < '0' || c > '9') return std::nullopt;
        // Each digit is subtracted: "-12" goes 0, -1, -12. Either step may overflow, and the text
        // is then refused rather than wrapped.
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_sub_overflow(value, c - '0', &value))
            return std::nullopt;
        digits = true;
    }
    if (!digits) return std::nullopt;
    if (negative) return value;
    // A positive 9223372036854775808 also ends at the minimum, whose negation does not fit in 64
    // bits, so it is refused before the sign is turned.
    if (value == INT64_MIN) return std::nullopt;
    return -value;
}

// The one refusal of both `expect_integer_arg` and `arg_to_int`, so their messages cannot drift
// apart.
Flow expected_integer(const Value& value, std::string_view name) {
    return runtime_error_new(
        "TipXətası",
        format_message("`{}` tam ədəd gözləyir, `{}` gəlib", {name, value_type_text(value)}),
        "SRV-T004");
}

}  // namespace

Result<TextRef> expect_text_arg(const Value& value, std::string_view name) {
    if (value.is_text()) return value.text_ref();
    return runtime_error_new(
        "TipXətası",
        format_message("`{}` mətn gözləyir, `{}` gəlib", {name, value_type_text(value)}),
        "SRV-T004");
}

Result<Value> expect_integer_arg(const Value& value, std::string_view name) {
    if (value.is_int() || value.is(Value::BigInt)) return value;
    return expected_integer(value, name);
}

Result<ArgSlots> bind_named_args(std::string_view function_name, std::span<Value> positional,
                                 std::span<NamedArg> named,
                                 std::span<const std::string_view> parameters) {
    // Surplus positional values keep their own slots: two parameters and three values give three
    // slots, and the caller can see the excess from the size. Names are matched against the table
    // only, so no named argument can reach a surplus slot.
    ArgSlots slots(std::max(parameters.size(), positional.size()), Value::empty());
    for (size_t i = 0; i < positional.size(); ++i)
        slots[i] = std::move(positional[i]);
    for (NamedArg& arg : named) {
        std::string_view name = arg.name->view();
        size_t index = 0;
        while (index < parameters.size() && parameters[index] != name)
            ++index;
        if (index == parameters.size())
            return runtime_error_new(
                "ArqumentXətası",
                format_message("`{}` funksiyasının `{}` parametri yoxdur", {function_name, name}),
                "SRV-T003");
        // Catches both a name given twice and a name whose slot a positional value already took:
        // with parameters a and b, the call (1, a=2) finds slot 0 filled. An explicit `boş` is not
        // `Empty`, so it fills its slot as well.
        if (!slots[index].is_empty())
            return runtime_error_new(
                "ArqumentXətası",
                format_message("`{}`: `{}` arqumenti iki dəfə verilib", {function_name, name}),
                "SRV-T003");
        slots[index] = std::move(arg.value);
    }
    return slots;
}

// After this an omitted argument and an explicit `boş` look alike; a builtin that must tell them
// apart has to test the slot itself.
Value optional_arg(const ArgSlots& slots, size_t index) {
    if (index >= slots.size() || slots[index].is_empty()) return Value();
    return slots[index];
}

Result<std::string> arg_text_or_bytes(const Value& value, std::string_view name) {
    if (value.is_text()) return std::string(value.text_view());
    if (value.is(Value::Bytes)) return value.as_bytes().bytes;
    return runtime_error_new(
        "TipXətası",
        format_message("`{}` mətn və ya bayt gözləyir, `{}` gəlib", {name, value_type_text(value)}),
        "SRV-T001");
}

Result<int64_t> arg_to_int(const Value& value, std::string_view name) {
    switch (value.tag()) {
        case Value::Bool:
            return int64_t{value.as_bool()};
        case Value::Int:
            return value.as_int();
        case Value::Float: {
            double d = value.as_float();
            // A NaN or an infinity leaves the switch and gets the type refusal at the end, not a
            // saturated value.
            if (!std::isfinite(d)) break;
            // The limits are tested before the cast because casting a double outside the 64-bit
            // range is undefined. 2^63 is the first double too large, hence `>=`; -2^63 itself
            // fits, hence the strict `<` below. In range the cast drops the fraction: -2.7 gives
            // -2.
            if (d >= 0x1p63) return INT64_MAX;
            if (d < -0x1p63) return INT64_MIN;
            return static_cast<int64_t>(d);
        }
        case Value::Text: {
            std::string_view text = value.text_view();
            // Only the parser sees the trimmed text; the error quotes the text as it was given.
            if (std::optional<int64_t> n = parse_decimal(trim_white_space(text))) return *n;
            return runtime_error_new(
                "DəyərXətası",
                format_message("invalid literal for int() with base 10: {}", {text_repr(text)}),
                "SRV-R005");
        }
        default:
            break;
    }
    return expected_integer(value, name);
}

Result<double> expect_number_arg_general(const Value& value, std::string_view name) {
    if (std::optional<double> x = value_to_float(value)) return *x;
    return runtime_error_new(
        "TipXətası",
        format_message("`{}` ədəd gözləyir, `{}` gəlib", {name, value_type_text(value)}),
        "SRV-T004");
}

// A key stored with `boş` gives an optional that holds `boş`, which differs from the none of an
// absent key.
std::optional<Value> dict_get_text_key(const Value& value, std::string_view key) {
    if (!value.is(Value::Dict)) return std::nullopt;
    if (Value* found = value.as_dict().find_text(key)) return *found;
    return std::nullopt;
}

}  // namespace sirav
