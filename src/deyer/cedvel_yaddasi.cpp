#include "deyer/cedvel_yaddasi.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ortaq/havuz.h"
#include "ortaq/izlenen.h"
#include "ortaq/sehife_xeritesi.h"
#include "ortaq/tecili_yigim.h"

namespace sirav {

namespace {

// Blocks from this size on are mappings of their own. Where pools keep no
// blocks (ortaq/havuz.h) every block comes from the allocator, which the
// sanitizer checks.
constexpr size_t kMappedBytes = kPoolsKeepBlocks ? size_t(1) << 20 : SIZE_MAX;

// Fresh pages, or null when the system refuses them.
void* fresh_pages_or_null(size_t bytes) noexcept {
    try {
        return map_fresh_pages(whole_pages(bytes));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The block grown, the old one gone; null, with the old block kept, when
// memory runs out.
void* try_grow_block(void* data, size_t old_bytes, size_t bytes) noexcept {
    if (bytes < kMappedBytes) return std::realloc(data, bytes);
    if (old_bytes < kMappedBytes) {
        void* grown = fresh_pages_or_null(bytes);
        if (!grown) return nullptr;
        if (data) std::memcpy(grown, data, old_bytes);
        std::free(data);
        return grown;
    }
    void* grown = mremap(data, whole_pages(old_bytes), whole_pages(bytes), MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) return nullptr;
    madvise(grown, whole_pages(bytes), MADV_HUGEPAGE);
    return grown;
}

// When memory runs out, a full collection first (ortaq/tecili_yigim.h):
// the table that grows is held by its caller and is whole meanwhile.
void* grow_block(void* data, size_t old_bytes, size_t bytes) {
    void* grown = allocate_or_collect([=] { return try_grow_block(data, old_bytes, bytes); });
    if (!grown) throw std::bad_alloc();
    return grown;
}

void* zeroed_block(size_t bytes) {
    void* block = allocate_or_collect([bytes] {
        return bytes >= kMappedBytes ? fresh_pages_or_null(bytes) : std::calloc(bytes, 1);
    });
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
