// Start-up: what every `işlət` pays before and after its script. An
// interpreter created with the standard modules (global builtins bound, the
// modules bound unbuilt, the prelude's names deferred) and dropped; the
// first use of a prelude name, which parses and runs the prelude; the first
// member read of a module bound at start-up, which builds it; and the whole
// process run on an empty script, with its page faults (on a virtual machine
// the larger part of its time: ~11-20 us each).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/icra.h"
#include "icra/icraci/icraci.h"
#include "icra/sinif/sinifler.h"
#include "modullar/qeydiyyat.h"
#include "muhit/muhit.h"
#include "vm/mod.h"

using namespace sirav;

namespace {

void create_and_drop_interpreter(benchmark::State& state) {
    for (auto _ : state) {
        Rc<Interpreter> interp = Interpreter::create(standard_modules(), &kBytecodeMachine);
        benchmark::DoNotOptimize(interp.get());
    }
}
BENCHMARK(create_and_drop_interpreter)->Unit(benchmark::kMicrosecond);

void first_use_of_the_prelude(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Rc<Interpreter> interp = Interpreter::create(standard_modules(), &kBytecodeMachine);
        state.ResumeTiming();
        benchmark::DoNotOptimize(env_find_value(*interp->globals, *intern_text("Uğur")));
    }
}
BENCHMARK(first_use_of_the_prelude)->Unit(benchmark::kMicrosecond);

void first_member_of_a_module(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Rc<Interpreter> interp = Interpreter::create(standard_modules(), &kBytecodeMachine);
        const Value* module = env_find_value(*interp->globals, *intern_text("riyaziyyat"));
        state.ResumeTiming();
        Flow member = get_member(*interp, *module, *intern_text("kök"), std::nullopt);
        benchmark::DoNotOptimize(member);
    }
}
BENCHMARK(first_member_of_a_module)->Unit(benchmark::kMicrosecond);

void empty_script_process(benchmark::State& state) {
    char path[] = "/tmp/sirav_bos_XXXXXX.srv";
    int fd = mkstemps(path, 4);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    std::string binary = SIRAV_RS_BINARY;
    char run[] = "işlət";
    char* argv[] = {binary.data(), run, path, nullptr};
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("sirav-rs could not be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    unlink(path);
    state.counters["page_faults"] =
        benchmark::Counter(static_cast<double>(after.ru_minflt - before.ru_minflt +
                                               after.ru_majflt - before.ru_majflt),
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(empty_script_process)->Unit(benchmark::kMillisecond);

}  // namespace
