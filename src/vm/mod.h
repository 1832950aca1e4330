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
// A function that a builtin calls over and over with positional arguments
// only (a list method's callback), entered as a call from compiled code
// enters it: at the body, the arguments moved into the first slots. The
// entry frame is pushed at the first call and stays, its slots emptied
// after each call, until `vm_close_repeated`; nothing else runs on the
// machine's stack between the calls, and whatever runs during one leaves
// it as it found it.
//
// `vm_direct_code` gives the code for the argument count, or null when the
// function needs the general call (an async, generator, memoized or
// forwarding function, parameters a prologue must bind, another count).
// `vm_call_repeated` makes one call; at the first, `stack` is null and
// becomes the stack the frame lies on (`owned` when it is one of its own,
// inside a coroutine). The caller has checked and raised the call depth.
struct VmStack;
const CompiledCode* vm_direct_code(const UserFunction& function, uint32_t argc);
Flow vm_call_repeated(Interpreter& interp, VmStack*& stack, bool& owned,
                      const UserFunction& function, const CompiledCode& code,
                      std::span<Value> args);
void vm_close_repeated(VmStack* stack, bool owned) noexcept;
// Whether such a call, given arguments of the scalar kinds (`boş`,
// booleans, numbers, texts), can reach no value but them: the function
// binds nothing on entry and its body only reads its arguments' slots,
// loads constants of those kinds, computes with the binary and unary
// operators, compares, jumps and returns. Operators on scalars run no
// script code, so such a call can neither see nor change any collection.
bool vm_call_sealed(const UserFunction& function, const CompiledCode& code);
// The body of a generator in its coroutine, over `scope`, where the call
// bound the parameters: `Flow::Ok` without a value when the body finished
// (by its end, a `qaytar` or an escaping `dayan`), else the outcome that
// left it.
Flow vm_run_generator_body(Interpreter& interp, const CompiledCode& code,
                           const UserFunction& function, Environment& scope);

// Statistics (counted only while the report switch is on).
inline void count_vm_call() {
    if (detail::t_report_switch != VmSwitch::Off) [[unlikely]]
        detail::count_vm_call_now();
}
void dump_compiled_code(const CompiledCode& code);
// "[vm] yuxarı səviyyə: …" on standard error.
void print_vm_report();

}  // namespace sirav
