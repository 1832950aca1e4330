// The full collection that an allocation which failed asks for before it
// gives up, as Lua's emergency collection does: the memory may be held by
// a cycle that nothing reaches, and only the collector gives that back
// (reference counting already freed what nothing holds).
//
// Only allocations at a point where a collection is safe ask: the blocks
// of payloads (a text's bytes, a list's or a tuple's items, a table's
// storage, a big integer's limbs), allocated while the record they go to
// is whole or not yet linked, with no raw pointer held into anything a
// collection may free, and outside every registry that a destructor of
// freed records changes. A collection changes no record that something
// still reaches; it frees what nothing reaches, and runs its destructors.
// An allocation elsewhere (a node of a registry, a record itself) fails
// at once, as before.
//
// The collector lives in a layer above (muhit/yigici.h): the runtime hands
// its full collection in at start. Until then, and while a collection is
// under way (the allocation failed inside one), nothing is collected and
// the allocation fails.
#pragma once

#include <cstddef>
#include <new>

namespace sirav {

// A full collection of this thread's records; answers how many it freed.
using FullCollection = size_t (*)() noexcept;

// Called once at start-up, before any thread is started.
void install_full_collection(FullCollection collect) noexcept;

// After an allocation failed: runs the full collection, and answers
// whether it freed anything (whether the allocation is worth one more try).
[[gnu::cold]] bool collect_after_failed_allocation() noexcept;

// `allocate()`, which answers null when memory runs out, and once more
// after a collection that freed something.
template <typename Allocate>
[[gnu::always_inline]] inline auto allocate_or_collect(Allocate&& allocate) {
    auto block = allocate();
    if (!block && collect_after_failed_allocation()) [[unlikely]]
        block = allocate();
    return block;
}

// The same for `grow()`, which throws `std::bad_alloc` and changes nothing
// when memory runs out; the second failure is thrown on.
template <typename Grow>
void grow_or_collect(Grow&& grow) {
    try {
        grow();
        return;
    } catch (const std::bad_alloc&) {
        if (!collect_after_failed_allocation()) throw;
    }
    grow();
}

}  // namespace sirav
