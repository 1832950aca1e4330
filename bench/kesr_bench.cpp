// Numbers in the virtual machine's dispatch loop: float arithmetic and
// float comparisons on slots (an escape-time loop, leaving with `dayan` and
// with the escape test joined to the limit by `və` in the loop head),
// integers and floats mixed in one expression, and a plain integer loop
// with a modulo and a branch. Each script runs in a fresh interpreter per
// iteration; the items are the loop turns, so items per second is the
// machine's turn rate.
#include <benchmark/benchmark.h>

#include <string>

#include "skript_olcme.h"

using namespace sirav;

namespace {

// 40 × 20 points, at most 300 turns each: 51 062 turns in all.
constexpr const char* kEscapeTime = R"(
funksiya main()
    dəyişən cəmi = 0
    hər sətir üçün 0..<20 içində
        dəyişən ci = 1.2 - sətir * 2.4 / 19
        hər sütun üçün 0..<40 içində
            dəyişən cr = -2.1 + sütun * 3.0 / 39
            dəyişən zr = 0.0
            dəyişən zi = 0.0
            dəyişən k = 0
            nə qədər ki k < 300
                dəyişən zr2 = zr * zr
                dəyişən zi2 = zi * zi
                əgər zr2 + zi2 > 4.0 onda
                    dayan
                son
                zi = 2.0 * zr * zi + ci
                zr = zr2 - zi2 + cr
                k = k + 1
            son
            cəmi = cəmi + k
        son
    son
    yaz(cəmi)
son
main()
)";

// The same points and turns, the escape test in the loop head.
constexpr const char* kEscapeTimeJoined = R"(
funksiya main()
    dəyişən cəmi = 0
    hər sətir üçün 0..<20 içində
        dəyişən ci = 1.2 - sətir * 2.4 / 19
        hər sütun üçün 0..<40 içində
            dəyişən cr = -2.1 + sütun * 3.0 / 39
            dəyişən zr = 0.0
            dəyişən zi = 0.0
            dəyişən k = 0
            nə qədər ki k < 300 və zr * zr + zi * zi <= 4.0
                dəyişən zr2 = zr * zr
                dəyişən zi2 = zi * zi
                zi = 2.0 * zr * zi + ci
                zr = zr2 - zi2 + cr
                k = k + 1
            son
            cəmi = cəmi + k
        son
    son
    yaz(cəmi)
son
main()
)";

constexpr const char* kMixed = R"(
funksiya main()
    dəyişən s = 0.0
    dəyişən i = 0
    nə qədər ki i < 100000
        s = s + i * 0.5 - i / 4
        əgər s >= 1000000.0 onda
            s = s - 1000000
        son
        i = i + 1
    son
    yaz(s)
son
main()
)";

constexpr const char* kIntegerLoop = R"(
funksiya main()
    dəyişən i = 0
    dəyişən cəmi = 0
    dəyişən tutdu = 0
    nə qədər ki i < 100000
        cəmi = cəmi + i % 7 * 3
        əgər i % 11 == 0 onda
            tutdu = tutdu + 1
        son
        i = i + 1
    son
    yaz(cəmi + tutdu)
son
main()
)";

void escape_time(benchmark::State& state) {
    bench::run_script_repeatedly(state, "kesr_bench.srv", kEscapeTime, 51062);
}
BENCHMARK(escape_time)->Unit(benchmark::kMillisecond);

void escape_time_joined_condition(benchmark::State& state) {
    bench::run_script_repeatedly(state, "kesr_bench.srv", kEscapeTimeJoined, 51062);
}
BENCHMARK(escape_time_joined_condition)->Unit(benchmark::kMillisecond);

void mixed_int_float(benchmark::State& state) {
    bench::run_script_repeatedly(state, "kesr_bench.srv", kMixed, 100000);
}
BENCHMARK(mixed_int_float)->Unit(benchmark::kMillisecond);

void integer_loop(benchmark::State& state) {
    bench::run_script_repeatedly(state, "kesr_bench.srv", kIntegerLoop, 100000);
}
BENCHMARK(integer_loop)->Unit(benchmark::kMillisecond);

}  // namespace
