// Parsing speed on a generated script of about 10 MB: the whole `parse`
// (lexing included), the parser alone over ready tokens, and the tree
// printer. The script mixes the expression forms of everyday code.
#include <benchmark/benchmark.h>

#include <string>

#include "lekser/lekser.h"
#include "olcme.h"
#include "sintaksis/agac_cap.h"
#include "sintaksis/parser.h"

using namespace sirav;

namespace {

// The benchmarks time different stretches of the road from text to tree to printed text, and what
// each prepares before its loop decides what its figure means. Parsing from text goes through
// parse_repeatedly, which also reports bytes; the parser-only and printing runs do their earlier
// stages once, untimed, and report time alone. Both script builders keep their texts in
// function-local statics, so repeated calls reuse them.
const std::string& generated_script() {
    static const std::string script = [] {
        const char* lines[] = {
            "cəm = cəm + qiymətlər[i] * (1 + vergi / 100)\n",
            "ad = \"Salam, {istifadəçi.ad}! Balansınız: {balans:.2f}\"\n",
            "nəticə = siyahı.filtr(x => x > 0 && x % 2 == 0).xəritə(x => x ** 2)\n",
            "cütlər = [x * 2 üçün x içində 1..100 əgər x tipidir tam]\n",
            "lüğət = {\"a\": 1, \"b\": [1, 2, 3], \"c\": {\"d\": doğru, \"e\": boş}}\n",
            "sürət = 9.8 m/san^2\n",
            "dəyər = əgər a > b onda a yoxsa b son\n",
            "qeyd?.mətn ?? \"yoxdur\" |> yaz\n",
            "sayğac += 1\n",
            "nöqtə = yeni Nöqtə(x: 1.5, y: -2.5)\n",
            "hissə = mətn[başlanğıc..<bitmə]\n",
            "f(a, b: 2, ...qalan)\n",
        };
        std::string s;
        s.reserve(10'500'000);
        size_t i = 0;
        // The twelve lines are taken in turn, the thirteenth append starting again at the first.
        // Only whole lines are added, so the text ends at or just past 10,000,000 bytes, within
        // the reserve.
        while (s.size() < 10'000'000)
            s += lines[i++ % std::size(lines)];
        return s;
    }();
    return script;
}

void BM_Parse10MB(benchmark::State& state) {
    bench::parse_repeatedly(state, "bench.srv", generated_script());
}
BENCHMARK(BM_Parse10MB)->Unit(benchmark::kMillisecond);

void BM_ParserOnly10MB(benchmark::State& state) {
    SourceRef source = source_file_new("bench.srv", generated_script());
    Diagnostics lex_diagnostics;
    const std::vector<Token> tokens = tokenize(source, lex_diagnostics);
    for (auto _ : state) {
        state.PauseTiming();
        // The parser takes its tokens by move, so each pass needs its own copy of the vector;
        // copying is done while the clock is stopped.
        std::vector<Token> copy = tokens;
        Diagnostics diagnostics;
        state.ResumeTiming();
        Parser p(std::move(copy), source, diagnostics);
        Program program = parse_program(p);
        benchmark::DoNotOptimize(program.data());
        state.PauseTiming();
        // Clearing the tree while the clock is paused keeps its release out of the figure. Left to
        // the destructor, it would run at the end of the body, after timing resumes, as the
        // destructors of p and diagnostics still do.
        program.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ParserOnly10MB)->Unit(benchmark::kMillisecond);

// Hostile shapes whose lookaheads must not walk the same tokens once per
// nesting level: unclosed parentheses before a long script, and block
// expressions opened inside call parentheses, each holding the rest.
const std::string& open_brackets_script(int64_t shape) {
    // Both texts are built on the first call, whichever shape is asked for. Shape 0 is 1400
    // opening parentheses on one line; shape 1 is 300 lines that each open a call and a block. The
    // index is not checked, so a new Arg needs a matching entry here.
    static const std::string scripts[2] = {
        [] {
            std::string s(1400, '(');
            s += "x\n";
            while (s.size() < 10'000'000)
                s += "y = a + b * c\n";
            return s;
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 300; ++i)
                s += "f(blok\n";
            while (s.size() < 10'000'000)
                s += "y = a + b * c\n";
            return s;
        }(),
    };
    return scripts[shape];
}

void BM_ParseOpenBrackets10MB(benchmark::State& state) {
    bench::parse_repeatedly(state, "bench.srv", open_brackets_script(state.range(0)));
}
BENCHMARK(BM_ParseOpenBrackets10MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PrintTree10MB(benchmark::State& state) {
    SourceRef source = source_file_new("bench.srv", generated_script());
    Diagnostics diagnostics;
    // The tree is built once and only read by the loop, so the figure covers printing and the
    // release of the printed text.
    Program program = parse(source, diagnostics);
    for (auto _ : state) {
        std::string text = print_ast_program(program);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_PrintTree10MB)->Unit(benchmark::kMillisecond);

}  // namespace
