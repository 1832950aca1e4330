#include "icra/asinxron/generator.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "muhit/yigici.h"
#include "ortaq/korutin.h"
#include "ortaq/yigin.h"

namespace sirav {

// The machine runs compiled generator bodies; it sits above this folder.

// How many places a waiting body keeps room for, and how many references in
// its note, beyond what it uses: more is given back when it suspends.
constexpr size_t kKeptHolds = 64;

// The side of a switch that is leaving (icraci.h: `SwitchSide`): taken out
// of the interpreter, which starts the other side afresh, and put back
// when the guard goes (also when a host fault passes through).
//
// The registrations' storage of the side that ends is kept for the next side
// that starts (up to `kKeptHolds` places): a machine body starts afresh at
// each step, and registers without allocating.
class SideOfSwitch {
public:
    explicit SideOfSwitch(Interpreter& interp) noexcept : m_interp(interp) {
        SwitchSide& side = side_of(interp);
        swap_sides(side, m_side);
        side.frame_holds.swap(interp.spare_frame_holds);
    }
    // The ending side goes with the guard.
    ~SideOfSwitch() {
        SwitchSide& side = side_of(m_interp);
        FrameHolds& ending = side.frame_holds;
        FrameHolds& spare = m_interp.spare_frame_holds;
        if (ending.capacity() <= kKeptHolds && ending.capacity() > spare.capacity()) {
            ending.clear();
            ending.swap(spare);
        }
        swap_sides(side, m_side);
    }
    SideOfSwitch(const SideOfSwitch&) = delete;
    SideOfSwitch& operator=(const SideOfSwitch&) = delete;

private:
    static SwitchSide& side_of(Interpreter& interp) noexcept { return interp; }
    static void swap_sides(SwitchSide& a, SwitchSide& b) noexcept {
        std::swap(a.call_depth, b.call_depth);
        std::swap(a.defer_stack, b.defer_stack);
        std::swap(a.current_yielder, b.current_yielder);
        a.frame_holds.swap(b.frame_holds);
    }

    Interpreter& m_interp;
    SwitchSide m_side;
};

// The coroutine of one call of a generator function, and the handle through
// which a `ver` in its body suspends it (`Interpreter.current_yielder`).
//
// A body the tree walker runs lives on the coroutine's stack from its first
// resumption to its end. A body the machine runs keeps its frames in the
// machine between two resumptions (`saved`): each resumption runs it on a
// stack from the pool until a `ver` on its frames (its own, or in a
// function it called that the machine runs in its loop) hands out a value,
// and gives the stack back then; only a `ver` the machine does not run
// itself (inside a statement handed to the tree walker, a builtin's
// callback, a call the machine makes through the general routine)
// suspends it on its stack.
struct Yielder final : GeneratorBody {
    Yielder(Interpreter& i, Rc<UserFunction> f, EnvRef s, const CompiledCode* c)
        : interp(i), function(std::move(f)), scope(std::move(s)), code(c) {
        note_scopes();
        // One of the run's bodies, for its end (`end_generator_bodies`).
        next_body = interp.generator_bodies;
        if (next_body) next_body->previous_body = this;
        interp.generator_bodies = this;
    }

    // A body suspended on its stack returns through its frames, cancelled,
    // with the interpreter's fields as it left them, and the owner's put
    // back afterwards; the kept frames of a machine body are dropped.
    // Neither runs any more of the body.
    ~Yielder() override {
        drop_waiting();
        if (!listed) return;
        if (previous_body)
            previous_body->next_body = next_body;
        else
            interp.generator_bodies = next_body;
        if (next_body) next_body->previous_body = previous_body;
    }

    void drop_waiting() noexcept {
        if (state() == State::Suspended) {
            SideOfSwitch owner(interp);
            cancel();
        } else if (saved) {
            drop_saved();
        }
    }

    // Runs on the side the resumer's guard left afresh (`SideOfSwitch`).
    bool body() override {
        interp.current_yielder = this;
        Flow result;
        // An expression body has no statements: the generator ends at once.
        if (code) {
            result = interp.machine->run_generator_body(interp, *code, *function, *scope, saved);
            note_scopes();
            if (saved) {
                // Handed out a value: the frames wait in the machine.
                yielded = std::move(result).release_value();
                return false;
            }
        } else if (const StatementList* block = function_block(*function)) {
            for (const StmtRef& statement : block->items) {
                result = exec_statement(interp, *statement, *scope);
                if (!result.is_ok()) break;
            }
        }
        switch (result.kind()) {
            case Flow::Ok:
            case Flow::Return:  // its value is not handed out
            case Flow::Break:
                outcome = Value::empty();
                break;
            default:
                outcome = std::move(result);
                break;
        }
        return true;
    }

    // False when the body is cancelled.
    bool suspend_body() { return suspend(); }

    // What the body holds: the function, the value being handed out, the
    // call's scope; while the machine keeps the body's frames, everything
    // they hold; while it waits on its stack, what its frames held when it
    // suspended (`note_waiting`).
    void held_values(HeldValueVisitor& visit) override {
        visit.kept(function);
        visit.kept(yielded);
        if (state() == State::Suspended) {
            for (TrackedBase* target : waiting)
                visit.kept(*target);
            return;
        }
        visit.kept(scope);
        show_frame_scopes(scope.get(), scope_depth, visit);
        if (saved) interp.machine->visit_generator_body(*saved, visit);
    }

    // Notes, as the body suspends on its stack, every counted reference its
    // frames hold: the places they registered on the body's side of the
    // interpreter (cerceve_tutumu.h), the call's scope, which the generator
    // holds, and the scopes of the deferred expressions.
    void note_waiting(const SwitchSide& side) {
        waiting.clear();
        // Being dropped: it will not wait.
        if (cancelled()) return;
        HeldSnapshot snapshot(waiting, interp.snapshot_scopes);
        // The generator's reference to the call's scope is noted even where
        // it leads out of the collector's chain.
        if (!scope->tracked()) waiting.push_back(scope.get());
        snapshot.scope(scope.get());
        for (const FrameHold& hold : side.frame_holds)
            hold.show(hold.where, snapshot);
        side.defer_stack.note_scopes(snapshot);
        snapshot.finish();
        if (waiting.capacity() > kKeptHolds && waiting.capacity() > 2 * waiting.size()) [[unlikely]]
            waiting.shrink_to_fit();
    }
    // The body runs again: the note is stale, and a large one goes.
    void forget_waiting() noexcept {
        if (waiting.capacity() > kKeptHolds) [[unlikely]]
            std::vector<TrackedBase*>().swap(waiting);
        else
            waiting.clear();
    }

    // Whether the call's scope is the body's alone (no record was made over
    // it), taken whenever the body stops running.
    void note_scopes() noexcept { scope_depth = frame_scope_depth(scope.get(), nullptr); }

    // The kept frames go; a chain of them (each holding a walk of the next)
    // goes a generator at a time down the stack, so it moves on to a fresh
    // one where it runs short.
    void drop_saved() noexcept {
        if (stack_nearly_exhausted()) [[unlikely]] {
            if (try_on_fresh_stack([this] { drop_saved(); })) return;
        }
        interp.machine->drop_generator_body(std::exchange(saved, nullptr));
    }

    Interpreter& interp;
    Rc<UserFunction> function;
    EnvRef scope;                    // the call's frame, with the arguments bound
    const CompiledCode* code;        // the compiled body, or null for the tree walker
    SuspendedBody* saved = nullptr;  // the machine's frames of the body between two runs
    // How many scopes from the call's outwards only the body holds.
    uint32_t scope_depth = 0;
    // While the body waits on its stack: what its frames hold, noted when
    // it suspended.
    std::vector<TrackedBase*> waiting;
    Value yielded = Value::empty();  // the value of the `ver` that suspended the body
    Flow outcome = Value::empty();   // how the body ended: the end, an error or a signal
    // The run's other bodies, until the run's end.
    Yielder* previous_body = nullptr;
    Yielder* next_body = nullptr;
    bool listed = true;
};

namespace {

// Sets the generator's busy flag for one resumption.
class BusyGuard {
public:
    explicit BusyGuard(Generator& g) noexcept : m_generator(g) { g.busy = true; }
    ~BusyGuard() { m_generator.busy = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    Generator& m_generator;
};

// The resumer's share of the interpreter while a generator body runs, put
// back when the body suspends or ends; and one more nested resumption.
class ResumerState {
public:
    explicit ResumerState(Interpreter& interp) noexcept : m_interp(interp), m_side(interp) {
        ++interp.generator_depth;
    }
    ~ResumerState() { --m_interp.generator_depth; }
    ResumerState(const ResumerState&) = delete;
    ResumerState& operator=(const ResumerState&) = delete;

private:
    Interpreter& m_interp;
    SideOfSwitch m_side;
};

Flow resume_coroutine(Generator& g, Interpreter& interp, const std::optional<Yer>& span) {
    if (g.coroutine_done || !g.source.coroutine) return Value::empty();
    if (interp.generator_depth >= kMaxCallDepth) return call_depth_error(span);
    // Held here: the body may discard its own generator's source.
    Rc<Yielder> coroutine(static_cast<Yielder*>(g.source.coroutine.get()));
    bool ran;
    {
        ResumerState resumer(interp);
        ran = coroutine->resume();
    }
    if (!ran) return generator_stack_error(stack_slots::shortage(), span);
    // Suspended on its stack, or its frames kept by the machine.
    if (coroutine->state() != Coroutine::State::Finished)
        return std::exchange(coroutine->yielded, Value::empty());
    g.coroutine_done = true;
    // The finished body's scope goes with the last reference, held above,
    // not with the generator.
    if (g.source.kind == GeneratorSource::Coroutine) g.source.coroutine.reset();
    return std::move(coroutine->outcome);
}

Flow resume_mapped(Generator& g, Interpreter& interp, const std::optional<Yer>& span) {
    Value function = g.source.function;
    Rc<Generator> inner = g.source.inner;
    // A body that resumes this view may wait in its function.
    FrameHeld held(interp, function, inner);
    Value v = TRY(generator_resume(*inner, interp, span));
    if (v.is_empty()) return v;
    Value args[1] = {std::move(v)};
    FrameHeld held_argument(interp, args[0]);
    return call_value(interp, function, args, {}, span);
}

// The first value of the inner generator that `keep` takes (`Flow::Ok`
// with a boolean), its end, or the first failure of either.
template <typename Keep>
Flow first_kept(Generator& inner, Interpreter& interp, const std::optional<Yer>& span, Keep keep) {
    for (;;) {
        Value v = TRY(generator_resume(inner, interp, span));
        if (v.is_empty()) return v;
        FrameHeld held(interp, v);
        if (TRY(keep(v)).as_bool()) return v;
    }
}

Flow resume_filtered(Generator& g, Interpreter& interp, const std::optional<Yer>& span) {
    Value predicate = g.source.function;
    Rc<Generator> inner = g.source.inner;
    FrameHeld held(interp, predicate, inner);
    return first_kept(*inner, interp, span, [&](const Value& v) -> Flow {
        Value args[1] = {v};
        FrameHeld held_argument(interp, args[0]);
        Value kept = TRY(call_value(interp, predicate, args, {}, span));
        return Value::from_bool(kept.is_bool() && kept.as_bool());
    });
}

Flow resume_skipping(Generator& g, Interpreter& interp, const std::optional<Yer>& span) {
    Value limit = g.source.function;
    Rc<Generator> inner = g.source.inner;
    return first_kept(*inner, interp, span, [&](const Value&) -> Flow {
        // The inner generator's callbacks may have replaced this source.
        if (g.source.kind != GeneratorSource::Skip || !count_below_limit(g.source.counter, limit))
            return Value::from_bool(true);
        ++g.source.counter;
        return Value::from_bool(false);
    });
}

}  // namespace

Rc<Generator> generator_new(GeneratorSource source) {
    auto g = make_rc<Generator>();
    g->source = std::move(source);
    return g;
}

Value create_coroutine(Interpreter& interp, const UserFunction& function, EnvRef frame) {
    GeneratorSource source;
    source.kind = GeneratorSource::Coroutine;
    source.name = function.name;
    source.coroutine = make_rc<Yielder>(
        interp, Rc<UserFunction>(const_cast<UserFunction*>(&function)), std::move(frame),
        interp.machine ? interp.machine->compile_generator(function) : nullptr);
    return Value::from(generator_new(std::move(source)));
}

Flow generator_resume(Generator& g, Interpreter& interp, const std::optional<Yer>& span) {
    if (g.finished) return Value::empty();
    if (g.busy)
        return runtime_error_str_with_span("Xəta", "generator artıq icra olunur", span, "SRV-R014");
    Flow result = Value::empty();
    {
        BusyGuard busy(g);
        GeneratorSource& source = g.source;
        switch (source.kind) {
            case GeneratorSource::Coroutine:
                result = resume_coroutine(g, interp, span);
                break;
            case GeneratorSource::List:
                if (source.cursor < source.values.size())
                    result = std::move(source.values[source.cursor++]);
                break;
            case GeneratorSource::Map:
                result = resume_mapped(g, interp, span);
                break;
            case GeneratorSource::Filter:
                result = resume_filtered(g, interp, span);
                break;
            case GeneratorSource::Skip:
                result = resume_skipping(g, interp, span);
                break;
            case GeneratorSource::Empty:
                break;
        }
    }
    if (result.is_ok() && result.value().is_empty()) g.finished = true;
    return result;
}

Flow generator_yield(Interpreter& interp, Value value) {
    Yielder& self = *interp.current_yielder;
    SwitchSide& side = interp;
    self.yielded = std::move(value);
    // What the body's side holds is noted now; the side itself waits in
    // the body's frames.
    self.note_waiting(side);
    self.note_scopes();
    // A body that waits keeps what its frames use, not the room its deep
    // calls grew.
    FrameHolds& holds = side.frame_holds;
    if (holds.capacity() > kKeptHolds && holds.capacity() > 4 * holds.size()) [[unlikely]]
        holds.shrink_to_fit();
    bool go_on = false;
    try {
        SideOfSwitch own(interp);
        go_on = self.suspend_body();
    } catch (const std::bad_alloc&) {
        // No room for the copy of the body's frames: it goes on here, and
        // the memory error is the statement's.
        self.yielded = Value::empty();
        self.forget_waiting();
        throw;
    }
    self.forget_waiting();
    // Dropped while suspended: the body returns through its frames.
    if (!go_on) return Flow::cancel();
    return Flow::ok();
}

void end_generator_bodies(Interpreter& interp) noexcept {
    // Each is held while its frames go: they may let go of its generator,
    // or of other bodies.
    {
        std::vector<Rc<Yielder>> bodies;
        try {
            for (Yielder* body = interp.generator_bodies; body; body = body->next_body)
                if (body->state() == Coroutine::State::Suspended || body->saved)
                    bodies.emplace_back(body);
        } catch (const std::bad_alloc&) {
            // What could not be listed keeps what it holds.
        }
        for (Rc<Yielder>& body : bodies)
            body->drop_waiting();
    }
    // What only the bodies' frames kept together goes now.
    collect_everything();
    // What is left outlives the run (held where nothing reaches it): it no
    // longer knows the interpreter's list.
    while (Yielder* body = interp.generator_bodies) {
        interp.generator_bodies = body->next_body;
        body->next_body = body->previous_body = nullptr;
        body->listed = false;
    }
}

void HeldSnapshot::scope(Environment* scope) {
    if (!scope) return;
    if (scope->tracked()) {
        m_out.push_back(scope);
        return;
    }
    // No record was made over it or a scope inside it: the body's own,
    // unless it lives as long as the run, and so are its parents up to the
    // first that a record was made over. A scope reached before was walked
    // from with its parents.
    for (Environment* own = scope;
         own && !own->tracked() && !own->held_for_run() && !own->in_snapshot();
         own = own->parent.get()) {
        m_own.push_back(own);
        own->set_in_snapshot(true);
    }
}

void HeldSnapshot::finish() {
    for (Environment* own : m_own) {
        for (const EnvSlot& slot : own->slots)
            value(slot.value);
        // A parent of the body's own is noted as one of them.
        if (own->parent && own->parent->tracked()) m_out.push_back(own->parent.get());
    }
}

HeldSnapshot::~HeldSnapshot() {
    for (Environment* own : m_own)
        own->set_in_snapshot(false);
    m_own.clear();
    if (m_own.capacity() > kKeptHolds) [[unlikely]]
        std::vector<Environment*>().swap(m_own);
}

uint32_t frame_scope_depth(const Environment* innermost, const Environment* stop) noexcept {
    uint32_t depth = 0;
    for (const Environment* scope = innermost;
         scope && scope != stop && !scope->tracked() && !scope->held_for_run();
         scope = scope->parent.get())
        ++depth;
    return depth;
}

void show_frame_scopes(Environment* innermost, uint32_t depth, HeldValueVisitor& visit) {
    for (Environment* scope = innermost; depth > 0; scope = scope->parent.get(), --depth) {
        for (const EnvSlot& slot : scope->slots)
            visit.kept(slot.value);
        visit.kept(scope->parent);
    }
}

bool count_below_limit(uint64_t counter, const Value& limit) noexcept {
    switch (limit.tag()) {
        case Value::Bool:
            return counter < (limit.as_bool() ? 1u : 0u);
        case Value::Int:
            return limit.as_int() > 0 && counter < static_cast<uint64_t>(limit.as_int());
        case Value::BigInt:
            // Always outside the 64-bit signed range: above every counter when
            // positive.
            return sgn(limit.as_bigint()) > 0 && cmp(limit.as_bigint(), counter) > 0;
        case Value::Float:
            return limit.as_float() > static_cast<double>(counter);
        default:
            return false;
    }
}

}  // namespace sirav
