/*
 * Keeps the one table of quantity callbacks, recognises quantities by their native type name, and
 * passes operator method calls on to the evaluator's runtime hook.
 */
#include "emeliyyat/operator_qarmaqlari.h"

#include <span>

#include "deyer/yerli.h"
#include "emeliyyat/kancalar.h"
#include "ortaq/interner.h"

namespace sirav {

QuantityHooks& quantity_hooks() noexcept {
    static QuantityHooks hooks;
    return hooks;
}

bool value_is_quantity(const Value& value) noexcept {
    return value.is(Value::NativeObject) && value.as<NativeObject>().type_name == "kəmiyyət";
}

std::optional<Flow> call_operator_method(Interpreter& interp, const Value& receiver,
                                         std::string_view method, const Value& argument,
                                         std::optional<Yer> span) {
    auto call = runtime_hooks().call_instance_method;
    if (!call) return std::nullopt;
    // The hook takes a span of mutable values, so it gets this local copy, not the caller's const
    // argument.
    Value copy = argument;
    return call(interp, receiver, intern_text(method), std::span<Value>(&copy, 1), span);
}

}  // namespace sirav
