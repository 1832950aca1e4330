// The console's two loops that may run over much data: a table of 100,000
// rows (every line built in one string and written once) and 10^6 steps of
// a progress bar off a terminal (no output until it finishes). Output goes
// into a text capture, so the figures hold the module's work and not the
// terminal's.
#include <benchmark/benchmark.h>

#include <string>

#include "api/icra.h"
#include "icra/icraci/icraci.h"
#include "modullar/qeydiyyat.h"
#include "muhit/muhit.h"
#include "skript_olcme.h"
#include "vm/mod.h"

using namespace sirav;

namespace {

// `konsol.cədvəl` over 100,000 rows of a text, an integer and a float.
void table_of_100000_rows(benchmark::State& state) {
    constexpr int64_t kRows = 100000;
    Rc<Interpreter> interp = Interpreter::create(standard_modules(), &kBytecodeMachine);
    const Value* konsol = env_find_value(*interp->globals, *intern_text("konsol"));
    Value table = *ready_module(*interp, *konsol).members.find(std::string_view("cədvəl"));
    std::vector<Value> rows;
    rows.reserve(kRows);
    for (int64_t i = 0; i < kRows; ++i)
        rows.push_back(list_value_new({text_value_from_string("sətir " + std::to_string(i)),
                                       Value::from_int(i * 37), Value::from_float(i / 8.0)}));
    Value header = list_value_new(collect_text_values({"Ad", "Say", "Pay"}));
    Value data = list_value_new(std::move(rows));
    for (auto _ : state) {
        interp->output.begin_capture(OutputSink::Mode::CaptureText);
        Value args[2] = {header, data};
        Flow result = call_value(*interp, table, args, {}, std::nullopt);
        if (!result.is_ok()) state.SkipWithError("cədvəl failed");
        benchmark::DoNotOptimize(interp->output.end_capture());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(table_of_100000_rows)->Unit(benchmark::kMillisecond);

void run_script(benchmark::State& state, const std::string& script, int64_t items) {
    bench::run_script_repeatedly(state, "konsol_bench.srv", script, items, standard_modules());
}

// 10^6 `artır` calls, then `bitir`; the same loop with an empty call beside
// it shows what the loop itself costs.
void million_steps(benchmark::State& state) {
    run_script(state,
               "dəyişən b = konsol.irəliləyiş(1000000, \"İş\")\n"
               "təkrarla 1000000 dəfə\n  b.artır()\nson\nb.bitir()\n",
               1000000);
}
BENCHMARK(million_steps)->Unit(benchmark::kMillisecond);

void million_empty_calls(benchmark::State& state) {
    run_script(state,
               "dəyişən b = konsol.irəliləyiş(1000000, \"İş\")\n"
               "təkrarla 1000000 dəfə\n  b.cari()\nson\n",
               1000000);
}
BENCHMARK(million_empty_calls)->Unit(benchmark::kMillisecond);

}  // namespace
