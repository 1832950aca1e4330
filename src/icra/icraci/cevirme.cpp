#include "icra/icraci/cevirme.h"

#include <string>

#include "deyer/deyerler.h"
#include "deyer/hash.h"
#include "emeliyyat/eded_metn.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/kemiyyet.h"
#include "icra/icraci/iterasiya.h"
#include "ortaq/elifba.h"

namespace sirav {

namespace {

Flow conversion_error(std::string message, std::optional<Yer> span, std::string_view code) {
    return runtime_error_with_span("ÇevrilməXətası", std::move(message), span, code);
}

Flow impossible_conversion(const Value& value, std::string_view target, std::optional<Yer> span) {
    return conversion_error(
        format_message("`{}` → `{}` çevrilməsi mümkün deyil", {value_type_text(value), target}),
        span, "SRV-T014");
}

Flow not_a_boolean(std::optional<Yer> span) {
    return conversion_error("məntiqi tipə açıq çevirmə tələb olunur", span, "SRV-R005");
}

Flow to_int(const Value& value, std::optional<Yer> span) {
    switch (value.tag()) {
        case Value::Bool:
            return Value::from_int(value.as_bool() ? 1 : 0);
        case Value::Int:
        case Value::BigInt:
            return value;
        case Value::Float: {
            Flow converted = float_to_int_value(value.as_float());
            if (converted.is_error() && !converted.error().span) converted.error().span = span;
            return converted;
        }
        case Value::Text:
            if (std::optional<Value> n = parse_int_text(trim_white_space(value.text_view()), 10))
                return std::move(*n);
            return conversion_error(
                format_message("\"{}\" tam ədədə çevrilə bilmir", {value.text_view()}), span,
                "SRV-R005");
        default:
            return impossible_conversion(value, "tam", span);
    }
}

Flow to_float(const Value& value, std::optional<Yer> span) {
    switch (value.tag()) {
        case Value::Bool:
        case Value::Int:
        case Value::BigInt:
        case Value::Float:
            return Value::from_float(*value_to_float(value));
        case Value::Text:
            if (std::optional<double> x = parse_float_text(trim_white_space(value.text_view())))
                return Value::from_float(*x);
            return conversion_error(
                format_message("\"{}\" onluq ədədə çevrilə bilmir", {value.text_view()}), span,
                "SRV-R005");
        default:
            return impossible_conversion(value, "onluq", span);
    }
}

// The words of truth, read after trimming and lowering by the alphabet's
// rules: a capital I lowers to the dotless ı, so "YANLIŞ" is a word and
// "YANLIS" is not.
Flow to_bool(const Value& value, std::optional<Yer> span) {
    if (value.is_bool()) return value;
    if (!value.is_text()) return not_a_boolean(span);
    std::string word = lowercase_az(trim_white_space(value.text_view()));
    if (word == "1" || word == "true" || word == "dogru" || word == "doğru")
        return Value::from_bool(true);
    if (word == "0" || word == "false" || word == "yanlis" || word == "yanlış")
        return Value::from_bool(false);
    return not_a_boolean(span);
}

Flow to_set(Interpreter& interp, const Value& value, std::optional<Yer> span) {
    std::vector<Value> items = TRY(collect_iterable(interp, value, span));
    SetRecord set;
    set.reserve(items.size());
    for (Value& item : items) {
        Flow key = check_dict_key(item);
        if (key.is_error()) {
            if (!key.error().span) key.error().span = span;
            return key;
        }
        set.add(std::move(item));
    }
    return set_value_new(std::move(set));
}

}  // namespace

Flow convert_value(Interpreter& interp, const Value& value, std::string_view target,
                   std::optional<Yer> span) {
    if (unit_conversion_applies(value, target))
        return quantity_convert(interp, value, target, span);
    if (target == "tam") return to_int(value, span);
    if (target == "onluq") return to_float(value, span);
    if (target == "mətn") return text_value_from_string(TRY(value_to_text(interp, value)));
    if (target == "məntiq") return to_bool(value, span);
    if (target == "siyahı") return list_value_new(TRY(collect_iterable(interp, value, span)));
    if (target == "dəst") return to_set(interp, value, span);
    return impossible_conversion(value, target, span);
}

}  // namespace sirav
