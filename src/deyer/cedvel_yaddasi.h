// Storage of the hash tables' arrays (the entries of dictionaries and sets,
// the slots of every index). Small blocks come from the allocator; large
// ones are mappings of their own, in huge pages where the system allows:
// they start zeroed by the system, grow by remapping their pages with no
// copy, and go back to the system when released. A large block counts
// toward the next collection while it lives (ortaq/izlenen.h).
#pragma once

#include <cstddef>

namespace sirav {

// `bytes` bytes grown from a block of `old_bytes` (or from nothing), the
// contents kept (moved bit by bit).
void* table_storage_grow(void* data, size_t old_bytes, size_t bytes);
// `bytes` zero bytes.
void* table_storage_zeroed(size_t bytes);
// Releases a block of `bytes` bytes from either of the above.
void table_storage_free(void* data, size_t bytes) noexcept;

}  // namespace sirav
