// The interpreter of one run: construction (globals, output sink, random
// generator), the program run with its three hoisting passes, the main pass,
// `əsas` and the exit status, and the decorators of top-level declarations.
#include "icra/icraci/icraci.h"

#include <atomic>
#include <chrono>
#include <csignal>

#include "deyer/deyerler.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/kancalar.h"
#include "emeliyyat/kemiyyet.h"
#include "icra/asinxron/aktyor.h"
#include "icra/asinxron/generator.h"
#include "icra/asinxron/gorev.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/icraci/prelud.h"
#include "icra/kitabxana/kitabxana.h"
#include "muhit/masin_acari.h"
#include "muhit/yigici.h"

namespace sirav {

namespace {

// The instance-method hook of the value layer (display, equality, operator
// methods): the method of the class chain, bound to the instance.
std::optional<Flow> call_instance_method(Interpreter& interp, const Value& instance,
                                         const TextRef& method, std::span<Value> args,
                                         std::optional<Yer> span) {
    if (!instance.is(Value::Instance)) return std::nullopt;
    const Instance& inst = instance.as<Instance>();
    if (!inst.class_def) return std::nullopt;
    Rc<UserFunction> found = class_find_method(*inst.class_def, *method);
    if (!found) return std::nullopt;
    Rc<UserFunction> bound = bind_method(*found, instance);
    return call_user_function(interp, *bound, args, {}, span);
}

// The interpreters alive on this thread, which share its chain of tracked
// records: only the last to end detaches what is left of it.
thread_local constinit uint32_t t_live_interpreters = 0;

}  // namespace

double monotonic_seconds() {
    using clock = std::chrono::steady_clock;
    static const clock::time_point origin = clock::now();
    return std::chrono::duration<double>(clock::now() - origin).count();
}

Interpreter::Interpreter() : globals(make_rc<Environment>()) {
    ++t_live_interpreters;
}

uint64_t next_extension_stamp() noexcept {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

Interpreter::~Interpreter() {
    if (t_live_interpreters > 0) --t_live_interpreters;
    if (!globals) return;
    env_forget_deferred(*globals);
    for (EnvSlot& slot : globals->slots) {
        Value old = std::move(slot.value);
    }
    for (const EnvRef& scope : module_scopes) {
        for (EnvSlot& slot : scope->slots) {
            Value old = std::move(slot.value);
        }
    }
    module_cache.clear();
    module_scopes.clear();
    ready_actors.clear();
    failed_messages.clear();
    // What only the run held, groups that refer to one another among it
    // (a class and its methods over the globals, an enum and its members),
    // goes now; what is left is not the chain's to keep, unless another
    // interpreter of this thread still runs: its records stay tracked.
    collect_everything();
    // A body waiting where the collector cannot look keeps what it holds,
    // the globals among it, until it is dropped here.
    end_generator_bodies(*this);
    if (t_live_interpreters == 0) detach_tracked_records();
}

Rc<Interpreter> Interpreter::create(ModuleTable modules, const Machine* machine) {
    // A write to a closed pipe fails instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    runtime_hooks().call_instance_method = &call_instance_method;
    runtime_hooks().stop_for_signal = &stop_for_signal;
    install_quantity_hooks();
    Rc<Interpreter> interp = make_rc<Interpreter>();
    interp->modules = modules;
    interp->machine = machine;
    interp->start_time = monotonic_seconds();
    register_global_builtins(*interp);
    load_prelude(*interp);
    return interp;
}

void Interpreter::flush_output() {
    output.flush();
}

const std::vector<std::string>& script_arguments(const Interpreter& interp) {
    return interp.script_args;
}

const std::optional<std::string>& script_directory(const Interpreter& interp) {
    return interp.script_path;
}

double run_start_time(const Interpreter& interp) {
    return interp.start_time;
}

MersenneTwister& run_random(Interpreter& interp) {
    if (!interp.rng_seeded) [[unlikely]] {
        interp.rng = mt_seed_from_clock();
        interp.rng_seeded = true;
    }
    return interp.rng;
}

// --- Hoisting and decorators ----------------------------------------------------------

Flow hoist_declarations(Interpreter& interp, const std::vector<StmtRef>& statements,
                        Environment& scope) {
    for (const StmtRef& s : statements)
        if (s->kind == StmtKind::İdxal) TRY(exec_statement(interp, *s, scope));
    for (const StmtRef& s : statements)
        if (s->kind == StmtKind::Funksiya) TRY(exec_statement(interp, *s, scope));
    for (const StmtRef& s : statements) {
        switch (s->kind) {
            case StmtKind::Sinif:
            case StmtKind::İnterfeys:
            case StmtKind::Sadalama:
            case StmtKind::Qarışıq:
            case StmtKind::TipAliası:
                TRY(exec_statement(interp, *s, scope));
                break;
            default:
                break;
        }
    }
    return Flow::ok();
}

Flow hoist_program(Interpreter& interp, const std::vector<StmtRef>& statements,
                   Environment& scope) {
    bool saved = interp.hoisting;
    interp.hoisting = true;
    Flow hoisted = hoist_declarations(interp, statements, scope);
    interp.hoisting = saved;
    return hoisted;
}

Flow exec_main_pass(Interpreter& interp, const std::vector<StmtRef>& statements,
                    Environment& scope) {
    for (const StmtRef& s : statements) {
        if (is_hoisted_statement(*s))
            TRY(apply_declaration_decorators(interp, *s, scope));
        else
            TRY(exec_statement(interp, *s, scope));
    }
    return Flow::ok();
}

Flow collect_decorators(Interpreter& interp, const std::vector<Annotasiya>& annotations,
                        Environment& scope, std::vector<Value>& out) {
    for (const Annotasiya& a : annotations) {
        if (!a.ad || is_builtin_attribute_name(a.ad->view())) continue;
        const Value* bound = env_find_value(scope, *a.ad);
        if (!bound) continue;
        Value decorator = *bound;
        if (a.arqumentlər.empty()) {
            out.push_back(std::move(decorator));
            continue;
        }
        std::optional<Yer> span = a.arqumentlər[0].dəyər->yer;
        CallArguments args;
        TRY(eval_call_arguments(interp, a.arqumentlər, scope, span, args));
        out.push_back(TRY(call_value(interp, decorator, args.positional, args.named, span)));
    }
    return Flow::ok();
}

Flow apply_decorator(Interpreter& interp, Value value, std::span<const Value> decorators) {
    for (size_t i = decorators.size(); i-- > 0;) {
        Value args[1] = {std::move(value)};
        value = TRY(call_value(interp, decorators[i], args, {}, std::nullopt));
    }
    return value;
}

Flow apply_attributes(Interpreter& interp, const TextRef& name,
                      const std::vector<Annotasiya>& annotations, Environment& scope) {
    std::vector<Value> decorators;
    TRY(collect_decorators(interp, annotations, scope, decorators));
    if (decorators.empty()) return Flow::ok();
    Value current = TRY(env_lookup(scope, *name));
    Value decorated = TRY(apply_decorator(interp, std::move(current), decorators));
    return env_assign(scope, *name, std::move(decorated));
}

Flow apply_declaration_decorators(Interpreter& interp, const Statement& statement,
                                  Environment& scope) {
    if (statement.kind == StmtKind::Funksiya) {
        const Funksiya& f = *statement.as<Statement::Funksiya>().funksiya;
        if (f.bəzəyicilər.empty()) return Flow::ok();
        return apply_attributes(interp, f.ad, f.bəzəyicilər, scope);
    }
    if (statement.kind == StmtKind::Sinif) {
        const SinifE& c = *statement.as<Statement::Sinif>().sinif;
        if (c.bəzəyicilər.empty() || (c.quruluş && c.quruluş->view() == "obyekt"))
            return Flow::ok();
        return apply_attributes(interp, c.ad, c.bəzəyicilər, scope);
    }
    return Flow::ok();
}

// --- The run ------------------------------------------------------------------------

namespace {

// Runs the program up to the exit status of `əsas` (steps 1 to 7).
Flow run_main_passes(Interpreter& interp, const std::vector<StmtRef>& program) {
    EnvRef scope = interp.globals;
    TRY(hoist_program(interp, program, *scope));
    const CompiledCode* code =
        interp.machine ? interp.machine->compile_top_level(program) : nullptr;
    if (code)
        TRY(interp.machine->run_top_level(interp, *code));
    else
        TRY(exec_main_pass(interp, program, *scope));

    Value returned;
    bool called = false;
    if (std::optional<uint32_t> slot = env_find_slot(*scope, *evaluator_names().əsas)) {
        Value main = scope->slots[*slot].value;
        switch (main.tag()) {
            case Value::NativeFunction:
            case Value::BoundMethod:
            case Value::Class:
            case Value::ErrorKind:
                returned = TRY(call_value(interp, main, {}, {}, std::nullopt));
                called = true;
                break;
            case Value::Function: {
                const ParameterList* params = function_params(main.as<UserFunction>());
                if (params && !params->items.empty()) {
                    Value args[1] = {list_value_new(collect_text_values(interp.script_args))};
                    returned = TRY(call_value(interp, main, args, {}, std::nullopt));
                } else {
                    returned = TRY(call_value(interp, main, {}, {}, std::nullopt));
                }
                called = true;
                break;
            }
            default:
                break;
        }
        if (called && returned.is(Value::Task))
            returned = TRY(await_task(interp, returned.as<Task>()));
    }
    TRY(drain_actor_messages(interp));
    if (returned.is_int()) return Value::from_int(static_cast<int32_t>(returned.as_int()));
    if (returned.is(Value::BigInt)) return Value::from_int(1);
    return Value::from_int(0);
}

UncaughtError uncaught(const RuntimeError& error) {
    return UncaughtError{error.kind->str(), error.message, error.code, error.span};
}

}  // namespace

RunOutcome run_program(Interpreter& interp, const std::vector<StmtRef>& program,
                       const std::vector<std::string>& arguments) {
    interp.script_args = arguments;
    Flow outcome = run_main_passes(interp, program);
    interp.output.flush();
    if (vm_report_enabled()) {
        if (interp.machine) {
            interp.machine->print_report();
        } else {
            std::fflush(stdout);
            std::fputs("[vm] söndürülüb — bütün kod ağac icraçısında\n", stderr);
            std::fflush(stderr);
        }
    }
    switch (outcome.kind()) {
        case Flow::Ok:
            return static_cast<int32_t>(outcome.value().as_int());
        case Flow::Error:
            return uncaught(outcome.error());
        case Flow::Return:
            return int32_t{0};
        case Flow::Break:
        case Flow::Continue:
        case Flow::Yield:
            return UncaughtError{"DaxiliXəta", "dövr və ya blok xaricində axın siqnalı", "",
                                 std::nullopt};
        case Flow::Exit: {
            const Value& v = outcome.value();
            if (v.is_null()) return int32_t{0};
            if (v.is_bool()) return int32_t{v.as_bool() ? 1 : 0};
            if (v.is_int()) return static_cast<int32_t>(v.as_int());
            Result<std::string> shown = value_to_text(interp, v);
            write_error_line(interp, shown.is_ok() ? shown.value() : std::string());
            return int32_t{1};
        }
    }
    return int32_t{0};
}

std::vector<std::string> global_names(const Interpreter& interp) {
    env_bind_deferred(*interp.globals);
    std::vector<std::string> names;
    for (const EnvSlot& slot : interp.globals->slots)
        names.push_back(slot.name->str());
    return names;
}

}  // namespace sirav
