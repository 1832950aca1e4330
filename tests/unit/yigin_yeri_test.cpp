// Stack slots: many slots with their guards cost a bounded number of
// kernel mappings (markers placed with their region; without markers,
// protected guards of idle slots are taken down past the bound, never that
// of the slot code runs on), a guard faults, a slot that cannot be had names
// its cause, and under an address-space cap a generator body's slot is
// sized to the cap, so that thousands fit where full ones would not, a
// body grows onto slots twice the size, its slots leave a reserve of the
// cap unmapped, and a full slot takes no more of the cap than its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "alt_proses.h"
#include "ortaq/korutin.h"
#include "ortaq/yigin_yeri.h"

using namespace sirav;
using sirav::test::in_child;

namespace {

size_t mapping_count() {
    std::ifstream maps("/proc/self/maps");
    size_t lines = 0;
    for (std::string line; std::getline(maps, line);)
        ++lines;
    return lines;
}

// Whether the page at `address` may not be written (its guard is placed).
bool is_guard(const char* address) {
    std::ifstream maps("/proc/self/maps");
    auto at = reinterpret_cast<uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        size_t dash = line.find('-');
        size_t space = line.find(' ');
        uintptr_t from = std::stoull(line.substr(0, dash), nullptr, 16);
        uintptr_t to = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        if (from <= at && at < to) return line.compare(space + 1, 4, "---p") == 0;
    }
    return false;
}

// `body` on a thread of its own: a thread sizes its body slots when it
// first asks, so this one asks under the cap the child set.
template <typename Body>
int on_new_thread(Body body) {
    int status = -1;
    std::thread([&] { status = body(); }).join();
    return status;
}

// Whether writing to `address` faults, tried in a child.
bool write_faults(char* address) {
    pid_t child = fork();
    if (child == 0) {
        struct sigaction quiet {};
        quiet.sa_handler = [](int) { _exit(0); };
        sigaction(SIGSEGV, &quiet, nullptr);
        *reinterpret_cast<volatile char*>(address) = 1;
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(YiginYeri, MarkedGuardsCostNoMappingsAndFault) {
    // Twenty thousand body slots and a hundred full ones, each with its
    // guard, in a few mappings; the slot's lowest page faults, the one
    // above it does not.
    const size_t before = mapping_count();
    std::vector<StackSlot> slots;
    for (int i = 0; i < 20100; ++i) {
        slots.push_back(stack_slots::acquire(i < 20000 ? stack_slots::SlotUse::Body
                                                       : stack_slots::SlotUse::Full));
        ASSERT_TRUE(slots.back());
        ASSERT_TRUE(stack_slots::guard(slots.back(), slots.front()));
    }
    if (!slots.back().marked) GTEST_SKIP() << "the kernel places no guard markers";
    EXPECT_EQ(stack_slots::guards_placed(), 0u);
    EXPECT_LE(mapping_count(), before + 20000 * stack_slots::body_slot_size() / (64 << 20) + 8);
    for (const StackSlot& slot : {slots[0], slots[12345], slots.back()}) {
        EXPECT_TRUE(slot.marked);
        EXPECT_TRUE(write_faults(slot.base + 100));
        EXPECT_FALSE(write_faults(slot.base + 4096 + 100));
    }
    for (const StackSlot& slot : slots)
        stack_slots::release(slot);
}

TEST(YiginYeri, ProtectedGuardsPastTheBoundCostNoMoreMappings) {
    in_child([] {
        stack_slots::protect_guards_from_now();
        return on_new_thread([] {
            const size_t bound = stack_slots::guard_bound();
            const size_t before = mapping_count();
            std::vector<StackSlot> slots;
            // Slots whose pages are never touched: address space only.
            for (size_t i = 0; i < bound + 3000; ++i) {
                slots.push_back(stack_slots::acquire());
                if (!slots.back() || slots.back().marked) return 1;
                // The first slot stands for the one code runs on: its guard
                // stays.
                if (!stack_slots::guard(slots.back(), slots.front())) return 2;
            }
            if (stack_slots::guards_placed() > bound) return 3;
            // Two mappings per guard, and one per region of 64 slots.
            if (mapping_count() > before + 2 * bound + slots.size() / 64 + 4) return 4;
            if (!is_guard(slots.front().base) || !is_guard(slots.back().base)) return 5;
            // The oldest idle guard went first; it comes back when needed.
            if (is_guard(slots[1].base)) return 6;
            if (!stack_slots::guard(slots[1], slots.front()) || !is_guard(slots[1].base)) return 7;
            for (const StackSlot& slot : slots)
                stack_slots::release(slot);
            return 0;
        });
    });
}

TEST(YiginYeri, ACappedAddressSpaceIsNamed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    in_child([] {
        rlimit cap{size_t{512} << 20, size_t{512} << 20};
        if (setrlimit(RLIMIT_AS, &cap) != 0) return 3;
        // Freed slots are handed out first; then a region must be mapped.
        for (int i = 0; i < 200000; ++i)
            if (!stack_slots::acquire())
                return stack_slots::shortage() == StackShortage::AddressSpace ? 0 : 1;
        return 2;
    });
#endif
}

TEST(YiginYeri, BodySlotsAreSizedToTheCap) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    EXPECT_EQ(on_new_thread(
                  [] { return stack_slots::body_slot_size() == stack_slots::kUncappedBodySlot; }),
              1);
    // (cap in KiB, body slot in KiB): a sixteen-thousandth of the cap as a
    // power of two, never less than the least.
    constexpr size_t kCases[][2] = {
        {500'000, 128}, {2'000'000, 128}, {8'000'000, 256}, {70'000'000, 4096}};
    for (const auto& c : kCases) {
        in_child([&c] {
            rlimit cap{c[0] << 10, c[0] << 10};
            if (setrlimit(RLIMIT_AS, &cap) != 0) return 3;
            return on_new_thread([&c] {
                if (stack_slots::body_slot_size() != c[1] << 10) return 1;
                StackSlot body = stack_slots::acquire(stack_slots::SlotUse::Body);
                StackSlot full = stack_slots::acquire();
                bool sized = body.size == c[1] << 10 && body.small() &&
                             full.size == StackSlot::kFullSize && !full.small();
                return sized ? 0 : 2;
            });
        });
    }
    // Ten thousand body slots fit under two gigabytes, with their guards.
    in_child([] {
        rlimit cap{size_t{2'000'000} << 10, size_t{2'000'000} << 10};
        if (setrlimit(RLIMIT_AS, &cap) != 0) return 3;
        return on_new_thread([] {
            StackSlot running = stack_slots::acquire(stack_slots::SlotUse::Body);
            for (int i = 0; i < 10000; ++i) {
                StackSlot slot = stack_slots::acquire(stack_slots::SlotUse::Body);
                if (!slot || !stack_slots::guard(slot, running)) return 1;
            }
            return 0;
        });
    });
#endif
}

// The address space the process has mapped.
[[maybe_unused]] size_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST(YiginYeri, ABodyGrowsOntoSlotsTwiceTheSize) {
    // Without a cap a body starts on a small slot too, and a full slot's
    // larger one is full. In a child: the regions mapped stay with the
    // process.
    in_child([] {
        StackSlot body = stack_slots::acquire(stack_slots::SlotUse::Body);
        StackSlot larger = stack_slots::acquire_larger(body);
        StackSlot full = stack_slots::acquire();
        bool sized = body.size == stack_slots::kUncappedBodySlot && body.small() &&
                     larger.size == 2 * body.size &&
                     stack_slots::acquire_larger(full).size == StackSlot::kFullSize;
        return sized ? 0 : 1;
    });
#if !defined(__SANITIZE_ADDRESS__)
    in_child([] {
        rlimit cap{size_t{2'000'000} << 10, size_t{2'000'000} << 10};
        if (setrlimit(RLIMIT_AS, &cap) != 0) return 3;
        return on_new_thread([] {
            StackSlot slot = stack_slots::acquire(stack_slots::SlotUse::Body);
            if (slot.size != stack_slots::kLeastBodySlot) return 1;
            for (size_t size = 2 * slot.size; size <= StackSlot::kFullSize; size *= 2) {
                StackSlot larger = stack_slots::acquire_larger(slot);
                if (larger.size != size || larger.small() != (size < StackSlot::kFullSize))
                    return 2;
                if (!stack_slots::guard(larger, slot)) return 4;
                slot = larger;
            }
            return stack_slots::acquire_larger(slot).size == StackSlot::kFullSize ? 0 : 5;
        });
    });
#endif
}

TEST(YiginYeri, ABodysSlotsLeaveTheReserve) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    EXPECT_EQ(stack_slots::address_space_reserve(), 0u);
    in_child([] {
        const size_t cap_bytes = size_t{2'000'000} << 10;
        rlimit cap{cap_bytes, cap_bytes};
        if (setrlimit(RLIMIT_AS, &cap) != 0) return 3;
        const size_t reserve = stack_slots::address_space_reserve();
        if (reserve != cap_bytes / 16) return 4;
        return on_new_thread([&] {
            StackSlot first = stack_slots::acquire(stack_slots::SlotUse::Body);
            while (stack_slots::acquire(stack_slots::SlotUse::Body)) {
            }
            if (stack_slots::shortage() != StackShortage::AddressSpace) return 1;
            // A body's larger slot is refused too.
            if (stack_slots::acquire_larger(first)) return 2;
            // The reserve is left: half of it for the heap, and a full slot
            // for a deep call or a builtin.
            if (mapped_bytes() + reserve > cap_bytes + (size_t{1} << 20)) return 5;
            void* held = std::malloc(reserve / 2);
            if (!held) return 6;
            std::free(held);
            return stack_slots::acquire() ? 0 : 7;
        });
    });
#endif
}

TEST(YiginYeri, UnderACapAFullSlotTakesItsOwnAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    in_child([] {
        rlimit cap{size_t{2'000'000} << 10, size_t{2'000'000} << 10};
        if (setrlimit(RLIMIT_AS, &cap) != 0) return 3;
        return on_new_thread([] {
            size_t before = mapped_bytes();
            if (!stack_slots::acquire()) return 1;
            return mapped_bytes() - before <= StackSlot::kFullSize + (size_t{1} << 20) ? 0 : 2;
        });
    });
#endif
}

TEST(YiginYeri, ASpentMappingBoundIsNamed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps memory of its own, and fails when no mapping is left";
#endif
    in_child([] {
        // Mappings of one page, unlike their neighbours, until the kernel
        // refuses one more.
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        for (int i = 0;; ++i) {
            void* mapped = mmap(nullptr, page, i % 2 ? PROT_READ : PROT_NONE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) break;
        }
        // Freed slots and the rest of the newest region are handed out;
        // then a region cannot be mapped.
        for (int i = 0; i < 200000; ++i)
            if (!stack_slots::acquire())
                return stack_slots::shortage() == StackShortage::MapCount ? 0 : 1;
        return 2;
    });
}

}  // namespace
