// Calling values: `call_value` for every callable kind (user functions,
// builtins, bound methods, classes, error kinds, variant constructors,
// modules with a callable; declared with the module interface's functions,
// elanlar/icra_funksiyalari.h), call expressions with their argument lists,
// and the call of a user function with its argument binding, defer frames,
// postconditions and memo table.
//
// Arguments travel as spans over storage the caller owns: the callee may
// move values out of them, so a caller must not read them afterwards. A
// call expression keeps small argument lists on the stack, so a call of a
// user function allocates nothing but its frame scope.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/metod_adlari.h"
#include "deyer/yerli.h"
#include "elanlar/icra_funksiyalari.h"
#include "icra/icraci/masin_tikisi.h"
#include "muhit/muhit.h"
#include "ortaq/yer.h"
#include "sintaksis/agac.h"

namespace sirav {

class Interpreter;
struct UserFunction;

// `call_value` is declared in elanlar/icra_funksiyalari.h.

// A user function: forwarding, async, memo, depth limit, binding, body,
// deferred expressions, postconditions.
Flow call_user_function(Interpreter& interp, const UserFunction& function, std::span<Value> args,
                        std::span<NamedArg> named, const std::optional<Yer>& span);
// `call_user_function` of the function bound to `self`, without the bound
// copy where none is needed. The caller keeps `self` alive.
Flow call_user_method(Interpreter& interp, const UserFunction& function, const Value& self,
                      std::span<Value> args, std::span<NamedArg> named,
                      const std::optional<Yer>& span);

// One callable that a builtin calls over and over with `argc` positional
// arguments (a list method's callback): each call is `call_value`'s without
// a span, but how the callee runs is decided once, so a compiled function
// is entered at its body with the arguments in its slots, as a call from
// compiled code enters it. The callee is borrowed: it must outlive the
// object.
class RepeatedCall {
public:
    RepeatedCall(Interpreter& interp, const Value& callee, uint32_t argc);
    ~RepeatedCall();
    RepeatedCall(const RepeatedCall&) = delete;
    RepeatedCall& operator=(const RepeatedCall&) = delete;

    Flow operator()(Value a) {
        Value args[1] = {std::move(a)};
        return call(args);
    }
    Flow operator()(Value a, Value b) {
        Value args[2] = {std::move(a), std::move(b)};
        return call(args);
    }
    // The arguments are consumed.
    Flow call(std::span<Value> args);
    // Whether a call given only scalar arguments (`boş`, booleans, numbers,
    // texts) can reach no other value: a compiled function whose body only
    // computes with its arguments and constants. While a method makes only
    // such calls, nothing can change the collection it walks.
    bool sealed() const noexcept { return m_direct && m_entry.sealed; }

private:
    Interpreter& m_interp;
    const Value& m_callee;
    uint32_t m_argc;
    // Set when the callee is a compiled function the machine enters
    // directly; the entry is the machine's from the first call to the last.
    bool m_direct = false;
    RepeatedEntry m_entry;
};

// A builtin, after the arity check (SRV-T003); errors without a span get
// the call's. A stop signal that has come ends the run instead.
Flow call_native_function(Interpreter& interp, const NativeFunction& function,
                          std::span<Value> args, std::span<NamedArg> named,
                          const std::optional<Yer>& span);

// `ArqumentXətası` "`{function}` naməlum adlı arqument: {names}" (SRV-T004),
// the names sorted and joined with ", ": named arguments that no parameter
// took.
Flow unknown_named_arguments_error(std::string_view function, std::vector<std::string_view> names,
                                   const std::optional<Yer>& span);

// `Expression::Çağırış` in its two forms: inside a generator body the
// places the call holds across what it runs are registered. Outside a body
// a callee that is a name takes `eval_call_outside_body`, any other callee
// `eval_call_other_outside_body`.
Flow eval_call_outside_body(Interpreter& interp, const Expression::Çağırış& call,
                            Environment& scope);
Flow eval_call_other_outside_body(Interpreter& interp, const Expression::Çağırış& call,
                                  Environment& scope);
Flow eval_call_in_body(Interpreter& interp, const Expression::Çağırış& call, Environment& scope);
// Which of them runs: `eval_call_expression` (muherrik_ortaq.h).

// Evaluated call arguments: positional values (spreads expanded) and named
// pairs (each name once; `**` spreads checked).
struct CallArguments {
    std::vector<Value> positional;
    std::vector<NamedArg> named;
};
Flow eval_call_arguments(Interpreter& interp, const std::vector<Arqument>& arguments,
                         Environment& scope, std::optional<Yer> span, CallArguments& out);

// The built-in method that `receiver.name(…)` calls without a bound
// method: a method of a common data type (integers, floats, texts, lists,
// dictionaries, sets, tuples, generators) that no extension shadows; None
// for any other receiver or name.
MethodName direct_builtin_method(const Interpreter& interp, const Value& receiver,
                                 const Text& name);

// Whether `genişlət` declared a member `name` for the receiver's type.
bool find_extension_member(const Interpreter& interp, const Value& receiver, std::string_view name);

// The expected-count text of an arity error: "1", "1–3", "1–∞".
std::string arity_text(uint32_t min_args, uint32_t max_args);

}  // namespace sirav
