// A recursion whose calls each nest deep expressions never runs the
// thread's stack out: a call that finds it nearly used up continues on a
// fresh stack, also on a thread whose stack is much smaller than the run
// thread's. Where no fresh stack can be had, the call fails with the stack
// overflow error, naming why.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <variant>

#include "alt_proses.h"
#include "icra/icraci/icraci.h"
#include "sintaksis/parser.h"
#include "vm/mod.h"

using namespace sirav;
using sirav::test::in_child;

namespace {

struct Job {
    std::string script;
    RunOutcome outcome;
    // When set, the address space is capped this much above what the thread
    // started with.
    size_t headroom = 0;
};

void* run_job(void* arg) {
    auto* job = static_cast<Job*>(arg);
    if (job->headroom) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        size_t mapped = static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
        rlimit cap{mapped + job->headroom, mapped + job->headroom};
        EXPECT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
    }
    SourceRef source = source_file_new("yigin.srv", job->script);
    Diagnostics diagnostics;
    Program program = parse(source, diagnostics);
    EXPECT_FALSE(diagnostics.has_errors());
    // No machine: the tree walker's calls and nested expressions use the
    // native stack, where compiled code keeps its frames and operands off it.
    Rc<Interpreter> interp = Interpreter::create();
    interp->output.begin_capture(OutputSink::Mode::CaptureLines);
    job->outcome = run_program(*interp, program, {});
    return nullptr;
}

// Runs the script on a thread with a stack of `stack_bytes`.
RunOutcome run_with_stack(std::string script, size_t stack_bytes, size_t headroom = 0) {
    Job job{std::move(script), 0, headroom};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, run_job, &job), 0);
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    return job.outcome;
}

// `lists` nested list literals around each of up to 1000 recursive calls:
// 200 make about a hundred megabytes of frames, far more than 16 MiB.
std::string deep_script(int lists) {
    std::string nested = "f(k + 1)";
    for (int i = 0; i < lists; ++i)
        nested = "[" + nested + "]";
    return "funksiya f(k)\n  əgər k > 995 onda\n    qaytar 0\n  son\n  qaytar " + nested +
           "\nson\nf(0)\n";
}

TEST(StackHeadroom, DeepNestingInEveryCallGoesOnFreshStacks) {
    RunOutcome outcome = run_with_stack(deep_script(200), size_t{16} << 20);
    ASSERT_TRUE(std::holds_alternative<int32_t>(outcome));
    EXPECT_EQ(std::get<int32_t>(outcome), 0);
}

TEST(StackHeadroom, WithoutAFreshStackTheCallFailsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    // In a child: an address space capped to hold a fresh stack or two, not
    // the hundreds of megabytes the recursion needs.
    in_child([] {
        RunOutcome outcome = run_with_stack(deep_script(200), size_t{16} << 20, size_t{96} << 20);
        if (!std::holds_alternative<UncaughtError>(outcome)) return 4;
        const UncaughtError& error = std::get<UncaughtError>(outcome);
        bool named = error.kind == "StekDaşmaXətası" && error.code == "SRV-R010" &&
                     error.message.starts_with("yığın tükəndi (çağırış dərinliyi ") &&
                     error.message.ends_with(
                         "): yeni yığın ayrıla bilmədi — prosesin ünvan sahəsi həddi "
                         "(ulimit -v) doldu");
        return named ? 0 : 1;
    });
#endif
}

}  // namespace
