#include "modullar/qeydiyyat.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "icraci/deyerler.h"
#include "icraci/icraci_daxili.h"

namespace sirav {

namespace {

constexpr std::array<std::string_view, 25> kModuleNames = {
    // always present
    "paralel", "sap", "riyaziyyat", "mətn", "təsadüfi", "vaxt", "fayl", "qovluq", "yol", "json",
    "naxış", "sistem", "konsol", "jurnal", "test", "veb",
    // built on first import
    "kodlaşdırma", "şifrə", "sıxma", "csv", "toml", "xml", "http", "şəbəkə", "verilənlər"};

// The callable of `paralel` until the task module provides its body.
Flow paralel_call(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return not_built_yet("`paralel` modulu", std::nullopt);
}

Value float_constant(double x) {
    return Value::from_float(x);
}

std::vector<ModuleEntry> module_members(std::string_view name) {
    if (name == "riyaziyyat") {
        double nan;
        uint64_t bits = 0x7FF8000000000000ull;
        static_assert(sizeof nan == sizeof bits);
        std::memcpy(&nan, &bits, sizeof nan);
        return {
            {"Pİ", float_constant(3.141592653589793)},
            {"PI", float_constant(3.141592653589793)},
            {"E", float_constant(2.718281828459045)},
            {"TAU", float_constant(6.283185307179586)},
            {"QIZILNİSBƏT", float_constant(1.618033988749895)},
            {"SONSUZ", float_constant(std::numeric_limits<double>::infinity())},
            {"ƏDƏDDEYİL", float_constant(nan)},
        };
    }
    if (name == "mətn")
        return {{"əlifba", text_value_from_str("abcçdeəfgğhxıijkqlmnoöprsştuüvyz")}};
    if (name == "yol") return {{"ayırıcı", text_value_from_str("/")}};
    return {};
}

}  // namespace

std::span<const std::string_view> list_module_names() {
    return kModuleNames;
}

Value make_builtin_function(std::string_view name, uint32_t min_args,
                            std::optional<uint32_t> max_args, NativeFn fn, Rc<NativeState> state) {
    return native_function_new(name, min_args, max_args, fn, std::move(state));
}

std::vector<BuiltinModule> build_builtin_modules(Interpreter&) {
    std::vector<BuiltinModule> out;
    out.reserve(16);
    for (size_t i = 0; i < 16; ++i) {
        std::string_view name = kModuleNames[i];
        Rc<ModuleRecord> module = module_value_new(name, module_members(name));
        if (name == "paralel")
            module->callable = make_builtin_function("paralel", 1, std::nullopt, &paralel_call);
        out.push_back(BuiltinModule{name, module_value(std::move(module))});
    }
    return out;
}

}  // namespace sirav
