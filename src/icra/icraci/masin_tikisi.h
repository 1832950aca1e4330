// What the runtime asks of the bytecode machine, and nothing more: a table
// of entries that vm/ fills (`kBytecodeMachine`, vm/mod.h) and the command
// line hands to `Interpreter::create`, as it hands the module table. The
// machine lies above the runtime and includes it; the runtime reaches it
// only through this table, so every way from the evaluator into compiled
// code is listed here.
//
// An interpreter without a machine (`Interpreter::machine` null) runs
// everything on the tree walker, which is what `SIRAV_VM=0` means: every
// entry may also decline (return null) and the tree walker then runs that
// piece with the same results. Code the machine compiles lives until the
// thread ends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/yerli.h"
#include "ortaq/yer.h"
#include "sintaksis/agac.h"

namespace sirav {

class Environment;
class Interpreter;
struct UserFunction;
// The compiled form of a top level, a function or a generator body; opaque
// here.
struct CompiledCode;
struct VmStack;
// The frames of a generator body the machine runs, kept between two
// resumptions; opaque here.
struct SuspendedBody;

// What the machine keeps while a builtin calls one compiled function over
// and over (`RepeatedCall`): the code entered, the stack its entry frame
// lies on (`owned` when the machine made it for this caller, inside a
// coroutine) and whether the calls are sealed. The runtime reads `sealed`
// only; the rest is the machine's.
struct RepeatedEntry {
    const UserFunction* function = nullptr;
    const CompiledCode* code = nullptr;
    VmStack* stack = nullptr;
    bool owned = false;
    // A call given only scalar arguments (`boş`, booleans, numbers, texts)
    // can reach no other value: the body binds nothing on entry and only
    // computes with its arguments and constants of those kinds.
    bool sealed = false;
};

struct Machine {
    // The program's top level compiled, or null when the tree walker runs
    // it (the run's hoisting has already happened).
    const CompiledCode* (*compile_top_level)(const std::vector<StmtRef>& statements);
    // Runs a compiled top level in the interpreter's global scope.
    Flow (*run_top_level)(Interpreter& interp, const CompiledCode& code);

    // A function's body compiled, or null when the tree walker runs it
    // (counted as a call of compiled code for the report when not null).
    const CompiledCode* (*compile_function)(const UserFunction& function);
    // One call of a compiled function: binds the arguments as the tree
    // walker's call does (defaults, named, rest, types) and runs the body.
    // The caller has checked and raised the call depth.
    Flow (*call_function)(Interpreter& interp, const UserFunction& function,
                          const CompiledCode& code, std::span<Value> args,
                          std::span<NamedArg> named, std::optional<Yer> span);

    // A generator's body compiled, or null when the tree walker runs it.
    const CompiledCode* (*compile_generator)(const UserFunction& function);
    // The body of a generator in its coroutine, over `scope`, where the call
    // bound the parameters: from its start when `saved` is null, else from
    // the `ver` that last handed out a value. When a `ver` on the body's
    // frames (its own, or one in a function it called that the machine
    // runs in its loop) hands out a value, the machine keeps its frames in
    // `saved` and gives `Flow::Yield` with the value: the coroutine's stack
    // then holds nothing of the body (a `ver` inside a statement the
    // machine hands to the tree walker, a builtin's callback or a general
    // call suspends the coroutine instead, as on the tree walker).
    // Otherwise `saved` is null and the result is `Flow::Ok` without a
    // value when the body finished (by its end, a `qaytar` or an escaping
    // `dayan`), else the outcome that left it.
    Flow (*run_generator_body)(Interpreter& interp, const CompiledCode& code,
                               const UserFunction& function, Environment& scope,
                               SuspendedBody*& saved);
    // Drops the kept frames of a body, running nothing of it: each lets go
    // of what it holds.
    void (*drop_generator_body)(SuspendedBody* saved) noexcept;
    // Shows everything the kept frames of a body hold, each as kept
    // (deyer/deyer_saxlayan.h): the values of their slots and operands,
    // their walks, their pending outcomes and arguments, the scopes they
    // opened and the scopes of their deferred expressions. Names fields
    // only, as `held_values` does.
    void (*visit_generator_body)(SuspendedBody& saved, HeldValueVisitor& visit);

    // Prepares `entry` for repeated calls of `function` with `argc`
    // positional arguments, entered at the body as a call from compiled
    // code enters it; false when the function needs the general call (an
    // async, generator, memoized or forwarding function, parameters a
    // prologue must bind, another count, no compiled code).
    bool (*open_repeated_call)(RepeatedEntry& entry, const UserFunction& function, uint32_t argc);
    // One call through a prepared entry; the arguments are consumed. The
    // entry frame is pushed at the first call and stays, emptied after each
    // call, until `close_repeated_call`; nothing else runs on the machine's
    // stack between the calls. The caller has checked and raised the call
    // depth.
    Flow (*call_repeated)(Interpreter& interp, RepeatedEntry& entry, std::span<Value> args);
    void (*close_repeated_call)(RepeatedEntry& entry) noexcept;

    // "[vm] yuxarı səviyyə: …", the statistics of the run, on standard
    // error (`SIRAV_VM_HESABAT=1`).
    void (*print_report)();
};

}  // namespace sirav
