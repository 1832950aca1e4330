// The stack that runs the script, as a resource a call checks: the run
// thread's own, or a generator coroutine's while it runs.
//
// The call-depth limit bounds how many calls nest, and the parser bounds
// how deeply one function nests its expressions. Their product fits the
// run thread's stack in an optimised build, but instrumented builds make
// frames several times larger, and a thread may have a smaller stack. So a
// call also asks the stack itself, and fails like a too deep recursion
// instead of overflowing it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sirav {

namespace detail {
// This thread's stack: addresses from `low` up to `limit` are the reserve
// that a new call may not start in. Plain data with a constant
// initialiser, so every call reads it without an initialisation check;
// `known` is set once the bounds have been asked for (they stay empty
// when the system does not tell them).
struct StackBounds {
    uintptr_t low;
    uintptr_t limit;
    bool known;
};
inline thread_local constinit StackBounds t_stack_bounds{};
void find_stack_bounds() noexcept;

// The bounds of a stack of `size` bytes from `low` up, with the reserve
// that every stack keeps for the deepest single call.
StackBounds bounds_of_stack(uintptr_t low, size_t size) noexcept;
}  // namespace detail

// Whether the current stack is nearly used up: the thread's own, or the
// coroutine's whose bounds are installed while it runs. Inline: every user
// call asks.
[[gnu::always_inline]] inline bool stack_nearly_exhausted() noexcept {
    const detail::StackBounds& bounds = detail::t_stack_bounds;
    if (!bounds.known) [[unlikely]]
        detail::find_stack_bounds();
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // One unsigned comparison: below `low` wraps around to a large offset.
    return here - bounds.low < bounds.limit - bounds.low;
}

// A coroutine installs the bounds of its own stack while it runs and puts
// back what it replaced when it switches out.
inline detail::StackBounds swap_stack_bounds(detail::StackBounds next) noexcept {
    if (!detail::t_stack_bounds.known) detail::find_stack_bounds();
    detail::StackBounds previous = detail::t_stack_bounds;
    detail::t_stack_bounds = next;
    return previous;
}

}  // namespace sirav
