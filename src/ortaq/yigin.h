// The stack that runs the script, as a resource a call checks: the run
// thread's own, or a generator coroutine's while it runs.
//
// The call-depth limit bounds how many calls nest, and the parser bounds
// how deeply one function nests its expressions. Their product fits the
// run thread's stack in an optimised build, but instrumented builds make
// frames several times larger, and a thread may have a smaller stack. So a
// call also asks the stack itself, and fails like a too deep recursion
// instead of overflowing it.
//
// A stack keeps a reserve at its bottom for the deepest single call: code
// that finds the stack nearly used up (`stack_nearly_exhausted`) continues
// on a fresh stack. A small stack (a generator body's slot under an
// address-space cap, yigin_yeri.h) cannot hold that reserve: it holds the
// body's own frames, and its reserve is room for the frames between two
// checks only (`kSmallStackReserve`). The body continues on a small stack
// twice the size when it runs into that reserve, and a native builtin,
// whose frames no check sees, never runs on a small stack
// (`stack_short_for_native`): its caller moves it to a fresh stack of the
// full size (`FreshStack::Native`, korutin.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace sirav {

namespace detail {
// This thread's stack: the `reserve` bytes from `low` up are the reserve
// that a new call may not start in, and the `native` bytes from `low` up
// the room a native builtin may not start in (the reserve too, but all of
// a small stack). Plain data with a constant initialiser, so every call
// reads it without an initialisation check; `known` is set once the bounds
// have been asked for (they stay empty when the system does not tell
// them).
struct StackBounds {
    uintptr_t low;
    size_t reserve;
    size_t native;
    uintptr_t floor;  // low + reserve: below it a new call may not start
    bool known;
};
inline thread_local constinit StackBounds t_stack_bounds{};
void find_stack_bounds() noexcept;

// One eighth of the stack (at least 256 KiB, at most all of it) stays for
// the deepest single call. Address-sanitized frames are several times
// larger, so such builds keep a quarter.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kReserveDivisor = 4;
inline constexpr size_t kSmallStackTop = size_t{64} << 10;
inline constexpr size_t kSmallStackReserve = size_t{448} << 10;
#else
inline constexpr size_t kReserveDivisor = 8;
inline constexpr size_t kSmallStackTop = size_t{16} << 10;
inline constexpr size_t kSmallStackReserve = size_t{112} << 10;
#endif

// The bounds of a stack of `size` bytes from `low` up, with the reserve
// that every stack keeps for the deepest single call. Inline: a switch of
// stacks reads them at once, from registers.
inline StackBounds bounds_of_stack(uintptr_t low, size_t size) noexcept {
    size_t reserve = std::min(size, std::max<size_t>(size / kReserveDivisor, size_t{256} << 10));
    return StackBounds{low, reserve, reserve, low + reserve, true};
}
// The bounds of a small stack (a generator body's slot under a cap): its
// bottom `kSmallStackReserve` bytes a reserve, but at least its top
// `kSmallStackTop` bytes for the body's own frames, and no room for a
// native builtin. The least body slot is all reserve but its top.
inline StackBounds bounds_of_small_stack(uintptr_t low, size_t size) noexcept {
    size_t reserve = std::min(size - std::min(size, kSmallStackTop), kSmallStackReserve);
    return StackBounds{low, reserve, size, low + reserve, true};
}
}  // namespace detail

// Where the stack stands: the stack pointer, read without making the
// caller keep a frame pointer.
[[gnu::always_inline]] inline uintptr_t stack_position() noexcept {
#if defined(__x86_64__)
    uintptr_t at;
    asm("mov %%rsp, %0" : "=r"(at));
    return at;
#elif defined(__aarch64__)
    uintptr_t at;
    asm("mov %0, sp" : "=r"(at));
    return at;
#else
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
}

// Whether the current stack is nearly used up: the thread's own, or the
// coroutine's whose bounds are installed while it runs. Inline: every user
// call asks.
[[gnu::always_inline]] inline bool stack_nearly_exhausted() noexcept {
    const detail::StackBounds& bounds = detail::t_stack_bounds;
    if (!bounds.known) [[unlikely]]
        detail::find_stack_bounds();
    // One unsigned comparison: below `low` wraps around to a large offset.
    return stack_position() - bounds.low < bounds.reserve;
}

// The same question where it is asked most (every nested statement and
// expression of the tree walker), without first asking the system for the
// bounds of a thread's own stack: until a call has, the answer is no. The
// run stack and every slot install theirs.
[[gnu::always_inline]] inline bool past_stack_reserve() noexcept {
    // One load and one comparison: the stack pointer never lies below the
    // installed `low`, and with no bounds yet `floor` is 0.
    return stack_position() < detail::t_stack_bounds.floor;
}

// Whether a native builtin is to run on a fresh stack: the stack is nearly
// used up, or it is a small one. Only a question: the caller that moves
// asks for a full stack (`FreshStack::Native`). Inline: every builtin call
// asks.
[[gnu::always_inline]] inline bool stack_short_for_native() noexcept {
    const detail::StackBounds& bounds = detail::t_stack_bounds;
    if (!bounds.known) [[unlikely]]
        detail::find_stack_bounds();
    return stack_position() - bounds.low < bounds.native;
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
