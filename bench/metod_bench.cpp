// Built-in method calls through `call_builtin_method`: the cost of finding
// a method (tag, then the name's number) against a walk over the row's
// names with text compares, and the text methods whose positions are free
// on ASCII texts (`tap`, `dilim`, `hamısınıTap`) against the same calls on
// a text with one non-ASCII character, where positions are counted.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "deyer/deyerler.h"
#include "icra/metodlar/metodlar.h"
#include "ortaq/interner.h"

using namespace sirav;

namespace {

constexpr int64_t kCalls = 1'000'000;

// The methods used here never hand the interpreter to script code.
Interpreter& no_interpreter() {
    alignas(64) static unsigned char storage[64];
    return *reinterpret_cast<Interpreter*>(storage);
}

template <class Call>
void repeat_calls(benchmark::State& state, Call call) {
    for (auto _ : state)
        for (int64_t i = 0; i < kCalls; ++i) {
            Flow r = call();
            benchmark::DoNotOptimize(r);
        }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// `(7).cütdür()` found by the interned name, as a call expression finds it.
void dispatch_by_name_number(benchmark::State& state) {
    Value receiver = Value::from_int(7);
    TextRef name = intern_text("cütdür");
    repeat_calls(state,
                 [&] { return call_builtin_method(no_interpreter(), receiver, *name, {}, {}); });
}
BENCHMARK(dispatch_by_name_number)->Unit(benchmark::kMillisecond);

// The same method found by comparing the name with each name of the row in
// turn, the lookup the numbering replaces (a text method near the end of
// its row shows the cost best).
void dispatch_by_row_walk(benchmark::State& state) {
    Value receiver = text_value_from_str("salam");
    TextRef name = intern_text("incəSait");
    std::span<const TextRef> row = builtin_method_names(receiver);
    repeat_calls(state, [&] {
        MethodName found = MethodName::None;
        for (size_t i = 0; i < row.size(); ++i)
            if (row[i]->view() == name->view()) found = type_method_row(Value::Text)[i];
        return call_builtin_method(no_interpreter(), receiver, found, {}, {});
    });
}
BENCHMARK(dispatch_by_row_walk)->Unit(benchmark::kMillisecond);

void dispatch_text_by_name_number(benchmark::State& state) {
    Value receiver = text_value_from_str("salam");
    TextRef name = intern_text("incəSait");
    repeat_calls(state,
                 [&] { return call_builtin_method(no_interpreter(), receiver, *name, {}, {}); });
}
BENCHMARK(dispatch_text_by_name_number)->Unit(benchmark::kMillisecond);

// A 10,000-character text: all ASCII, or with one "ə" at the front, so that
// every position after it must be counted.
Value long_text(bool ascii) {
    std::string s = ascii ? "e" : "ə";
    while (s.size() < 10'000)
        s += "abcdefghij";
    s += "XYZ";
    return text_value_from_string(std::move(s));
}

void text_method(benchmark::State& state, const char* method, std::vector<Value> args) {
    Value receiver = long_text(state.range(0) != 0);
    TextRef name = intern_text(method);
    repeat_calls(state, [&] {
        std::vector<Value> copy = args;
        return call_builtin_method(no_interpreter(), receiver, *name, copy, {});
    });
    state.SetLabel(state.range(0) ? "ascii" : "non-ascii");
}

void text_find_near_end(benchmark::State& state) {
    text_method(state, "tap", {text_value_from_str("XYZ")});
}
BENCHMARK(text_find_near_end)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

void text_slice_near_end(benchmark::State& state) {
    text_method(state, "dilim", {Value::from_int(-20), Value::from_int(-10)});
}
BENCHMARK(text_slice_near_end)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

void text_length(benchmark::State& state) {
    text_method(state, "uzunluq", {});
}
BENCHMARK(text_length)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
