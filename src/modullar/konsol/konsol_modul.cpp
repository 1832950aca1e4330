/*
 * Builds the `konsol` module value from two constant tables and defines the argument and object
 * helpers that the module's other files call. A style row becomes a function with its own
 * `StyleCode` state, from which `builtin_style` reads its number; the other members get their
 * bodies straight from their entries. Styles are added first and the rest after them, so the order
 * of the table rows is the order of the members.
 */
#include "modullar/konsol/konsol_modul.h"

#include <array>
#include <vector>

#include "modullar/konsol/konsol_daxili.h"

namespace sirav {

namespace {

using namespace konsol;

struct StyleRow {
    std::string_view name;
    int64_t code;
};

// The seven style builtins share one body; the row gives the SGR number.
constexpr StyleRow kStyles[] = {
    {"qırmızı", 31}, {"yaşıl", 32}, {"sarı", 33},   {"mavi", 34},
    {"boz", 90},     {"qalın", 1},  {"altXətt", 4},
};

// A row holds the name, the fewest and most arguments, and the body. Bodies lean on the lower
// bound: `builtin_sec` reads `args[0]` and `args[1]` without a size check because its row says 2.
constexpr NativeEntry kMembers[] = {
    {"rəng", 1, 4, &builtin_reng},
    {"təmizlə", 0, 0, &builtin_temizle},
    {"kursor", 1, 2, &builtin_kursor},
    {"ölçü", 0, 0, &builtin_olcu},
    {"terminaldır", 0, 0, &builtin_terminaldir},
    {"soruş", 0, 2, &builtin_sorus},
    {"parolSoruş", 0, 1, &builtin_parol_sorus},
    {"təsdiqlə", 1, 2, &builtin_tesdiqle},
    {"seç", 2, 2, &builtin_sec},
    {"çoxSeç", 2, 2, &builtin_cox_sec},
    {"cədvəl", 2, 2, &builtin_cedvel},
    {"irəliləyiş", 1, 2, &builtin_irelileyis},
    {"fırlanan", 0, 1, &builtin_firlanan},
    {"arqumentlər", 0, 0, &builtin_arqumentler},
};

}  // namespace

Value register_konsol_module(Interpreter&) {
    std::vector<ModuleEntry> members;
    members.reserve(std::size(kStyles) + std::size(kMembers));
    for (const StyleRow& row : kStyles)
        members.push_back({row.name, native_function_new(row.name, 1, 1, &builtin_style,
                                                         make_rc<StyleCode>(row.code))});
    for (const NativeEntry& entry : kMembers)
        members.push_back({entry.name, native_function_from_entry(entry, {})});
    return module_value(module_value_new("konsol", std::move(members)));
}

namespace konsol {

Flow argument_error(std::string message) {
    return runtime_error_new(kArgumentKind, std::move(message), kArgumentCode);
}

const Value* named_arg(std::span<NamedArg> named, std::string_view name) noexcept {
    for (const NamedArg& arg : named)
        if (arg.name->view() == name) return &arg.value;
    return nullptr;
}

const Value* arg_at(std::span<Value> args, std::span<NamedArg> named, size_t index,
                    std::string_view name) noexcept {
    // A positional `boş` still counts as present and hides the named argument, so callers that
    // treat `boş` as absent pass the result through `given`. The pointer aims into the caller's
    // spans and owns nothing.
    if (index < args.size()) return &args[index];
    if (name.empty()) return nullptr;
    return named_arg(named, name);
}

Value object_new(std::string_view type_name, Rc<NativeState> state,
                 std::span<const NativeEntry> methods) {
    return Value::from(native_object_with_methods(type_name, state, methods));
}

}  // namespace konsol

}  // namespace sirav
