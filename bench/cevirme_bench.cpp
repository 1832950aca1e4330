// Quantity arithmetic, markup rendered as HTML, compact JSON text and
// Base64: the library-side conversions of the value layer, for comparison
// across changes.
#include <benchmark/benchmark.h>

#include <string>

#include "api/deyer_cevirme.h"
#include "deyer/deyerler.h"
#include "emeliyyat/html_gosterim.h"
#include "emeliyyat/kemiyyet.h"
#include "emeliyyat/kodlayici.h"

using namespace sirav;

namespace {

// Nothing here runs script code, so the interpreter is never looked at.
Interpreter& no_interpreter() {
    alignas(16) static char storage[64];
    return *reinterpret_cast<Interpreter*>(storage);
}

Value quantity(int64_t magnitude, std::string_view unit) {
    return quantity_literal(Value::from_int(magnitude), unit, std::nullopt).release_value();
}

// 100,000 sums of a metre quantity and a kilometre one, each in the left
// unit: the factor, the float product and a new quantity every step.
void quantity_sums(benchmark::State& state) {
    constexpr int kCount = 100'000;
    Value km = quantity(1, "km");
    for (auto _ : state) {
        Value total = quantity(0, "m");
        for (int i = 0; i < kCount; ++i)
            total = quantity_binary_operation(no_interpreter(), "+", total, km, std::nullopt)
                        .release_value();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(quantity_sums)->Unit(benchmark::kMillisecond);

// A list of 10,000 items, each <li class="x">text & number</li>.
void html_list(benchmark::State& state) {
    std::vector<Value> items;
    for (int i = 0; i < 10'000; ++i) {
        auto li = make_rc<HtmlNodeRecord>();
        li->tag = intern_text("li");
        DictRecord attrs;
        attrs.set(text_value_from_str("sinif"), text_value_from_str("x"));
        li->attributes = dict_value_new(std::move(attrs));
        li->children = list_value_new({text_value_from_str("a & <b>"), Value::from_int(i)});
        items.push_back(Value::from(li));
    }
    auto ul = make_rc<HtmlNodeRecord>();
    ul->tag = intern_text("ul");
    ul->children = list_value_new(std::move(items));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string html = value_to_html(no_interpreter(), *ul).release_value();
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(html_list)->Unit(benchmark::kMillisecond);

// 10,000 records {"id": i, "ad": "…", "bal": i / 3.0, "etiketlər": [..]}.
void json_records(benchmark::State& state) {
    std::vector<Value> records;
    for (int i = 0; i < 10'000; ++i) {
        DictRecord r;
        r.set(text_value_from_str("id"), Value::from_int(i));
        r.set(text_value_from_str("ad"), text_value_from_str("Əli \"Vəli\"\n"));
        r.set(text_value_from_str("bal"), Value::from_float(i / 3.0));
        r.set(text_value_from_str("etiketlər"),
              list_value_new({text_value_from_str("a"), Value::from_bool(true), Value()}));
        records.push_back(dict_value_new(std::move(r)));
    }
    Value list = list_value_new(std::move(records));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        Flow f = value_to_json_text(no_interpreter(), list, ", ", ": ", out);
        bytes = out.size();
        benchmark::DoNotOptimize(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(json_records)->Unit(benchmark::kMillisecond);

void base64_megabyte(benchmark::State& state) {
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + 7);
    for (auto _ : state) {
        std::string text = base64_encode_alphabet(bytes, kBase64Standard, true);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(base64_megabyte)->Unit(benchmark::kMillisecond);

}  // namespace
