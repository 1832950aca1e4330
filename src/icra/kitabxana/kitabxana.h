// The global scope every run starts with: the 39 global builtins, the error
// kinds (all but the root `Atılan`) and the standard modules the run was
// handed (`Interpreter::modules`), bound in that order by
// `register_global_builtins`; and the shared helpers of the output and
// input builtins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/yerli.h"
#include "muhit/muhit.h"

namespace sirav {

class Interpreter;

// Fills the interpreter's global scope; called once by `Interpreter::create`.
void register_global_builtins(Interpreter& interp);

// Defines a builtin in `globals` (not constant).
void define_global_builtin(Environment& globals, std::string_view name, uint32_t min_args,
                           std::optional<uint32_t> max_args, NativeFn fn,
                           Rc<NativeState> state = {});

// The display texts of the arguments joined by one space; the first
// failing display is returned and nothing is written.
Result<std::string> join_print_args(Interpreter& interp, std::span<const Value> args);

// Writes the prompt (flushed, when not empty) and reads one line; at end of
// input `GirişÇıxışXətası` "girişin sonu — oxunacaq məlumat qalmadı"
// (SRV-R009).
Result<std::string> stdin_line_or_eof_error(Interpreter& interp, const Value* prompt);

// The output and input builtins (kitabxana_giris_cixis.cpp).
Flow builtin_yaz(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_yaz_setirsiz(Interpreter&, const NativeFunction&, std::span<Value>,
                          std::span<NamedArg>);
Flow builtin_yaz_xeta(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_oxu(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_oxu_tam(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_oxu_onluq(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_oxu_mentiq(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_oxu_hamisi(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);

// The builtins over single values (kitabxana_tipler.cpp).
Flow builtin_tip(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_tam_et(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_onluq_et(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_metn_et(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_mentiq_et(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_simvol_et(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_kod_et(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_cem(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_minimum(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_maksimum(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_eynidir(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_hes(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);

// The collection builtins (kitabxana_kolleksiya.cpp).
Flow builtin_uzunluq(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_bosdur(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_siyahi(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_kortej(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_dest(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_lugat(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_diapazon(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_klonla(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_sirala(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_ters(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_nomrele(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_zip(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);

// Debugging, timing, control and runtime objects (kitabxana_idare.cpp).
Flow builtin_cap(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_olc(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_panika(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_dayan(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_legv_nisani(Interpreter&, const NativeFunction&, std::span<Value>,
                         std::span<NamedArg>);
Flow builtin_gelecek(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);

}  // namespace sirav
