// Bodies that share slots: once every full slot is held, the bodies that
// start meanwhile share a few, and the frames of those that wait are
// copied out and back. Whatever the order of resumptions, a body finds its
// frames as it left them: when it waits among many, when it resumes
// another body of its slot (nested, a chain of them, one started
// elsewhere), when it has moved on to a fresh stack and resumes one from
// there, when it fails, is dropped, or returns to run again; and code
// knows whether it stands on a shared slot. Under AddressSanitizer the
// same bodies run on small slots of their own, and every test holds there
// too.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ortaq/korutin.h"

using namespace sirav;

namespace {

// A body that runs `work`, which suspends through `pause`.
struct Task final : Coroutine {
    explicit Task(std::function<bool(Task&)> work) : work(std::move(work)) {}
    ~Task() override { cancel(); }
    bool body() override { return work(*this); }
    // False when cancelled.
    bool pause() { return suspend(); }

    std::function<bool(Task&)> work;
};

// Holds every full slot, so that the bodies started meanwhile share one.
class FullSlotsHeld {
public:
    FullSlotsHeld() {
        for (uint32_t i = 0; i < Coroutine::kFullBodies; ++i) {
            held.push_back(make_rc<Task>([](Task& t) { return t.pause(); }));
            EXPECT_TRUE(held.back()->resume());
        }
    }

private:
    std::vector<Rc<Task>> held;
};

// Counts its live instances: frames left behind show up.
struct Witness {
    explicit Witness(int& live) : live(live) { ++live; }
    ~Witness() { --live; }
    int& live;
};

uint64_t mix(uint64_t a, uint64_t b) {
    uint64_t x = a * 0x9E3779B97F4A7C15ULL ^ (b + 0x632BE59BD9B4E019ULL);
    x ^= x >> 29;
    return x * 0xBF58476D1CE4E5B9ULL;
}

// A frame's worth of values that tell who wrote them and when.
struct Marks {
    static constexpr int kCount = 48;
    volatile uint64_t values[kCount];
    void write(uint64_t who, uint64_t when) {
        for (int i = 0; i < kCount; ++i)
            values[i] = mix(who * 131 + static_cast<uint64_t>(i), when);
    }
    bool hold(uint64_t who, uint64_t when) const {
        for (int i = 0; i < kCount; ++i)
            if (values[i] != mix(who * 131 + static_cast<uint64_t>(i), when)) return false;
        return true;
    }
};

// Suspends `depth` frames down, each with marks of its own, and checks
// every frame's marks when resumed: a frame found changed counts in `bad`.
// False when cancelled.
bool marked_pause(Task& t, uint64_t who, uint64_t when, int depth, int& bad) {
    Marks marks;
    marks.write(who + static_cast<uint64_t>(depth) * 1000003, when);
    bool go_on = depth == 0 ? t.pause() : marked_pause(t, who, when, depth - 1, bad);
    if (!marks.hold(who + static_cast<uint64_t>(depth) * 1000003, when)) ++bad;
    return go_on;
}

// A body that waits `rounds` times, a few frames down.
Rc<Task> marked_task(uint64_t who, int rounds, int& bad, int& live) {
    return make_rc<Task>([who, rounds, &bad, &live](Task& t) {
        Witness witness(live);
        for (int r = 0; r < rounds; ++r)
            if (!marked_pause(t, who, static_cast<uint64_t>(r), static_cast<int>(who % 5), bad))
                return true;
        return true;
    });
}

TEST(KorutinPaylasma, WaitingBodiesFindTheirFramesWhateverTheOrder) {
    FullSlotsHeld full;
    int bad = 0;
    int live = 0;
    std::vector<Rc<Task>> tasks;
    for (uint64_t who = 0; who < 40; ++who)
        tasks.push_back(marked_task(who, 6, bad, live));
    // Every body runs in its turn of a shuffled order, a round at a time.
    uint64_t order = 7;
    for (int round = 0; round <= 6; ++round) {
        for (size_t i = 0; i < tasks.size(); ++i) {
            order = mix(order, i);
            Rc<Task> t = tasks[order % tasks.size()];
            if (t->state() != Coroutine::State::Finished) {
                ASSERT_TRUE(t->resume());
            }
        }
        for (const Rc<Task>& t : tasks) {
            if (t->state() != Coroutine::State::Finished) {
                ASSERT_TRUE(t->resume());
            }
        }
    }
    for (const Rc<Task>& t : tasks)
        EXPECT_EQ(t->state(), Coroutine::State::Finished);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(live, 0);
}

// A chain of bodies: each hands out, on every resumption, the next value
// of the body below it plus its own step, checking its frames around each
// resumption of the one below.
struct Chain {
    std::vector<Rc<Task>> links;
    std::vector<int64_t> out;
    int bad = 0;
    int live = 0;
};

Rc<Task> chain_link(Chain& chain, size_t level, int values) {
    return make_rc<Task>([&chain, level, values](Task& t) {
        Witness witness(chain.live);
        for (int v = 0; v < values; ++v) {
            Marks marks;
            marks.write(level, static_cast<uint64_t>(v));
            int64_t below = 0;
            if (level + 1 < chain.links.size()) {
                Task& next = *chain.links[level + 1];
                if (!next.resume()) return true;
                below = chain.out[level + 1];
            }
            if (!marks.hold(level, static_cast<uint64_t>(v))) ++chain.bad;
            chain.out[level] = below + static_cast<int64_t>(level) * 100 + v;
            if (!t.pause()) return true;
            if (!marks.hold(level, static_cast<uint64_t>(v))) ++chain.bad;
        }
        return true;
    });
}

TEST(KorutinPaylasma, BodiesOfTheSlotResumeEachOther) {
    FullSlotsHeld full;
    Chain chain;
    constexpr size_t kLevels = 24;
    constexpr int kValues = 5;
    chain.out.assign(kLevels, 0);
    for (size_t level = 0; level < kLevels; ++level)
        chain.links.push_back(chain_link(chain, level, kValues + 1));
    // The bottom link starts here, before any body resumes it.
    ASSERT_TRUE(chain.links.back()->resume());
    int64_t levels_sum = 0;
    for (size_t level = 0; level < kLevels; ++level)
        levels_sum += static_cast<int64_t>(level) * 100;
    for (int v = 0; v < kValues; ++v) {
        ASSERT_TRUE(chain.links.front()->resume());
        // The bottom link is a value ahead of the others.
        EXPECT_EQ(chain.out[0], levels_sum + v * static_cast<int64_t>(kLevels - 1) + v + 1);
    }
    EXPECT_EQ(chain.bad, 0);
    // Dropping the top cancels it; the links below wait until theirs go.
    chain.links.front() = Rc<Task>();
    chain.links.clear();
    EXPECT_EQ(chain.live, 0);
}

TEST(KorutinPaylasma, ABodyResumesWaitingBodiesOfItsOwnSlot) {
    // Forty bodies wait, more than there are shared slots, so the body that
    // resumes them stands on the slot of some: each switch to one of those
    // copies the resuming body out and the other in, and back.
    FullSlotsHeld full;
    int bad = 0;
    int live = 0;
    std::vector<Rc<Task>> waiting;
    for (uint64_t who = 0; who < 40; ++who) {
        waiting.push_back(marked_task(who + 500, 3, bad, live));
        ASSERT_TRUE(waiting.back()->resume());
    }
    Rc<Task> driver = make_rc<Task>([&](Task& t) {
        for (uint64_t round = 0; round < 3; ++round) {
            Marks marks;
            marks.write(999, round);
            for (const Rc<Task>& w : waiting) {
                EXPECT_TRUE(w->resume());
                if (!marks.hold(999, round)) ++bad;
            }
            if (!t.pause()) return true;
            if (!marks.hold(999, round)) ++bad;
        }
        return true;
    });
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(driver->resume());
    EXPECT_EQ(driver->state(), Coroutine::State::Finished);
    for (const Rc<Task>& w : waiting)
        EXPECT_EQ(w->state(), Coroutine::State::Finished);
    EXPECT_EQ(bad, 0);
    waiting.clear();
    EXPECT_EQ(live, 0);
}

TEST(KorutinPaylasma, CodeKnowsWhetherItStandsOnASharedSlot) {
    // What the thread reaches through a pointer moves off a shared slot:
    // code there knows it stands on one, and on a fresh stack that it does
    // not; a body of a full slot of its own, and the thread, never do.
    struct Seen {
        bool body = false;
        bool fresh = true;
    };
    auto looks = [](Seen& seen) {
        return make_rc<Task>([&seen](Task& t) {
            seen.body = on_shared_stack();
            EXPECT_TRUE(try_on_fresh_stack([&] { seen.fresh = on_shared_stack(); }));
            return t.pause();
        });
    };
    Seen own;
    Rc<Task> first = looks(own);
    ASSERT_TRUE(first->resume());
    EXPECT_FALSE(own.body);
    EXPECT_FALSE(on_shared_stack());
    FullSlotsHeld full;
    Seen shared;
    Rc<Task> later = looks(shared);
    ASSERT_TRUE(later->resume());
#if defined(__SANITIZE_ADDRESS__) || !defined(__x86_64__)
    EXPECT_FALSE(shared.body);
#else
    EXPECT_TRUE(shared.body);
#endif
    EXPECT_FALSE(shared.fresh);
}

TEST(KorutinPaylasma, ABodyThatMovedToAFreshStackResumesOthersFromThere) {
    FullSlotsHeld full;
    int bad = 0;
    int live = 0;
    Rc<Task> other = marked_task(1001, 8, bad, live);
    ASSERT_TRUE(other->resume());
    Rc<Task> climber = make_rc<Task>([&](Task& t) {
        Witness witness(live);
        Marks below;
        below.write(77, 1);
        bool went_on = true;
        auto above = [&] {
            Marks high;
            high.write(78, 2);
            // Resumes a body of the slot while its own frames there wait.
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(other->resume());
            went_on = t.pause();
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(other->resume());
            if (!high.hold(78, 2)) ++bad;
        };
        EXPECT_TRUE(try_on_fresh_stack(above));
        if (!below.hold(77, 1)) ++bad;
        EXPECT_TRUE(went_on);
        return true;
    });
    ASSERT_TRUE(climber->resume());
    EXPECT_EQ(climber->state(), Coroutine::State::Suspended);
    // Others run on the slot while the climber waits on its fresh stack.
    Rc<Task> between = marked_task(1002, 2, bad, live);
    ASSERT_TRUE(between->resume());
    ASSERT_TRUE(climber->resume());
    EXPECT_EQ(climber->state(), Coroutine::State::Finished);
    EXPECT_EQ(bad, 0);
    other = Rc<Task>();
    between = Rc<Task>();
    EXPECT_EQ(live, 0);
}

TEST(KorutinPaylasma, FailuresDropsAndRestartsOnTheSlot) {
    FullSlotsHeld full;
    int bad = 0;
    int live = 0;
    Rc<Task> waiting = marked_task(5, 3, bad, live);
    ASSERT_TRUE(waiting->resume());

    // A host exception is thrown again in the resumer.
    Rc<Task> failing = make_rc<Task>([&](Task& t) -> bool {
        Witness witness(live);
        if (!t.pause()) return true;
        throw std::runtime_error("paylaşılan yığında");
    });
    ASSERT_TRUE(failing->resume());
    ASSERT_TRUE(waiting->resume());
    EXPECT_THROW(failing->resume(), std::runtime_error);
    EXPECT_EQ(failing->state(), Coroutine::State::Finished);

    // Dropped while another body's frames stand on the slot: it is put back
    // to return through its frames, and the other still finds its own.
    int cancelled_live = 0;
    Rc<Task> dropped = make_rc<Task>([&](Task& t) {
        Witness witness(cancelled_live);
        return marked_pause(t, 9, 0, 3, bad);
    });
    ASSERT_TRUE(dropped->resume());
    ASSERT_TRUE(waiting->resume());
    dropped = Rc<Task>();
    EXPECT_EQ(cancelled_live, 0);

    // A body that returns to run again holds nothing of the slot between
    // its runs.
    int runs = 0;
    Rc<Task> legs = make_rc<Task>([&](Task&) {
        Marks marks;
        marks.write(11, static_cast<uint64_t>(runs));
        if (!marks.hold(11, static_cast<uint64_t>(runs))) ++bad;
        return ++runs == 3;
    });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(legs->resume());
        ASSERT_TRUE(waiting->resume());
    }
    EXPECT_EQ(legs->state(), Coroutine::State::Finished);
    EXPECT_EQ(waiting->state(), Coroutine::State::Finished);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(live, 0);
}

TEST(KorutinPaylasma, DroppingABodyDropsTheOneItHolds) {
    // The outer body holds the inner in its frames, both waiting; dropping
    // the outer cancels it, and its frames, going, cancel the inner.
    FullSlotsHeld full;
    int bad = 0;
    int live = 0;
    Rc<Task> outer = make_rc<Task>([&](Task& t) {
        Witness witness(live);
        Rc<Task> inner = marked_task(21, 4, bad, live);
        EXPECT_TRUE(inner->resume());
        bool go_on = marked_pause(t, 22, 0, 2, bad);
        if (go_on) {
            EXPECT_TRUE(inner->resume());
        }
        return true;
    });
    ASSERT_TRUE(outer->resume());
    EXPECT_EQ(live, 2);
    outer = Rc<Task>();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(bad, 0);
}

}  // namespace
