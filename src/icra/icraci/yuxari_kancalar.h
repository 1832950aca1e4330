// What the evaluator is handed from the layers built on it: generators,
// tasks, channels and actors (asinxron/), classes and members (sinif/),
// the methods of the built-in types (metodlar/), the global builtins
// (kitabxana/) and the virtual machine (vm/). Those folders include the
// evaluator, so it cannot include them; `connect_runtime`
// (komanda/baglama.h) fills this table once at start, before the first
// interpreter is made, the way `Interpreter::create` is handed the module
// table.
//
// The functions of `namespace yuxari` forward to the table under the names
// the layers above declare, so an evaluator file says `using namespace
// yuxari;` and calls them as if it included their headers. A hook that was
// never handed is an internal error that names it, never a silent crash.
// The table is process-wide and written only before the run starts.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/gorev_qeydleri.h"
#include "deyer/metod_adlari.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/yerli.h"
#include "muhit/muhit.h"
#include "ortaq/yer.h"
#include "sintaksis/agac.h"

namespace sirav {

// Declared but not defined here: the table only mentions these types through pointers and
// references, so their headers, which could lead back to the evaluator, stay out.
class Interpreter;
struct CompiledCode;
struct VmStack;

// Plain function pointers that default to null, and null is how a hook that was never handed is
// recognised. A new hook needs a field here, a forwarding function of the same signature in
// `namespace yuxari`, and an assignment where the table is filled; forgetting the last one still
// compiles and shows up only when the hook is first called.
struct EvaluatorHooks {
    // --- asinxron/: generators, tasks, channels, actors
    Rc<Generator> (*generator_new)(GeneratorSource source) = nullptr;
    // Returns a bare `Value`, not a `Flow`, so unlike its neighbours it has no error result to
    // hand back. The frame reference is taken by value and moved in by the forwarder.
    Value (*create_coroutine)(Interpreter& interp, const UserFunction& function,
                              EnvRef frame) = nullptr;
    // The generator arrives by reference, without a counted handle, so the caller has to keep it
    // alive until the call returns.
    Flow (*generator_resume)(Generator& generator, Interpreter& interp,
                             std::optional<Yer> span) = nullptr;
    Flow (*generator_yield)(Interpreter& interp, Value value) = nullptr;
    Rc<Task> (*task_new)(TextRef name, TaskJob job) = nullptr;
    // As with `generator_resume`, the caller holds the `Rc` that keeps the task alive during the
    // wait.
    Flow (*await_task)(Interpreter& interp, Task& task) = nullptr;
    Flow (*await_value)(Interpreter& interp, Value value, std::optional<Yer> span) = nullptr;
    Flow (*drain_actor_messages)(Interpreter& interp) = nullptr;
    // The test to make before `receive_from_channel`, which takes any `Value` by type and so gets
    // no help from the compiler.
    bool (*is_channel)(const Value& value) = nullptr;
    // The next value of a channel (`is_channel`), as `channel_receive`.
    Flow (*receive_from_channel)(const Value& channel) = nullptr;

    // --- sinif/: classes, members, types
    Flow (*declare_class)(Interpreter& interp, const SinifE& declaration,
                          Environment& scope) = nullptr;
    // Interfaces, mixins and extensions are handed over as a name or type plus their member
    // statements, whereas classes and enums pass their whole declaration node. This hook and
    // `declare_mixin` have identical signatures, so swapping them when filling the table would
    // compile.
    Flow (*declare_interface)(Interpreter& interp, const TextRef& name,
                              const std::vector<StmtRef>& members, Environment& scope) = nullptr;
    Flow (*declare_mixin)(Interpreter& interp, const TextRef& name,
                          const std::vector<StmtRef>& members, Environment& scope) = nullptr;
    Flow (*declare_extension)(Interpreter& interp, const TypeAnnotation& type,
                              const std::vector<StmtRef>& members, Environment& scope) = nullptr;
    Flow (*declare_enum)(Interpreter& interp, const Statement::Sadalama& declaration,
                         Environment& scope) = nullptr;
    Rc<UserFunction> (*class_find_member_entry)(const ClassDef& class_def,
                                                const Text& name) = nullptr;
    // `name` is a pointer so that it can be left out by passing null. The two spans own nothing
    // and give mutable access: their storage must outlive the call, and the callee is able to move
    // values out of them.
    Flow (*instantiate_class)(Interpreter& interp, const Rc<ClassDef>& class_def, const Text* name,
                              std::span<Value> args, std::span<NamedArg> named,
                              const std::optional<Yer>& span) = nullptr;
    Flow (*get_member)(Interpreter& interp, const Value& value, const Text& name,
                       const std::optional<Yer>& span) = nullptr;
    Flow (*read_member)(Interpreter& interp, const Value& value, const Text& name,
                        bool optional_chain, const std::optional<Yer>& span) = nullptr;
    // The target is a const reference because the handle itself is not replaced; the new value is
    // passed by value so that it can be moved into place.
    Flow (*assign_member)(Interpreter& interp, const Value& target, const TextRef& name,
                          Value value, std::optional<Yer> span) = nullptr;
    // Shares its signature with `resolve_type_name`, so the compiler cannot tell the two apart
    // when the table is filled.
    Flow (*resolve_type_path)(Interpreter& interp, const TypeAnnotation& type,
                              Environment& scope) = nullptr;
    Flow (*resolve_type_name)(Interpreter& interp, const TypeAnnotation& type,
                              Environment& scope) = nullptr;

    // --- metodlar/: methods of the built-in types
    MethodName (*builtin_method_id)(const Text& name) = nullptr;
    // Since C++17 `noexcept` is part of the pointer type, so only a function that is itself
    // declared `noexcept` can be assigned here.
    bool (*type_has_method)(Value::Tag tag, MethodName method) noexcept = nullptr;
    // Split into a by-id and a by-name field because a data member cannot be overloaded; the
    // forwarding functions join both again under the name `call_builtin_method`.
    Flow (*call_builtin_method_by_id)(Interpreter& interp, const Value& receiver, MethodName method,
                                      std::span<Value> args, std::span<NamedArg> named) = nullptr;
    Flow (*call_builtin_method_by_name)(Interpreter& interp, const Value& receiver,
                                        const Text& name, std::span<Value> args,
                                        std::span<NamedArg> named) = nullptr;

    // --- kitabxana/: the global builtins
    void (*register_global_builtins)(Interpreter& interp) = nullptr;

    // --- vm/: the bridge to the virtual machine
    const CompiledCode* (*compile_top_level)(const std::vector<StmtRef>& statements) = nullptr;
    // Has the same signature as `get_compiled_generator`, so a mix-up between the two in the table
    // would not be caught at compile time.
    const CompiledCode* (*get_compiled_function)(const UserFunction& function) = nullptr;
    const CompiledCode* (*get_compiled_generator)(const UserFunction& function) = nullptr;
    Flow (*vm_run_top_level)(Interpreter& interp, const CompiledCode& code) = nullptr;
    Flow (*vm_bind_call)(Interpreter& interp, const UserFunction& function,
                         const CompiledCode& code, std::span<Value> args, std::span<NamedArg> named,
                         std::optional<Yer> span) = nullptr;
    Flow (*vm_run_generator_body)(Interpreter& interp, const CompiledCode& code,
                                  const UserFunction& function, Environment& scope) = nullptr;
    void (*print_vm_report)() = nullptr;
    const CompiledCode* (*vm_direct_code)(const UserFunction& function, uint32_t argc) = nullptr;
    bool (*vm_call_sealed)(const UserFunction& function, const CompiledCode& code) = nullptr;
    // `stack` and `owned` are references to the caller's own variables, so the hook can set them
    // and find them again on the next call. The caller keeps the pair together through a run of
    // calls and finally gives both to `vm_close_repeated`.
    Flow (*vm_call_repeated)(Interpreter& interp, VmStack*& stack, bool& owned,
                             const UserFunction& function, const CompiledCode& code,
                             std::span<Value> args) = nullptr;
    // Takes by value the pair that `vm_call_repeated` worked on, so the caller's variables still
    // hold their old contents afterwards and must not be used for another call as they stand.
    void (*vm_close_repeated)(VmStack* stack, bool owned) = nullptr;
};

// Constant-initialised: reading a hook costs one load, no guard.
inline constinit EvaluatorHooks g_evaluator_hooks{};

// Gives writable access for filling the table. No lock guards it, so the writes have to be
// finished before another thread can call a hook.
inline EvaluatorHooks& evaluator_hooks() noexcept {
    return g_evaluator_hooks;
}

// "daxili xəta: …" naming the hook on standard error, then exit status 101.
[[noreturn]] void evaluator_hook_missing(const char* name);

namespace yuxari {

// The hook, or the internal error when it was never handed.
template <typename F>
inline F hook(F f, const char* name) {
    // Tested on every call, not just at start, so a program that never uses a given layer can run
    // without its hooks. The reporting function does not return, so the pointer handed back is
    // never null.
    if (!f) [[unlikely]]
        evaluator_hook_missing(name);
    return f;
}

// `#name` turns the field name into the text of the error message: `SIRAV_YUXARI(is_channel)`
// becomes `hook(g_evaluator_hooks.is_channel, "is_channel")`. The macro is undefined after the
// last forwarder so that it does not leak into including files.
#define SIRAV_YUXARI(name) hook(g_evaluator_hooks.name, #name)

// Parameters taken by value are moved on to the hook, which saves a second copy of counted
// handles. The hook is looked up before the arguments are evaluated, so a missing one is reported
// before anything has been moved from. If a function with the same name and parameters is also
// visible in `sirav`, a call under `using namespace yuxari` becomes ambiguous, so a file should
// see one or the other.
inline Rc<Generator> generator_new(GeneratorSource source) {
    return SIRAV_YUXARI(generator_new)(std::move(source));
}
inline Value create_coroutine(Interpreter& interp, const UserFunction& function, EnvRef frame) {
    return SIRAV_YUXARI(create_coroutine)(interp, function, std::move(frame));
}
inline Flow generator_resume(Generator& generator, Interpreter& interp, std::optional<Yer> span) {
    return SIRAV_YUXARI(generator_resume)(generator, interp, span);
}
inline Flow generator_yield(Interpreter& interp, Value value) {
    return SIRAV_YUXARI(generator_yield)(interp, std::move(value));
}
inline Rc<Task> task_new(TextRef name, TaskJob job) {
    return SIRAV_YUXARI(task_new)(std::move(name), std::move(job));
}
inline Flow await_task(Interpreter& interp, Task& task) {
    return SIRAV_YUXARI(await_task)(interp, task);
}
inline Flow await_value(Interpreter& interp, Value value, std::optional<Yer> span) {
    return SIRAV_YUXARI(await_value)(interp, std::move(value), span);
}
inline Flow drain_actor_messages(Interpreter& interp) {
    return SIRAV_YUXARI(drain_actor_messages)(interp);
}
inline bool is_channel(const Value& value) {
    return SIRAV_YUXARI(is_channel)(value);
}
// Passes the value on untested; checking it with `is_channel` is left to the caller.
inline Flow receive_from_channel(const Value& channel) {
    return SIRAV_YUXARI(receive_from_channel)(channel);
}

inline Flow declare_class(Interpreter& interp, const SinifE& declaration, Environment& scope) {
    return SIRAV_YUXARI(declare_class)(interp, declaration, scope);
}
inline Flow declare_interface(Interpreter& interp, const TextRef& name,
                              const std::vector<StmtRef>& members, Environment& scope) {
    return SIRAV_YUXARI(declare_interface)(interp, name, members, scope);
}
inline Flow declare_mixin(Interpreter& interp, const TextRef& name,
                          const std::vector<StmtRef>& members, Environment& scope) {
    return SIRAV_YUXARI(declare_mixin)(interp, name, members, scope);
}
inline Flow declare_extension(Interpreter& interp, const TypeAnnotation& type,
                              const std::vector<StmtRef>& members, Environment& scope) {
    return SIRAV_YUXARI(declare_extension)(interp, type, members, scope);
}
inline Flow declare_enum(Interpreter& interp, const Statement::Sadalama& declaration,
                         Environment& scope) {
    return SIRAV_YUXARI(declare_enum)(interp, declaration, scope);
}
inline Rc<UserFunction> class_find_member_entry(const ClassDef& class_def, const Text& name) {
    return SIRAV_YUXARI(class_find_member_entry)(class_def, name);
}
// The spans are copied as views, so the hook works on the caller's own argument storage and not on
// a copy of the values.
inline Flow instantiate_class(Interpreter& interp, const Rc<ClassDef>& class_def, const Text* name,
                              std::span<Value> args, std::span<NamedArg> named,
                              const std::optional<Yer>& span) {
    return SIRAV_YUXARI(instantiate_class)(interp, class_def, name, args, named, span);
}
inline Flow get_member(Interpreter& interp, const Value& value, const Text& name,
                       const std::optional<Yer>& span) {
    return SIRAV_YUXARI(get_member)(interp, value, name, span);
}
inline Flow read_member(Interpreter& interp, const Value& value, const Text& name,
                        bool optional_chain, const std::optional<Yer>& span) {
    return SIRAV_YUXARI(read_member)(interp, value, name, optional_chain, span);
}
// Only `value` is moved; the target and the name stay the caller's and are merely lent for the
// call.
inline Flow assign_member(Interpreter& interp, const Value& target, const TextRef& name,
                          Value value, std::optional<Yer> span) {
    return SIRAV_YUXARI(assign_member)(interp, target, name, std::move(value), span);
}
inline Flow resolve_type_path(Interpreter& interp, const TypeAnnotation& type, Environment& scope) {
    return SIRAV_YUXARI(resolve_type_path)(interp, type, scope);
}
inline Flow resolve_type_name(Interpreter& interp, const TypeAnnotation& type, Environment& scope) {
    return SIRAV_YUXARI(resolve_type_name)(interp, type, scope);
}

inline MethodName builtin_method_id(const Text& name) {
    return SIRAV_YUXARI(builtin_method_id)(name);
}
// May be `noexcept` because the hook's pointer type promises the same, and a missing hook ends the
// process instead of throwing.
inline bool type_has_method(Value::Tag tag, MethodName method) noexcept {
    return SIRAV_YUXARI(type_has_method)(tag, method);
}
// Overload for a method already identified as a `MethodName`, the type `builtin_method_id`
// returns, so a caller can look the name up once and reuse the id for repeated calls.
inline Flow call_builtin_method(Interpreter& interp, const Value& receiver, MethodName method,
                                std::span<Value> args, std::span<NamedArg> named) {
    return SIRAV_YUXARI(call_builtin_method_by_id)(interp, receiver, method, args, named);
}
// Overload for a method known only by its text. The type of the third argument alone decides
// between the two, and each has a table entry of its own, so both must be filled.
inline Flow call_builtin_method(Interpreter& interp, const Value& receiver, const Text& name,
                                std::span<Value> args, std::span<NamedArg> named) {
    return SIRAV_YUXARI(call_builtin_method_by_name)(interp, receiver, name, args, named);
}

inline void register_global_builtins(Interpreter& interp) {
    SIRAV_YUXARI(register_global_builtins)(interp);
}

inline const CompiledCode* compile_top_level(const std::vector<StmtRef>& statements) {
    return SIRAV_YUXARI(compile_top_level)(statements);
}
inline const CompiledCode* get_compiled_function(const UserFunction& function) {
    return SIRAV_YUXARI(get_compiled_function)(function);
}
inline const CompiledCode* get_compiled_generator(const UserFunction& function) {
    return SIRAV_YUXARI(get_compiled_generator)(function);
}
inline Flow vm_run_top_level(Interpreter& interp, const CompiledCode& code) {
    return SIRAV_YUXARI(vm_run_top_level)(interp, code);
}
inline Flow vm_bind_call(Interpreter& interp, const UserFunction& function,
                         const CompiledCode& code, std::span<Value> args, std::span<NamedArg> named,
                         std::optional<Yer> span) {
    return SIRAV_YUXARI(vm_bind_call)(interp, function, code, args, named, span);
}
inline Flow vm_run_generator_body(Interpreter& interp, const CompiledCode& code,
                                  const UserFunction& function, Environment& scope) {
    return SIRAV_YUXARI(vm_run_generator_body)(interp, code, function, scope);
}
inline void print_vm_report() {
    SIRAV_YUXARI(print_vm_report)();
}
inline const CompiledCode* vm_direct_code(const UserFunction& function, uint32_t argc) {
    return SIRAV_YUXARI(vm_direct_code)(function, argc);
}
inline bool vm_call_sealed(const UserFunction& function, const CompiledCode& code) {
    return SIRAV_YUXARI(vm_call_sealed)(function, code);
}
// `stack` and `owned` have to stay references here as well; taken by value, whatever the hook
// stores in them would be lost and the caller would close the wrong pair.
inline Flow vm_call_repeated(Interpreter& interp, VmStack*& stack, bool& owned,
                             const UserFunction& function, const CompiledCode& code,
                             std::span<Value> args) {
    return SIRAV_YUXARI(vm_call_repeated)(interp, stack, owned, function, code, args);
}
inline void vm_close_repeated(VmStack* stack, bool owned) {
    SIRAV_YUXARI(vm_close_repeated)(stack, owned);
}

#undef SIRAV_YUXARI

}  // namespace yuxari

}  // namespace sirav
