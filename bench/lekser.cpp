// Lexing a generated 10 MB script, lexing a script of a few lines (what every
// start-up pays), and building its source file (the normalisation pass) on
// its own.
#include <benchmark/benchmark.h>

#include "lekser/lekser.h"
#include "menbe/menbe.h"

using namespace sirav;

namespace {

// Two of the three benchmarks share one large text, expanded from a snippet template and kept in a
// function-local static; the third carries its own script inline. The tokenizing runs build their
// SourceRef before the loop, so normalisation stays out of their time, and each pass starts with
// new Diagnostics. The source-building run puts source_file_new inside the loop instead. Only the
// runs over the large text report a byte rate.
std::string make_script(size_t bytes) {
    static const char* snippet =
        "// sayğac və cəm\n"
        "funksiya hesabla{n}(siyahı, əmsal = 1.5) {{\n"
        "    dəyişən cəm{n} = 0x_FF + {n}\n"
        "    hər element içində siyahı {{\n"
        "        əgər element > 10 və element % 2 == 0 {{\n"
        "            cəm{n} += element * əmsal ** 2\n"
        "        }} yoxsa {{\n"
        "            yaz(\"element {{element:>8}} kiçikdir: {{cəm{n}}}\")\n"
        "        }}\n"
        "    }}\n"
        "    qaytar cəm{n}?.yuvarla() ?? 0\n"
        "}}\n"
        "/* blok şərhi */ sabit AD_{n} = `ə`\n\n";
    std::string out;
    // The loop below stops after the piece that reaches the requested size, so the result
    // overshoots by less than one piece, and the extra 1024 bytes hold that without a
    // reallocation.
    out.reserve(bytes + 1024);
    for (size_t n = 0; out.size() < bytes; ++n) {
        std::string piece = snippet;
        std::string number = std::to_string(n);
        std::string filled;
        for (size_t i = 0; i < piece.size(); ++i) {
            // With n = 7, {{cəm{n}}} becomes {cəm7}: a doubled brace gives one brace and the
            // marker gives the number. Each branch skips what it consumed beyond the loop's own
            // ++i: two more characters for the marker, one for a pair.
            if (piece.compare(i, 3, "{n}") == 0) {
                filled += number;
                i += 2;
            } else if (piece.compare(i, 2, "{{") == 0 || piece.compare(i, 2, "}}") == 0) {
                filled += piece[i];
                ++i;
            } else {
                filled += piece[i];
            }
        }
        out += filled;
    }
    return out;
}

const std::string& script() {
    static const std::string text = make_script(10 * 1024 * 1024);
    return text;
}

void BM_Tokenize10MB(benchmark::State& state) {
    SourceRef source = source_file_new("bench.srv", script());
    size_t tokens = 0;
    for (auto _ : state) {
        Diagnostics diagnostics;
        // The token vector dies at the end of each pass, so freeing it is part of the measured
        // time.
        std::vector<Token> out = tokenize(source, diagnostics);
        tokens = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["tokens"] = static_cast<double>(tokens);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script().size()));
}
BENCHMARK(BM_Tokenize10MB)->Unit(benchmark::kMillisecond);

// Words, keywords (a multi-word one among them), operators
// of one to three characters and an interpolated text.
void BM_TokenizeShort(benchmark::State& state) {
    SourceRef source = source_file_new("qisa.srv",
                                       "// qısa skript\n"
                                       "dəyişən ad = \"dünya\"\n"
                                       "nə qədər ki say <= 10 və ad != boş {\n"
                                       "    say += 1; siyahi ?\?= [1, 2..<3]\n"
                                       "}\n"
                                       "yaz(\"Salam, {ad}!\")\n");
    for (auto _ : state) {
        Diagnostics diagnostics;
        std::vector<Token> out = tokenize(source, diagnostics);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_TokenizeShort);

void BM_SourceFile10MB(benchmark::State& state) {
    for (auto _ : state) {
        SourceRef source = source_file_new("bench.srv", script());
        benchmark::DoNotOptimize(source.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script().size()));
}
BENCHMARK(BM_SourceFile10MB)->Unit(benchmark::kMillisecond);

}  // namespace
