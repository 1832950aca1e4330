// Building texts through the whole interpreter (the default engine):
// interpolation of integers and texts, concatenation, joining a list of
// texts and splitting it again, with lengths asked of each result. Each
// program makes 200,000 texts; a regression in the one-allocation builders
// or in the character counts they carry shows here.
#include <benchmark/benchmark.h>

#include <string>

#include "skript_olcme.h"

using namespace sirav;

namespace {

void run_script(benchmark::State& state, const std::string& script) {
    bench::run_script_repeatedly(state, "metn_qurma_bench.srv", script, 200000);
}

}  // namespace

static void text_interpolation(benchmark::State& state) {
    run_script(state, R"(
dəyişən total = 0
hər i üçün 0..<200000 içində
    dəyişən s = "item-{i}:{i % 97}"
    total = total + "<{s}>".uzunluq()
son
yaz(total)
)");
}
BENCHMARK(text_interpolation)->Unit(benchmark::kMillisecond);

static void text_concatenation(benchmark::State& state) {
    run_script(state, R"(
dəyişən total = 0
dəyişən ə = "əşğ"
hər i üçün 0..<200000 içində
    dəyişən s = ə + "/" + ə
    total = total + s.uzunluq()
son
yaz(total)
)");
}
BENCHMARK(text_concatenation)->Unit(benchmark::kMillisecond);

// `text + text` in each form the virtual machine has an arm for: two slots,
// two values on the stack, a sum stored back into one of its operands.
static void text_sum_forms(benchmark::State& state) {
    run_script(state, R"(
dəyişən total = 0
dəyişən a = "ab"
dəyişən b = "çd"
hər i üçün 0..<200000 içində
    dəyişən s = a + b
    s = s + "/" + s
    total = total + (a + b + s).uzunluq()
son
yaz(total)
)");
}
BENCHMARK(text_sum_forms)->Unit(benchmark::kMillisecond);

// Appending to one variable 200,000 times, with `+=` and with `m = m +
// …`, in a function's slot and in a top-level name: the text, held by the
// variable alone, grows in place; were it copied each time, the time would
// grow with the square of the count.
static void text_append_in_place(benchmark::State& state) {
    run_script(state, R"(
funksiya yığ()
    dəyişən m = ""
    hər i üçün 0..<100000 içində
        m += "ab"
        m = m + "ç"
    son
    qaytar m.uzunluq()
son
dəyişən g = ""
hər i üçün 0..<100000 içində
    g += "ab"
son
yaz(yığ() + g.uzunluq())
)");
}
BENCHMARK(text_append_in_place)->Unit(benchmark::kMillisecond);

static void text_join_and_split(benchmark::State& state) {
    run_script(state, R"(
dəyişən parts = []
hər i üçün 0..<100 içində
    parts.əlavə("item-{i}")
son
dəyişən total = 0
təkrarla 2000 dəfə
    dəyişən line = ",".birləşdir(parts)
    total = total + line.uzunluq() + line.say("7") + line.böl(",").uzunluq()
son
yaz(total)
)");
}
BENCHMARK(text_join_and_split)->Unit(benchmark::kMillisecond);

// Method calls on values of built-in types from one call site each: the
// site's cached built-in method (text, list and dictionary receivers), a
// site whose receivers change type, and the text length asked inline.
static void builtin_method_sites(benchmark::State& state) {
    run_script(state, R"(
dəyişən t = "mətn-123"
dəyişən l = [1, 2, 3]
dəyişən d = {"a": 1}
dəyişən növbə = [t, l, d]
dəyişən total = 0
hər i üçün 0..<200000 içində
    total = total + t.uzunluq() + l.uzunluq() + t.say("-")
    əgər d.ehtiva("a") onda
        total = total + növbə[i % 3].uzunluq()
    son
son
yaz(total)
)");
}
BENCHMARK(builtin_method_sites)->Unit(benchmark::kMillisecond);
