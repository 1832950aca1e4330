// Start-up: what every `işlət` pays before and after its script. An
// interpreter created with the standard modules (global builtins bound, the
// modules bound unbuilt, the prelude parsed and run) and dropped; and the
// first member read of a module bound at start-up, which builds it.
#include <benchmark/benchmark.h>

#include "icraci/api/icra.h"
#include "icraci/icraci.h"
#include "icraci/muhit.h"
#include "icraci/sinifler.h"
#include "modullar/qeydiyyat.h"

using namespace sirav;

namespace {

void create_and_drop_interpreter(benchmark::State& state) {
    for (auto _ : state) {
        Rc<Interpreter> interp = Interpreter::create(standard_modules());
        benchmark::DoNotOptimize(interp.get());
    }
}
BENCHMARK(create_and_drop_interpreter)->Unit(benchmark::kMicrosecond);

void first_member_of_a_module(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Rc<Interpreter> interp = Interpreter::create(standard_modules());
        const Value* module = env_find_value(*interp->globals, *intern_text("riyaziyyat"));
        state.ResumeTiming();
        Flow member = get_member(*interp, *module, *intern_text("kök"), std::nullopt);
        benchmark::DoNotOptimize(member);
    }
}
BENCHMARK(first_member_of_a_module)->Unit(benchmark::kMicrosecond);

}  // namespace
