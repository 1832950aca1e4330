// Dictionaries and lists: the table itself (lookups that hit and miss,
// insertions, replacements, with integer and text keys) and the same work
// as scripts run by the default engine (`d[k]`, `d[k] = v`, `d.ehtiva(k)`,
// `xs.əlavə(v)`, `xs[i]`, `xs.sırala()`).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "deyer/deyerler.h"
#include "deyer/lugat.h"
#include "skript_olcme.h"

using namespace sirav;

namespace {

constexpr int64_t kKeys = 200'000;

std::vector<Value> int_keys() {
    std::vector<Value> keys;
    for (int64_t i = 0; i < kKeys; ++i)
        keys.push_back(Value::from_int(i * 7919));
    return keys;
}

// Fresh texts, as interpolation makes them: no cached hash yet.
std::vector<Value> text_keys(const char* prefix) {
    std::vector<Value> keys;
    for (int64_t i = 0; i < kKeys; ++i)
        keys.push_back(text_value_from_string(prefix + std::to_string(i)));
    return keys;
}

DictRecord filled(const std::vector<Value>& keys) {
    DictRecord d;
    for (size_t i = 0; i < keys.size(); ++i)
        d.set(keys[i], Value::from_int(static_cast<int64_t>(i)));
    return d;
}

void put_new(benchmark::State& state, std::vector<Value> keys) {
    for (auto _ : state) {
        DictRecord d = filled(keys);
        benchmark::DoNotOptimize(d.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void get(benchmark::State& state, std::vector<Value> stored, std::vector<Value> asked) {
    DictRecord d = filled(stored);
    for (auto _ : state)
        for (const Value& k : asked)
            benchmark::DoNotOptimize(d.find(k));
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void dict_put_new_int(benchmark::State& state) {
    put_new(state, int_keys());
}
void dict_put_new_text(benchmark::State& state) {
    put_new(state, text_keys("k"));
}
void dict_get_hit_int(benchmark::State& state) {
    get(state, int_keys(), int_keys());
}
void dict_get_hit_text(benchmark::State& state) {
    get(state, text_keys("k"), text_keys("k"));
}
void dict_get_miss_text(benchmark::State& state) {
    get(state, text_keys("k"), text_keys("q"));
}
void dict_put_existing_int(benchmark::State& state) {
    std::vector<Value> keys = int_keys();
    DictRecord d = filled(keys);
    for (auto _ : state)
        for (const Value& k : keys)
            d.set(k, Value::from_int(1));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
// A table of a million integer keys: its index and entries outgrow the
// allocator's blocks, so each growth takes fresh mapped storage.
void dict_put_new_large(benchmark::State& state) {
    constexpr int64_t n = 1'000'000;
    for (auto _ : state) {
        DictRecord d;
        for (int64_t i = 0; i < n; ++i)
            d.set(Value::from_int(i * 7919), Value::from_int(i));
        benchmark::DoNotOptimize(d.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
// Dictionary keys as a script makes them: 800,000 small texts kept alive at
// once, then all dropped (the blocks of small texts: carved from the
// thread's chunks the first time, taken back from its free lists after).
void text_keys_made_and_kept(benchmark::State& state) {
    constexpr int64_t n = 800'000;
    std::vector<Value> keys;
    keys.reserve(n);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i)
            keys.push_back(text_value_from_string("k" + std::to_string(i)));
        benchmark::DoNotOptimize(keys.data());
        keys.clear();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(dict_put_new_int)->Unit(benchmark::kMillisecond);
BENCHMARK(dict_put_new_large)->Unit(benchmark::kMillisecond);
BENCHMARK(dict_put_new_text)->Unit(benchmark::kMillisecond);
BENCHMARK(dict_get_hit_int)->Unit(benchmark::kMillisecond);
BENCHMARK(dict_get_hit_text)->Unit(benchmark::kMillisecond);
BENCHMARK(dict_get_miss_text)->Unit(benchmark::kMillisecond);
BENCHMARK(dict_put_existing_int)->Unit(benchmark::kMillisecond);
BENCHMARK(text_keys_made_and_kept)->Unit(benchmark::kMillisecond);

// Scripts: 200,000 of each operation.
void script_dict_text_keys(benchmark::State& state) {
    sirav::bench::run_script_repeatedly(state, "lugat_metn.srv", R"(
dəyişən d = {}
hər i üçün 0..<200000 içində
    d["k{i}"] = i
son
dəyişən s = 0
hər i üçün 0..<200000 içində
    dəyişən k = "k{i * 2}"
    əgər d.ehtiva(k) onda
        s = s + d[k]
    son
son
yaz(s)
)",
                                        3 * kKeys);
}
BENCHMARK(script_dict_text_keys)->Unit(benchmark::kMillisecond);

void script_dict_int_keys(benchmark::State& state) {
    sirav::bench::run_script_repeatedly(state, "lugat_eded.srv", R"(
dəyişən d = {}
hər i üçün 0..<200000 içində
    dəyişən k = i % 1000
    əgər d.ehtiva(k) onda
        d[k] = d[k] + 1
    yoxsa
        d[k] = 1
    son
son
yaz(d.uzunluq())
)",
                                        3 * kKeys);
}
BENCHMARK(script_dict_int_keys)->Unit(benchmark::kMillisecond);

// A range walked with a step, and `ehtiva` asked of a small integer table
// that misses a third of the time.
void script_range_step_and_misses(benchmark::State& state) {
    sirav::bench::run_script_repeatedly(state, "aralig_addim.srv", R"(
dəyişən d = {}
hər i üçün 0..<1000 içində
    d[i] = i
son
dəyişən misses = 0
hər j üçün 0..<400000 addım 2 içində
    əgər deyil d.ehtiva(j % 1500) onda
        misses = misses + 1
    son
son
yaz(misses)
)",
                                        kKeys);
}
BENCHMARK(script_range_step_and_misses)->Unit(benchmark::kMillisecond);

void script_list_append_index_sort(benchmark::State& state) {
    sirav::bench::run_script_repeatedly(state, "siyahi.srv", R"(
dəyişən xs = []
dəyişən seed = 1
hər i üçün 0..<200000 içində
    seed = (seed * 1103515245 + 12345) % 2147483648
    xs.əlavə(seed % 1000)
son
xs.sırala()
dəyişən s = 0
hər i üçün 0..<200000 içində
    s = s + xs[i]
son
yaz(s)
)",
                                        3 * kKeys);
}
BENCHMARK(script_list_append_index_sort)->Unit(benchmark::kMillisecond);

}  // namespace
