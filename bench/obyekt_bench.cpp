// Objects on the virtual machine, one hot road each, run inside a function
// so the machine compiles them: building objects (a constructor that sets
// two fields), reading and writing fields of an existing object, and
// method calls on an object (a user method with an argument, one that
// builds a new object, and one with no argument that changes a field of
// each object of a list). A script reports how many of its steps ran.
#include <benchmark/benchmark.h>

#include <string>

#include "skript_olcme.h"

using namespace sirav;

namespace {

constexpr int64_t kSteps = 200'000;

constexpr const char* kClass = R"(
sinif Vec
    qurucu(x, y)
        özü.x = x
        özü.y = y
    son
    metod add(o)
        qaytar Vec(özü.x + o.x, özü.y + o.y)
    son
    metod dot(o)
        qaytar özü.x * o.x + özü.y * o.y
    son
    metod step()
        özü.x = (özü.x + özü.y) % 10007
    son
son
)";

void run_steps(benchmark::State& state, const char* body) {
    std::string script = std::string(kClass) + "funksiya main()\n" + body +
                         "\nson\nmain()\n";
    bench::run_script_repeatedly(state, "obyekt_bench.srv", script, kSteps);
}

}  // namespace

static void instantiation(benchmark::State& state) {
    run_steps(state, R"(
    dəyişən v = boş
    hər i üçün 0..<200000 içində
        v = Vec(i, 1)
    son
    yaz(v.x)
)");
}
BENCHMARK(instantiation)->Unit(benchmark::kMillisecond);

static void member_load_store(benchmark::State& state) {
    run_steps(state, R"(
    dəyişən v = Vec(0, 0)
    hər i üçün 0..<200000 içində
        v.x = v.y + i
        v.y = v.x % 7
    son
    yaz(v.x)
)");
}
BENCHMARK(member_load_store)->Unit(benchmark::kMillisecond);

static void method_call(benchmark::State& state) {
    run_steps(state, R"(
    dəyişən v = Vec(1, 2)
    dəyişən t = 0
    hər i üçün 0..<200000 içində
        t = t + v.dot(v)
    son
    yaz(t)
)");
}
BENCHMARK(method_call)->Unit(benchmark::kMillisecond);

static void method_building_objects(benchmark::State& state) {
    run_steps(state, R"(
    dəyişən a = Vec(0, 0)
    dəyişən d = Vec(1, 1)
    hər i üçün 0..<200000 içində
        a = a.add(d)
    son
    yaz(a.x)
)");
}
BENCHMARK(method_building_objects)->Unit(benchmark::kMillisecond);

static void method_changing_field(benchmark::State& state) {
    run_steps(state, R"(
    dəyişən items = []
    hər i üçün 0..<1000 içində
        items.əlavə(Vec(i, i % 13 + 1))
    son
    təkrarla 200 dəfə
        hər p üçün items içində
            p.step()
        son
    son
    yaz(items[7].x)
)");
}
BENCHMARK(method_changing_field)->Unit(benchmark::kMillisecond);
