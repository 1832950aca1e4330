// The bridge between the evaluator and the virtual machine: the per-thread
// switches (the machine itself and its statistics report from
// muhit/masin_acari.h, the bytecode dump here),
// the decision whether a top level, a function or a generator body runs as
// compiled code, the per-thread cache of compiled bodies (refusals
// included), the statistics and their report line.
//
// Whatever the bridge declines runs on the tree walker with the same
// results, so declining is always safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "deyer/axin.h"
#include "deyer/yerli.h"
#include "icra/icraci/masin_tikisi.h"
#include "muhit/masin_acari.h"
#include "sintaksis/agac.h"

namespace sirav {

class Environment;
class Interpreter;
struct UserFunction;
// The compiled form of a top level, a function or a generator body.
struct CompiledCode;

namespace detail {
void count_vm_call_now();
}  // namespace detail

bool vm_dump_enabled();

// The statement (or a member of the class it declares) carries a decorator
// outside that list.
bool has_unaccepted_decorator(const Statement& statement) noexcept;

// Compiled code, or null when the tree walker runs it. The code lives until
// the thread ends.
const CompiledCode* compile_top_level(const std::vector<StmtRef>& statements);
const CompiledCode* get_compiled_function(const UserFunction& function);
// The same without counting the call: for a caller that counts it where it
// decides how the call runs.
const CompiledCode* find_compiled_function(const UserFunction& function);
const CompiledCode* get_compiled_generator(const UserFunction& function);
// Whether two parameter lists are interchangeable for compiled code.
bool parameters_equal(const ParameterList& a, const ParameterList& b);

// Running compiled code.
Flow vm_run_top_level(Interpreter& interp, const CompiledCode& code);
Flow vm_bind_call(Interpreter& interp, const UserFunction& function, const CompiledCode& code,
                  std::span<Value> args, std::span<NamedArg> named, std::optional<Yer> span);
// The code a call with `argc` positional arguments enters at its body, the
// arguments moved into the first slots; null when the function needs the
// general call (an async, generator, memoized or forwarding function,
// parameters a prologue must bind, another count).
const CompiledCode* vm_direct_code(const UserFunction& function, uint32_t argc);
// A function that a builtin calls over and over with positional arguments
// only (a list method's callback), entered as `vm_direct_code` says. The
// entry frame is pushed at the first call and stays, its slots emptied
// after each call, until `vm_close_repeated`; whatever runs during one
// call leaves the machine's stack as it found it. `vm_open_repeated` is
// false when the function needs the general call.
bool vm_open_repeated(RepeatedEntry& entry, const UserFunction& function, uint32_t argc);
Flow vm_call_repeated(Interpreter& interp, RepeatedEntry& entry, std::span<Value> args);
void vm_close_repeated(RepeatedEntry& entry) noexcept;
// The body of a generator in its coroutine, over `scope`, where the call
// bound the parameters, from its start or from the `ver` that last handed
// out a value, whose frames wait in `saved` meanwhile; the machine's
// entries `run_generator_body`, `drop_generator_body` and
// `visit_generator_body` (icra/icraci/masin_tikisi.h).
Flow vm_run_generator_body(Interpreter& interp, const CompiledCode& code,
                           const UserFunction& function, Environment& scope, SuspendedBody*& saved);
void vm_drop_generator_body(SuspendedBody* saved) noexcept;
void vm_visit_generator_body(SuspendedBody& saved, HeldValueVisitor& visit);

// Statistics (counted only while the report switch is on).
inline void count_vm_call() {
    if (detail::t_report_switch != VmSwitch::Off) [[unlikely]]
        detail::count_vm_call_now();
}
void dump_compiled_code(const CompiledCode& code);
// "[vm] yuxarı səviyyə: …" on standard error.
void print_vm_report();

// The machine as the runtime reaches it (icra/icraci/masin_tikisi.h): the
// command line hands it to `Interpreter::create`.
extern const Machine kBytecodeMachine;

}  // namespace sirav
