#include "ortaq/yigin_yeri.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <new>
#include <vector>

// Guard markers (Linux 6.13): a page that faults when touched, kept in
// the page tables, so that it neither splits its mapping nor counts against
// `vm.max_map_count`; process_madvise places many in one call, given this
// process as the pidfd of the calling thread (Linux 6.15).
#ifndef MADV_GUARD_INSTALL
#define MADV_GUARD_INSTALL 102
#endif
#ifndef PIDFD_SELF_THREAD
#define PIDFD_SELF_THREAD (-10000)
#endif

namespace sirav::stack_slots {

namespace {

// Slots per region: 64 full slots (4 GiB of address space) or 64 MiB of
// small ones, one kernel mapping. Under a cap a region holds at most a
// `kCapShareOfRegion`th of it (at least one slot): each size has regions
// of its own, and the unused rest of one is address space no other use
// may have. Where even that does not fit, a smaller region is tried.
constexpr size_t kRegionBytes = size_t{4} << 30;
constexpr size_t kSmallRegionBytes = size_t{64} << 20;
constexpr uint32_t kLeastRegionSlots = 64;
constexpr size_t kCapShareOfRegion = 128;
// Slots are the powers of two from the least body slot to a full one.
constexpr unsigned kLeastSizeShift = std::countr_zero(kLeastBodySlot);
constexpr unsigned kSizeClasses = std::countr_zero(StackSlot::kFullSize) - kLeastSizeShift + 1;
static_assert(std::has_single_bit(kLeastBodySlot) && std::has_single_bit(StackSlot::kFullSize));
// Freed slots that keep their top `kKeptBytes` (of a small slot, half)
// mapped in: a reused stack faults little in (a page fault costs more than
// a shallow body's run).
constexpr size_t kWarmLimit = 8;
constexpr size_t kKeptBytes = size_t{4} << 20;
// Other freed slots whose frames stayed within their top `kShallowBytes`
// (of a small slot, a quarter) give their pages back in batches, adjacent
// slots in one system call.
constexpr size_t kShallowBytes = size_t{256} << 10;
constexpr size_t kSweepBatch = 64;
// Guards placed before the kernel's bound on mappings is read.
constexpr size_t kGuardsBeforeAsking = 1024;
constexpr size_t kDefaultMapCount = 65530;
// Freed slots of at most `kLooseBytes` are kept whole while few are free,
// and otherwise swept in batches without asking the kernel how deep their
// frames went: they hold little either way.
constexpr size_t kLooseBytes = 2 * kLeastBodySlot;
// Guard markers placed per system call.
constexpr size_t kMarkersPerCall = 128;

const size_t g_page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
size_t page_size() noexcept {
    return g_page_size;
}

struct SlotInfo {
    char* base;
    uint32_t turn;  // counts the placements of the guard
    bool guarded;
    bool marked;  // the guard is a marker, placed with its region for good
    uint8_t size_class;
};

// A placement of a guard, in the order of placement; it no longer counts
// once the guard has been taken down (the slot's turn has moved on, or the
// slot is unguarded).
struct Placement {
    uint32_t id;
    uint32_t turn;
};

// The slots of one size.
struct SizeClass {
    size_t size = 0;
    char* region_next = nullptr;  // the next slot of the newest region
    uint32_t region_left = 0;
    bool region_marked = false;     // the newest region's guards are markers
    std::vector<uint32_t> warm;     // freed, top pages kept; reused first
    std::vector<uint32_t> unswept;  // freed, shallow, pages not yet given back
    std::vector<uint32_t> cold;     // freed, all pages given back

    bool loose() const noexcept { return size <= kLooseBytes; }
    size_t kept_bytes() const noexcept { return std::min(kKeptBytes, size / 2); }
    size_t shallow_bytes() const noexcept { return std::min(kShallowBytes, size / 4); }
};

// The index of the size class of a slot of `size` bytes (a power of two
// from the least body slot to a full one).
uint8_t class_index(size_t size) noexcept {
    return static_cast<uint8_t>(std::countr_zero(size) - kLeastSizeShift);
}

// Set once markers are found missing, or for tests: later threads do not
// ask again.
std::atomic<bool> g_markers_missing{false};

struct Table {
    Table() noexcept {
        if (g_markers_missing.load(std::memory_order_relaxed)) guards = Guards::Protected;
        for (unsigned i = 0; i < kSizeClasses; ++i)
            classes[i].size = kLeastBodySlot << i;
    }

    std::vector<SlotInfo> slots;  // by id
    SizeClass classes[kSizeClasses];
    size_t body_size = 0;  // the size of a body's first slot; 0 until asked
    bool capped = false;   // asked with `body_size`
    std::deque<Placement> placements;
    size_t placed = 0;  // protected guards in place
    size_t bound = 0;   // protected guards allowed; 0 until the kernel is asked
    // How guards are placed: markers, in one call per region or one per
    // slot, or, where the kernel has none, protected pages.
    enum class Guards : uint8_t { Batched, Single, Protected } guards = Guards::Batched;
    StackShortage last = StackShortage::None;
};

// Regions stay mapped for the life of the process: a slot may still hold
// the frames of a suspended body when the thread's objects go.
thread_local Table t_table;

// The page below a freed slot's kept top: still zero, as every page is
// when first mapped, unless frames reached below the kept part (a frame
// writes at least its return address; a page a deep body zeroed
// throughout is kept, which costs memory, not correctness).
[[gnu::no_sanitize_address]] bool page_is_zero(const char* page) noexcept {
    // Eight words a step: a fresh stack run on a small slot's behalf gives
    // its slot back after every builtin, and this is most of that cost.
    const auto* words = reinterpret_cast<const uint64_t*>(page);
    const size_t count = page_size() / sizeof(uint64_t);
    uint64_t any = 0;
    for (size_t i = 0; i < count; i += 8)
        any |= words[i] | words[i + 1] | words[i + 2] | words[i + 3] | words[i + 4] | words[i + 5] |
               words[i + 6] | words[i + 7];
    return any == 0;
}

// Whether the page was ever touched, asked without touching it.
bool page_is_mapped_in(char* page) noexcept {
    unsigned char in = 0;
    return mincore(page, page_size(), &in) != 0 || (in & 1) != 0;
}

// A small number from a file of /proc, or 0.
size_t read_number(const char* path, size_t field) noexcept {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return 0;
    text[got] = '\0';
    char* at = text;
    for (size_t i = 0; i < field; ++i) {
        while (*at && *at != ' ')
            ++at;
        while (*at == ' ')
            ++at;
    }
    return std::strtoull(at, nullptr, 10);
}

size_t max_map_count() noexcept {
    size_t count = read_number("/proc/sys/vm/max_map_count", 0);
    return count ? count : kDefaultMapCount;
}

// The process's mappings now: the lines of /proc/self/maps.
size_t map_count() noexcept {
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t lines = 0;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        lines += static_cast<size_t>(std::count(buffer, buffer + got, '\n'));
    ::close(fd);
    return lines;
}

// The part of a cap of address space that generator stacks leave unmapped.
size_t reserve_of(size_t cap) noexcept {
    return std::max(cap / 16, kLeastReserve);
}

// The address space the process has mapped now; 0 when /proc cannot be
// read (no descriptor left): the reserve is then not kept, and the cap
// itself still refuses what does not fit.
size_t mapped_bytes() noexcept {
    return read_number("/proc/self/statm", 0) * page_size();
}

// Why a mapping of `request` bytes, or a change of protection, failed with
// `error`: every cause is ENOMEM, so the limits are compared with what the
// process holds.
StackShortage diagnose(int error, size_t request) noexcept {
    if (error != ENOMEM) return StackShortage::Memory;
    if (size_t cap = address_space_cap()) {
        if (mapped_bytes() + request > cap) return StackShortage::AddressSpace;
    }
    // A split adds two mappings.
    if (map_count() + 2 >= max_map_count()) return StackShortage::MapCount;
    return StackShortage::Memory;
}

// Places guard markers on the lowest page of each of the `slots` slots of
// `size` bytes from `base` up: many in one call where the kernel takes a
// batch, else one call each. False where the kernel has no markers: guards
// are then protected pages, placed as slots run (`guard`).
bool mark_region(Table& t, char* base, uint32_t slots, size_t size) noexcept {
    if (t.guards == Table::Guards::Batched) {
        iovec pages[kMarkersPerCall];
        for (uint32_t done = 0; done < slots;) {
            uint32_t count = 0;
            for (; count < kMarkersPerCall && done + count < slots; ++count)
                pages[count] = iovec{base + size_t{done + count} * size, page_size()};
            long placed = syscall(SYS_process_madvise, PIDFD_SELF_THREAD, pages, count,
                                  MADV_GUARD_INSTALL, 0);
            if (placed <= 0) break;
            // A short count stops after a whole page: the rest goes again.
            done += static_cast<uint32_t>(static_cast<size_t>(placed) / page_size());
            if (done == slots) return true;
        }
        // Not one marker more in a batch: one call each from here on.
        t.guards = Table::Guards::Single;
    }
    if (t.guards == Table::Guards::Single) {
        for (uint32_t i = 0; i < slots; ++i) {
            if (madvise(base + size_t{i} * size, page_size(), MADV_GUARD_INSTALL) != 0) {
                // Not even one: markers are not to be had. The slots marked
                // already keep their guards and get protected ones too.
                t.guards = Table::Guards::Protected;
                g_markers_missing.store(true, std::memory_order_relaxed);
                return false;
            }
        }
        return true;
    }
    return false;
}

// Maps a region for slots of the class; under a cap no more of it than
// leaves the reserve unmapped when `leave_reserve` is set.
bool map_region(Table& t, SizeClass& c, bool leave_reserve) noexcept {
    int error = 0;
    size_t region = c.size < StackSlot::kFullSize ? kSmallRegionBytes : kRegionBytes;
    size_t most = std::max<size_t>(region / c.size, kLeastRegionSlots);
    if (size_t cap = address_space_cap()) {
        most = std::min(most, std::max<size_t>(cap / kCapShareOfRegion / c.size, 1));
        if (leave_reserve) {
            size_t taken = mapped_bytes() + reserve_of(cap);
            size_t room = cap > taken ? cap - taken : 0;
            most = std::min(most, room / c.size);
            if (most == 0) {
                t.last = StackShortage::AddressSpace;
                return false;
            }
        }
    }
    for (auto slots = static_cast<uint32_t>(most); slots >= 1; slots /= 2) {
        void* mapped = mmap(nullptr, slots * c.size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (mapped != MAP_FAILED) {
            c.region_next = static_cast<char*>(mapped);
            c.region_left = slots;
            c.region_marked = mark_region(t, c.region_next, slots, c.size);
            return true;
        }
        error = errno;
    }
    t.last = diagnose(error, c.size);
    return false;
}

// Whether as many guards are placed as may be.
bool crowded(Table& t) noexcept {
    if (t.placed < kGuardsBeforeAsking) return false;
    if (!t.bound) t.bound = std::max(kGuardsBeforeAsking, max_map_count() / 4);
    return t.placed >= t.bound;
}

bool take_down(Table& t, SlotInfo& info) noexcept {
    if (mprotect(info.base, page_size(), PROT_READ | PROT_WRITE) != 0) return false;
    info.guarded = false;
    --t.placed;
    return true;
}

// Takes down the oldest guard of a slot other than `keep` and `running`;
// false when there is none.
bool take_down_one(Table& t, uint32_t keep, const StackSlot& running) noexcept {
    for (size_t kept = 0; !t.placements.empty() && kept <= t.placements.size();) {
        Placement p = t.placements.front();
        t.placements.pop_front();
        SlotInfo& info = t.slots[p.id];
        if (!info.guarded || info.turn != p.turn) continue;
        if (p.id != keep && !(running && running.id == p.id) && take_down(t, info)) return true;
        t.placements.push_back(p);
        ++kept;
    }
    return false;
}

// Gives back the pages of the unswept slots of a size, a run of adjacent
// ones at a time.
void sweep(Table& t, SizeClass& c) noexcept {
    std::sort(c.unswept.begin(), c.unswept.end(),
              [&](uint32_t a, uint32_t b) { return t.slots[a].base < t.slots[b].base; });
    for (size_t i = 0; i < c.unswept.size();) {
        char* from = t.slots[c.unswept[i]].base + page_size();
        char* to = t.slots[c.unswept[i]].base + c.size;
        size_t j = i + 1;
        for (; j < c.unswept.size() && t.slots[c.unswept[j]].base == to; ++j)
            to += c.size;
        madvise(from, static_cast<size_t>(to - from), MADV_DONTNEED);
        i = j;
    }
    // Room was reserved for all of them.
    c.cold.insert(c.cold.end(), c.unswept.begin(), c.unswept.end());
    c.unswept.clear();
}

size_t find_body_slot_size() noexcept {
    size_t cap = address_space_cap();
    t_table.capped = cap != 0;
    if (!cap) return kUncappedBodySlot;
    size_t share = std::bit_floor(cap / 16384);
    return std::clamp(share, kLeastBodySlot, StackSlot::kFullSize);
}

}  // namespace

size_t address_space_cap() noexcept {
    rlimit cap{};
    if (getrlimit(RLIMIT_AS, &cap) != 0 || cap.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<size_t>(cap.rlim_cur);
}

size_t address_space_reserve() noexcept {
    size_t cap = address_space_cap();
    return cap ? reserve_of(cap) : 0;
}

size_t body_slot_size() noexcept {
    Table& t = t_table;
    if (!t.body_size) t.body_size = find_body_slot_size();
    return t.body_size;
}

bool capped() noexcept {
    Table& t = t_table;
    if (!t.body_size) t.body_size = find_body_slot_size();
    return t.capped;
}

namespace {

// A slot of `size` bytes: a freed one, else one of the newest region, else
// one of a new region (`leave_reserve`: see `map_region`).
StackSlot take(size_t size, bool leave_reserve) noexcept {
    Table& t = t_table;
    uint8_t index = class_index(size);
    SizeClass& c = t.classes[index];
    for (std::vector<uint32_t>* freed : {&c.warm, &c.unswept, &c.cold}) {
        if (freed->empty()) continue;
        uint32_t id = freed->back();
        freed->pop_back();
        return StackSlot{t.slots[id].base, c.size, id, t.slots[id].marked};
    }
    if (c.region_left == 0 && !map_region(t, c, leave_reserve)) return StackSlot{};
    try {
        t.slots.push_back(SlotInfo{c.region_next, 0, c.region_marked, c.region_marked, index});
        // Every slot fits in the lists of freed ones: giving one back
        // allocates nothing.
        c.warm.reserve(kWarmLimit);
        c.unswept.reserve(kSweepBatch);
        if (c.cold.capacity() < t.slots.size()) c.cold.reserve(2 * t.slots.size());
    } catch (const std::bad_alloc&) {
        t.last = StackShortage::Memory;
        return StackSlot{};
    }
    StackSlot slot{c.region_next, c.size, static_cast<uint32_t>(t.slots.size() - 1),
                   c.region_marked};
    c.region_next += c.size;
    --c.region_left;
    return slot;
}

}  // namespace

StackSlot acquire(SlotUse use) noexcept {
    if (use == SlotUse::Full) return take(StackSlot::kFullSize, false);
    return take(body_slot_size(), true);
}

StackSlot acquire_larger(const StackSlot& outgrown) noexcept {
    return take(std::min(outgrown.size * 2, StackSlot::kFullSize), true);
}

void release(StackSlot slot) noexcept {
    if (!slot) return;
    Table& t = t_table;
    SlotInfo& info = t.slots[slot.id];
    SizeClass& c = t.classes[info.size_class];
    // A free slot's protected guard goes first when guards are crowded: it
    // guards nothing until the slot is handed out again.
    if (info.guarded && !info.marked && crowded(t)) take_down(t, info);
    char* bottom = slot.base + page_size();
    if (c.warm.size() < kWarmLimit) {
        char* tide = slot.top() - c.kept_bytes() - page_size();
        if (!c.loose() && !page_is_zero(tide))
            madvise(bottom, tide + page_size() - bottom, MADV_DONTNEED);
        c.warm.push_back(slot.id);
    } else if (!c.loose() && page_is_mapped_in(slot.top() - c.shallow_bytes() - page_size())) {
        madvise(bottom, slot.top() - bottom, MADV_DONTNEED);
        c.cold.push_back(slot.id);
    } else {
        c.unswept.push_back(slot.id);
        if (c.unswept.size() == kSweepBatch) sweep(t, c);
    }
}

bool protect_guard(StackSlot slot, StackSlot running) noexcept {
    if (!slot) return true;
    Table& t = t_table;
    SlotInfo& info = t.slots[slot.id];
    if (info.guarded) [[likely]]
        return true;
    if (crowded(t)) take_down_one(t, slot.id, running);
    // The kernel's bound may be spent on other mappings too: a failure takes
    // down a few more and tries once again.
    bool placed = mprotect(info.base, page_size(), PROT_NONE) == 0;
    if (!placed) {
        int error = errno;
        for (int i = 0; i < 16; ++i)
            if (!take_down_one(t, slot.id, running)) break;
        placed = mprotect(info.base, page_size(), PROT_NONE) == 0;
        if (!placed) {
            t.last = diagnose(error, 0);
            return false;
        }
    }
    info.guarded = true;
    ++info.turn;
    ++t.placed;
    // Placements no longer in force are dropped once they outnumber the
    // rest.
    if (t.placements.size() > 2 * t.placed + kGuardsBeforeAsking)
        std::erase_if(t.placements, [&](const Placement& p) {
            return !t.slots[p.id].guarded || t.slots[p.id].turn != p.turn;
        });
    try {
        t.placements.push_back(Placement{slot.id, info.turn});
    } catch (const std::bad_alloc&) {
        // Left out of the rotation: a guard that stays is safe.
    }
    return true;
}

StackShortage shortage() noexcept {
    return t_table.last;
}

size_t guards_placed() noexcept {
    return t_table.placed;
}

void protect_guards_from_now() noexcept {
    g_markers_missing.store(true, std::memory_order_relaxed);
    t_table.guards = Table::Guards::Protected;
}

size_t guard_bound() noexcept {
    Table& t = t_table;
    if (!t.bound) t.bound = std::max(kGuardsBeforeAsking, max_map_count() / 4);
    return t.bound;
}

}  // namespace sirav::stack_slots
