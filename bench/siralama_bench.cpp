// Sorting texts through the whole interpreter: `sırala` of 100,000 short
// texts by the alphabet, with a key function that gives texts, and, for
// the general comparison that mixed lists still take, the same texts with
// one number among them. The texts share prefixes and hold letters of the
// alphabet of both cases. A regression in the per-text sort keys shows in
// the first two.
#include <benchmark/benchmark.h>

#include <string>

#include "skript_olcme.h"

using namespace sirav;

namespace {

void run_script(benchmark::State& state, const std::string& sort) {
    bench::run_script_repeatedly(state, "siralama_bench.srv", R"(
dəyişən sözlər = ["alma", "Armud", "gilas", "Heyva", "şaftalı", "nar", "Çiyələk", "ərik"]
dəyişən xs = []
dəyişən x = 12345
hər i üçün 0..<100000 içində
    x = (x * 1103515245 + 12345) % 2147483648
    xs.əlavə(sözlər[x % 8] + "-" + "{x % 100003}")
son
)" + sort,
                                 100000);
}

}  // namespace

static void sort_texts(benchmark::State& state) {
    run_script(state, "yaz(sırala(xs)[0])\n");
}
BENCHMARK(sort_texts)->Unit(benchmark::kMillisecond);

static void sort_texts_by_key(benchmark::State& state) {
    run_script(state, "yaz(sırala(xs, (s) => s)[0])\n");
}
BENCHMARK(sort_texts_by_key)->Unit(benchmark::kMillisecond);

static void sort_texts_with_a_number(benchmark::State& state) {
    run_script(state, "xs.əlavə(0)\nyaz(sırala(xs)[0])\n");
}
BENCHMARK(sort_texts_with_a_number)->Unit(benchmark::kMillisecond);
