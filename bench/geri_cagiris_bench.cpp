// Callbacks from built-in methods into compiled functions beside the same
// calls made from compiled code: `hərBiri` against a loop that calls the
// function, `yığ` against a loop that folds with it, and `çevir` and
// `filtr` over a long list (the copy the method takes, written over in
// place). A callback should cost about what the compiled call costs.
// Run with SIRAV_VM=0 for the tree walker's figures.
#include <benchmark/benchmark.h>

#include "skript_olcme.h"

namespace {

constexpr int64_t kElements = 200'000;

// The list the scripts share, built before the timed work.
constexpr const char* kPrelude = R"(
funksiya üçqatla(x)
    qaytar x * 3 % 101
son
dəyişən xs = (0..<200000).siyahıyaÇevir()
)";

void run(benchmark::State& state, const char* name, const std::string& body) {
    sirav::bench::run_script_repeatedly(state, name, std::string(kPrelude) + body, kElements);
}

// 200,000 callbacks of `hərBiri`.
void script_callback_each(benchmark::State& state) {
    run(state, "herbiri.srv", R"(
funksiya main()
    xs.hərBiri(üçqatla)
son
main()
)");
}
BENCHMARK(script_callback_each)->Unit(benchmark::kMillisecond);

// The same 200,000 calls from a compiled loop.
void script_compiled_each(benchmark::State& state) {
    run(state, "dovr.srv", R"(
funksiya main()
    hər x üçün xs içində
        üçqatla(x)
    son
son
main()
)");
}
BENCHMARK(script_compiled_each)->Unit(benchmark::kMillisecond);

// 200,000 callbacks of `yığ` with two arguments each.
void script_callback_fold(benchmark::State& state) {
    run(state, "yig.srv", R"(
funksiya main()
    yaz(xs.yığ(0, (a, x) => (a * 7 + x) % 1000003))
son
main()
)");
}
BENCHMARK(script_callback_fold)->Unit(benchmark::kMillisecond);

// The same fold in a compiled loop that calls the lambda.
void script_compiled_fold(benchmark::State& state) {
    run(state, "yig_dovr.srv", R"(
funksiya main()
    dəyişən f = (a, x) => (a * 7 + x) % 1000003
    dəyişən a = 0
    hər x üçün xs içində
        a = f(a, x)
    son
    yaz(a)
son
main()
)");
}
BENCHMARK(script_compiled_fold)->Unit(benchmark::kMillisecond);

// `çevir` then `filtr`: 400,000 callbacks and two lists built.
void script_callback_map_filter(benchmark::State& state) {
    run(state, "cevir.srv", R"(
funksiya main()
    dəyişən ys = xs.çevir((x) => x * 3 % 101)
    yaz(ys.filtr((x) => x % 2 == 0).uzunluq())
son
main()
)");
}
BENCHMARK(script_callback_map_filter)->Unit(benchmark::kMillisecond);

}  // namespace
