// The methods a value has through its type: extension methods declared with
// `genişlət` (which win over built-in ones) and the built-in methods of the
// method dispatcher; and the error for a member that a value lacks, with a
// hint drawn from the names its type does have. No edit distance: a hint
// shares the first three characters, or is the name the user typed without
// the Azerbaijani letters.
#include <algorithm>
#include <string>
#include <vector>

#include "emeliyyat/gosterim.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/metodlar/metodlar.h"
#include "ortaq/elifba.h"
#include "ortaq/utf8.h"
#include "icra/sinif/sinifler.h"

namespace sirav {

namespace {

const NameTable<Rc<UserFunction>>* extensions_of(const Interpreter& interp, const Value& value) {
    if (interp.extensions.empty()) return nullptr;
    auto it = interp.extensions.find(value_type_name(value));
    return it == interp.extensions.end() ? nullptr : &it->second;
}

Value bound_method(const Value& receiver, const Text& name, Rc<UserFunction> function) {
    auto record = make_rc<BoundMethodRecord>();
    record->receiver = receiver;
    record->name = intern_text(name.view());
    record->function = std::move(function);
    return Value::from(std::move(record));
}

// The names the value's type has, sorted by their bytes, each once.
std::vector<TextRef> candidate_names(const Interpreter& interp, const Value& value) {
    std::vector<TextRef> names;
    if (const NameTable<Rc<UserFunction>>* table = extensions_of(interp, value))
        for (const auto& entry : *table)
            names.push_back(entry.name);
    for (const TextRef& n : builtin_method_names(value))
        names.push_back(n);
    if (value.is(Value::NativeObject))
        for (const auto& entry : value.as<NativeObject>().methods)
            names.push_back(entry.name);
    std::sort(names.begin(), names.end(),
              [](const TextRef& a, const TextRef& b) { return a->view() < b->view(); });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const TextRef& a, const TextRef& b) { return text_equal(*a, *b); }),
                names.end());
    return names;
}

}  // namespace

std::optional<Value> lookup_type_method(Interpreter& interp, const Value& value, const Text& name) {
    if (const NameTable<Rc<UserFunction>>* table = extensions_of(interp, value))
        if (const Rc<UserFunction>* method = table->find(name))
            return bound_method(value, name, *method);
    if (builtin_method_exists(value, name)) return bound_method(value, name, {});
    return std::nullopt;
}

Flow member_not_found_error(Interpreter& interp, const Value& value, const Text& name,
                            const std::optional<Yer>& span) {
    std::string message =
        format_message("`{}` tipində `{}` üzvü yoxdur", {value_type_text(value), name.view()});
    std::vector<TextRef> candidates = candidate_names(interp, value);
    auto ascii_twin = std::find_if(candidates.begin(), candidates.end(), [&](const TextRef& c) {
        return !text_equal(*c, name) && transliterate_to_ascii(c->view()) == name.view();
    });
    if (ascii_twin != candidates.end()) {
        message += format_message(
            " — `{}` demək istəyirdiniz? ASCII çevrilməsi yalnız AÇAR SÖZLƏRƏ aiddir, üzv "
            "adlarına yox",
            {(*ascii_twin)->view()});
    } else {
        std::vector<TextRef> similar = names_with_prefix(
            candidates, name.view().substr(0, utf8::byte_offset(name.view(), 3)), 3);
        if (!similar.empty()) {
            message += " — bəlkə: ";
            for (size_t i = 0; i < similar.size(); ++i) {
                if (i) message += ", ";
                message += similar[i]->view();
            }
        }
    }
    return runtime_error_with_span("ArqumentXətası", std::move(message), span, "SRV-T006");
}

}  // namespace sirav
