// Rendering a page of 200 table rows from a template file: the loader's
// cache hit, one parse of each expression per render, the filters and the
// HTML escaping, as renders per second.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "icra/icraci/icraci.h"
#include "modullar/veb/sablon.h"
#include "vm/mod.h"

using namespace sirav;

namespace {

// One benchmark writes this template to a fresh temporary folder, builds 200 rows of data once,
// and then loads and renders the page on each timed pass. The names in the template must match the
// keys set on the rows and in the template data. The folder has to outlive the loop, since the
// loader is asked for the file every time.
constexpr std::string_view kPage =
    "<html><body><h1>{{ başlıq | böyüyə }}</h1>\n<table>\n"
    "{% hər i, s üçün sətirlər içində %}<tr class=\"{% əgər _sondur %}son{% yoxsa %}r{% son %}\">"
    "<td>{{ i + 1 }}</td><td>{{ s['ad'] }}</td><td>{{ s['qiymət'] | pul }}</td>"
    "<td>{{ s['qeyd'] | kəs(20) }}</td></tr>\n{% son %}</table></body></html>\n";

void table_page(benchmark::State& state) {
    // mkdtemp writes the chosen suffix over the six X characters, so this must be a modifiable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/sablon_bench_XXXXXX";
    std::string folder = mkdtemp(pattern);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first load.
    std::ofstream(folder + "/cedvel.html") << kPage;
    Rc<Interpreter> interp = Interpreter::create({}, &kBytecodeMachine);
    std::vector<Value> rows;
    for (int i = 0; i < 200; ++i) {
        DictRecord row;
        row.set(text_value_from_str("ad"),
                text_value_from_string("Mal <" + std::to_string(i) + ">"));
        row.set(text_value_from_str("qiymət"), Value::from_float(i * 12.345));
        // This text has 34 characters, more than the 20 passed to kəs, and its & gives the
        // escaping work, as the angle brackets in the name do.
        row.set(text_value_from_str("qeyd"),
                text_value_from_str("Azərbaycan & Qafqaz, uzun bir qeyd"));
        rows.push_back(dict_value_new(std::move(row)));
    }
    TemplateData data{{"başlıq", text_value_from_str("Qiymətlər")},
                      {"sətirlər", list_value_new(std::move(rows))}};
    size_t bytes = 0;
    for (auto _ : state) {
        TemplateLoad page = load_template_file("cedvel.html", folder);
        std::string out;
        RenderStatus status = render_template_file(*interp, std::get<TemplateRef>(page), data, out);
        if (status) state.SkipWithError("render failed");
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    // kIsRate divides the count by the measured seconds: 100 renders in 0.05 s show as 2000.
    state.counters["renders/s"] =
        benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * bytes);
    std::filesystem::remove_all(folder);
}
BENCHMARK(table_page)->Unit(benchmark::kMicrosecond);

}  // namespace
