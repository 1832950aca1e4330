// Stack slots: the memory that coroutine bodies, and deep calls that have
// outgrown the stack they started on, run on. Each slot is `kSize` bytes
// of address space carved from a region of 64 slots mapped at once, so a
// hundred thousand stacks cost a few thousand kernel mappings, not two
// hundred thousand. A page costs memory only when a frame first touches
// it; a slot given back returns its pages to the system (those of a
// shallow one in a batch with others, adjacent slots in one call), except
// that the last few freed keep their top pages for a quick reuse.
//
// A slot's lowest page is its guard: a frame that runs off the bottom
// faults instead of writing into the slot below. A protected page splits
// its region into three kernel mappings, and the kernel bounds how many a
// process may hold (`vm.max_map_count`, 65530 by default), so a guard is
// placed only on a slot that code is about to run on (`guard`), and once a
// quarter of that bound is spent on guards, the longest-placed guards of
// slots that are not running are taken down again: an idle stack is never
// written, and its guard comes back before it runs again.
//
// Per thread: a slot is acquired, run on and given back on one thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sirav {

// Why no stack could be had.
enum class StackShortage : uint8_t {
    None,
    AddressSpace,  // the process's address-space cap (`ulimit -v`) is reached
    MapCount,      // the kernel's bound on mappings (`vm.max_map_count`) is reached
    Memory,        // the system refused for another reason
};

struct StackSlot {
    // Address space per slot, the guard page included.
    static constexpr size_t kSize = size_t{64} << 20;

    char* base = nullptr;  // the lowest address: the guard page
    uint32_t id = 0;

    explicit operator bool() const noexcept { return base != nullptr; }
    char* top() const noexcept { return base + kSize; }
};

namespace stack_slots {

// The process's address-space cap (`ulimit -v`) in bytes, or 0 when it has
// none.
size_t address_space_cap() noexcept;

// A slot for a new stack, its guard not yet placed; an empty slot when the
// system refuses one (`shortage` says why).
StackSlot acquire() noexcept;
// Gives the slot back; no frame on it is live any more.
void release(StackSlot slot) noexcept;
// Places the slot's guard before code runs on it, taking down idle guards
// when too many are placed, never that of `running` (the slot code runs on
// now, or none). Nothing for an empty slot. False when the guard cannot be
// placed (`shortage` says why): nothing may run on the slot then.
bool guard(StackSlot slot, StackSlot running) noexcept;
// Why the last `acquire` or `guard` failed.
StackShortage shortage() noexcept;
// How many guards are placed now, and how many may be before idle ones are
// taken down (for tests).
size_t guards_placed() noexcept;
size_t guard_bound() noexcept;

}  // namespace stack_slots

}  // namespace sirav
