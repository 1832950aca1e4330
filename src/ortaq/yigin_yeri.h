// Stack slots: the memory that coroutine bodies, and deep calls that have
// outgrown the stack they started on, run on. A slot is carved from a
// region of many slots mapped at once, so a hundred thousand stacks cost a
// few hundred kernel mappings, and nothing is asked of the kernel per slot
// that can be asked per region. A page costs memory only when a frame
// first touches it; a slot given back returns its pages to the system
// (those of a shallow one in a batch with others, adjacent slots in one
// call), except that the last few freed keep their top pages (a small slot
// all of them) for a quick reuse.
//
// A full slot (`StackSlot::kFullSize`) holds the deepest single call with
// room to spare: deep calls and builtins continue on full slots. A
// generator body starts on a small slot (`body_slot_size`): without an
// address-space cap `kUncappedBodySlot`, under one (`ulimit -v`) sized to
// the cap, so that thousands of suspended bodies fit in it. Small slots lie
// side by side, so the page tables that map the top page of each, where a
// suspended body's frames are, are shared by many: a suspended generator
// costs a page of stack, not a page of stack and one of page table. A body
// that outgrows the slot it stands on continues on one twice its size
// (`acquire_larger`), up to a full one: the address space a body holds
// follows the depth it reached. Slots are powers of two, each size carved
// from regions of its own; under a cap a region holds at most a 128th of
// the cap (at least one slot), so that address space is taken as stacks
// are needed, not ahead of them.
//
// Under a cap a generator body's stack leaves room: a new region for it is
// mapped only while a reserve of the cap (`address_space_reserve`) stays
// unmapped after it, for the handler of the error that refuses the stack
// and for the program's clean-up. A full slot for a deep call or a builtin
// may take that room: when its call returns the slot goes back to the pool
// of its size, still mapped, for the next such call.
//
// A slot's lowest page is its guard: a frame that runs off the bottom
// faults instead of writing into the slot below. Where the kernel has guard
// markers (Linux 6.13), every slot's guard is placed when its region is
// mapped, a batch of slots per system call, and stays for good: a marker
// splits no mapping. Elsewhere a guard is a protected page, which splits
// its region into three kernel mappings, and the kernel bounds how many a
// process may hold (`vm.max_map_count`, 65530 by default), so such a guard
// is placed only on a slot that code is about to run on (`guard`), and
// once a quarter of that bound is spent on guards, the longest-placed
// guards of slots that are not running are taken down again: an idle stack
// is never written, and its guard comes back before it runs again.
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
    // Address space of a full slot, the guard page included.
    static constexpr size_t kFullSize = size_t{64} << 20;

    char* base = nullptr;  // the lowest address: the guard page
    size_t size = 0;       // address space, the guard page included
    uint32_t id = 0;
    bool marked = false;  // its guard is a marker, in place for good

    explicit operator bool() const noexcept { return base != nullptr; }
    char* top() const noexcept { return base + size; }
    // A slot smaller than a full one; never the empty slot, which stands
    // for a thread's own stack and the run stack.
    bool small() const noexcept { return size != 0 && size < kFullSize; }
};

namespace stack_slots {

// The process's address-space cap (`ulimit -v`) in bytes, or 0 when it has
// none.
size_t address_space_cap() noexcept;

// The address space that a generator body's stack leaves unmapped under
// the cap: a sixteenth of it, at least `kLeastReserve`; 0 without a cap.
size_t address_space_reserve() noexcept;
inline constexpr size_t kLeastReserve = size_t{64} << 20;

// The size of the slot a generator body starts on: without an
// address-space cap `kUncappedBodySlot`; under one, a sixteen-thousandth of
// the cap (a power of two, at least `kLeastBodySlot`), so that ten thousand
// suspended bodies take well under the cap. Asked once per thread.
size_t body_slot_size() noexcept;
// Whether the process has an address-space cap; asked once per thread, as
// the body slot's size is.
bool capped() noexcept;
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kLeastBodySlot = size_t{512} << 10;
#else
inline constexpr size_t kLeastBodySlot = size_t{128} << 10;
#endif
inline constexpr size_t kUncappedBodySlot = 2 * kLeastBodySlot;

// Which slot a stack is: the one a generator body starts on, or a full one
// for a deep call or a builtin.
enum class SlotUse : uint8_t { Body, Full };

// A slot for a new stack (of `body_slot_size()` bytes for a body), its
// guard not yet placed; an empty slot when the system refuses one or, for
// a body, when a new region for it would leave less than the reserve of
// the cap unmapped (`shortage` says why).
StackSlot acquire(SlotUse use = SlotUse::Full) noexcept;
// The slot a generator body continues on when it has outgrown the small
// slot `outgrown`: twice its size, at most a full one. It leaves the
// reserve as a body's first slot does.
StackSlot acquire_larger(const StackSlot& outgrown) noexcept;
// Gives the slot back; no frame on it is live any more.
void release(StackSlot slot) noexcept;
// Places the slot's guard before code runs on it, taking down idle guards
// when too many are placed, never that of `running` (the slot code runs on
// now, or none). Nothing for an empty slot or a marked one. False when the
// guard cannot be placed (`shortage` says why): nothing may run on the slot
// then. Inline: every switch asks.
bool protect_guard(StackSlot slot, StackSlot running) noexcept;
inline bool guard(StackSlot slot, StackSlot running) noexcept {
    return !slot || slot.marked || protect_guard(slot, running);
}
// Why the last `acquire` or `guard` failed.
StackShortage shortage() noexcept;
// How many protected guards are placed now, and how many may be before
// idle ones are taken down (for tests).
size_t guards_placed() noexcept;
size_t guard_bound() noexcept;
// From now on, regions get no guard markers: their slots' guards are
// protected pages, as on a kernel without markers (for tests of that way).
void protect_guards_from_now() noexcept;

}  // namespace stack_slots

}  // namespace sirav
