// The machine's state: the value stack that holds every activation's slots
// and operands, the frames of the activations, their side state, and the
// routines the dispatch loop (masin.cpp), its secondary handler
// (masin_ikinci.cpp) and the calls (masin_cagiris.cpp) share.
//
// One dispatch loop runs a chain of frames: a call from compiled code to a
// compiled function pushes a frame and goes on in the same loop, and its
// return pops it, so a script's recursion costs no native stack. The
// evaluator and the builtins enter through `vm_bind_call` and the top-level
// entry, which start a loop of their own above whatever is running.
//
// Values live in one growable array per thread (or per entry while a
// generator coroutine runs, so a suspended coroutine's values stay put).
// Growing moves the array: nothing holds a pointer into it across a call
// that may enter the machine again; the loop keeps indices and reloads its
// pointers after every such call.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/yerli.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/iterasiya.h"
#include "muhit/muhit.h"
#include "vm/kod.h"

namespace sirav {

class HeldSnapshot;
class Interpreter;

// Values are relocatable (a tag and a payload whose count lives in the
// record), so the array grows with `realloc`. Above `size` lies dead
// storage that a push constructs into.
class ValueStack {
public:
    ValueStack() = default;
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;
    ~ValueStack();

    Value* data() const noexcept { return m_data; }
    uint32_t size() const noexcept { return m_size; }
    uint32_t capacity() const noexcept { return m_capacity; }
    void set_size(uint32_t size) noexcept { m_size = size; }
    // Room for `needed` values in all; may move the array.
    void reserve(uint32_t needed) {
        if (needed > m_capacity) [[unlikely]]
            grow(needed);
    }
    // Room for exactly `capacity` values (no fewer than it holds), for a
    // stack that is to hold one frame for long (a generator body's, kept
    // while it waits): it may give back what calls grew. A smaller array
    // that cannot be had leaves the room as it was.
    void fit(uint32_t capacity);
    // Destroys the values from `size` up to the top.
    void cut(uint32_t size) noexcept {
        for (uint32_t i = size; i < m_size; ++i)
            m_data[i].~Value();
        m_size = size;
    }
    void push(Value v) noexcept { new (&m_data[m_size++]) Value(std::move(v)); }
    // The top value, taken off; `boş` at `floor` or for the empty marker.
    Value pop(uint32_t floor) noexcept {
        if (m_size <= floor) return Value();
        Value v = std::move(m_data[--m_size]);
        if (v.is_empty()) return Value();
        return v;
    }
    Value& top() noexcept { return m_data[m_size - 1]; }

private:
    void grow(uint32_t needed);

    Value* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

// The positional arguments of a general call, taken off the stack: a few
// on the native stack, more in a vector.
class ArgBuffer {
public:
    static constexpr uint32_t kInline = 6;

    explicit ArgBuffer(uint32_t count) {
        if (count > kInline) m_heap.reserve(count);
    }
    ArgBuffer(const ArgBuffer&) = delete;
    ArgBuffer& operator=(const ArgBuffer&) = delete;
    ~ArgBuffer() {
        for (uint32_t i = 0; i < m_size; ++i)
            inline_data()[i].~Value();
    }
    void push(Value v) {
        if (m_heap.capacity()) {
            m_heap.push_back(std::move(v));
            return;
        }
        new (&inline_data()[m_size++]) Value(std::move(v));
    }
    std::span<Value> span() noexcept {
        if (m_heap.capacity()) return m_heap;
        return {inline_data(), m_size};
    }

private:
    Value* inline_data() noexcept { return reinterpret_cast<Value*>(m_storage); }
    alignas(Value) unsigned char m_storage[kInline * sizeof(Value)];
    uint32_t m_size = 0;
    std::vector<Value> m_heap;
};

// The argument list of a call with names or spreads.
struct ArgList {
    std::vector<Value> positional;
    std::vector<NamedArg> named;
};

// The incoming arguments of a call that runs the binding prologue.
struct BindingState {
    const UserFunction* function = nullptr;
    std::span<Value> positional;
    size_t next = 0;
    std::vector<NamedArg> named;
    std::optional<Yer> span;
};

struct VmSideState {
    std::vector<ArgList> arg_lists;
    std::vector<bool> constant_flags;
    BindingState binding;
    // The positional arguments of a call the loop made to a code whose
    // prologue binds them (`vm_enter_bound_call`): the binding's own.
    std::vector<Value> arguments;
    // The outcome that interrupted each try statement's body or handlers,
    // by try id; Ok where none is pending.
    std::vector<Flow> pending;

    VmSideState() = default;
    VmSideState(const VmSideState&) = delete;
    VmSideState& operator=(const VmSideState&) = delete;
    // Out of line: the loop's many returns that drop a side state stay
    // small.
    ~VmSideState();
};

// One iteration in progress: the walk, the dictionary walked (for key and
// value pairs; empty otherwise) and how many elements it handed out.
struct IteratorEntry {
    ValueIterator it;
    Value dict = Value::empty();
    uint64_t index = 0;
};

struct VmStack;

// A scope a frame opened: a block's, with the slots its locals of its own
// (and those of the blocks inside it) take, from `first_slot` on; or the
// function's or a generator body's, with none.
struct OpenScope {
    EnvRef scope;
    uint32_t first_slot = 0;
    uint32_t slot_count = 0;
};

struct VmFrame {
    VmStack* stack = nullptr;  // the stack the frame lives on, for good
    const CompiledCode* code = nullptr;
    const Instruction* instructions = nullptr;  // the code's
    uint32_t base = 0;                          // slot 0
    // While a generator body waits with its frames kept: how many scopes
    // of the frame, from its current one outwards, no record was made over
    // (`frame_scope_depth`), counted when the body handed out its value.
    uint32_t waiting_scopes = 0;
    // The call in progress while a callee runs.
    const Instruction* call = nullptr;
    uint32_t call_pc() const noexcept { return static_cast<uint32_t>(call - instructions); }
    // The scope the code runs in when `envs` is empty: the globals, or the
    // function's closure, which the callee value on the caller's stack (or
    // the caller of an entry) keeps alive.
    Environment* base_env = nullptr;
    std::vector<OpenScope> envs;
    Environment* env = nullptr;        // the current scope: the top of `envs`, else `base_env`
    std::vector<IteratorEntry> iters;  // innermost last
    std::unique_ptr<VmSideState> side;
    VmFrame* prev = nullptr;  // the frame below, in the frame stack
    VmFrame* next = nullptr;  // the frame a push reuses
    // What sets the frame apart from a plain call the loop made. All false in
    // every frame not in use, so a call the loop makes sets only what its
    // callee needs; a return reads the four as one word.
    struct Flags {
        // The first frame of its dispatch loop; every other frame is a call
        // the loop made, which raised the call depth.
        bool entry = false;
        // The frame opened scopes or created its side state: a pop releases
        // them.
        bool extras = false;
        bool defer_frame = false;  // pushed a frame of deferred expressions
        // A constructor the loop called on a class: its result is the
        // object that takes the class's place.
        bool constructing = false;
    } flags;
    static_assert(sizeof(Flags) == sizeof(uint32_t));
    // None of the flags is set.
    bool plain() const noexcept {
        uint32_t word;
        std::memcpy(&word, &flags, sizeof word);
        return word == 0;
    }

    uint32_t floor() const noexcept { return base + code->slot_count; }
    Interpreter& interp() const noexcept;
    // At the frame's end, once its slots are gone.
    void release_extras() noexcept {
        iters.clear();
        side.reset();
        if (!envs.empty()) close_envs(0, false);
        flags.extras = false;
    }
    Environment& current_env() const noexcept { return *env; }
    void open_env(EnvRef scope, uint32_t first_slot = 0, uint32_t slot_count = 0) {
        flags.extras = true;
        env = scope.get();
        envs.push_back(OpenScope{std::move(scope), first_slot, slot_count});
    }
    // Closes scopes until `depth` are open, while the frame runs.
    void cut_envs(size_t depth) noexcept {
        if (envs.size() <= depth) return;
        close_envs(depth, true);
        env = envs.empty() ? base_env : envs.back().scope.get();
    }
    // Lets go of the scopes above `depth`, innermost first
    // (muhit/cerceve_sonu.h): what was declared in one goes with it when
    // nothing outside still reaches it. `running`: the frame's slots are
    // still there. Out of line, so that the loop's arms that leave scopes
    // stay small.
    void close_envs(size_t depth, bool running) noexcept;
    void open_iter(IteratorEntry entry) {
        flags.extras = true;
        iters.push_back(std::move(entry));
    }
    // Drops iterations until `depth` are open.
    void cut_iters(size_t depth) noexcept {
        if (iters.size() > depth) [[unlikely]]
            iters.erase(iters.begin() + static_cast<ptrdiff_t>(depth), iters.end());
    }
    VmSideState& side_state() {
        flags.extras = true;
        if (!side) side = std::make_unique<VmSideState>();
        return *side;
    }
};

// Frames linked in a list that only grows: a pop keeps the frame for the
// next push, and no frame ever moves.
class FrameStack {
public:
    explicit FrameStack(VmStack* owner) noexcept : m_top(&m_root) { m_root.stack = owner; }
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;

    VmFrame& back() noexcept { return *m_top; }
    VmFrame& push() {
        VmFrame* next = m_top->next;
        if (!next) [[unlikely]]
            next = grow();
        m_top = next;
        return *next;
    }
    // The frame for a call that `top`, the running frame, makes: set up,
    // then entered, once nothing in its setup can fail any more. Until
    // then the top stays the caller's.
    [[gnu::always_inline]] VmFrame& above(VmFrame* top) {
        VmFrame* next = top->next;
        if (!next) [[unlikely]]
            next = grow();
        return *next;
    }
    [[gnu::always_inline]] void enter(VmFrame& frame) noexcept { m_top = &frame; }
    // Clears the frame above the top, which a call whose setup failed may
    // have left half set up.
    void clear_above() noexcept {
        VmFrame* f = m_top->next;
        if (!f) return;
        if (f->flags.extras) f->release_extras();
        f->flags = {};
    }
    // Drops the top frame, a call a dispatch loop made (not its entry), and
    // gives the frame below.
    [[gnu::always_inline]] VmFrame* pop_call() noexcept {
        VmFrame* f = m_top;
        if (f->flags.extras) [[unlikely]]
            f->release_extras();
        f->flags = {};
        m_top = f->prev;
        return m_top;
    }
    // The same for the frame on top, `f`, with no flag set.
    [[gnu::always_inline]] VmFrame* pop_plain_call(VmFrame* f) noexcept {
        m_top = f->prev;
        return m_top;
    }
    // Releases what the frame holds and drops it.
    void pop() noexcept {
        VmFrame* f = m_top;
        if (f->flags.extras) [[unlikely]]
            f->release_extras();
        f->flags = {};
        m_top = f->prev;
    }

    // Frees the frames above the top that no chunk of a frame at or below
    // it holds: a generator body's stack, waiting, keeps its entry frame's.
    void release_above_top() noexcept {
        if (m_top->next) [[unlikely]]
            release_chunks_above_top();
    }

private:
    static constexpr uint32_t kFirstChunk = 4;
    static constexpr uint32_t kChunk = 32;
    static uint32_t chunk_size(size_t index) noexcept;
    VmFrame* grow();
    void release_chunks_above_top() noexcept;

    VmFrame m_root;  // below every frame; never used
    VmFrame* m_top;
    std::vector<std::unique_ptr<VmFrame[]>> m_chunks;
};

struct VmStack {
    VmStack() noexcept : frames(this) {}
    VmStack(const VmStack&) = delete;
    VmStack& operator=(const VmStack&) = delete;

    ValueStack values;
    FrameStack frames;
    Interpreter* interp = nullptr;  // set by every entry
    // The stack of a generator body's frames (`SuspendedBody`): a `ver` in
    // any frame on it, the body's own or a function's it called, is handed
    // out by the machine, every frame kept.
    bool generator_body = false;
    // A `ver` on a generator body's stack handed out a value
    // (`vm_hand_out`): the loop leaves its frames waiting at it
    // (`vm_unwind` answers no frame).
    bool handed_out = false;
    // `vm_call_slow` entered a call with its prologue on a generator body's
    // stack (`vm_enter_bound_call`): the loop goes on at the start of the
    // frame on top (`vm_unwind` answers it), out of the loop's own arms.
    bool entered_call = false;
};

inline Interpreter& VmFrame::interp() const noexcept {
    return *stack->interp;
}

// The stack an entry runs on: the thread's, or, while a generator
// coroutine runs, `own`.
VmStack& vm_entry_stack(Interpreter& interp, std::unique_ptr<VmStack>& own);

// Notes what a stack's frames hold while a generator body that runs them
// suspends on its stack of its own (icra/icraci/cerceve_tutumu.h): the
// values of their slots and operands, the scopes they opened, their walks,
// argument lists, named arguments and pending outcomes. For a place
// registered with `FrameHeldBy`; `where` is the `VmStack`.
void vm_note_stack(const void* where, HeldSnapshot& snapshot);
// The same for the positional arguments of a general call, taken off the
// stack (`where` is the `ArgBuffer`).
void vm_note_arguments(const void* where, HeldSnapshot& snapshot);
// The same as a place of `FrameHeld`, registered with others at once.
inline void show_held(const ArgBuffer& args, HeldSnapshot& snapshot) {
    vm_note_arguments(&args, snapshot);
}

// Pushes a frame for `code` at the top of the value stack, its slots empty.
VmFrame& vm_push_activation(Interpreter& interp, VmStack& st, const CompiledCode& code,
                            Environment& base_env);
// Drops the top frame and everything above its base.
void vm_pop_activation(VmStack& st) noexcept;

// Runs the top frame (an entry) and the frames its calls push; the entry
// frame stays for the caller to pop. `Flow::Ok` with the returned value, or
// the outcome that left the entry's code.
Flow vm_dispatch_loop(VmStack& st, uint32_t start_pc);

// The slow roads of the loop's inline arms (masin_yavas.cpp). Each works on
// a saved stack and returns false with `outcome` set when the instruction
// fails.
bool vm_slot_load_slow(VmFrame& f, const Instruction& in, Flow& outcome);
// A store into a slot that is empty or may be constant (struct values are
// copied first).
bool vm_slot_store(VmFrame& f, uint32_t slot, Value value, Flow& outcome);
bool vm_name_load_slow(VmFrame& f, const Instruction& in, Flow& outcome);
bool vm_name_store_slow(VmFrame& f, const Instruction& in, Value value, Flow& outcome);
// Every binary form with operands that are not two integers (or whose
// result the integer rules leave to the general routine).
bool vm_binary_slow(VmFrame& f, const Instruction& in, Flow& outcome);
enum class VmBranch : uint8_t { Fail, Next, Jump };
VmBranch vm_compare_slow(VmFrame& f, const Instruction& in, Flow& outcome);
// The condition on top is not a boolean: it is taken off and its error set.
bool vm_condition_fail(VmFrame& f, const Instruction& in, Flow& outcome);
// `Çağır` through `call_value`.
bool vm_call_slow(VmFrame& f, const Instruction& in, Flow& outcome);

// Where the loop goes on after an outcome: a frame and its pc, or no frame
// when the outcome leaves the entry's code (then converted by its kind).
struct VmResume {
    VmFrame* frame;
    uint32_t pc;
};
// Unwinds the outcome raised at `pc` of the frame: through the code's
// regions, then out of the calls the loop made. A generator body's own
// `ver` leaves the loop the same way, without unwinding: the entry frame stays
// as it is, the value handed out in `outcome`.
VmResume vm_unwind(VmFrame* f, uint32_t pc, Flow& outcome);
// A call the loop made ends with the (converted) outcome.
VmResume vm_leave(VmFrame* f, Flow& outcome);

// Takes the next element of the innermost iteration onto the stack: 1, or
// 0 when it is exhausted, or -1 with `outcome` set when the walk fails.
int vm_iter_advance(VmFrame& f, const Instruction& in, Flow& outcome);

// --- The secondary handler ---------------------------------------------------------------

// The work of the opcodes the loop does not run inline, on a saved stack:
// the pc to go on at, or kNone with `outcome` set to unwind. The row of
// each opcode in opkodlar.inc names the file that runs it
// (masin_<arm>.cpp): `vm_execute_other` sends each opcode to its file's
// handler by a table of the rows' arms, and runs the rows of
// masin_ikinci.cpp itself (`IkinciArm`, over the enum `IkinciOp`).
uint32_t vm_execute_other(VmFrame& frame, const Instruction& in, Flow& outcome);
// The handlers of the other files, each named after its arm
// (`vm_execute_<arm>_op`), each with the contract of `vm_execute_other`,
// and each a switch over the enum of its file's rows (`<Arm>Op`)
// generated from the table (`SIRAV_OP_ROW_<arm>`): conversions, tests,
// objects and the hand-offs to the tree walker (masin_cevir.cpp); loops,
// destructuring and comprehensions (masin_dovr.cpp); try statements
// (masin_cehd.cpp); members, slices, collection builders and ranges
// (masin_uzv.cpp).
uint32_t vm_execute_cevir_op(VmFrame& frame, const Instruction& in, uint32_t pc, Flow& outcome);
uint32_t vm_execute_dovr_op(VmFrame& frame, const Instruction& in, uint32_t pc, Flow& outcome);
uint32_t vm_execute_cehd_op(VmFrame& frame, const Instruction& in, uint32_t pc, Flow& outcome);
uint32_t vm_execute_uzv_op(VmFrame& frame, const Instruction& in, uint32_t pc, Flow& outcome);
// The handlers' switches have no `default`: in the files that include this
// header, an enumerator a switch does not name (a row of the file without
// its arm) is an error of the build, not a fault of the run.
#pragma GCC diagnostic error "-Wswitch"

// An instruction the machine cannot run (a handler reached with an opcode
// that is not its file's, a range step without a range): the compiler
// never emits one, so the run thread ends (status 101).
[[noreturn]] void vm_internal_fault(const Instruction& in);

// An error without a position takes the instruction's.
inline Flow vm_with_span(Flow flow, const std::optional<Yer>& span) {
    if (flow.is_error() && span && !flow.error().span) flow.error().span = span;
    return flow;
}

// What an arm of the secondary handler works on, and its three ways on: an
// operand taken off the saved stack, a value pushed before the next
// instruction, or an outcome that unwinds (`kNone`, with the contract of
// `vm_execute_other`).
struct VmArm {
    Interpreter& interp;
    ValueStack& values;
    VmFrame& f;
    const Instruction& in;
    std::optional<Yer> span;
    Flow& outcome;
    uint32_t next;

    VmArm(VmFrame& frame, const Instruction& instruction, uint32_t pc, Flow& out)
        : interp(frame.interp()),
          values(frame.stack->values),
          f(frame),
          in(instruction),
          span(frame.code->positions[pc]),
          outcome(out),
          next(pc + 1) {}

    Value pop() { return values.pop(f.floor()); }
    uint32_t push(Value v) {
        values.push(std::move(v));
        return next;
    }
    uint32_t fail(Flow flow) {
        outcome = std::move(flow);
        return kNone;
    }
    // A routine's value pushed, or its outcome unwound.
    uint32_t push_result(Flow flow) {
        if (!flow.is_ok()) return fail(std::move(flow));
        return push(std::move(flow.value()));
    }
};

// A name a code running in a nested scope (a generator body in its call's
// scope, a block's scope) found further out, in the scope its cache names,
// where no nearer scope binds it now: a name of the closure or a global,
// read without the general search. Null when the cache does not hold.
[[gnu::always_inline]] inline const Value* vm_name_further_out(const Environment& env,
                                                               const NameCacheEntry& cache,
                                                               const Text& name) noexcept {
    const Environment* s = &env;
    while (s != cache.scope) {
        if (s->find_slot_if_bound(name) >= 0) return nullptr;
        s = s->parent.get();
        if (!s) return nullptr;
    }
    if (!env_slot_holds(*s, cache.position, name)) return nullptr;
    return &s->slots[cache.position].value;
}

// Slow paths of the loop, each on a saved stack (masin_ikinci.cpp).
Flow vm_read_unset_slot(VmStack& st, VmFrame& frame, uint32_t slot);
Flow vm_store_slot_checked(VmStack& st, VmFrame& frame, uint32_t slot, Value value);
Flow vm_load_name(const CompiledCode& code, VmFrame& frame, const Instruction& in);
Flow vm_store_name(const CompiledCode& code, VmFrame& frame, const Instruction& in, Value value);
// A piece of a text template with a format spec, or one that is not plain
// (`Formatla`); the pieces joined where one is not plain (`Birləşdir`).
// False with `outcome` set when showing a piece fails.
bool vm_format_slow(VmFrame& f, const Instruction& in, Flow& outcome);
bool vm_join_slow(VmFrame& f, const Instruction& in, Flow& outcome);

// A call from compiled code to a compiled function that the loop runs in a
// frame of its own: the callee's code, or null when the call must go
// through `call_value` (an async, generator, memoized or forwarding
// function, a different argument count, no compiled code). `plain` tells
// that the frame needs nothing bound before the arguments. Decided once per
// function at each call site.
const CompiledCode* vm_direct_callee_miss(const CompiledCode& caller, uint32_t site,
                                          const UserFunction& function, uint32_t argc);
[[gnu::always_inline]] inline const CompiledCode* vm_direct_callee(const CompiledCode& caller,
                                                                   uint32_t site,
                                                                   const UserFunction& function,
                                                                   uint32_t argc) {
    const CallSiteCache& cache = caller.call_sites[site];
    if (cache.function == function.serial.value()) [[likely]]
        return cache.code;
    return vm_direct_callee_miss(caller, site, function, argc);
}
// `Çağır` on a generator body's stack of a compiled function that the
// loop cannot enter directly because a prologue binds its parameters (they
// live in a scope, or take defaults): the call is made in a frame of its
// own on the same stack, the arguments moved into the frame's binding, so
// that a `ver` in it keeps its frames in the machine (`vm_call_slow` then
// sends the loop there). On a saved stack; the frame entered, to run from
// its prologue, or null when the call must go through `call_value`
// (nothing is moved then).
VmFrame* vm_enter_bound_call(VmFrame& caller, const UserFunction& function, uint32_t argc);
// What a call binds before the arguments: the function scope of a code
// that keeps names in one, `özü` and `__sinif__`. `slots` are the frame's;
// the receiver is the function's bound one unless `receiver` is given.
void vm_enter_function(VmFrame& frame, Value* slots, const UserFunction& function,
                       const Value* receiver = nullptr);
// `vm_enter_function` for a code that keeps `özü` and `__sinif__` in slots
// or nowhere and has no function scope (the common case, inline where
// asked); false, with nothing done, for any other code.
[[gnu::always_inline]] inline bool vm_enter_function_in_slots(const CompiledCode& code,
                                                              Value* slots,
                                                              const UserFunction& function,
                                                              const Value* given) {
    if (code.function_env || code.self_in_env || code.class_in_env) return false;
    const Value& receiver = given ? *given : function.bound_self;
    const Rc<ClassDef>* class_def = &function.owner_class;
    if (!receiver.is_empty()) {
        if (code.self_slot != kNone) slots[code.self_slot] = receiver;
        if (!*class_def && receiver.is(Value::Instance))
            class_def = &receiver.as<Instance>().class_def;
    }
    if (code.class_slot != kNone && *class_def) slots[code.class_slot] = Value::from(*class_def);
    return true;
}
// Whether a call of the function to this code binds anything before the
// arguments.
inline bool vm_needs_entry(const CompiledCode& code, const UserFunction& function) noexcept {
    return code.function_env || !function.bound_self.is_empty() || function.owner_class;
}
// Whether the function's direct call at this site needs nothing bound
// before the arguments (filled with its code by `vm_direct_callee`).
inline bool vm_plain_call(const CompiledCode& caller, uint32_t site) noexcept {
    return caller.call_sites[site].plain;
}
// The end of a call the loop made: its deferred expressions, the call
// depth, its frame. The outcome, as they leave it.
Flow vm_leave_direct_call(Interpreter& interp, VmStack& st, Flow outcome);
// How many values a direct call leaves below its callee's frame, whose
// slots begin with the arguments: the callee, or the method-call triple.
inline uint32_t vm_call_live_operands(const Instruction& in) noexcept {
    return in.op == Op::MetodÇağır ? 3 : 1;
}

// --- Members, elements and method calls (masin_uzv.cpp) ---------------------------------

// The marker on top of a method-call triple (below it: Y, below that: X):
// call X as a value (Y is the receiver, kept alive), call the built-in
// method on the receiver X, or call the user method Y on the object X.
inline constexpr int64_t kMethodValue = 0;
inline constexpr int64_t kMethodBuiltin = 1;
inline constexpr int64_t kMethodUser = 2;

// The general roads of `ÜzvAl`, `ÜzvQoy`, `İndeksAl` and `İndeksQoy`, which
// fill the member caches.
bool vm_member_load(VmFrame& f, const Instruction& in, Flow& outcome);
bool vm_member_store(VmFrame& f, const Instruction& in, Flow& outcome);
// A member cache's field is a slot of the object's class layout, or this
// bit and a position in the field table of an object in the table form.
inline constexpr uint32_t kTableFieldBit = uint32_t(1) << 31;
// The field of an object in the table form where the cache found it, the
// name still there; null otherwise (an actor's, another form, a miss).
Value* vm_cached_table_field(const MemberCache& cache, const Text& name,
                             Instance& instance) noexcept;
bool vm_index_load(VmFrame& f, const Instruction& in, Flow& outcome);
bool vm_index_store(VmFrame& f, const Instruction& in, Flow& outcome);
// `Çağır` of a class whose unnamed constructor the loop can run in a frame
// of its own (not abstract, not an actor's, a direct callee for the
// arguments): on a saved stack, the class below the arguments is replaced
// by its new object, fields set, and the constructor comes back with its
// code. No constructor: the general road (`vm_call_slow`); `failed` with
// `outcome` set when a field's default fails.
struct VmConstructorEntry {
    const UserFunction* constructor = nullptr;
    const CompiledCode* code = nullptr;
    bool failed = false;
};
VmConstructorEntry vm_constructor_entry(VmFrame& f, const Instruction& in, Flow& outcome);
// A constructor's frame ends: the object below its arguments is the call's
// result.
void vm_constructed(const Value& object);
// `MetodAl`: the receiver on top becomes the method-call triple; a jump
// when `?.` meets `boş`.
VmBranch vm_method_load(VmFrame& f, const Instruction& in, Flow& outcome);
// Takes the triple off the stack and makes the call it describes.
Flow vm_call_method(VmFrame& f, const Instruction& in, std::span<Value> args,
                    std::span<NamedArg> named);
// `MetodÇağır` through `vm_call_method`, its arguments taken off the stack.
bool vm_method_call_slow(VmFrame& f, const Instruction& in, Flow& outcome);

// A `ver` that `Ötür` hands over on a generator body's stack: the body's
// own (`HandedStatement::hands_out`) or one in a function the body called
// directly, which the loop runs on the same stack. Its value, evaluated in
// `scope` as the tree walker's `ver` evaluates it, is handed out
// (`Flow::Yield`) with every frame of the body kept
// (`VmStack::handed_out`); or the outcome that stopped it.
Flow vm_hand_out(VmFrame& frame, const Statement& statement, Environment& scope);

// The function value of a nested function or lambda over `scope`.
Value vm_make_closure(const NestedFunctionSpec& spec, Environment& scope);

// A return or a signal leaving a code, as its kind turns it into a result.
Flow vm_convert_leaving(CodeKind kind, Flow outcome) noexcept;

}  // namespace sirav
