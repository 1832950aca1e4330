// The coroutine primitive under generators: a body suspends and resumes on
// its own stack, a host exception never crosses a switch (it is thrown
// again in the resumer), a suspended body is unwound when its record goes,
// and a coroutine that cannot get a stack runs nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ortaq/korutin.h"
#include "ortaq/yigin.h"

using namespace sirav;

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
    ~Steps() override { unwind(); }

    void body() override {
        Witness witness(live);
        for (int i = 0; i < steps; ++i) {
            log.push_back("önce " + std::to_string(i));
            nested_suspend();
            log.push_back("sonra " + std::to_string(i));
        }
        if (fail) throw std::runtime_error("gövdədə");
    }
    // A suspension a few frames down, each frame holding a witness.
    void nested_suspend(int depth = 3) {
        Witness witness(live);
        if (depth == 0) {
            on_own_stack = !stack_nearly_exhausted();
            suspend();
            return;
        }
        nested_suspend(depth - 1);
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
    EXPECT_EQ(c->state(), Coroutine::State::Unstarted);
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

TEST(Korutin, WithoutAStackNothingRuns) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    // In a child: a capped address space has no room for a new stack, so
    // once the pooled ones are taken a coroutine cannot start.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::string> log;
        int live = 0;
        rlimit cap{size_t{512} << 20, size_t{512} << 20};
        if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
        std::vector<Rc<Steps> > held;
        for (int i = 0; i < 100; ++i) {
            held.push_back(make_rc<Steps>(1, log, live, false));
            if (held.back()->resume()) continue;
            bool untouched = log.size() == held.size() - 1 &&
                             held.back()->state() == Coroutine::State::Unstarted;
            _exit(untouched ? 0 : 1);
        }
        _exit(2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
