// How layers built later take part in the operators: a user's operator
// methods (`bərabərdir`, `müqayisə`, `topla`, …) are called through the
// evaluator's instance-method hook (kancalar.h), and quantity arithmetic
// through the quantity hooks below, which the units layer installs once at
// start-up. An absent hook means the feature is not there: no method found,
// no quantities.
//
// Only instances and native objects ever reach these functions, so the
// number, text and collection paths never pay for them.
#pragma once

#include <optional>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"

namespace sirav {

struct QuantityHooks {
    // `==` when either side is a quantity.
    bool (*quantity_equal)(const Value& left, const Value& right) = nullptr;
    // Every other binary operator when either side is a quantity.
    Flow (*quantity_binary_operation)(Interpreter& interp, std::string_view op, const Value& left,
                                      const Value& right, std::optional<Yer> span) = nullptr;
};

// Set at start-up, read-only while scripts run.
QuantityHooks& quantity_hooks() noexcept;

// A native object of the type "kəmiyyət".
bool value_is_quantity(const Value& value) noexcept;

// Calls the operator method `method` of the instance `receiver` with a copy
// of `argument`; nothing when its class chain has no such method (or no
// evaluator is installed).
std::optional<Flow> call_operator_method(Interpreter& interp, const Value& receiver,
                                         std::string_view method, const Value& argument,
                                         std::optional<Yer> span);

}  // namespace sirav
