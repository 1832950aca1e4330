// The stop at a stop signal, and the long walk that asks for one.
//
// `stop_if_signalled` is the one way to say "a stop signal ends the run
// here", for every layer from this one up: the evaluator and the machine
// at calls and loop turns, every builtin between the steps of a long walk,
// and the modules, which reach it through the module interface
// (api/icra.h). `walk_stopping` is the long walk of the builtins: the
// question between two slices, nothing added within one. The stop itself
// goes through `RuntimeHooks` (kancalar.h) to the evaluator. Nothing here
// may need more than the value core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ortaq/durma_siqnali.h"

namespace sirav {

class Interpreter;

namespace detail {
// The stop itself, in its own file: out of line and out of sight, so that
// each place that asks stays one load and one branch, and the code around
// it is compiled as if the question were not there.
[[noreturn]] void stop_for_pending_signal(Interpreter& interp);
}  // namespace detail

// A stop signal ends the run here: the output so far is written out and
// the process ends by the signal (icra/icraci/proses.h), so nothing after
// this point runs. Inline: one load while no signal has come.
[[gnu::always_inline]] inline void stop_if_signalled(Interpreter& interp) {
    if (signal_pending()) [[unlikely]]
        detail::stop_for_pending_signal(interp);
}

// The same for a caller that reaches its interpreter through loads it
// should not pay for while no signal has come (the machine's back-edges):
// `reach()` is called only then.
template <typename Reach>
requires std::is_invocable_r_v<Interpreter&, Reach>
[[gnu::always_inline]] inline void stop_if_signalled(Reach reach) {
    if (signal_pending()) [[unlikely]]
        detail::stop_for_pending_signal(reach());
}

// The bytes (or steps) a long walk takes between two questions for a stop
// signal: a small share of a second even for the slowest mapping.
inline constexpr size_t kStopSliceBytes = size_t{1} << 18;

// What a step of `walk_stopping` answers to end the walk where it stands.
inline constexpr size_t kWalkDone = SIZE_MAX;

// Runs `step(i)`, which answers the next index (past `i`), from `i` =
// `from` (not past `n`) while `i` < `n`, asking for a stop signal between
// two slices of `kStopSliceBytes`. A step that answers `kWalkDone` ends the
// walk at its own `i`, which the walk answers; a walk that runs to the end
// answers `n`. A step that finds further on in its slice where the walk is
// to end (a search over a window) answers that place, and the step there
// ends the walk. Without an interpreter (a join that no script asked for)
// nothing is asked.
template <typename Step>
size_t walk_stopping(Interpreter* interp, size_t from, size_t n, Step step) {
    for (size_t i = from; i < n;) {
        size_t until = n - i > kStopSliceBytes ? i + kStopSliceBytes : n;
        // `kWalkDone` is past every `until`: no test within the slice.
        size_t at = i;
        while (i < until) {
            at = i;
            i = step(i);
        }
        if (i == kWalkDone) return at;
        if (interp) stop_if_signalled(*interp);
    }
    return n;
}

template <typename Step>
size_t walk_stopping(Interpreter& interp, size_t from, size_t n, Step step) {
    return walk_stopping(&interp, from, n, step);
}

// The same walk backwards: `step(i)` answers the index before `i` (not
// below `from`), from `i` = `n` while `i` > `from`. A step that answers
// `kWalkDone` ends the walk at its own `i`, which the walk answers; a walk
// that runs to the end answers `from`.
template <typename Step>
size_t walk_back_stopping(Interpreter& interp, size_t from, size_t n, Step step) {
    for (size_t i = n; i > from;) {
        size_t until = i - from > kStopSliceBytes ? i - kStopSliceBytes : from;
        while (i > until) {
            size_t before = step(i);
            if (before == kWalkDone) return i;
            i = before;
        }
        stop_if_signalled(interp);
    }
    return from;
}

}  // namespace sirav
