// The global builtins over single values: the type query `tip`, the
// conversions (`tamƏt`, `onluqƏt`, `mətnƏt`, `məntiqƏt`, `simvolƏt`,
// `kodƏt`), the aggregates (`cəm`, `minimum`, `maksimum`) and identity and
// hashing (`eynidir`, `heş`).
#include <algorithm>
#include <string>

#include "deyer/deyerler.h"
#include "emeliyyat/arqument_oxuma.h"
#include "emeliyyat/eded_metn.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/repr_gosterim.h"
#include "icra/icraci/cevirme.h"
#include "icra/icraci/iterasiya.h"
#include "icra/kitabxana/kitabxana.h"
#include "icra/metodlar/metod_komekci.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// The default of `tamƏt` and `onluqƏt`: the second argument unless it is
// absent or `boş`.
const Value* conversion_default(std::span<Value> args) {
    // The pointer refers into `args` and must not outlive the call. Because null counts as absent,
    // `tamƏt("x", boş)` ends in an error and does not return null.
    return args.size() > 1 && !args[1].is_null() ? &args[1] : nullptr;
}

// The default when there is one, else `ÇevrilməXətası` with the display
// text of the value in `pattern`.
Flow conversion_failed(Interpreter& interp, std::span<Value> args, std::string_view pattern) {
    // The default is returned as a copy and is not converted itself, so it may be of any type.
    if (const Value* fallback = conversion_default(args)) return Value(*fallback);
    std::string shown = TRY(value_to_text(interp, args[0]));
    return runtime_error_new("ÇevrilməXətası", format_message(pattern, {shown}), "SRV-R005");
}

// The radix of `tamƏt`: 10 unless the third argument is an Int; an Int
// outside 2..36 and any boolean are refused.
std::optional<int> integer_radix(std::span<Value> args) {
    if (args.size() < 3) return 10;
    const Value& radix = args[2];
    // Booleans must be turned away before the next line, which would give 10 to whatever is not an
    // Int.
    if (radix.is_bool()) return std::nullopt;
    if (!radix.is_int()) return 10;
    if (radix.as_int() < 2 || radix.as_int() > 36) return std::nullopt;
    return static_cast<int>(radix.as_int());
}

// Numbers and booleans are converted directly and ignore the radix; everything else is parsed from
// its text. An empty result stands for every kind of failure, and the caller answers it with the
// default or the error.
std::optional<Value> convert_to_integer(const Value& value, std::span<Value> args) {
    switch (value.tag()) {
        case Value::Int:
        case Value::BigInt:
            return value;
        case Value::Bool:
            return Value::from_int(value.as_bool() ? 1 : 0);
        case Value::Float: {
            Flow truncated = float_to_int_value(value.as_float());
            // The error raised for a float that has no integer form is dropped here, so the
            // default of the call can still apply.
            if (!truncated.is_ok()) return std::nullopt;
            return std::move(truncated).release_value();
        }
        default:
            break;
    }
    std::optional<int> radix = integer_radix(args);
    // A refused radix counts as a failed conversion: `tamƏt("7", 0, 99)` gives the default 0, even
    // though the text is a number.
    if (!radix) return std::nullopt;
    if (value.is_text()) return parse_int_text(value.text_view(), *radix);
    return parse_int_text(value_str(value), *radix);
}

// Booleans are converted along with the numbers, and text is parsed. An empty result sends the
// caller to the default or the error.
std::optional<double> convert_to_float(const Value& value) {
    switch (value.tag()) {
        case Value::Bool:
        case Value::Int:
        case Value::BigInt:
        case Value::Float:
            return value_to_float(value);
        case Value::Text: {
            std::string text(trim_white_space(value.text_view()));
            // Reads a decimal comma as a point, so ` 2,5 ` is trimmed and parsed as `2.5`.
            std::replace(text.begin(), text.end(), ',', '.');
            return parse_float_text(text);
        }
        default:
            return std::nullopt;
    }
}

// Shared by `minimum` and `maksimum`. A single argument is always taken as a collection, so
// `minimum([3, 1])` and `minimum(3, 1)` compare the same two values, while one lone number has to
// pass `collect_iterable`.
Flow extreme(Interpreter& interp, std::span<Value> args, bool maximum) {
    std::vector<Value> collected;
    std::span<const Value> candidates = args;
    if (args.size() == 1) {
        collected = TRY(collect_iterable(interp, args[0], std::nullopt));
        candidates = collected;
    }
    // The builtin table demands at least one argument, so this is reached by passing one empty
    // collection. It also guarantees `select_extreme_value` at least one candidate.
    if (candidates.empty())
        return runtime_error_new(
            "BoşKolleksiyaXətası",
            format_message("boş kolleksiyada {} yoxdur", {maximum ? "maksimum" : "minimum"}),
            "SRV-R014");
    return select_extreme_value(candidates, maximum);
}

}  // namespace

// Gives the same type text that `çap` prints before the equals sign.
Flow builtin_tip(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    return text_value_from_string(value_type_text(args[0]));
}

// The whole argument list is handed on because the radix is the third argument. To give a radix
// without a default, the second one is null: `tamƏt("ff", boş, 16)` parses `ff` in base 16 and
// gives 255.
Flow builtin_tam_et(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    if (std::optional<Value> converted = convert_to_integer(args[0], args))
        return std::move(*converted);
    return conversion_failed(interp, args, "\"{}\" tam ədədə çevrilə bilmir");
}

Flow builtin_onluq_et(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    if (std::optional<double> converted = convert_to_float(args[0]))
        return Value::from_float(*converted);
    return conversion_failed(interp, args, "\"{}\" ədədə çevrilə bilmir");
}

Flow builtin_metn_et(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    std::string text = TRY(value_to_text(interp, args[0]));
    return text_value_from_string(std::move(text));
}

// Leaves the work to the general conversion, naming the boolean type as the target. There is no
// default here, so what `convert_value` returns is the result, failure included.
Flow builtin_mentiq_et(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    return convert_value(interp, args[0], "məntiq", std::nullopt);
}

Flow builtin_simvol_et(Interpreter&, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    Value code = TRY(expect_integer_arg(args[0], "simvolƏt"));
    // Accepts the Unicode scalar values: 0 to 0x10FFFF without the surrogates 0xD800 to 0xDFFF,
    // which have no valid UTF-8 form. `is_int` is tested first because the comparisons read the
    // value through `as_int`. The code 65 passes and gives `A`.
    if (!code.is_int() || code.as_int() < 0 || code.as_int() > 0x10FFFF ||
        (code.as_int() >= 0xD800 && code.as_int() <= 0xDFFF))
        return runtime_error_new("DəyərXətası", "simvol kodu diapazondan kənardır", "SRV-R005");
    return text_value_from_string(utf8::encode(static_cast<char32_t>(code.as_int())));
}

Flow builtin_kod_et(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    TextRef text = TRY(expect_text_arg(args[0], "kodƏt"));
    // Decoding needs at least one character, so the empty text is refused beforehand.
    if (text->view().empty()) return runtime_error_new("İndeksXətası", "boş mətn", "SRV-R002");
    size_t pos = 0;
    // Only the first character counts: `AB` gives 65. `pos` is there because `decode` takes a
    // position; it is not used afterwards.
    return Value::from_int(utf8::decode(text->view(), pos));
}

// Checks every element before adding anything, so a value that is not a number is reported by its
// type ahead of any arithmetic. The optional start value is not part of this check and goes to
// `sum_values` as it is.
Flow builtin_cem(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                 std::span<NamedArg>) {
    std::vector<Value> elements = TRY(collect_iterable(interp, args[0], std::nullopt));
    for (const Value& element : elements)
        if (!element.is_number())
            return runtime_error_new(
                "TipXətası",
                format_message("ədəd gözlənilirdi, `{}` gəlib", {value_type_text(element)}),
                "SRV-T004");
    Value start = args.size() > 1 ? args[1] : Value::from_int(0);
    return sum_values(interp, elements, std::move(start));
}

Flow builtin_minimum(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    return extreme(interp, args, false);
}

Flow builtin_maksimum(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    return extreme(interp, args, true);
}

// Asks whether the two values are identical, which is left to `values_identical`; no equality
// method of an object is called from here.
Flow builtin_eynidir(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    return Value::from_bool(values_identical(args[0], args[1]));
}

Flow builtin_hes(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    const Value& value = args[0];
    // Objects are hashed by identity and skip the key check below, so two separate objects with
    // equal fields are not treated as the same value.
    if (value.is(Value::Instance))
        return Value::from_int(static_cast<int64_t>(value_identity_key(value)));
    TRY(check_dict_key(value));
    // Dropping the lowest bit brings an unsigned 64-bit hash into the non-negative range of
    // `int64_t`: with all bits set it becomes the largest Int. Two hashes that differ only in that
    // bit give the same number.
    return Value::from_int(static_cast<int64_t>(value_hash(value) >> 1));
}

}  // namespace sirav
