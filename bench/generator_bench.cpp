// Generators and tasks run through the whole interpreter: many short-lived
// generators created and exhausted (each gets a coroutine stack from the
// pool), generators left unfinished (each suspended body is unwound), one
// long generator (the cost of a switch), and async calls awaited. Each
// reports the peak resident set of the process, which must stay flat
// however many generators a run makes.
#include <benchmark/benchmark.h>

#include <string>

#include "skript_olcme.h"

using namespace sirav;

namespace {

void run_script(benchmark::State& state, const std::string& script, int64_t items) {
    bench::run_script_repeatedly(state, "generator_bench.srv", script, items);
}

constexpr const char* kCounter = R"(
generator funksiya say(n)
  dəyişən i = 0
  nə qədər ki i < n
    ver i
    i = i + 1
  son
son
)";

// 100,000 generators of three values each, created and either run dry or
// left after their first value (then each suspended body is unwound).
void hundred_thousand_generators(benchmark::State& state, bool abandon) {
    run_script(state,
               std::string(kCounter) + R"(
dəyişən c = 0
təkrarla 100000 dəfə
  hər x üçün say(3) içində
    c = c + x
)" + (abandon ? "    dayan\n" : "") +
                   R"(
  son
son
yaz(c)
)",
               100000);
}

}  // namespace

static void generators_exhausted(benchmark::State& state) {
    hundred_thousand_generators(state, false);
}
BENCHMARK(generators_exhausted)->Unit(benchmark::kMillisecond);

static void generators_abandoned(benchmark::State& state) {
    hundred_thousand_generators(state, true);
}
BENCHMARK(generators_abandoned)->Unit(benchmark::kMillisecond);

// One generator handing out a million values: two stack switches each.
static void generator_values(benchmark::State& state) {
    run_script(state, std::string(kCounter) + R"(
dəyişən c = 0
hər x üçün say(1000000) içində
  c = c + x
son
yaz(c)
)",
               1000000);
}
BENCHMARK(generator_values)->Unit(benchmark::kMillisecond);

// 100,000 asynchronous calls, awaited in pairs.
static void tasks_awaited(benchmark::State& state) {
    run_script(state, R"(
asinxron funksiya iki_qat(x)
  qaytar x * 2
son
dəyişən c = 0
dəyişən i = 0
nə qədər ki i < 50000
  dəyişən cüt = gözlə [iki_qat(i), iki_qat(1)]
  c = c + cüt[0] + cüt[1]
  i = i + 1
son
yaz(c)
)",
               100000);
}
BENCHMARK(tasks_awaited)->Unit(benchmark::kMillisecond);
