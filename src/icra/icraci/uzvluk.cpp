/*
 * Answers `içindədir` by switching on the container's tag. Built-in containers are searched
 * directly, while an object is asked by calling its `ehtiva` method, which runs user code and may
 * therefore fail. An unsuitable needle is an error only for texts; the other built-in containers
 * just answer no. A container of another type, or an object without `ehtiva`, ends in the type
 * error at the bottom.
 */
#include "icra/icraci/uzvluk.h"

#include <cmath>

#include "deyer/acar_beraberliyi.h"
#include "deyer/deyerler.h"
#include "deyer/hash.h"
#include "emeliyyat/gosterim.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/funksiya_qeydi.h"

namespace sirav {

namespace {

bool sequence_contains(const std::vector<Value>& items, const Value& needle) {
    for (const Value& item : items)
        if (values_identical(item, needle) || value_key_equal(item, needle)) return true;
    return false;
}

// Numbers are tested arithmetically; a whole float stands for its integer.
// Anything else, a big integer included, is never an element.
bool range_has(const RangeRecord& range, const Value& needle) {
    switch (needle.tag()) {
        case Value::Int:
            return range_contains(range, needle.as_int());
        case Value::Bool:
            return range_contains(range, needle.as_bool() ? 1 : 0);
        case Value::Float: {
            double x = needle.as_float();
            // Written as a negated `<` so that NaN is rejected too. The bound lies just under the
            // int64 maximum of about 9.22e18, which keeps the cast below defined. So 3.0 is tested
            // as 3, while 2.5 and 1e19 are never elements.
            if (!(std::fabs(x) < 9e18) || x != std::trunc(x)) return false;
            return range_contains(range, static_cast<int64_t>(x));
        }
        default:
            return false;
    }
}

// The `ehtiva` method of an object's class or of one of its bases.
Rc<UserFunction> contains_method(const Value& object) {
    const Instance& instance = object.as<Instance>();
    if (!instance.class_def) return {};
    return class_find_method(*instance.class_def, "ehtiva");
}

// Whatever `ehtiva` returns other than `doğru` means no.
Flow call_contains_method(Interpreter& interp, const UserFunction& method, const Value& object,
                          const Value& needle, std::optional<Yer> span) {
    Rc<UserFunction> bound = bind_method(method, object);
    Value args[1] = {needle};
    // A failure inside the method is passed on to the caller instead of counting as "no".
    Value result = TRY(call_user_function(interp, *bound, args, {}, span));
    return Value::from_bool(result.is_bool() && result.as_bool());
}

}  // namespace

Flow eval_membership(Interpreter& interp, const Value& needle, const Value& container,
                     std::optional<Yer> span) {
    switch (container.tag()) {
        case Value::Text:
            if (!needle.is_text())
                return runtime_error_str_with_span("TipXətası", "`içindədir` mətndə mətn gözləyir",
                                                   span, "SRV-T008");
            // The search works on bytes, and an empty needle is found in every text.
            return Value::from_bool(container.text_view().find(needle.text_view()) !=
                                    std::string_view::npos);
        case Value::List:
            return Value::from_bool(sequence_contains(container.as_list().items, needle));
        case Value::Tuple:
            return Value::from_bool(sequence_contains(container.as_tuple().items, needle));
        // A needle that cannot be a key is simply not there.
        case Value::Dict:
            // The key check has to come first: `&&` stops there, so a needle that is not a valid
            // key never reaches the lookup.
            return Value::from_bool(check_dict_key(needle).is_ok() &&
                                    container.as_dict().contains(needle));
        case Value::Set:
            return Value::from_bool(check_dict_key(needle).is_ok() &&
                                    container.as_set().contains(needle));
        case Value::Range:
            return Value::from_bool(range_has(container.as_range(), needle));
        case Value::Instance:
            // Without such a method the object falls through to the same error as an unsupported
            // type.
            if (Rc<UserFunction> method = contains_method(container))
                return call_contains_method(interp, *method, container, needle, span);
            break;
        default:
            break;
    }
    return runtime_error_with_span(
        "TipXətası",
        format_message("`içindədir` `{}` tipinə tətbiq edilmir", {value_type_text(container)}),
        span, "SRV-T008");
}

}  // namespace sirav
