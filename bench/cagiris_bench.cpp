// Calls and dispatch in the default engine: recursive calls that return a
// slot or a sum (the frame push and pop of a direct call), calls with
// several arguments and to closures from a loop, returns from inside a
// loop beside plain ones, and a loop of integer
// arithmetic, compare-and-jump and slot stores (the dispatch alone).
// Run with SIRAV_VM=0 for the tree walker's figures.
#include <benchmark/benchmark.h>

#include "skript_olcme.h"

namespace {

// fib(25): 242,785 calls.
void script_recursive_calls(benchmark::State& state) {
    sirav::bench::run_script_repeatedly(state, "fib.srv", R"(
funksiya fib(n)
    əgər n < 2 onda
        qaytar n
    son
    qaytar fib(n - 1) + fib(n - 2)
son
yaz(fib(25))
)",
                                        242'785);
}
BENCHMARK(script_recursive_calls)->Unit(benchmark::kMillisecond);

// 200,000 rounds of three calls: three arguments, a closure, a function
// passed as a value.
void script_calls_in_loop(benchmark::State& state) {
    sirav::bench::run_script_repeatedly(state, "cagiris.srv", R"(
funksiya topla(a, b, c)
    qaytar a + b + c
son
funksiya sayğac_qur(fərq)
    qaytar (x) => x + fərq
son
funksiya tətbiq_et(f, x)
    qaytar f(x)
son
funksiya main()
    dəyişən artır = sayğac_qur(3)
    dəyişən s = 0
    dəyişən i = 0
    nə qədər ki i < 200000
        s = topla(s, i, 1) % 1000003
        s = tətbiq_et(artır, s)
        i = i + 1
    son
    yaz(s)
son
main()
)",
                                        3 * 200'000);
}
BENCHMARK(script_calls_in_loop)->Unit(benchmark::kMillisecond);

// 200,000 calls that return from inside a loop over a list (a frame with
// an iteration open takes the general return) beside as many that return
// a slot (the plain return).
void script_returns_from_loops(benchmark::State& state) {
    sirav::bench::run_script_repeatedly(state, "qaytarma.srv", R"(
funksiya ilk_böyük(siyahı, hədd)
    hər x üçün siyahı içində
        əgər x > hədd onda
            qaytar x
        son
    son
    qaytar -1
son
funksiya eyni(x)
    qaytar x
son
funksiya main()
    dəyişən siyahı = [1, 5, 9, 13]
    dəyişən s = 0
    dəyişən i = 0
    nə qədər ki i < 200000
        s = (s + ilk_böyük(siyahı, i % 12) + eyni(i)) % 1000003
        i = i + 1
    son
    yaz(s)
son
main()
)",
                                        2 * 200'000);
}
BENCHMARK(script_returns_from_loops)->Unit(benchmark::kMillisecond);

// 1,000,000 rounds of the loop body.
void script_dispatch_loop(benchmark::State& state) {
    sirav::bench::run_script_repeatedly(state, "dovr.srv", R"(
funksiya main()
    dəyişən i = 0
    dəyişən total = 0
    dəyişən hits = 0
    nə qədər ki i < 1000000
        total = total + i % 7 * 3
        əgər i % 11 == 0 onda
            hits = hits + 1
        son
        i = i + 1
    son
    yaz(total, hits)
son
main()
)",
                                        1'000'000);
}
BENCHMARK(script_dispatch_loop)->Unit(benchmark::kMillisecond);

}  // namespace
