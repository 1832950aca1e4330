// An allocation that fails asks for a full collection first, and tries
// once more only when the collection freed something: a cycle that
// nothing reaches gives its memory back before memory counts as gone.
// A second failure is the caller's, and so is every failure while no
// collection is installed.
#include <gtest/gtest.h>

#include <new>

#include "deyer/deyerler.h"
#include "muhit/yigici.h"
#include "ortaq/tecili_yigim.h"

using namespace sirav;

namespace {

// Installs the collector's full collection for one test.
struct Installed {
    Installed() { install_full_collection(&collect_everything); }
    ~Installed() { install_full_collection(nullptr); }
};

// A list that holds itself and a large text, dropped: only a collection
// frees it. Answers the payload bytes it held.
int64_t drop_a_cycle() {
    const int64_t before = detail::t_payloads.held;
    Value cycle = list_value_new({text_value_from_string(std::string(size_t(1) << 20, 'a'))});
    cycle.as_list().items.push_back(cycle);
    return detail::t_payloads.held - before;
}

}  // namespace

TEST(FailedAllocation, CollectsAndTriesOnceMore) {
    Installed installed;
    collect_everything();
    struct Case {
        const char* name;
        bool cycle;    // a dropped cycle waits for a collection
        int failures;  // the tries that fail before one succeeds
        int tries;     // the tries made
        bool got;      // whether the block was had
    };
    const Case cases[] = {
        {"first try", true, 0, 1, true},
        {"after a collection that freed a cycle", true, 1, 2, true},
        {"nothing to free: no second try", false, 1, 1, false},
        {"a second failure is the caller's", true, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t held = detail::t_payloads.held;
        const int64_t cycle_bytes = c.cycle ? drop_a_cycle() : 0;
        int tries = 0;
        int block = 0;
        int* got =
            allocate_or_collect([&]() -> int* { return ++tries > c.failures ? &block : nullptr; });
        EXPECT_EQ(tries, c.tries);
        EXPECT_EQ(got != nullptr, c.got);
        if (c.failures > 0) {
            EXPECT_EQ(detail::t_payloads.held, held);
        } else {
            EXPECT_EQ(detail::t_payloads.held, held + cycle_bytes);
        }
        collect_everything();
    }
}

TEST(FailedAllocation, GrowingThrowsTheSecondFailureOn) {
    Installed installed;
    collect_everything();
    drop_a_cycle();
    int tries = 0;
    EXPECT_THROW(grow_or_collect([&] {
                     ++tries;
                     throw std::bad_alloc();
                 }),
                 std::bad_alloc);
    EXPECT_EQ(tries, 2);
    tries = 0;
    EXPECT_THROW(grow_or_collect([&] {
                     ++tries;
                     throw std::bad_alloc();
                 }),
                 std::bad_alloc);
    EXPECT_EQ(tries, 1) << "a collection that freed nothing was followed by a try";
}

TEST(FailedAllocation, NothingIsCollectedWithoutACollector) {
    collect_everything();
    const int64_t cycle_bytes = drop_a_cycle();
    const int64_t held = detail::t_payloads.held;
    int tries = 0;
    EXPECT_EQ(allocate_or_collect([&]() -> int* {
                  ++tries;
                  return nullptr;
              }),
              nullptr);
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(detail::t_payloads.held, held);
    collect_everything();
    EXPECT_EQ(detail::t_payloads.held, held - cycle_bytes);
}
