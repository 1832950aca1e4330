// The cost of the value layer's basic operations: copying values, hashing
// keys, table lookups, and display texts. For comparison across changes.
#include <benchmark/benchmark.h>

#include <random>

#include "deyer/deyerler.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/repr_gosterim.h"
#include "ortaq/eded_gosterimi.h"

using namespace sirav;

namespace {

// Display hands the interpreter only to hooks, and none are installed here.
Interpreter& no_interpreter() {
    // No Interpreter is ever constructed in these bytes; they only give the reference an address.
    // A value displayed through it must therefore need nothing from a live interpreter.
    alignas(16) static char storage[64];
    return *reinterpret_cast<Interpreter*>(storage);
}

// Multiples of 37 give numbers of mixed length: for n = 100 they run from 0 to 99 * 37 = 3663, so
// one to four digits. With n = 0 the list is empty.
Value int_list(int n) {
    std::vector<Value> items;
    for (int i = 0; i < n; ++i)
        items.push_back(Value::from_int(i * 37));
    return list_value_new(std::move(items));
}

// The loops the benchmarks below share: copying a value, hashing it, and
// its display text.
void copy_repeatedly(benchmark::State& state, const Value& v) {
    for (auto _ : state) {
        // The copy dies at the end of each round, so the figure covers making and destroying it.
        Value c = v;
        benchmark::DoNotOptimize(c);
    }
}

// The caller builds the value once, before the loop, so its construction is not timed. A temporary
// argument lives until this call returns.
void hash_repeatedly(benchmark::State& state, const Value& v) {
    for (auto _ : state)
        benchmark::DoNotOptimize(value_hash(v));
}

void display_repeatedly(benchmark::State& state, const Value& v) {
    for (auto _ : state) {
        // Each round builds a fresh text and releases it, so both costs are in the figure.
        auto r = value_to_text(no_interpreter(), v);
        benchmark::DoNotOptimize(r.value().data());
    }
}

}  // namespace

static void BM_CopyInt(benchmark::State& state) {
    copy_repeatedly(state, Value::from_int(42));
}
BENCHMARK(BM_CopyInt);

static void BM_CopyText(benchmark::State& state) {
    copy_repeatedly(state, text_value_from_str("salam dünya"));
}
BENCHMARK(BM_CopyText);

static void BM_MoveText(benchmark::State& state) {
    Value a = text_value_from_str("salam dünya");
    for (auto _ : state) {
        // Two moves make one round: the second puts the text back into `a`, so the next round
        // again starts from a full value. The time reported is for the pair.
        Value b = std::move(a);
        a = std::move(b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_MoveText);

static void BM_CopyVectorOf100Texts(benchmark::State& state) {
    std::vector<Value> items;
    for (int i = 0; i < 100; ++i)
        items.push_back(text_value_from_str("t" + std::to_string(i)));
    for (auto _ : state) {
        // One round allocates the vector's buffer, copies 100 values and destroys them all again.
        std::vector<Value> c = items;
        benchmark::DoNotOptimize(c.data());
    }
}
BENCHMARK(BM_CopyVectorOf100Texts);

static void BM_HashInt(benchmark::State& state) {
    hash_repeatedly(state, Value::from_int(123456789));
}
BENCHMARK(BM_HashInt);

static void BM_HashWholeFloat(benchmark::State& state) {
    hash_repeatedly(state, Value::from_float(1234.0));
}
BENCHMARK(BM_HashWholeFloat);

static void BM_HashText(benchmark::State& state) {
    hash_repeatedly(state, text_value_from_str("bir az uzun açar mətni"));
}
BENCHMARK(BM_HashText);

static void BM_HashTuple3(benchmark::State& state) {
    hash_repeatedly(state, tuple_value_new({Value::from_int(1), text_value_from_str("iki"),
                                            Value::from_float(3.5)}));
}
BENCHMARK(BM_HashTuple3);

static void BM_DictInsert1000Ints(benchmark::State& state) {
    for (auto _ : state) {
        // A new table each round makes the keys 0 to 999 fresh inserts instead of overwrites.
        // Growth from empty and the table's destruction are timed too.
        DictRecord d;
        for (int i = 0; i < 1000; ++i)
            d.set(Value::from_int(i), Value::from_int(i));
        benchmark::DoNotOptimize(d.size());
    }
    // Counts inserts, so items per second is the insert rate while the plain time is for 1000 of
    // them.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DictInsert1000Ints);

static void BM_DictLookupText(benchmark::State& state) {
    DictRecord d;
    std::vector<Value> keys;
    for (int i = 0; i < 1000; ++i) {
        // The keys are kept beside the table so that the timed loop builds no texts and every
        // lookup is a hit.
        keys.push_back(text_value_from_str("açar" + std::to_string(i)));
        d.set(keys.back(), Value::from_int(i));
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.find(keys[i]));
        // Wraps from 999 back to 0, walking the keys in insertion order.
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_DictLookupText);

static void BM_FieldLookupInterned(benchmark::State& state) {
    NameTable<Value> fields;
    const char* names[] = {"ad", "yaş", "şəhər", "ölkə"};
    for (const char* n : names)
        fields.set(intern_text(n), Value::from_int(1));
    // Interned ahead of the loop, so only the lookup is timed. The name sought is the last of the
    // four set.
    TextRef wanted = intern_text("ölkə");
    for (auto _ : state)
        benchmark::DoNotOptimize(fields.find(*wanted));
}
BENCHMARK(BM_FieldLookupInterned);

static void BM_InternExisting(benchmark::State& state) {
    // Done once untimed, to keep the work of a first interning out of the loop.
    intern_text("dəyişən");
    for (auto _ : state)
        benchmark::DoNotOptimize(intern_text("dəyişən"));
}
BENCHMARK(BM_InternExisting);

static void BM_DisplayInt(benchmark::State& state) {
    display_repeatedly(state, Value::from_int(-1234567890));
}
BENCHMARK(BM_DisplayInt);

static void BM_FloatToTextRandom(benchmark::State& state) {
    // The fixed seed repeats the same inputs from run to run with the same standard library, which
    // keeps figures comparable.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    std::vector<double> values(1024);
    for (double& d : values)
        d = dist(rng);
    size_t i = 0;
    for (auto _ : state) {
        // The mask works as a modulo only because 1024 is a power of two: index 1024 becomes 0.
        // Change the vector's size and the mask together.
        std::string s = float_to_text(values[i++ & 1023]);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_FloatToTextRandom);

static void BM_DisplayListOf100Ints(benchmark::State& state) {
    display_repeatedly(state, int_list(100));
}
BENCHMARK(BM_DisplayListOf100Ints);

static void BM_DisplayDictOf100(benchmark::State& state) {
    DictRecord d;
    // The values run from 0.0 to 49.5 in halves, so whole and fractional floats alternate.
    for (int i = 0; i < 100; ++i)
        d.set(text_value_from_str("k" + std::to_string(i)), Value::from_float(i * 0.5));
    display_repeatedly(state, dict_value_new(std::move(d)));
}
BENCHMARK(BM_DisplayDictOf100);

static void BM_ReprListOf100Ints(benchmark::State& state) {
    Value v = int_list(100);
    for (auto _ : state) {
        // `value_repr` takes no interpreter and returns the string itself, so the shared display
        // loop does not fit here.
        std::string s = value_repr(v);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_ReprListOf100Ints);

static void BM_TypeTextListOf100Ints(benchmark::State& state) {
    Value v = int_list(100);
    for (auto _ : state) {
        std::string s = value_type_text(v);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_TypeTextListOf100Ints);
