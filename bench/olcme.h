// What the parsing benchmarks share: parse one script over and over, and
// report the bytes read when the script's size matters.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "sintaksis/parser.h"

namespace sirav::bench {

inline void parse_repeatedly(benchmark::State& state, const std::string& name,
                             const std::string& script, bool count_bytes = true) {
    SourceRef source = source_file_new(name, script);
    for (auto _ : state) {
        Diagnostics diagnostics;
        Program program = parse(source, diagnostics);
        benchmark::DoNotOptimize(program.data());
    }
    if (count_bytes)
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                static_cast<int64_t>(script.size()));
}

}  // namespace sirav::bench
