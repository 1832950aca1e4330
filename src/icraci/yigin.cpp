#include "icraci/yigin.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace sirav {

namespace {

// The bounds of this thread's stack and the lowest address a call may
// start at: one eighth of the stack stays for the deepest single call.
struct StackBounds {
    uintptr_t low = 0;
    uintptr_t high = 0;
    uintptr_t limit = 0;
};

StackBounds find_bounds() noexcept {
    StackBounds b;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
    void* address = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &address, &size) == 0 && address && size) {
        b.low = reinterpret_cast<uintptr_t>(address);
        b.high = b.low + size;
        b.limit = b.low + std::max<size_t>(size / 8, size_t{256} << 10);
    }
    pthread_attr_destroy(&attr);
    return b;
}

}  // namespace

bool stack_nearly_exhausted() noexcept {
    thread_local const StackBounds bounds = find_bounds();
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (here < bounds.low || here >= bounds.high) return false;
    return here < bounds.limit;
}

}  // namespace sirav
