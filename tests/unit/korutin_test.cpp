// The coroutine primitive under generators: a body suspends and resumes on
// its own stack, a host exception never crosses a switch (it is thrown
// again in the resumer), a suspended body is cancelled when its record goes
// and returns through its frames, a body that returns asking to run again
// holds no stack until it does, and a coroutine that cannot get a stack
// runs nothing. A body that has continued on fresh stacks suspends,
// resumes, fails and is cancelled there the same way. Under an
// address-space cap a body starts on a small slot, where builtins do not
// run: deeper work goes on small slots twice the size, up to full ones,
// and a builtin on a full one. A thread's own stack is no small one.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "alt_proses.h"
#include "ortaq/havuz.h"
#include "ortaq/korutin.h"
#include "ortaq/yigin.h"

using namespace sirav;
using sirav::test::in_child;

namespace {

// Counts its live instances: frames left on a coroutine's stack show up.
struct Witness {
    explicit Witness(int& live) : live(live) { ++live; }
    ~Witness() { --live; }
    int& live;
};

// Suspends `steps` times, logging around each suspension; optionally throws
// after the last.
struct Steps final : Coroutine {
    Steps(int steps, std::vector<std::string>& log, int& live, bool fail)
        : steps(steps), log(log), live(live), fail(fail) {}
    ~Steps() override { cancel(); }

    bool body() override {
        Witness witness(live);
        for (int i = 0; i < steps; ++i) {
            log.push_back("önce " + std::to_string(i));
            if (!nested_suspend()) return true;
            log.push_back("sonra " + std::to_string(i));
        }
        if (fail) throw std::runtime_error("gövdədə");
        return true;
    }
    // A suspension a few frames down, each frame holding a witness: false
    // when cancelled.
    bool nested_suspend(int depth = 3) {
        Witness witness(live);
        if (depth == 0) {
            on_own_stack = !stack_nearly_exhausted();
            return suspend();
        }
        return nested_suspend(depth - 1);
    }

    int steps;
    std::vector<std::string>& log;
    int& live;
    bool fail;
    bool on_own_stack = false;
};

TEST(Korutin, SuspendsAndResumesInOrder) {
    std::vector<std::string> log;
    int live = 0;
    Rc<Steps> c = make_rc<Steps>(2, log, live, false);
    EXPECT_EQ(c->state(), Coroutine::State::Idle);
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(c->resume());
    EXPECT_EQ(c->state(), Coroutine::State::Suspended);
    EXPECT_TRUE(c->on_own_stack);
    EXPECT_EQ(live, 5);
    log.push_back("resumer");
    ASSERT_TRUE(c->resume());
    ASSERT_TRUE(c->resume());
    EXPECT_EQ(c->state(), Coroutine::State::Finished);
    EXPECT_EQ(live, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"önce 0", "resumer", "sonra 0", "önce 1", "sonra 1"}));
    // Resuming a finished coroutine does nothing.
    ASSERT_TRUE(c->resume());
    EXPECT_EQ(log.size(), 5u);
}

TEST(Korutin, HostExceptionIsThrownAgainInTheResumer) {
    std::vector<std::string> log;
    int live = 0;
    Rc<Steps> c = make_rc<Steps>(1, log, live, true);
    ASSERT_TRUE(c->resume());
    EXPECT_THROW(c->resume(), std::runtime_error);
    EXPECT_EQ(c->state(), Coroutine::State::Finished);
    EXPECT_EQ(live, 0);
}

TEST(Korutin, DroppingASuspendedBodyDestroysItsFramesAndRunsNoMore) {
    std::vector<std::string> log;
    int live = 0;
    {
        Rc<Steps> c = make_rc<Steps>(3, log, live, false);
        ASSERT_TRUE(c->resume());
        EXPECT_EQ(live, 5);
    }
    EXPECT_EQ(live, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"önce 0"}));
}

// Runs a step of its work on each resumption and returns, holding no stack
// in between, until the last step; one step suspends on the stack instead.
struct Legs final : Coroutine {
    ~Legs() override {
        cancel();
        if (report) *report = {cancelled_at, live, state() == State::Finished};
    }
    struct Report {
        int cancelled_at;
        int live;
        bool finished;
    };
    bool body() override {
        Witness witness(live);
        tops.push_back(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
        if (++step == suspending_step && !suspend()) {
            cancelled_at = step;
            return true;
        }
        return step == last_step;
    }
    int step = 0;
    int suspending_step = 0;
    int last_step = 3;
    int cancelled_at = 0;
    int live = 0;
    std::vector<uintptr_t> tops;
    Report* report = nullptr;
};

TEST(Korutin, ABodyThatRunsAgainHoldsNoStackBetweenRuns) {
    Rc<Legs> c = make_rc<Legs>();
    for (int i = 1; i < 3; ++i) {
        ASSERT_TRUE(c->resume());
        EXPECT_EQ(c->state(), Coroutine::State::Idle);
        EXPECT_EQ(c->live, 0);
    }
    ASSERT_TRUE(c->resume());
    EXPECT_EQ(c->state(), Coroutine::State::Finished);
    // The slot given back after each run is the one the next run takes.
    ASSERT_EQ(c->tops.size(), 3u);
    EXPECT_EQ(c->tops[0], c->tops[1]);
    EXPECT_EQ(c->tops[1], c->tops[2]);

    // Suspended on its stack in its second run: resumed, it goes on and
    // returns; dropped, it is cancelled there and returns through its frames.
    Rc<Legs> resumed = make_rc<Legs>();
    resumed->suspending_step = 2;
    ASSERT_TRUE(resumed->resume());
    ASSERT_TRUE(resumed->resume());
    EXPECT_EQ(resumed->state(), Coroutine::State::Suspended);
    EXPECT_EQ(resumed->live, 1);
    ASSERT_TRUE(resumed->resume());
    EXPECT_EQ(resumed->state(), Coroutine::State::Idle);
    ASSERT_TRUE(resumed->resume());
    EXPECT_EQ(resumed->state(), Coroutine::State::Finished);
    EXPECT_EQ(resumed->cancelled_at, 0);
    Legs::Report report{-1, -1, false};
    {
        Rc<Legs> dropped = make_rc<Legs>();
        dropped->suspending_step = 1;
        dropped->report = &report;
        ASSERT_TRUE(dropped->resume());
        EXPECT_EQ(dropped->state(), Coroutine::State::Suspended);
    }
    EXPECT_EQ(report.cancelled_at, 1);
    EXPECT_EQ(report.live, 0);
    EXPECT_TRUE(report.finished);
}

TEST(Korutin, ABodyThatRanLastKeepsItsSlotOnlyUntilAnotherStarts) {
    // Two bodies that return between runs, stepped in turn and one inside
    // the other: each starts on the slot the last one left, so two bodies
    // that alternate hold one stack between them, and a body started from
    // inside another runs on a slot of its own.
    Rc<Legs> first = make_rc<Legs>();
    Rc<Legs> second = make_rc<Legs>();
    first->last_step = second->last_step = 5;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(first->resume());
        ASSERT_TRUE(second->resume());
    }
    ASSERT_EQ(first->tops.size(), 2u);
    // (Under AddressSanitizer no slot is kept: each goes back to the system.)
    if (kPoolsKeepBlocks) {
        EXPECT_EQ(first->tops[0], second->tops[0]);
        EXPECT_EQ(second->tops[0], first->tops[1]);
        EXPECT_EQ(first->tops[1], second->tops[1]);
    }

    struct Outer final : Coroutine {
        bool body() override {
            top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
            return inner->resume() && false;
        }
        Rc<Legs> inner;
        uintptr_t top = 0;
    };
    Rc<Outer> outer = make_rc<Outer>();
    outer->inner = first;
    ASSERT_TRUE(outer->resume());
    ASSERT_EQ(first->tops.size(), 3u);
    EXPECT_EQ(outer->state(), Coroutine::State::Idle);
    EXPECT_EQ(first->state(), Coroutine::State::Idle);
    // Outer and inner stood on different slots, far apart.
    const uintptr_t apart =
        outer->top > first->tops[2] ? outer->top - first->tops[2] : first->tops[2] - outer->top;
    EXPECT_GT(apart, uintptr_t{1} << 20);
    // The outer body, parked last, leaves its slot to the next that starts.
    ASSERT_TRUE(second->resume());
    if (kPoolsKeepBlocks) {
        EXPECT_EQ(second->tops[2], outer->top);
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(first->resume());
        ASSERT_TRUE(second->resume());
    }
    EXPECT_EQ(first->state(), Coroutine::State::Finished);
    EXPECT_EQ(second->state(), Coroutine::State::Finished);
    EXPECT_EQ(first->live + second->live, 0);
}

// Says where its body stands, and suspends there.
struct Where final : Coroutine {
    ~Where() override { cancel(); }
    bool body() override {
        small = on_small_stack();
        native_moves = stack_short_for_native();
        return suspend();
    }
    bool small = false;
    bool native_moves = false;
};

TEST(Korutin, BodiesStartOnFullSlotsWhileFewHoldOne) {
    // Without a cap: the first bodies that hold a stack at once start on
    // full slots, where a builtin runs in place; the next one on the slot
    // they share, a full one too (under AddressSanitizer on a small slot);
    // once one of the first goes, a full slot of its own is had again.
    std::vector<Rc<Where>> held;
    for (uint32_t i = 0; i <= Coroutine::kFullBodies; ++i) {
        held.push_back(make_rc<Where>());
        ASSERT_TRUE(held.back()->resume());
    }
    for (uint32_t i = 0; i < Coroutine::kFullBodies; ++i) {
        EXPECT_FALSE(held[i]->small);
        EXPECT_FALSE(held[i]->native_moves);
    }
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(held.back()->small);
    EXPECT_TRUE(held.back()->native_moves);
#else
    EXPECT_FALSE(held.back()->small);
    EXPECT_FALSE(held.back()->native_moves);
#endif
    held.erase(held.begin());
    Rc<Where> next = make_rc<Where>();
    ASSERT_TRUE(next->resume());
    EXPECT_FALSE(next->small);
}

TEST(Korutin, ManyCoroutinesReuseStacks) {
    std::vector<std::string> log;
    int live = 0;
    for (int i = 0; i < 2000; ++i) {
        Rc<Steps> c = make_rc<Steps>(1, log, live, false);
        ASSERT_TRUE(c->resume());
        // Half finish, half are dropped suspended.
        if (i % 2) {
            ASSERT_TRUE(c->resume());
        }
    }
    EXPECT_EQ(live, 0);
}

// Climbs `levels` fresh stacks, then suspends there once; optionally throws
// after being resumed.
struct Climber final : Coroutine {
    Climber(int levels, int& live, bool fail) : levels(levels), live(live), fail(fail) {}
    ~Climber() override { cancel(); }

    bool body() override {
        Witness witness(live);
        low = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        finished = climb(levels);
        return true;
    }
    // False when cancelled.
    bool climb(int left) {
        Witness witness(live);
        if (left == 0) {
            high = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
            checked_high = !stack_nearly_exhausted();
            if (!suspend()) return false;
            if (fail) throw std::runtime_error("yuxarıda");
            return true;
        }
        struct Step {
            Climber* self;
            int left;
            bool went_on;
        } step{this, left - 1, false};
        bool ran = run_on_fresh_stack(
            [](void* raw) {
                auto* s = static_cast<Step*>(raw);
                s->went_on = s->self->climb(s->left);
            },
            &step, FreshStack::Deeper);
        if (!ran) throw std::runtime_error("yığın yoxdur");
        return step.went_on;
    }

    int levels;
    int& live;
    bool fail;
    uintptr_t low = 0;
    uintptr_t high = 0;
    bool checked_high = false;
    bool finished = false;
};

TEST(Korutin, ABodyOnFreshStacksSuspendsResumesFailsAndUnwinds) {
    int live = 0;
    {
        Rc<Climber> c = make_rc<Climber>(2, live, false);
        ASSERT_TRUE(c->resume());
        EXPECT_EQ(c->state(), Coroutine::State::Suspended);
        EXPECT_EQ(live, 4);
        // Two slots above the body's own, and the stack check reads the top.
        uintptr_t apart = c->high > c->low ? c->high - c->low : c->low - c->high;
        EXPECT_GT(apart, stack_slots::body_slot_size());
        EXPECT_TRUE(c->checked_high);
        ASSERT_TRUE(c->resume());
        EXPECT_EQ(c->state(), Coroutine::State::Finished);
        EXPECT_TRUE(c->finished);
        EXPECT_EQ(live, 0);
    }
    {
        // Dropped while suspended: the frames on all three stacks go.
        Rc<Climber> c = make_rc<Climber>(2, live, false);
        ASSERT_TRUE(c->resume());
        EXPECT_EQ(live, 4);
    }
    EXPECT_EQ(live, 0);
    {
        // A host exception crosses the fresh stacks and the switch back.
        Rc<Climber> c = make_rc<Climber>(2, live, true);
        ASSERT_TRUE(c->resume());
        EXPECT_THROW(c->resume(), std::runtime_error);
        EXPECT_EQ(c->state(), Coroutine::State::Finished);
        EXPECT_FALSE(c->finished);
        EXPECT_EQ(live, 0);
    }
}

// One level of a nest of fresh stacks: a coroutine suspended around the
// levels above, finished after them.
struct Nest {
    int left;
    int live = 0;
    int reached = 0;
    std::vector<std::string> log{};
};

void nest_level(void* raw) {
    auto* nest = static_cast<Nest*>(raw);
    ++nest->reached;
    if (nest->left-- == 0) return;
    EXPECT_FALSE(stack_nearly_exhausted());
    Rc<Steps> c = make_rc<Steps>(1, nest->log, nest->live, false);
    ASSERT_TRUE(c->resume());
    ASSERT_TRUE(run_on_fresh_stack(&nest_level, nest, FreshStack::Deeper));
    ASSERT_TRUE(c->resume());
    EXPECT_EQ(c->state(), Coroutine::State::Finished);
}

TEST(Korutin, FreshStacksNestAndComeBack) {
    // A hundred fresh stacks, one above the other, each with a coroutine
    // of its own: every switch comes back where it left.
    Nest nest{100};
    ASSERT_TRUE(run_on_fresh_stack(&nest_level, &nest, FreshStack::Deeper));
    EXPECT_EQ(nest.reached, 101);
    EXPECT_EQ(nest.live, 0);
    EXPECT_EQ(nest.log.size(), 200u);
    EXPECT_FALSE(stack_nearly_exhausted());
}

TEST(Korutin, ManySuspendedBodiesNeedFewKernelMappings) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps memory of its own, which the spent bound refuses";
#else
    // In a child: the kernel's bound on mappings is spent on one-page
    // mappings, then 600 of them are given back. A stack that took a
    // mapping and a guard of its own would stop near 300 coroutines; 3,000
    // stay suspended together, then all finish.
    in_child([] {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        std::vector<void*> pages;
        pages.reserve(70000);
        for (int i = 0;; ++i) {
            // Neighbours differ in protection: each page stays a mapping.
            void* mapped = mmap(nullptr, page, i % 2 ? PROT_READ : PROT_NONE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) break;
            pages.push_back(mapped);
        }
        if (pages.size() < 600) return 3;
        for (size_t i = 0; i < 600; ++i) {
            munmap(pages.back(), page);
            pages.pop_back();
        }
        std::vector<std::string> log;
        log.reserve(6000);
        int live = 0;
        std::vector<Rc<Steps>> held;
        held.reserve(3000);
        for (int i = 0; i < 3000; ++i) {
            held.push_back(make_rc<Steps>(1, log, live, false));
            if (!held.back()->resume()) return 10 + static_cast<int>(stack_slots::shortage());
        }
        if (live != 3000 * 5) return 4;
        for (Rc<Steps>& c : held)
            if (!c->resume() || c->state() != Coroutine::State::Finished) return 5;
        return live == 0 && log.size() == 6000 ? 0 : 6;
    });
#endif
}

TEST(Korutin, WithoutAStackNothingRuns) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    // In a child: a capped address space has no room for a new stack, so
    // once the pooled ones are taken a coroutine cannot start.
    in_child([] {
        std::vector<std::string> log;
        int live = 0;
        rlimit cap{size_t{512} << 20, size_t{512} << 20};
        if (setrlimit(RLIMIT_AS, &cap) != 0) return 3;
        // Slots freed earlier in this process are handed out first.
        std::vector<Rc<Steps>> held;
        for (int i = 0; i < 200000; ++i) {
            held.push_back(make_rc<Steps>(1, log, live, false));
            if (held.back()->resume()) continue;
            bool untouched =
                log.size() == held.size() - 1 && held.back()->state() == Coroutine::State::Idle;
            return untouched ? 0 : 1;
        }
        return 2;
    });
#endif
}

// Recurses `depth` levels with a kilobyte of frame each, on whatever stack
// it finds, moving to a fresh one where its stack is past the reserve, and
// runs `at_bottom()` at the bottom.
template <typename AtBottom>
int descend(int depth, const AtBottom& at_bottom) {
    if (past_stack_reserve()) return on_fresh_stack([&] { return descend(depth, at_bottom); });
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) {
        at_bottom();
        return frame[0];
    }
    return descend(depth - 1, at_bottom) + 1 + frame[0] - static_cast<char>(depth);
}
int descend(int depth) {
    return descend(depth, [] {});
}

// A body that asks where it stands, goes ten megabytes deep and suspends
// on a fresh stack in between.
struct Diver final : Coroutine {
    ~Diver() override { cancel(); }
    bool body() override {
        small = on_small_stack();
        native_moves = stack_short_for_native();
        room_at_top = !past_stack_reserve();
        reached = descend(10000);
        std::optional<int> again = try_on_fresh_stack([this] {
            if (!suspend()) return -1;
            return descend(10000);
        });
        reached += again.value_or(-1);
        return true;
    }
    bool small = false;
    bool native_moves = false;
    bool room_at_top = false;
    int reached = 0;
};

// Runs a coroutine `Body` in a child under a cap of 1 GiB, on a thread of
// its own (a thread sizes its body slots under the cap when it first
// asks): resumed to its suspension, then to its end; `done(body)` says
// whether it did what it should.
template <typename Body, typename Done>
void run_under_cap(Done done) {
    in_child([&] {
        rlimit cap{size_t{1} << 30, size_t{1} << 30};
        if (setrlimit(RLIMIT_AS, &cap) != 0) return 3;
        int status = -1;
        std::thread([&] {
            Rc<Body> c = make_rc<Body>();
            if (!c->resume() || c->state() != Coroutine::State::Suspended) return;
            if (!c->resume() || c->state() != Coroutine::State::Finished) return;
            status = done(*c) ? 0 : 1;
        }).join();
        return status;
    });
}

TEST(Korutin, ASmallBodySlotSendsDeepWorkToFullSlots) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    run_under_cap<Diver>([](const Diver& c) {
        return c.small && c.native_moves && c.room_at_top && c.reached == 20000;
    });
#endif
}

// A body that goes 200 KiB deep, past its first slot, and there moves as
// a builtin does; it suspends at the bottom. Asking whether a builtin
// would move changes nothing: code that goes deeper afterwards still
// continues on a small slot.
struct Grower final : Coroutine {
    ~Grower() override { cancel(); }
    bool body() override {
        uintptr_t first_low = detail::t_stack_bounds.low;
        reached = descend(200, [&] {
            small_at_bottom = on_small_stack();
            moved = detail::t_stack_bounds.low != first_low;
            bool short_for_native = stack_short_for_native() && stack_short_for_native();
            deeper_small = on_fresh_stack([] { return on_small_stack(); });
            if (short_for_native)
                on_fresh_stack(
                    [&] { builtin_on_full = !on_small_stack() && !stack_short_for_native(); },
                    FreshStack::Native);
            (void)suspend();
        });
        return true;
    }
    bool small_at_bottom = false;
    bool moved = false;
    bool deeper_small = false;
    bool builtin_on_full = false;
    int reached = -1;
};

TEST(Korutin, ASmallBodyGrowsOnSmallSlotsAndABuiltinMovesToAFullOne) {
    EXPECT_FALSE(on_small_stack());
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    run_under_cap<Grower>([](const Grower& c) {
        return c.moved && c.small_at_bottom && c.deeper_small && c.builtin_on_full &&
               c.reached == 200;
    });
#endif
}

TEST(Korutin, WithoutAFreshStackTheDeepWorkFails) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    in_child([] {
        rlimit cap{size_t{512} << 20, size_t{512} << 20};
        if (setrlimit(RLIMIT_AS, &cap) != 0) return 3;
        std::vector<StackSlot> taken;
        while (StackSlot slot = stack_slots::acquire())
            taken.push_back(slot);
        if (try_on_fresh_stack([] { return 1; })) return 1;
        try {
            on_fresh_stack([] {});
        } catch (const std::bad_alloc&) {
            return stack_slots::shortage() == StackShortage::AddressSpace ? 0 : 2;
        }
        return 4;
    });
#endif
}

}  // namespace
