// What the benchmarks that run whole scripts share: parse once, then run
// the script in a fresh interpreter per iteration with its output
// captured, and report the items per second and the peak resident set.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <variant>

#include "icra/icraci/icraci.h"
#include "sintaksis/parser.h"
#include "vm/mod.h"

namespace sirav::bench {

inline void run_script_repeatedly(benchmark::State& state, const std::string& name,
                                  const std::string& script, int64_t items,
                                  ModuleTable modules = {}) {
    SourceRef source = source_file_new(name, script);
    Diagnostics diagnostics;
    Program program = parse(source, diagnostics);
    if (diagnostics.has_errors()) {
        state.SkipWithError("the script does not parse");
        return;
    }
    for (auto _ : state) {
        Rc<Interpreter> interp = Interpreter::create(modules, &kBytecodeMachine);
        interp->output.begin_capture(OutputSink::Mode::CaptureLines);
        RunOutcome outcome = run_program(*interp, program, {});
        if (!std::holds_alternative<int32_t>(outcome)) state.SkipWithError("the script failed");
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.SetItemsProcessed(state.iterations() * items);
}

}  // namespace sirav::bench
