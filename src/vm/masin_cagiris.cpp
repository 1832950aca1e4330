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
#include "icra/icraci/cerceve_tutucu.h"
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

VmSideState::~VmSideState() = default;

// --- The value stack --------------------------------------------------------------------

ValueStack::~ValueStack() {
    cut(0);
    std::free(m_data);
}

void ValueStack::grow(uint32_t needed) {
    // A new stack starts with the room asked for: the own stack of an
    // entry inside a generator body keeps its first array while the body
    // waits on its stack, often for good.
    uint64_t capacity = std::max<uint64_t>(needed, uint64_t{m_capacity} * 2);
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

namespace {

void note_frame(const VmFrame& frame, HeldSnapshot& snapshot) {
    for (const OpenScope& open : frame.envs)
        snapshot.scope(open.scope.get());
    for (const IteratorEntry& entry : frame.iters) {
        snapshot.value(entry.it.source);
        for (const Value& v : entry.it.values)
            snapshot.value(v);
        snapshot.value(entry.dict);
    }
    if (const VmSideState* side = frame.side.get()) {
        for (const ArgList& list : side->arg_lists) {
            for (const Value& v : list.positional)
                snapshot.value(v);
            for (const NamedArg& arg : list.named)
                snapshot.value(arg.value);
        }
        // The binding's positional arguments are the caller's place, or
        // the frame's own.
        for (const Value& v : side->arguments)
            snapshot.value(v);
        for (const NamedArg& arg : side->binding.named)
            snapshot.value(arg.value);
        for (const Flow& pending : side->pending) {
            if (pending.is_error())
                snapshot.value(pending.error().thrown);
            else if (pending.kind() != Flow::Break && pending.kind() != Flow::Continue)
                snapshot.value(pending.value());
        }
    }
}

}  // namespace

void vm_note_stack(const void* where, HeldSnapshot& snapshot) {
    if (!where) return;
    auto& st = *static_cast<VmStack*>(const_cast<void*>(where));
    for (uint32_t i = 0; i < st.values.size(); ++i)
        snapshot.value(st.values.data()[i]);
    // Every frame in use: the root below them has none below it.
    for (const VmFrame* frame = &st.frames.back(); frame->prev; frame = frame->prev)
        note_frame(*frame, snapshot);
}

void vm_note_arguments(const void* where, HeldSnapshot& snapshot) {
    auto& args = *static_cast<ArgBuffer*>(const_cast<void*>(where));
    for (const Value& v : args.span())
        snapshot.value(v);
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
Flow run_entry(Interpreter& interp, VmStack& st, const std::optional<Yer>& span,
               uint32_t start = 0) {
    // A generator body resumes in the frame on top, which may be a call
    // above its entry.
    VmFrame* entry = &st.frames.back();
    while (!entry->flags.entry)
        [[unlikely]] entry = entry->prev;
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
    FrameHeldBy held(interp, &st, &vm_note_stack);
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
    FrameHeldBy held(interp, &st, &vm_note_stack);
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

namespace {

// A repeated call in its two forms: inside a generator body the frames of
// a stack of the entry's own are shown while the call runs.
template <bool kInBody>
[[gnu::always_inline]] inline Flow call_repeated_in(Interpreter& interp, RepeatedEntry& entry,
                                                    std::span<Value> args) {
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
    // The thread's stack holds the frames of whoever runs outside a body.
    FrameHeldByIn<kInBody> held(interp, entry.owned ? &st : nullptr, &vm_note_stack);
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

[[gnu::noinline, gnu::cold]] Flow call_repeated_in_body(Interpreter& interp,
                                                        RepeatedEntry& entry,
                                                        std::span<Value> args) {
    return call_repeated_in<true>(interp, entry, args);
}

}  // namespace

Flow vm_call_repeated(Interpreter& interp, RepeatedEntry& entry, std::span<Value> args) {
    if (interp.current_yielder) [[unlikely]]
        return call_repeated_in_body(interp, entry, args);
    return call_repeated_in<false>(interp, entry, args);
}

void vm_close_repeated(RepeatedEntry& entry) noexcept {
    if (!entry.stack) return;
    vm_pop_activation(*entry.stack);
    if (entry.owned) delete entry.stack;
    entry.stack = nullptr;
}

// --- Generator bodies ----------------------------------------------------------------------

// A generator body's frames between two runs: a stack of their own, where
// the body's entry frame and the frames of the functions it called directly
// wait at the `ver` that handed out the last value (the top frame's), the
// body's deferred expressions and its depth of nested calls.
struct SuspendedBody {
    VmStack stack;
    DeferStack defers;
    uint32_t call_depth = 0;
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

// The scopes a frame waits in that only its frames hold: from its current
// one outwards, up to the scopes it did not open (for the body's entry,
// the call's scope, which the generator shows itself).
uint32_t waiting_scope_depth(const VmFrame& frame) noexcept {
    const Environment* stop = frame.base_env;
    if (frame.flags.entry && !frame.envs.empty()) stop = frame.envs.front().scope.get();
    return frame_scope_depth(frame.env, stop);
}

// Shows what one waiting frame holds beside its values on the stack.
void show_waiting_frame(const VmFrame& frame, HeldValueVisitor& visit) {
    for (const OpenScope& open : frame.envs)
        visit.kept(open.scope);
    show_frame_scopes(frame.env, frame.waiting_scopes, visit);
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
        for (const Value& v : side->arguments)
            visit.kept(v);
        for (const NamedArg& arg : side->binding.named)
            visit.kept(arg.value);
        for (const Flow& pending : side->pending) {
            if (pending.is_error())
                visit.kept(pending.error().thrown);
            else if (pending.kind() != Flow::Break && pending.kind() != Flow::Continue)
                visit.kept(pending.value());
        }
    }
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
        body->stack.generator_body = true;
        // Room for the body's own frame only, however long it waits.
        body->stack.values.fit(code.frame_size);
        VmFrame& frame = vm_push_activation(interp, body->stack, code, *function_closure(function));
        frame.flags.entry = true;
    } else {
        // The frame on top waits at its `ver`: the body's own, or that of a
        // function it called, whose callers wait in their calls below it.
        start = body->stack.frames.back().call_pc() + 1;
        interp.defer_stack = std::move(body->defers);
        interp.call_depth = body->call_depth;
    }
    VmStack& st = body->stack;
    st.handed_out = false;
    st.interp = &interp;
    Flow result = pop_on_failure(interp, st, [&] {
        // A `ver` the machine cannot hand out (inside a statement handed to
        // the tree walker, a builtin's callback, a general call) suspends
        // the body on its stack with these frames running.
        FrameHeldBy held(interp, &st, &vm_note_stack);
        // The body runs in the scope its call bound the parameters in.
        if (fresh) st.frames.back().open_env(EnvRef(&scope));
        return run_entry(interp, st, std::nullopt, start);
    });
    if (st.handed_out) {
        body->defers = std::exchange(interp.defer_stack, DeferStack{});
        body->call_depth = interp.call_depth;
        // While it waits, the body keeps room for the frames it waits in
        // alone, each as much as it may use when it goes on: what the
        // calls it made and left grew goes back.
        uint32_t needed = st.values.size();
        for (VmFrame* frame = &st.frames.back();; frame = frame->prev) {
            frame->waiting_scopes = waiting_scope_depth(*frame);
            needed = std::max(needed, frame->base + frame->code->frame_size);
            if (frame->flags.entry) break;
        }
        if (st.values.capacity() > needed) [[unlikely]]
            st.values.fit(needed);
        st.frames.release_above_top();
        saved = body.release();
        return result;
    }
    while (!st.frames.back().flags.entry)
        [[unlikely]] vm_pop_activation(st);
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
    VmStack& st = body->stack;
    // The frames of the functions the body called end as anywhere, their
    // deferred expressions unrun.
    while (!st.frames.back().flags.entry)
        vm_pop_activation(st);
    pop_body_frame(st);
}

void vm_visit_generator_body(SuspendedBody& saved, HeldValueVisitor& visit) {
    VmStack& st = saved.stack;
    for (uint32_t i = 0; i < st.values.size(); ++i)
        visit.kept(st.values.data()[i]);
    for (const VmFrame* frame = &st.frames.back();; frame = frame->prev) {
        show_waiting_frame(*frame, visit);
        if (frame->flags.entry) break;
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

VmFrame* vm_enter_bound_call(VmFrame& caller, const UserFunction& function, uint32_t argc) {
    if (!enters_directly(function)) return nullptr;
    const CompiledCode* found = find_compiled_function(function);
    if (!found) return nullptr;
    const CompiledCode& code = *found;
    Interpreter& interp = caller.interp();
    // Too many arguments, too deep, or a collection or a stop due: the
    // general call says so.
    if ((argc > code.positional_count && !code.variadic) || interp.call_depth >= kMaxCallDepth ||
        attention_pending())
        return nullptr;
    VmStack& st = *caller.stack;
    const uint32_t first = st.values.size() - argc;
    // Everything that allocates comes before anything moves.
    auto side = std::make_unique<VmSideState>();
    side->arguments.reserve(argc);
    st.values.reserve(first + code.frame_size);
    st.frames.above(&caller);
    for (uint32_t k = 0; k < argc; ++k) {
        Value& v = st.values.data()[first + k];
        side->arguments.push_back(v.is_empty() ? Value() : std::move(v));
    }
    st.values.cut(first);
    VmFrame& frame = vm_push_activation(interp, st, code, *function_closure(function));
    frame.side = std::move(side);
    frame.flags.extras = true;
    BindingState& binding = frame.side->binding;
    binding.function = &function;
    binding.positional = frame.side->arguments;
    binding.next = 0;
    binding.span = caller.code->positions[caller.call_pc()];
    vm_enter_function(frame, st.values.data() + frame.base, function);
    ++interp.call_depth;
    if (code.defers) {
        frame.flags.defer_frame = true;
        interp.defer_stack.push_frame();
    }
    count_vm_call();
    return &frame;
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
        f = make_expression_function(spec.name, spec.expr, spec.params, EnvRef(&scope),
                                     spec.is_async, spec.is_generator);
    else
        f = make_user_function(spec.name, spec.block, spec.params, EnvRef(&scope),
                               spec.is_async, spec.is_generator, {}, spec.flags);
    return Value::from(std::move(f));
}

}  // namespace sirav
