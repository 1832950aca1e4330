// What the files of the `konsol` module share and nobody else sees: the
// bodies the module table registers, the argument lookups of the console's
// own rule (a positional value hides a named one of the same place; other
// names are ignored), the saturating number conversion of the cursor and the
// progress bar, the terminal test, the maker of console objects and the
// module's error messages, kept here so they can be read at a glance.
//
// Console objects (spinner, progress bar, argument parser and its result)
// keep their state in the object's `state`, shared by their method
// closures; a method that returns its object takes it from
// `NativeState::owner_value()`, so no object holds a strong reference to
// itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/deyerler.h"
#include "api/icra.h"
#include "api/yerli.h"

namespace sirav::konsol {

// --- Messages --------------------------------------------------------------------------

inline constexpr std::string_view kArgumentKind = "ArqumentXətası";
inline constexpr std::string_view kArgumentCode = "SRV-R013";
inline constexpr std::string_view kUnknownColour = "`{}` {} rəngi yoxdur. İcazəli: {}";
inline constexpr std::string_view kEndOfInput = "girişin sonu — oxunacaq məlumat qalmadı";
inline constexpr std::string_view kEmptyOptions = "seçimlər boş olmayan siyahı olmalıdır";
inline constexpr std::string_view kYesNoHint = "`hə` və ya `yox` yazın.";
inline constexpr std::string_view kChooseHint = "1 ilə {} arasında nömrə yazın.";
inline constexpr std::string_view kChooseManyHint = "1 ilə {} arasında nömrələr yazın.";
inline constexpr std::string_view kChoosePrompt = "Seçin (1–{}): ";
inline constexpr std::string_view kChooseManyPrompt = "Nömrələr (məs. 1,3; boş — heç biri): ";
inline constexpr std::string_view kPasswordPrompt = "Parol: ";
inline constexpr std::string_view kAfterVariadic = "`çoxlu` parametrdən sonra parametr ola bilməz";
inline constexpr std::string_view kBadLongName = "uzun ad `--` ilə başlamalıdır: `{}`";
// A parse failure: the text after "xəta: " on standard error.
inline constexpr std::string_view kUnknownOption = "naməlum seçim `{}`";
inline constexpr std::string_view kFlagTakesNoValue = "`{}` dəyər qəbul etmir";
inline constexpr std::string_view kOptionNeedsValue = "`{}` üçün dəyər lazımdır";
inline constexpr std::string_view kParameterMissing = "<{}> lazımdır";
inline constexpr std::string_view kExtraArgument = "artıq arqument: `{}`";

// `ArqumentXətası` with code SRV-R013, the console's one argument error.
Flow argument_error(std::string message);

// --- Arguments -------------------------------------------------------------------------

// The value of the first named argument called `name`, or null.
const Value* named_arg(std::span<NamedArg> named, std::string_view name) noexcept;
// Positional value `index` when that many were given, else the named
// argument `name` (none when `name` is empty), else null.
const Value* arg_at(std::span<Value> args, std::span<NamedArg> named, size_t index,
                    std::string_view name = {}) noexcept;
// Present and not `boş`.
inline bool given(const Value* value) noexcept {
    return value && !value->is_null();
}

// A boolean as 0 or 1; an integer, big integer or float through the nearest
// float, truncated toward zero and saturated to 64 bits (NaN is 0); any
// other value gives `fallback`.
int64_t saturating_integer(const Value& value, int64_t fallback) noexcept;

// --- Input -------------------------------------------------------------------------------

// The next input line, or `GirişÇıxışXətası` at end of input (SRV-R009).
Result<std::string> read_answer_line(Interpreter& interp);

// --- Terminal ----------------------------------------------------------------------------

// Whether standard output is a terminal, asked anew at each call.
bool stdout_is_terminal() noexcept;

// --- Objects -----------------------------------------------------------------------------

// A console object of type `type_name` over `state`, with one method per
// entry sharing that state.
Value object_new(std::string_view type_name, Rc<NativeState> state,
                 std::span<const NativeEntry> methods);

// The state of the method's object.
template <typename S>
S& state_of(const NativeFunction& self) noexcept {
    return self.state_as<S>();
}

// --- Bodies registered by the module table ----------------------------------------------

Flow builtin_style(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_reng(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_temizle(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_kursor(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_olcu(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_terminaldir(Interpreter&, const NativeFunction&, std::span<Value>,
                         std::span<NamedArg>);
Flow builtin_sorus(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_parol_sorus(Interpreter&, const NativeFunction&, std::span<Value>,
                         std::span<NamedArg>);
Flow builtin_tesdiqle(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_sec(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_cox_sec(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_cedvel(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_irelileyis(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_firlanan(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow builtin_arqumentler(Interpreter&, const NativeFunction&, std::span<Value>,
                         std::span<NamedArg>);

// The style number a style builtin applies.
struct StyleCode : NativeState {
    explicit StyleCode(int64_t c) : code(c) {}
    int64_t code;
};

}  // namespace sirav::konsol
