// A recursion whose calls each nest deep expressions fails with the stack
// overflow error before the thread's stack runs out, also on a thread whose
// stack is much smaller than the run thread's.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <variant>

#include "icraci/icraci.h"
#include "sintaksis/parser.h"
#include "vm/mod.h"

using namespace sirav;

namespace {

struct Job {
    std::string script;
    RunOutcome outcome;
};

void* run_job(void* arg) {
    auto* job = static_cast<Job*>(arg);
    // The tree walker's calls and nested expressions use the native stack;
    // compiled code keeps its frames and operands off it.
    set_vm_switch(VmSwitch::Off);
    SourceRef source = source_file_new("yigin.srv", job->script);
    Diagnostics diagnostics;
    Program program = parse(source, diagnostics);
    EXPECT_FALSE(diagnostics.has_errors());
    Rc<Interpreter> interp = Interpreter::create();
    interp->output.begin_capture(OutputSink::Mode::CaptureLines);
    job->outcome = run_program(*interp, program, {});
    return nullptr;
}

// Runs the script on a thread with a stack of `stack_bytes`.
RunOutcome run_with_stack(std::string script, size_t stack_bytes) {
    Job job{std::move(script), 0};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, run_job, &job), 0);
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    return job.outcome;
}

TEST(StackHeadroom, DeepNestingInEveryCallFailsCleanly) {
    // 400 nested list literals around each of up to 1000 recursive calls:
    // hundreds of megabytes of frames, far more than 16 MiB.
    std::string nested = "f(k + 1)";
    for (int i = 0; i < 400; ++i)
        nested = "[" + nested + "]";
    std::string script = "funksiya f(k)\n  əgər k > 995 onda\n    qaytar 0\n  son\n  qaytar " +
                         nested + "\nson\nf(0)\n";
    RunOutcome outcome = run_with_stack(script, size_t{16} << 20);
    ASSERT_TRUE(std::holds_alternative<UncaughtError>(outcome));
    const UncaughtError& error = std::get<UncaughtError>(outcome);
    EXPECT_EQ(error.kind, "StekDaşmaXətası");
    EXPECT_EQ(error.code, "SRV-R010");
}

}  // namespace
