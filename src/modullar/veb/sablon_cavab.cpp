// `veb.şablon`: a template file rendered with the handler's data and
// answered as an HTML page.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "modullar/kit/kit.h"
#include "modullar/veb/sablon.h"
#include "modullar/veb/veb.h"
#include "modullar/veb/veb_fayl.h"

namespace sirav {

namespace {

// The order fixes the slot numbers that `veb_sablon` reads: 0 for the template name, 1 for the
// data.
constexpr std::string_view kParameters[] = {"yol", "verilənlər"};

// The data of a render as (name, value) pairs, each key by `key_text`.
Result<TemplateData> template_data_pairs(const Value* data) {
    TemplateData pairs;
    // Data that is left out or null gives an empty list, so a template can be rendered without
    // data.
    if (!data || data->is_null()) return pairs;
    auto entries = dict_or_object_entries(*data);
    if (!entries)
        return runtime_error_new("TipXətası",
                                 format_message("şablon verilənləri lüğət olmalıdır, `{}` gəlib",
                                                {value_type_text(*data)}),
                                 "SRV-T004");
    pairs.reserve(entries->size());
    for (auto& [key, value] : *entries)
        pairs.emplace_back(key_text(key), std::move(value));
    return pairs;
}

// Loading and rendering failures both end here, so a script sees one kind of error for either.
Flow template_error(const TemplateError& error) {
    return runtime_error_new("FormatXətası", "şablon xətası: " + template_error_display(error),
                             "SRV-R005");
}

}  // namespace

Flow veb_sablon(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("şablon", args, named, kParameters));
    // The caller's count check leaves at least one positional argument.
    std::string name = key_text(slot_or(slots, 0, Value()));
    // The data is checked before the file is looked for, so data of the wrong type is reported
    // even when the template is missing.
    TemplateData data = TRY(template_data_pairs(slot_given(slots, 1)));
    std::string folder = resolve_web_file_path(interp, template_folder(interp).value_or("şablon"));
    TemplateLoad loaded = load_template_file(name, folder);
    if (auto* error = std::get_if<TemplateError>(&loaded)) return template_error(*error);
    std::string text;
    RenderStatus status = render_template_file(interp, std::get<TemplateRef>(loaded), data, text);
    // An empty status means success. On failure the partly filled `text` is dropped, and a flow
    // without a template error, such as an exit, goes up unchanged.
    if (status) {
        if (status->error) return template_error(*status->error);
        return std::move(status->flow);
    }
    return web_response_object_new(web_response_new(std::move(text), 200, kTextHtml));
}

}  // namespace sirav
