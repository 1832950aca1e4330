// Memory straight from the system: fresh anonymous mappings, zeroed by the
// system on first touch, backed by huge pages where the system allows. For
// blocks that are large or long-lived enough to skip the allocator (table
// arrays, the chunks small texts are carved from).
#pragma once

#include <cstddef>

namespace sirav {

inline constexpr size_t kPageBytes = 4096;
inline constexpr size_t kHugePageBytes = size_t(2) << 20;

// `bytes` rounded up to whole pages.
constexpr size_t whole_pages(size_t bytes) noexcept {
    return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

// A fresh zeroed mapping of `bytes` (a whole number of pages), advised for
// huge pages; from the size of a huge page on it starts on a huge-page
// boundary, so that all of it can be backed by them. Throws
// `std::bad_alloc` when the system refuses. Released with `munmap`.
void* map_fresh_pages(size_t bytes);

}  // namespace sirav
