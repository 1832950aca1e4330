#include "ortaq/yigin.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

namespace sirav::detail {

// One eighth of the stack (at least 256 KiB, at most all of it) stays for
// the deepest single call. Address-sanitized frames are several times
// larger, so such builds keep a quarter.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kReserveDivisor = 4;
#else
constexpr size_t kReserveDivisor = 8;
#endif

StackBounds bounds_of_stack(uintptr_t low, size_t size) noexcept {
    size_t reserve = std::min(size, std::max<size_t>(size / kReserveDivisor, size_t{256} << 10));
    return StackBounds{low, reserve, reserve, low + reserve, true};
}

StackBounds bounds_of_small_stack(uintptr_t low, size_t size) noexcept {
    size_t reserve = std::min(size - std::min(size, kSmallStackTop), kSmallStackReserve);
    return StackBounds{low, reserve, size, low + reserve, true};
}

void find_stack_bounds() noexcept {
    StackBounds& b = t_stack_bounds;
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
