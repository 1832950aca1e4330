/*
 * Maps anonymous pages and, for large blocks, maps one huge page too many so that the unaligned
 * ends can be trimmed off.
 */
#include "ortaq/sehife_xeritesi.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace sirav {

void* map_fresh_pages(size_t bytes) {
    const size_t extra = bytes >= kHugePageBytes ? kHugePageBytes : 0;
    void* p = mmap(nullptr, bytes + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<uintptr_t>(p);
    if (extra) {
        // Rounds up: a start of 0x201000 gives 0x400000, so 0x1FF000 bytes go from the front and
        // the other 0x1000 of the extra from the back.
        const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        if (aligned > start) munmap(p, aligned - start);
        const size_t tail = start + extra - aligned;
        if (tail) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
        start = aligned;
    }
    void* block = reinterpret_cast<void*>(start);
    madvise(block, bytes, MADV_HUGEPAGE);  // a hint: failure is harmless
    return block;
}

}  // namespace sirav
