/*
 * Turns three tables into bindings of the interpreter's global scope. Rows of the builtin table
 * pair a script name with its argument limits and its handler, and `define_global_builtin` wraps a
 * row in a native function value before binding it. Error kinds are bound as error-kind values,
 * and the modules marked `AtStart` as pending values that carry their build function.
 * `interp.globals` and `interp.modules` must be filled in before `register_global_builtins` runs,
 * because it reads both; a module row added afterwards gets no binding here.
 */
#include "icra/kitabxana/kitabxana.h"

#include <array>

#include "deyer/deyerler.h"
#include "deyer/xeta_novleri.h"
#include "icra/asinxron/kanal.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"

namespace sirav {

namespace {

// Stands in the table for "no upper limit". It must not reach `define_global_builtin` as a number:
// the registration loop turns it into `std::nullopt` first.
constexpr uint32_t kAny = NativeFunction::kNoMax;

// The 39 global builtins in registration order.
constexpr std::array<NativeEntry, 39> kGlobalBuiltins = {{
    {"yaz", 0, kAny, &builtin_yaz},
    {"yazSətirsiz", 0, kAny, &builtin_yaz_setirsiz},
    {"yazXəta", 0, kAny, &builtin_yaz_xeta},
    {"oxu", 0, 1, &builtin_oxu},
    {"oxuTam", 0, 2, &builtin_oxu_tam},
    {"oxuOnluq", 0, 1, &builtin_oxu_onluq},
    {"oxuMəntiq", 0, 1, &builtin_oxu_mentiq},
    {"oxuHamısı", 0, 0, &builtin_oxu_hamisi},
    {"tip", 1, 1, &builtin_tip},
    {"tamƏt", 1, 3, &builtin_tam_et},
    {"onluqƏt", 1, 2, &builtin_onluq_et},
    {"mətnƏt", 1, 1, &builtin_metn_et},
    {"məntiqƏt", 1, 1, &builtin_mentiq_et},
    {"simvolƏt", 1, 1, &builtin_simvol_et},
    {"kodƏt", 1, 1, &builtin_kod_et},
    {"uzunluq", 1, 1, &builtin_uzunluq},
    {"boşdur", 1, 1, &builtin_bosdur},
    {"cəm", 1, 2, &builtin_cem},
    {"minimum", 1, kAny, &builtin_minimum},
    {"maksimum", 1, kAny, &builtin_maksimum},
    {"sırala", 1, 2, &builtin_sirala},
    {"tərs", 1, 1, &builtin_ters},
    {"nömrələ", 1, 1, &builtin_nomrele},
    {"zip", 1, kAny, &builtin_zip},
    {"diapazon", 1, 3, &builtin_diapazon},
    {"siyahı", 0, 1, &builtin_siyahi},
    {"dəst", 0, kAny, &builtin_dest},
    {"lüğət", 0, 1, &builtin_lugat},
    {"kortej", 0, 1, &builtin_kortej},
    {"klonla", 1, 1, &builtin_klonla},
    {"çap", 1, kAny, &builtin_cap},
    {"ölç", 1, 1, &builtin_olc},
    {"panika", 0, 1, &builtin_panika},
    {"dayan", 0, 1, &builtin_dayan},
    {"eynidir", 2, 2, &builtin_eynidir},
    {"heş", 1, 1, &builtin_hes},
    {"LəğvNişanı", 0, 1, &builtin_legv_nisani},
    {"Kanal", 0, 1, &builtin_kanal},
    {"Gələcək", 1, 1, &builtin_gelecek},
}};

}  // namespace

void define_global_builtin(Environment& globals, std::string_view name, uint32_t min_args,
                           std::optional<uint32_t> max_args, NativeFn fn, Rc<NativeState> state) {
    Value builtin = native_function_new(name, min_args, max_args, fn, std::move(state));
    // Read before `builtin` is moved into the binding below. The binding's key is therefore the
    // very name that the function value carries.
    TextRef interned = builtin.as<NativeFunction>().name;
    env_define(globals, std::move(interned), std::move(builtin), false);
}

void register_global_builtins(Interpreter& interp) {
    Environment& globals = *interp.globals;
    // `oxu` (0, 1) is registered with a maximum of 1, while `zip` (1, `kAny`) gets no maximum. The
    // `state` argument is left out, so these functions start with an empty state.
    for (const NativeEntry& entry : kGlobalBuiltins)
        define_global_builtin(
            globals, entry.name, entry.min_args,
            entry.max_args == kAny ? std::nullopt : std::optional<uint32_t>(entry.max_args),
            entry.fn);
    for (const ErrorKindRow& row : kErrorKinds) {
        if (row.name == "Atılan") continue;
        TextRef name = intern_text(row.name);
        // The interned name serves twice: as the key of the binding and as the content of the
        // error-kind value.
        env_define(globals, name, Value::from_error_kind(name), false);
    }
    // Each built on its first use: a run reaches few of them.
    for (const ModuleRow& row : interp.modules)
        if (row.when == ModuleRow::AtStart && row.build)
            env_define(globals, intern_text(row.name), pending_module_value(row.name, row.build),
                       false);
}

}  // namespace sirav
