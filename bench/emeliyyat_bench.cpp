// 10 million integer additions through `binary_operation` against the same
// loop in plain C++, plus the float and comparison paths. The ratio of the
// first two is the cost of the operator routine on its fastest path.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "deyer/axin.h"
#include "emeliyyat/emeliyyat.h"

using namespace sirav;

namespace {

constexpr int64_t kCount = 10'000'000;

// The routine only hands the interpreter to script code, which never runs
// on these paths.
Interpreter& no_interpreter() {
    alignas(64) static unsigned char storage[64];
    return *reinterpret_cast<Interpreter*>(storage);
}

// Folds the numbers 0 .. count-1 into a sum that starts at `start`, one
// call of `add` (the operator routine on the sum and the number) a step.
template <class Add>
void fold_sum(benchmark::State& state, const Value& start, int64_t count, Add add) {
    for (auto _ : state) {
        Value sum = start;
        for (int64_t i = 0; i < count; ++i) {
            sum = add(sum, i).release_value();
            benchmark::DoNotOptimize(sum);
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void plain_additions(benchmark::State& state) {
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t i = 0; i < kCount; ++i) {
            sum += i;
            benchmark::DoNotOptimize(sum);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(plain_additions)->Unit(benchmark::kMillisecond);

void operator_additions(benchmark::State& state) {
    Interpreter& interp = no_interpreter();
    fold_sum(state, Value::from_int(0), kCount, [&](const Value& sum, int64_t i) {
        return binary_operation(interp, Operator::Add, sum, Value::from_int(i), std::nullopt);
    });
}
BENCHMARK(operator_additions)->Unit(benchmark::kMillisecond);

// The operator given as its source text, as the tree walker stores it.
void operator_additions_by_text(benchmark::State& state) {
    Interpreter& interp = no_interpreter();
    fold_sum(state, Value::from_int(0), kCount, [&](const Value& sum, int64_t i) {
        return binary_operation(interp, "+", sum, Value::from_int(i), std::nullopt);
    });
}
BENCHMARK(operator_additions_by_text)->Unit(benchmark::kMillisecond);

void plain_float_additions(benchmark::State& state) {
    for (auto _ : state) {
        double sum = 0.0;
        for (int64_t i = 0; i < kCount; ++i) {
            sum += static_cast<double>(i);
            benchmark::DoNotOptimize(sum);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(plain_float_additions)->Unit(benchmark::kMillisecond);

void operator_float_additions(benchmark::State& state) {
    Interpreter& interp = no_interpreter();
    fold_sum(state, Value::from_float(0.0), kCount, [&](const Value& sum, int64_t i) {
        return binary_operation(interp, Operator::Add, sum,
                                Value::from_float(static_cast<double>(i)), std::nullopt);
    });
}
BENCHMARK(operator_float_additions)->Unit(benchmark::kMillisecond);

void operator_less_than(benchmark::State& state) {
    Interpreter& interp = no_interpreter();
    for (auto _ : state) {
        int64_t hits = 0;
        Value limit = Value::from_int(kCount / 2);
        for (int64_t i = 0; i < kCount; ++i) {
            Flow r =
                binary_operation(interp, Operator::Lt, Value::from_int(i), limit, std::nullopt);
            hits += r.value().as_bool();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(operator_less_than)->Unit(benchmark::kMillisecond);

// Past 2^63 every step takes the big-integer path.
void operator_big_additions(benchmark::State& state) {
    Interpreter& interp = no_interpreter();
    fold_sum(state, Value::from_int(INT64_MAX), kCount / 10, [&](const Value& sum, int64_t i) {
        return binary_operation(interp, Operator::Add, sum, Value::from_int(i), std::nullopt);
    });
}
BENCHMARK(operator_big_additions)->Unit(benchmark::kMillisecond);

}  // namespace
