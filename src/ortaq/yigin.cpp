/*
 * Asks pthreads for the calling thread's stack range and caches it for the inline stack checks.
 */
#include "ortaq/yigin.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

namespace sirav::detail {

void find_stack_bounds() noexcept {
    StackBounds& b = t_stack_bounds;
    // Known is set before asking, so a failure leaves zero reserves: checks answer no and do not
    // ask again.
    b = StackBounds{0, 0, 0, 0, true};
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* address = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &address, &size) == 0 && address && size)
        b = bounds_of_stack(reinterpret_cast<uintptr_t>(address), size);
    pthread_attr_destroy(&attr);
}

}  // namespace sirav::detail
