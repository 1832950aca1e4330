// How builtins, the global ones and the modules', read their arguments:
// the named-argument binder (`bind_named_args`, parameters by position or
// by name against a fixed table of names), the readers of one argument,
// each failing with the one message every builtin shares. The errors carry
// no span: the call gives them its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/yerli.h"

namespace sirav {

// One slot per parameter (more when more positional values came); a
// parameter not given is `Value::Empty`.
using ArgSlots = std::vector<Value>;

// Positional value i fills slot i; each named pair fills the slot of its
// name in `parameters`. Both lists are consumed. A name not in the table:
// `ArqumentXətası` "`{}` funksiyasının `{}` parametri yoxdur"; a slot
// filled twice: "`{}`: `{}` arqumenti iki dəfə verilib" (SRV-T003).
// Missing parameters are not checked here.
Result<ArgSlots> bind_named_args(std::string_view function_name, std::span<Value> positional,
                                 std::span<NamedArg> named,
                                 std::span<const std::string_view> parameters);

// The slot's value, or `boş` when the slot is empty or past the end: the
// builtin applies its own default.
Value optional_arg(const ArgSlots& slots, size_t index);

// The shared text of a `Value::Text`; anything else `TipXətası`
// "`{}` mətn gözləyir, `{}` gəlib" (SRV-T004) with `name` and the type text.
Result<TextRef> expect_text_arg(const Value& value, std::string_view name);

// A `Value::Int` or `Value::BigInt` unchanged; anything else (booleans and
// floats too) `TipXətası` "`{}` tam ədəd gözləyir, `{}` gəlib" (SRV-T004).
Result<Value> expect_integer_arg(const Value& value, std::string_view name);

// A text's UTF-8 bytes or a copy of bytes; anything else `TipXətası`
// "`{}` mətn və ya bayt gözləyir, `{}` gəlib" (SRV-T001) with `name`.
Result<std::string> arg_text_or_bytes(const Value& value, std::string_view name);

// A boolean as 0 or 1, an integer, a finite float truncated (saturating),
// or a decimal text (white space around it and "_" anywhere dropped).
// Other values: `TipXətası` "`{}` tam ədəd gözləyir, `{}` gəlib"
// (SRV-T004); a text that is no 64-bit integer: `DəyərXətası` "invalid
// literal for int() with base 10: {}" with the text quoted (SRV-R005).
Result<int64_t> arg_to_int(const Value& value, std::string_view name);

// The numeric view of a number argument: a boolean as 0.0 or 1.0, an
// integer as the nearest float (a big integer beyond the float range as an
// infinity), a float as it is. Anything else: `TipXətası` "`{}` ədəd
// gözləyir, `{}` gəlib" (SRV-T004) with `name`.
Result<double> expect_number_arg_general(const Value& value, std::string_view name);
inline Result<double> expect_number_arg(const Value& value, std::string_view name) {
    if (value.is_float()) return value.as_float();
    if (value.is_int()) return static_cast<double>(value.as_int());
    return expect_number_arg_general(value, name);
}

// Truthiness as the library reads an option: `value_is_truthy`.
inline bool arg_is_truthy(const Value& value) noexcept {
    return value_is_truthy(value);
}

// The value under the text key `key` of a dictionary; none when absent or
// when `value` is not a dictionary.
std::optional<Value> dict_get_text_key(const Value& value, std::string_view key);

}  // namespace sirav
