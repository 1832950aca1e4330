// The stack of the thread that runs the script, as a resource a call checks.
//
// The call-depth limit bounds how many calls nest, and the parser bounds
// how deeply one function nests its expressions. Their product fits the
// run thread's stack in an optimised build, but instrumented builds make
// frames several times larger, and a thread may have a smaller stack. So a
// call also asks the stack itself, and fails like a too deep recursion
// instead of overflowing it.
#pragma once

namespace sirav {

// Whether the current thread's stack is nearly used up. A stack that is not
// the thread's own (a coroutine's) is never reported.
bool stack_nearly_exhausted() noexcept;

}  // namespace sirav
