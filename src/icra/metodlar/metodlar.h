// The methods of the built-in value types, reached through one door:
// `call_builtin_method` picks the family by the receiver's tag and the
// method by its name's number (`MethodName`), runs it and returns a `Flow`.
// The evaluator's method calls, bound methods without a function, the
// virtual machine and library functions such as `mətn.formatla` all come
// here; nothing calls a family directly.
//
// Also here: the per-type name rows that member lookup tests and draws its
// suggestions from. A name is turned into its number once (interned names
// carry it, see `Text::symbol`), so a call costs a switch on the tag and a
// switch on the number, never a walk over a list of texts.
//
// Built-in methods ignore named arguments and positional arguments beyond
// those they read; the receiver is never changed unless the method's own
// family says so.
#pragma once

#include <span>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/metod_adlari.h"
#include "deyer/yerli.h"
#include "elanlar/icra_funksiyalari.h"
#include "ortaq/metn.h"

namespace sirav {

class Interpreter;

namespace detail {
// Whether this thread's interned method names carry their numbers yet.
inline thread_local constinit bool t_method_names_stamped = false;
MethodName builtin_method_id_slow(std::string_view name);
}  // namespace detail

// The number of a method name; `MethodName::None` when no built-in type
// has a method of that name (matching is exact on the bytes).
inline MethodName builtin_method_id(const Text& name) {
    if (name.interned() && detail::t_method_names_stamped) [[likely]]
        return static_cast<MethodName>(name.symbol());
    return detail::builtin_method_id_slow(name.view());
}
inline MethodName builtin_method_id(std::string_view name) {
    return detail::builtin_method_id_slow(name);
}

// The names a value of the tag has, in the order suggestions list them
// (the two integer tags share one row); empty for a tag without methods.
std::span<const MethodName> type_method_row(Value::Tag tag) noexcept;
// Whether a value of the tag has the method: one table read.
bool type_has_method(Value::Tag tag, MethodName method) noexcept;
// The row of the value's tag as interned names.
std::span<const TextRef> builtin_method_names(const Value& value);
bool builtin_method_exists(const Value& value, const Text& name);

// Runs the method `name` of `receiver`. A name the receiver's type lacks,
// or a receiver whose type has no methods: `ArqumentXətası` "`{}` tipində
// `{}` üzvü yoxdur" (SRV-T006). Errors carry no span; callers add theirs.
// The overload that takes the name as a `std::string_view` is declared
// with the module interface's functions (elanlar/icra_funksiyalari.h).
Flow call_builtin_method(Interpreter& interp, const Value& receiver, MethodName method,
                         std::span<Value> args, std::span<NamedArg> named);
Flow call_builtin_method(Interpreter& interp, const Value& receiver, const Text& name,
                         std::span<Value> args, std::span<NamedArg> named);

}  // namespace sirav
