// The seams through which the value layer reaches code built above it.
//
// Display asks an object for its `mətnƏt` method, equality and ordering ask
// for `bərabərdir` and `müqayisə`, operators for `topla` and the others.
// Those live in the evaluator, which fills these pointers in when it
// starts. Until then (and in unit tests) an unset hook means "the object
// has no such method", and a stop ends the process at once (no output can
// be waiting). Nothing here may need more than the value core.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "ortaq/metn.h"
#include "ortaq/yer.h"

namespace sirav {

struct RuntimeHooks {
    // Looks `method` up in the class chain of the instance and calls it with
    // the instance bound as `özü`, the arguments and the span. None when the
    // chain has no method of that name.
    std::optional<Flow> (*call_instance_method)(Interpreter& interp, const Value& instance,
                                                const TextRef& method, std::span<Value> args,
                                                std::optional<Yer> span) = nullptr;
    // Ends the run for the stop signal that came, after the output so far;
    // does not return.
    void (*stop_for_signal)(Interpreter& interp) = nullptr;
};

inline RuntimeHooks& runtime_hooks() noexcept {
    static RuntimeHooks hooks;
    return hooks;
}

}  // namespace sirav
