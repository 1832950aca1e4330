#include "ortaq/yigin_yeri.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <new>
#include <vector>

namespace sirav::stack_slots {

namespace {

// Slots per region: 4 GiB of address space, one kernel mapping. A capped
// address space may not hold that much: a smaller region is tried then.
constexpr uint32_t kRegionSlots = 64;
// Freed slots that keep their top `kKeptBytes` mapped in: a reused stack
// faults little in (a page fault costs more than a shallow body's run).
constexpr size_t kWarmLimit = 8;
constexpr size_t kKeptBytes = size_t{4} << 20;
// Other freed slots whose frames stayed within their top `kShallowBytes`
// give their pages back in batches, adjacent slots in one system call.
constexpr size_t kShallowBytes = size_t{256} << 10;
constexpr size_t kSweepBatch = 64;
// Guards placed before the kernel's bound on mappings is read.
constexpr size_t kGuardsBeforeAsking = 1024;
constexpr size_t kDefaultMapCount = 65530;

size_t page_size() noexcept {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

struct SlotInfo {
    char* base;
    uint32_t turn;  // counts the placements of the guard
    bool guarded;
};

// A placement of a guard, in the order of placement; it no longer counts
// once the guard has been taken down (the slot's turn has moved on, or the
// slot is unguarded).
struct Placement {
    uint32_t id;
    uint32_t turn;
};

struct Table {
    std::vector<SlotInfo> slots;  // by id
    char* region_next = nullptr;  // the next slot of the newest region
    uint32_t region_left = 0;
    std::vector<uint32_t> warm;     // freed, top pages kept; reused first
    std::vector<uint32_t> unswept;  // freed, shallow, pages not yet given back
    std::vector<uint32_t> cold;     // freed, all pages given back
    std::deque<Placement> placements;
    size_t placed = 0;  // guards in place
    size_t bound = 0;   // guards allowed; 0 until the kernel is asked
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
    const auto* words = reinterpret_cast<const uint64_t*>(page);
    uint64_t any = 0;
    for (size_t i = 0; i < page_size() / sizeof(uint64_t); ++i)
        any |= words[i];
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

// Why a mapping of `request` bytes, or a change of protection, failed with
// `error`: every cause is ENOMEM, so the limits are compared with what the
// process holds.
StackShortage diagnose(int error, size_t request) noexcept {
    if (error != ENOMEM) return StackShortage::Memory;
    if (size_t cap = address_space_cap()) {
        size_t mapped = read_number("/proc/self/statm", 0) * page_size();
        if (mapped + request > cap) return StackShortage::AddressSpace;
    }
    // A split adds two mappings.
    if (map_count() + 2 >= max_map_count()) return StackShortage::MapCount;
    return StackShortage::Memory;
}

bool map_region(Table& t) noexcept {
    int error = 0;
    for (uint32_t slots = kRegionSlots; slots >= 1; slots /= 2) {
        void* mapped = mmap(nullptr, slots * StackSlot::kSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (mapped != MAP_FAILED) {
            t.region_next = static_cast<char*>(mapped);
            t.region_left = slots;
            return true;
        }
        error = errno;
    }
    t.last = diagnose(error, StackSlot::kSize);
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

// Gives back the pages of the unswept slots, a run of adjacent ones at a
// time.
void sweep(Table& t) noexcept {
    std::sort(t.unswept.begin(), t.unswept.end(),
              [&](uint32_t a, uint32_t b) { return t.slots[a].base < t.slots[b].base; });
    for (size_t i = 0; i < t.unswept.size();) {
        char* from = t.slots[t.unswept[i]].base + page_size();
        char* to = t.slots[t.unswept[i]].base + StackSlot::kSize;
        size_t j = i + 1;
        for (; j < t.unswept.size() && t.slots[t.unswept[j]].base == to; ++j)
            to += StackSlot::kSize;
        madvise(from, static_cast<size_t>(to - from), MADV_DONTNEED);
        i = j;
    }
    // Room was reserved for all of them.
    t.cold.insert(t.cold.end(), t.unswept.begin(), t.unswept.end());
    t.unswept.clear();
}

}  // namespace

size_t address_space_cap() noexcept {
    rlimit cap{};
    if (getrlimit(RLIMIT_AS, &cap) != 0 || cap.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<size_t>(cap.rlim_cur);
}

StackSlot acquire() noexcept {
    Table& t = t_table;
    for (std::vector<uint32_t>* freed : {&t.warm, &t.unswept, &t.cold}) {
        if (freed->empty()) continue;
        uint32_t id = freed->back();
        freed->pop_back();
        return StackSlot{t.slots[id].base, id};
    }
    if (t.region_left == 0 && !map_region(t)) return StackSlot{};
    try {
        t.slots.push_back(SlotInfo{t.region_next, 0, false});
        // Every slot fits in the lists of freed ones: giving one back
        // allocates nothing.
        t.warm.reserve(kWarmLimit);
        t.unswept.reserve(kSweepBatch);
        if (t.cold.capacity() < t.slots.size()) t.cold.reserve(2 * t.slots.size());
    } catch (const std::bad_alloc&) {
        t.last = StackShortage::Memory;
        return StackSlot{};
    }
    StackSlot slot{t.region_next, static_cast<uint32_t>(t.slots.size() - 1)};
    t.region_next += StackSlot::kSize;
    --t.region_left;
    return slot;
}

void release(StackSlot slot) noexcept {
    if (!slot) return;
    Table& t = t_table;
    SlotInfo& info = t.slots[slot.id];
    // A free slot's guard goes first when guards are crowded: it guards
    // nothing until the slot is handed out again.
    if (info.guarded && crowded(t)) take_down(t, info);
    char* bottom = slot.base + page_size();
    if (t.warm.size() < kWarmLimit) {
        char* tide = slot.top() - kKeptBytes - page_size();
        if (!page_is_zero(tide)) madvise(bottom, tide + page_size() - bottom, MADV_DONTNEED);
        t.warm.push_back(slot.id);
    } else if (page_is_mapped_in(slot.top() - kShallowBytes - page_size())) {
        madvise(bottom, slot.top() - bottom, MADV_DONTNEED);
        t.cold.push_back(slot.id);
    } else {
        t.unswept.push_back(slot.id);
        if (t.unswept.size() == kSweepBatch) sweep(t);
    }
}

bool guard(StackSlot slot, StackSlot running) noexcept {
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

size_t guard_bound() noexcept {
    Table& t = t_table;
    if (!t.bound) t.bound = std::max(kGuardsBeforeAsking, max_map_count() / 4);
    return t.bound;
}

}  // namespace sirav::stack_slots
