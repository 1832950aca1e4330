// The seams through which the value layer reaches code built above it.
//
// Display asks an object for its `mətnƏt` method, equality and ordering ask
// for `bərabərdir` and `müqayisə`, operators for `topla` and the others.
// The long walks of the value layer (the display and the JSON text of a
// structure of millions of values run for seconds) stop the run when a stop
// signal has come. Those live in the evaluator, which fills these pointers
// in when it starts. Until then (and in unit tests) an unset hook means
// "the object has no such method" and "the walk goes on".
#pragma once

#include <optional>
#include <span>
#include <string>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "ortaq/durma_siqnali.h"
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

// Asked between the steps of a long walk: a stop signal ends the run here.
// Inline: one load while no signal has come.
[[gnu::always_inline]] inline void stop_if_signalled(Interpreter& interp) {
    if (signal_pending()) [[unlikely]]
        if (void (*stop)(Interpreter&) = runtime_hooks().stop_for_signal) stop(interp);
}

}  // namespace sirav
