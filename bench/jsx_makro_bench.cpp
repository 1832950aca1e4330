// Markup and macros at scale: a 10 MB script full of markup (each braced
// expression gets a nested lexer and parser over the one source text), a
// file of unclosed markup with its error switched off (failed scans must not
// rescan from every "<"), and a file at the limit of 10,000 macro calls.
// All three should grow linearly with the input.
#include <benchmark/benchmark.h>

#include <string>

#include "lekser/lekser.h"
#include "olcme.h"
#include "sintaksis/parser.h"

using namespace sirav;

namespace {

std::string repeated(const std::string& head, const std::string& line, size_t bytes) {
    std::string s = head;
    s.reserve(bytes + line.size());
    while (s.size() < bytes)
        s += line;
    return s;
}

void BM_ParseMarkup10MB(benchmark::State& state) {
    static const std::string script = repeated(
        "", "x = <div class=\"a\" id={n}>Salam {ad} <b>{f(x, <i>{y}</i>)}</b> <br/></div>\n",
        10'000'000);
    bench::parse_repeatedly(state, "jsx.srv", script);
}
BENCHMARK(BM_ParseMarkup10MB)->Unit(benchmark::kMillisecond);

void BM_LexUnclosedMarkup(benchmark::State& state) {
    const std::string script = repeated("// sirav: xeta-sondur SRV-P031\n", "f(<a {) </b\n",
                                        static_cast<size_t>(state.range(0)));
    SourceRef source = source_file_new("acik.srv", script);
    for (auto _ : state) {
        Diagnostics diagnostics;
        std::vector<Token> tokens = tokenize(source, diagnostics);
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_LexUnclosedMarkup)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_TenThousandMacroCalls(benchmark::State& state) {
    std::string script = "makro m(x) = x + 1\nmakro s(x)\n    yaz(m!(x))\nson\n";
    for (int i = 0; i < 5000; ++i)
        script += "s!(i)\n";
    bench::parse_repeatedly(state, "makro.srv", script, false);
}
BENCHMARK(BM_TenThousandMacroCalls)->Unit(benchmark::kMillisecond);

}  // namespace
