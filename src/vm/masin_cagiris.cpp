// Activations and calls: the value stack, the entries of the top level and
// of the evaluator's calls (`vm_bind_call`, whose code binds its parameters
// in a prologue), and the direct calls the dispatch loop makes from compiled
// code to compiled functions, arguments moved straight into the callee's
// slots; and the closures a frame makes, and the end of its scopes: what
// was declared in one goes with it when nothing outside still reaches it
// (muhit/cerceve_sonu.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "icra/asinxron/generator.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/icraci/proses.h"
#include "muhit/cerceve_sonu.h"
#include "vm/masin.h"
#include "vm/mod.h"

namespace sirav {

namespace {

thread_local VmStack t_stack;

// Room for a code's slots and operands above the current top; the margin
// covers the few values a slow path may hold beyond the compiled depth.
void reserve_for(VmStack& st, const CompiledCode& code) {
    st.values.reserve(st.values.size() + code.slot_count + code.max_stack + 8);
}

// Stores `özü` or `__sinif__`: into its slot, or into the frame's current
// scope when the code keeps the name there; a code that never names it
// keeps it nowhere.
void store_binding(VmFrame& frame, Value* slots, uint32_t slot, bool in_env, const TextRef& name,
                   Value value) {
    if (slot != kNone)
        slots[slot] = std::move(value);
    else if (in_env)
        env_define(frame.current_env(), name, std::move(value), false);
}

}  // namespace

void vm_enter_function(VmFrame& frame, Value* slots, const UserFunction& function,
                       const Value* given) {
    const CompiledCode& code = *frame.code;
    if (vm_enter_function_in_slots(code, slots, function, given)) [[likely]]
        return;
    const Value& receiver = given ? *given : function.bound_self;
    const Rc<ClassDef>& owner = function.owner_class;
    if (code.function_env) {
        auto room = static_cast<uint32_t>(function_params(function)->items.size()) +
                    (receiver.is_empty() ? 0 : 2);
        frame.open_env(env_new_with_capacity(EnvRef(frame.base_env), room));
    }
    const EvaluatorNames& names = evaluator_names();
    if (!receiver.is_empty()) {
        store_binding(frame, slots, code.self_slot, code.self_in_env, names.özü, receiver);
        if (owner)
            store_binding(frame, slots, code.class_slot, code.class_in_env, names.sinif,
                          Value::from(owner));
        else if (receiver.is(Value::Instance) && receiver.as<Instance>().class_def)
            store_binding(frame, slots, code.class_slot, code.class_in_env, names.sinif,
                          Value::from(receiver.as<Instance>().class_def));
    } else if (owner) {
        store_binding(frame, slots, code.class_slot, code.class_in_env, names.sinif,
                      Value::from(owner));
    }
}

// --- The value stack --------------------------------------------------------------------

ValueStack::~ValueStack() {
    cut(0);
    std::free(m_data);
}

void ValueStack::grow(uint32_t needed) {
    // A new stack starts small: the own stack of a generator body keeps its
    // first array while the body is suspended, often for good.
    constexpr uint64_t kFirst = 64;
    uint64_t capacity = std::max<uint64_t>(needed, m_capacity ? uint64_t{m_capacity} * 2 : kFirst);
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    // Values are relocatable: the bytes move as they are.
    void* moved = std::realloc(static_cast<void*>(m_data), capacity * sizeof(Value));
    if (!moved) throw std::bad_alloc();
    m_data = static_cast<Value*>(moved);
    m_capacity = static_cast<uint32_t>(capacity);
}

void ValueStack::fit(uint32_t capacity) {
    if (capacity == m_capacity || capacity < m_size) return;
    void* moved = std::realloc(static_cast<void*>(m_data), size_t{capacity} * sizeof(Value));
    if (!moved) {
        // A smaller array that cannot be had leaves the larger one.
        if (capacity < m_capacity) return;
        throw std::bad_alloc();
    }
    m_data = static_cast<Value*>(moved);
    m_capacity = capacity;
}

uint32_t FrameStack::chunk_size(size_t index) noexcept {
    // The first chunks are small, as the value stack's first array is: a
    // generator body's stack holds its one frame while it waits.
    return index == 0 ? 1 : index == 1 ? kFirstChunk : kChunk;
}

void FrameStack::release_chunks_above_top() noexcept {
    bool released = false;
    while (!m_chunks.empty()) {
        VmFrame* chunk = m_chunks.back().get();
        if (m_top >= chunk && m_top < chunk + chunk_size(m_chunks.size() - 1)) break;
        m_chunks.pop_back();
        released = true;
    }
    if (!released) return;
    VmFrame* last =
        m_chunks.empty() ? &m_root : m_chunks.back().get() + chunk_size(m_chunks.size() - 1) - 1;
    last->next = nullptr;
}

VmFrame* FrameStack::grow() {
    const uint32_t count = chunk_size(m_chunks.size());
    m_chunks.push_back(std::make_unique<VmFrame[]>(count));
    VmFrame* chunk = m_chunks.back().get();
    VmFrame* below = m_top;
    for (uint32_t i = 0; i < count; ++i) {
        chunk[i].stack = m_root.stack;
        chunk[i].prev = below;
        below->next = &chunk[i];
        below = &chunk[i];
    }
    return chunk;
}

VmStack& vm_entry_stack(Interpreter& interp, std::unique_ptr<VmStack>& own) {
    if (!interp.current_yielder) return t_stack;
    own = std::make_unique<VmStack>();
    return *own;
}

VmFrame& vm_push_activation(Interpreter& interp, VmStack& st, const CompiledCode& code,
                            Environment& base_env) {
    VmFrame& frame = st.frames.push();
    st.interp = &interp;
    frame.code = &code;
    frame.instructions = code.instructions.data();
    frame.base = st.values.size();
    frame.call = nullptr;
    frame.base_env = &base_env;
    frame.env = &base_env;
    frame.flags.defer_frame = false;
    for (uint32_t i = 0; i < code.slot_count; ++i)
        st.values.push(Value::empty());
    return frame;
}

void vm_pop_activation(VmStack& st) noexcept {
    st.values.cut(st.frames.back().base);
    st.frames.pop();
}

// --- Entries ------------------------------------------------------------------------------

namespace {

// Runs the entry frame on top of `st`. The loop makes memory that runs out
// in an instruction that instruction's error; memory that runs out while
// that error is unwound drops the frames its calls pushed (their deferred
// expressions unrun) and ends the entry with `YaddaşBitdiXətası`; the
// entry frame stays for the caller. When even that error finds no memory,
// the failure goes on to the caller's caller, and the caller pops its
// entry frame on the way (`pop_on_failure`).
Flow run_entry(Interpreter& interp, VmStack& st, std::optional<Yer> span, uint32_t start = 0) {
    VmFrame* entry = &st.frames.back();
    const uint32_t depth = interp.call_depth;
    const size_t defer_frames = interp.defer_stack.frame_count();
    try {
        return vm_dispatch_loop(st, start);
    } catch (const std::bad_alloc&) {
        while (&st.frames.back() != entry)
            vm_pop_activation(st);
        interp.call_depth = depth;
        while (interp.defer_stack.frame_count() > defer_frames)
            interp.defer_stack.discard_frame();
    }
    return memory_error(span);
}

// Runs `body` for the entry frame on top of `st`; a failed allocation that
// passes through pops that frame (and the deferred frame it opened), so
// the stack is left as the caller had it.
template <typename Body>
Flow pop_on_failure(Interpreter& interp, VmStack& st, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        if (st.frames.back().flags.defer_frame) interp.defer_stack.discard_frame();
        vm_pop_activation(st);
        throw;
    }
}

}  // namespace

Flow vm_run_top_level(Interpreter& interp, const CompiledCode& code) {
    std::unique_ptr<VmStack> own;
    VmStack& st = vm_entry_stack(interp, own);
    reserve_for(st, code);
    VmFrame& frame = vm_push_activation(interp, st, code, *interp.globals);
    frame.flags.entry = true;
    Flow result = pop_on_failure(interp, st, [&] { return run_entry(interp, st, std::nullopt); });
    vm_pop_activation(st);
    if (result.is_ok()) return Flow::ok();
    return result;
}

Flow vm_bind_call(Interpreter& interp, const UserFunction& function, const CompiledCode& code,
                  std::span<Value> args, std::span<NamedArg> named, std::optional<Yer> span) {
    std::unique_ptr<VmStack> own;
    VmStack& st = vm_entry_stack(interp, own);
    reserve_for(st, code);
    VmFrame& frame = vm_push_activation(interp, st, code, *function_closure(function));
    frame.flags.entry = true;
    if (args.size() > code.positional_count && !code.variadic) {
        vm_pop_activation(st);
        return runtime_error_with_span(
            "ArqumentXətası",
            format_message("`{}` ən çox {} mövqeli arqument qəbul edir, {} verilib",
                           {function.name->view(), std::to_string(code.positional_count),
                            std::to_string(args.size())}),
            span, "SRV-T003");
    }
    Flow result = pop_on_failure(interp, st, [&] {
        vm_enter_function(frame, st.values.data() + frame.base, function);
        BindingState& binding = frame.side_state().binding;
        binding.function = &function;
        binding.positional = args;
        binding.next = 0;
        binding.named.assign(std::make_move_iterator(named.begin()),
                             std::make_move_iterator(named.end()));
        binding.span = span;
        if (code.kind == CodeKind::Blok) {
            interp.defer_stack.push_frame();
            frame.flags.defer_frame = true;
        }
        Flow outcome = run_entry(interp, st, span);
        if (!frame.flags.defer_frame) return outcome;
        if (interp.defer_stack.top_frame_empty()) {
            interp.defer_stack.drop_empty_frame();
            frame.flags.defer_frame = false;
            return outcome;
        }
        DeferFrame deferred = interp.defer_stack.pop_frame();
        frame.flags.defer_frame = false;
        return run_deferred(interp, std::move(deferred), std::move(outcome));
    });
    vm_pop_activation(st);
    return result;
}

namespace {

// Whether a call may enter the function's compiled body directly: no
// async, generator, memoized or forwarding function.
bool enters_directly(const UserFunction& function) {
    return !function.is_async && !function.is_generator && !function.memo &&
           function.forward_to.is_empty();
}

}  // namespace

const CompiledCode* vm_direct_code(const UserFunction& function, uint32_t argc) {
    if (!enters_directly(function)) return nullptr;
    const CompiledCode* code = find_compiled_function(function);
    if (!code || !code->fast_slots || code->fast_slots->size() != argc) return nullptr;
    return code;
}

namespace {

// Whether a call of the function, given arguments of the scalar kinds
// (`boş`, booleans, numbers, texts), can reach no value but them: the
// function binds nothing on entry and its body only reads its arguments'
// slots, loads constants of those kinds, computes with the binary and unary
// operators, compares, jumps and returns: the opcodes whose row in
// opkodlar.inc says `sealed`. Operators on scalars run no script code, so
// such a call can neither see nor change any collection.
bool call_is_sealed(const UserFunction& function, const CompiledCode& code) {
    if (vm_needs_entry(code, function) || code.defers) return false;
    const auto argc = static_cast<uint32_t>(code.fast_slots ? code.fast_slots->size() : 0);
    for (const Value& constant : code.constants)
        if (constant.tag() > Value::Text) return false;
    const auto& instructions = code.instructions;
    for (size_t pc = code.body_start; pc < instructions.size(); ++pc) {
        Instruction in = instructions[pc];
        if (!op_runs_sealed(in.op)) return false;
        // Only the arguments' slots: an empty slot would be looked up by
        // name in the scopes.
        bool own = true;
        for_each_slot_operand(in, [&](uint32_t& slot) { own = own && slot < argc; });
        if (!own) return false;
    }
    return true;
}

}  // namespace

bool vm_open_repeated(RepeatedEntry& entry, const UserFunction& function, uint32_t argc) {
    const CompiledCode* code = vm_direct_code(function, argc);
    if (!code) return false;
    entry.function = &function;
    entry.code = code;
    entry.sealed = call_is_sealed(function, *code);
    return true;
}

Flow vm_call_repeated(Interpreter& interp, RepeatedEntry& entry, std::span<Value> args) {
    const UserFunction& function = *entry.function;
    const CompiledCode& code = *entry.code;
    if (!entry.stack) [[unlikely]] {
        std::unique_ptr<VmStack> own;
        VmStack& st = vm_entry_stack(interp, own);
        entry.owned = own != nullptr;
        entry.stack = own ? own.release() : &st;
        st.values.reserve(st.values.size() + code.frame_size);
        VmFrame& frame = vm_push_activation(interp, st, code, *function_closure(function));
        frame.flags.entry = true;
    }
    VmStack& st = *entry.stack;
    VmFrame& frame = st.frames.back();
    st.interp = &interp;
    Value* slots = st.values.data() + frame.base;
    for (size_t i = 0; i < args.size(); ++i) {
        Value& arg = args[i];
        if (is_struct_instance(arg)) [[unlikely]]
            arg = instance_copy(arg.as<Instance>());
        slots[i] = std::move(arg);
    }
    if (vm_needs_entry(code, function)) [[unlikely]]
        vm_enter_function(frame, slots, function);
    if (code.defers) {
        interp.defer_stack.push_frame();
        frame.flags.defer_frame = true;
    }
    count_vm_call();
    Flow result = run_entry(interp, st, std::nullopt, code.body_start);
    if (frame.flags.defer_frame) {
        if (!interp.defer_stack.top_frame_empty())
            result = run_deferred(interp, interp.defer_stack.pop_frame(), std::move(result));
        else
            interp.defer_stack.drop_empty_frame();
        frame.flags.defer_frame = false;
    }
    // The frame as the first call found it: its slots empty, its scopes,
    // walks and side state gone.
    const uint32_t floor = frame.floor();
    st.values.cut(floor);
    slots = st.values.data() + frame.base;
    for (uint32_t i = 0; i < code.slot_count; ++i)
        if (!slots[i].is_empty()) slots[i] = Value::empty();
    if (frame.flags.extras) [[unlikely]] {
        frame.release_extras();
        frame.env = frame.base_env;
    }
    return result;
}

void vm_close_repeated(RepeatedEntry& entry) noexcept {
    if (!entry.stack) return;
    vm_pop_activation(*entry.stack);
    if (entry.owned) delete entry.stack;
    entry.stack = nullptr;
}

// --- Generator bodies ----------------------------------------------------------------------

// A generator body's frames between two runs: a stack of their own, whose
// entry frame waits at the `ver` that handed out the last value (only the
// entry is there: the `ver` is the body's own statement, and the calls the
// loop made before it have returned), and the body's deferred expressions.
struct SuspendedBody {
    VmStack stack;
    DeferStack defers;
    // How many scopes of the blocks the entry frame waits in, inside the
    // body's own, only its frames hold (`frame_scope_depth`).
    uint32_t frame_scopes = 0;
};

namespace {

// Pops a generator body's entry frame. The blocks it is inside end as
// anywhere; the body's own scope, opened first, is the generator's too,
// which lets it go after the frames: the frame lets go of it plainly, and
// no end of a frame runs for it.
void pop_body_frame(VmStack& st) noexcept {
    VmFrame& frame = st.frames.back();
    frame.cut_envs(1);
    if (!frame.envs.empty()) {
        EnvRef own = std::move(frame.envs.front().scope);
        frame.envs.clear();
        frame.env = frame.base_env;
    }
    vm_pop_activation(st);
}

}  // namespace

Flow vm_hand_out(VmFrame& frame, const Statement& statement, Environment& scope) {
    Interpreter& interp = frame.interp();
    Value value;
    if (const ExprRef& expression = statement.as<Statement::Ver>().dəyər) {
        // Memory that runs out is the statement's error, as on the tree walker.
        try {
            value = TRY(eval_expression(interp, *expression, scope));
        } catch (const std::bad_alloc&) {
            return memory_error(statement.yer);
        }
    }
    // Outside its coroutine a `ver` is a signal, on either engine.
    if (interp.current_yielder) frame.stack->handed_out = true;
    return Flow::yield_value(std::move(value));
}

Flow vm_run_generator_body(Interpreter& interp, const CompiledCode& code,
                           const UserFunction& function, Environment& scope,
                           SuspendedBody*& saved) {
    std::unique_ptr<SuspendedBody> body(std::exchange(saved, nullptr));
    const bool fresh = !body;
    uint32_t start = code.body_start;
    if (fresh) {
        body = std::make_unique<SuspendedBody>();
        // Room for the body's own frame only, however long it waits.
        body->stack.values.fit(code.frame_size);
        VmFrame& frame = vm_push_activation(interp, body->stack, code, *function_closure(function));
        frame.flags.entry = true;
    } else {
        start = body->stack.frames.back().call_pc() + 1;
        interp.defer_stack = std::move(body->defers);
    }
    VmStack& st = body->stack;
    st.handed_out = false;
    st.interp = &interp;
    Flow result = pop_on_failure(interp, st, [&] {
        // The body runs in the scope its call bound the parameters in.
        if (fresh) st.frames.back().open_env(EnvRef(&scope));
        return run_entry(interp, st, std::nullopt, start);
    });
    if (st.handed_out) {
        body->defers = std::exchange(interp.defer_stack, DeferStack{});
        const VmFrame& frame = st.frames.back();
        body->frame_scopes = frame_scope_depth(
            frame.env, frame.envs.empty() ? nullptr : frame.envs.front().scope.get());
        // While it waits, the body keeps room for its entry frame alone:
        // what the calls it made grew goes back.
        if (st.values.capacity() > code.frame_size) [[unlikely]]
            st.values.fit(std::max(st.values.size(), code.frame_size));
        st.frames.release_above_top();
        saved = body.release();
        return result;
    }
    pop_body_frame(st);
    switch (result.kind()) {
        case Flow::Ok:
        case Flow::Return:
        case Flow::Break:
            return Flow::ok();
        default:
            return result;
    }
}

void vm_drop_generator_body(SuspendedBody* saved) noexcept {
    std::unique_ptr<SuspendedBody> body(saved);
    pop_body_frame(body->stack);
}

void vm_visit_generator_body(SuspendedBody& saved, HeldValueVisitor& visit) {
    VmStack& st = saved.stack;
    for (uint32_t i = 0; i < st.values.size(); ++i)
        visit.kept(st.values.data()[i]);
    const VmFrame& frame = st.frames.back();
    for (const OpenScope& open : frame.envs)
        visit.kept(open.scope);
    // The scopes of the blocks it waits in, which no record was made over.
    show_frame_scopes(frame.env, saved.frame_scopes, visit);
    for (const IteratorEntry& entry : frame.iters) {
        visit.kept(entry.it.source);
        for (const Value& v : entry.it.values)
            visit.kept(v);
        visit.kept(entry.dict);
    }
    if (const VmSideState* side = frame.side.get()) {
        for (const ArgList& list : side->arg_lists) {
            for (const Value& v : list.positional)
                visit.kept(v);
            for (const NamedArg& arg : list.named)
                visit.kept(arg.value);
        }
        for (const NamedArg& arg : side->binding.named)
            visit.kept(arg.value);
        for (const Flow& pending : side->pending) {
            if (pending.is_error())
                visit.kept(pending.error().thrown);
            else if (pending.kind() != Flow::Break && pending.kind() != Flow::Continue)
                visit.kept(pending.value());
        }
    }
    saved.defers.show_scopes(visit);
}

// --- Direct calls ---------------------------------------------------------------------------

const CompiledCode* vm_direct_callee_miss(const CompiledCode& caller, uint32_t site,
                                          const UserFunction& function, uint32_t argc) {
    CallSiteCache& cache = caller.call_sites[site];
    // Another closure of the declaration or lambda last called here (the
    // same body and parameter list, which the code keeps) runs the code that
    // one ran.
    const CompiledCode* last = cache.code;
    const CompiledCode* code = last && last->source_body.address() == function.body.address() &&
                                       last->params.get() == function_params(function) &&
                                       enters_directly(function)
                                   ? last
                                   : vm_direct_code(function, argc);
    cache.function = function.serial.value();
    cache.code = code;
    cache.plain = code && !vm_needs_entry(*code, function);
    cache.class_def = 0;
    cache.constructor = nullptr;
    return code;
}

Flow vm_leave_direct_call(Interpreter& interp, VmStack& st, Flow outcome) {
    VmFrame& frame = st.frames.back();
    if (frame.flags.defer_frame) close_defer_frame(interp, outcome);
    if (!frame.flags.entry) --interp.call_depth;
    vm_pop_activation(st);
    return outcome;
}

// --- Closures ------------------------------------------------------------------------------

// A block's locals that live in slots are dead once its scope closes. The
// scope's reference is handed on by `env_let_go` first, so the scope stays
// alive while the locals let go of what they held (one of them may hold the
// scope's last other holder); what was declared in the scope is then held
// by the scope alone when the trial looks at it.
void VmFrame::close_envs(size_t depth, bool running) noexcept {
    while (envs.size() > depth) {
        OpenScope& top = envs.back();
        Environment* scope = top.scope.release();
        const uint32_t first = top.first_slot;
        const uint32_t count = running ? top.slot_count : 0;
        envs.pop_back();
        EnvRef held = env_let_go(scope);
        if (!held) continue;
        Value* slots = stack->values.data() + base + first;
        for (uint32_t i = 0; i < count; ++i)
            if (!slots[i].is_empty()) slots[i] = Value::empty();
        env_end_captured(std::move(held));
    }
}

Value vm_make_closure(const NestedFunctionSpec& spec, Environment& scope) {
    Rc<UserFunction> f;
    if (spec.expr)
        f = make_expression_function(spec.name->view(), spec.expr, spec.params, EnvRef(&scope),
                                     spec.is_async, spec.is_generator);
    else
        f = make_user_function(spec.name->view(), spec.block, spec.params, EnvRef(&scope),
                               spec.is_async, spec.is_generator, {}, spec.flags);
    return Value::from(std::move(f));
}

}  // namespace sirav
