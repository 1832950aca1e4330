// The one switch every pool and free list of this program obeys: whether a
// freed block may be kept for reuse.
//
// A pooled block hides a use after free from AddressSanitizer: the block is
// still the program's, so a late read of a freed record reads whatever the
// next owner wrote, and the report, if any, comes far from the fault. Under
// the sanitizer no pool keeps a block: each record comes from the allocator
// and goes back to it when freed, so a use after free is reported where it
// happens. Pools ask `kPoolsKeepBlocks` and nothing else.
#pragma once

namespace sirav {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPoolsKeepBlocks = false;
#else
inline constexpr bool kPoolsKeepBlocks = true;
#endif

}  // namespace sirav
