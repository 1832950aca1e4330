// The end of a scope's frame: what was declared in a call's frame or a
// block's scope goes with it when nothing outside still reaches it, whatever
// the shape of what holds it together.
//
// A function keeps the scope it was made in (its closure) and a class the
// scope of its declaration, while the scope keeps them in its slots:
// counting references alone never frees such a cycle, nor the longer ones
// through a wrapper a decorator made, a local list, an object's field or a
// bound method. The collector (muhit/yigici.h) finds such groups; the end
// of a frame asks it at once to try what was made since the scope was, so
// that what the frame declared (and a socket or file it holds) goes when
// the frame ends, at a cost bounded by what the frame made. A record made
// before counts as held from outside; the collector's generations take
// what the end of a frame leaves, and all of it when the frame made more
// than the bound (`kFrameRecords`).
//
// One order for both engines, through `env_let_go`: the owner's reference
// goes at once where no run is due (the last reference, or a scope that no
// function or class was made over, which costs one test more), and is
// otherwise handed on, so that the owner may let go of what else it holds
// (the machine's slot locals of a block, which count as the scope's own)
// while the scope is still alive, and then to `env_end_captured`, which
// holds it for the whole run and lets it go last.
#pragma once

#include "muhit/muhit.h"

namespace sirav {

// The run over what was made since a scope that functions or classes were
// made over was made, which its owner has let go while something else
// still holds it. Takes the owner's reference that `env_let_go` handed on:
// it is the one reference the run counts as its own, and it goes last.
[[gnu::noinline, gnu::cold]] void env_end_captured(EnvRef scope) noexcept;

// The owner of `scope` lets its one reference go, as one step with the run
// that may follow. Where no run is due the reference goes now and costs
// what it always did, and the result is empty. Otherwise the reference is
// handed on: the owner lets go of whatever else it must while the result
// still holds the scope, then gives it to `env_end_captured`. Nothing
// between the two can free the scope. GCC does not pair the scope's own
// `operator delete` with the `new` that made it (as in `Rc::reset`).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
[[nodiscard, gnu::always_inline]] inline EnvRef env_let_go(Environment* scope) noexcept {
    if (scope->rc_decrement()) {
        delete scope;
        return {};
    }
    if (!scope->captured()) [[likely]]
        return {};
    // Something else still holds the scope, so it is alive between the two
    // steps, and nothing runs there: the reference is taken back to be
    // handed on.
    scope->rc_increment();
    return EnvRef::adopt(scope);
}
#pragma GCC diagnostic pop

// The owner that has nothing else to let go of: `env_let_go`, and
// `env_end_captured` where a run is due, as one step whose rare part is
// out of line (a call's frame or a block's scope on the tree walker).
[[gnu::noinline, gnu::cold]] void env_end_captured_frame(Environment* scope) noexcept;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
[[gnu::always_inline]] inline void env_end_frame(Environment* scope) noexcept {
    if (scope->rc_decrement()) {
        delete scope;
        return;
    }
    if (scope->captured()) [[unlikely]]
        env_end_captured_frame(scope);
}
#pragma GCC diagnostic pop

}  // namespace sirav
