#include "deyer/cedvel_yaddasi.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ortaq/havuz.h"
#include "ortaq/izlenen.h"
#include "ortaq/sehife_xeritesi.h"

namespace sirav {

namespace {

// Blocks from this size on are mappings of their own. Where pools keep no
// blocks (ortaq/havuz.h) every block comes from the allocator, which the
// sanitizer checks.
constexpr size_t kMappedBytes = kPoolsKeepBlocks ? size_t(1) << 20 : SIZE_MAX;

void* grow_block(void* data, size_t old_bytes, size_t bytes) {
    if (bytes < kMappedBytes) {
        void* grown = std::realloc(data, bytes);
        if (!grown) throw std::bad_alloc();
        return grown;
    }
    if (old_bytes < kMappedBytes) {
        void* grown = map_fresh_pages(whole_pages(bytes));
        if (data) std::memcpy(grown, data, old_bytes);
        std::free(data);
        return grown;
    }
    void* grown = mremap(data, whole_pages(old_bytes), whole_pages(bytes), MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    madvise(grown, whole_pages(bytes), MADV_HUGEPAGE);
    return grown;
}

void* zeroed_block(size_t bytes) {
    if (bytes >= kMappedBytes) return map_fresh_pages(whole_pages(bytes));
    void* block = std::calloc(bytes, 1);
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace

void* table_storage_grow(void* data, size_t old_bytes, size_t bytes) {
    void* grown = grow_block(data, old_bytes, bytes);
    note_payload_gone(old_bytes);
    note_payload_made(bytes);
    return grown;
}

void* table_storage_zeroed(size_t bytes) {
    void* block = zeroed_block(bytes);
    note_payload_made(bytes);
    return block;
}

void table_storage_free(void* data, size_t bytes) noexcept {
    note_payload_gone(bytes);
    if (bytes >= kMappedBytes)
        munmap(data, whole_pages(bytes));
    else
        std::free(data);
}

}  // namespace sirav
