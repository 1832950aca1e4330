#include "icraci/cedvel_yaddasi.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sirav {

namespace {

// Blocks from this size on are mappings of their own. Under the address
// sanitizer every block comes from the allocator, which it checks.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kMappedBytes = SIZE_MAX;
#else
constexpr size_t kMappedBytes = size_t(1) << 20;
#endif
constexpr size_t kPageBytes = 4096;
constexpr size_t kHugePageBytes = size_t(2) << 20;

size_t mapped_size(size_t bytes) noexcept {
    return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

// A fresh zeroed mapping of `bytes` (a whole number of pages); from the
// size of a huge page on, it starts on a huge-page boundary so that all of
// it can be backed by huge pages.
void* map_block(size_t bytes) {
    const size_t extra = bytes >= kHugePageBytes ? kHugePageBytes : 0;
    void* p = mmap(nullptr, bytes + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<uintptr_t>(p);
    if (extra) {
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

}  // namespace

void* table_storage_grow(void* data, size_t old_bytes, size_t bytes) {
    if (bytes < kMappedBytes) {
        void* grown = std::realloc(data, bytes);
        if (!grown) throw std::bad_alloc();
        return grown;
    }
    if (old_bytes < kMappedBytes) {
        void* grown = map_block(mapped_size(bytes));
        if (data) std::memcpy(grown, data, old_bytes);
        std::free(data);
        return grown;
    }
    void* grown = mremap(data, mapped_size(old_bytes), mapped_size(bytes), MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    madvise(grown, mapped_size(bytes), MADV_HUGEPAGE);
    return grown;
}

void* table_storage_zeroed(size_t bytes) {
    if (bytes >= kMappedBytes) return map_block(mapped_size(bytes));
    void* block = std::calloc(bytes, 1);
    if (!block) throw std::bad_alloc();
    return block;
}

void table_storage_free(void* data, size_t bytes) noexcept {
    if (bytes >= kMappedBytes)
        munmap(data, mapped_size(bytes));
    else
        std::free(data);
}

}  // namespace sirav
