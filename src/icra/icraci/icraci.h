// The tree-walking evaluator's state and entry points: the `Interpreter`
// record of one run, running a program (hoisting, the top level, `əsas`, the
// exit status), executing statements and evaluating expressions.
//
// Every operation takes the interpreter by reference and the current scope
// as an `Environment&`; results travel as `Flow`. Builtins, the virtual
// machine and the class system call back in through `eval_expression`,
// `exec_statement`, `exec_block` and `call_value` (cagiris.h). The evaluator
// never changes the syntax tree.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "deyer/ad_cedveli.h"
#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/deyerler.h"
#include "deyer/modul_cedveli.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/tutacaq.h"
#include "elanlar/icra_funksiyalari.h"
#include "emeliyyat/eded_metn.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/format.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/html_gosterim.h"
#include "emeliyyat/kodlayici.h"
#include "emeliyyat/mersenne.h"
#include "emeliyyat/muqayise.h"
#include "emeliyyat/repr_gosterim.h"
#include "icra/asinxron/aktyor.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/cerceve_tutumu.h"
#include "icra/icraci/cevirme.h"
#include "icra/icraci/cixis.h"
#include "icra/icraci/iterasiya.h"
#include "icra/icraci/masin_tikisi.h"
#include "icra/icraci/proses.h"
#include "icra/icraci/siralama.h"
#include "icra/icraci/uzvluk.h"
#include "muhit/muhit.h"
#include "ortaq/eded_gosterimi.h"
#include "ortaq/rc.h"
#include "ortaq/yer.h"
#include "sintaksis/agac.h"

namespace sirav {

struct UserFunction;

// One deferred expression of `gecikdir` with the scope it was written in.
struct DeferredExpr {
    ExprRef expr;
    EnvRef scope;
};
using DeferFrame = std::vector<DeferredExpr>;

// The deferred expressions of the calls in progress, one frame per
// tree-walked call with a statement body. A frame is only a number: each
// entry carries the frame it was added in, so entering and leaving a call
// without `gecikdir` costs an increment and a decrement. A generator swaps
// the whole stack.
class DeferStack {
public:
    bool has_frame() const noexcept { return m_frames != 0; }
    size_t frame_count() const noexcept { return m_frames; }
    void push_frame() noexcept { ++m_frames; }
    // Appends to the top frame; there must be one.
    void append(DeferredExpr entry) { m_items.push_back(Entry{m_frames, std::move(entry)}); }
    bool top_frame_empty() const noexcept {
        return m_items.empty() || m_items.back().frame != m_frames;
    }
    void drop_empty_frame() noexcept { --m_frames; }
    // Removes the top frame with its entries unrun (a run that failed).
    void discard_frame() noexcept {
        size_t start = m_items.size();
        while (start > 0 && m_items[start - 1].frame == m_frames)
            --start;
        m_items.erase(m_items.begin() + static_cast<ptrdiff_t>(start), m_items.end());
        --m_frames;
    }
    // Removes the top frame and returns its entries in the order added.
    DeferFrame pop_frame() {
        size_t start = m_items.size();
        while (start > 0 && m_items[start - 1].frame == m_frames)
            --start;
        DeferFrame frame;
        frame.reserve(m_items.size() - start);
        for (size_t i = start; i < m_items.size(); ++i)
            frame.push_back(std::move(m_items[i].expr));
        m_items.resize(start);
        --m_frames;
        return frame;
    }
    // Shows the scope of each entry as kept (deyer/deyer_saxlayan.h): the
    // deferred expressions of a waiting generator body.
    void show_scopes(HeldValueVisitor& visit) const {
        for (const Entry& entry : m_items)
            visit.kept(entry.expr.scope);
    }
    // The same, noted when a body suspends on its stack (cerceve_tutumu.h).
    void note_scopes(HeldSnapshot& snapshot) const {
        for (const Entry& entry : m_items)
            snapshot.scope(entry.expr.scope.get());
    }

private:
    struct Entry {
        uint32_t frame;
        DeferredExpr expr;
    };
    std::vector<Entry> m_items;
    uint32_t m_frames = 0;
};

// Runs the deferred expressions of a finished call's frame, last first, and
// gives the call's outcome: a control signal of one replaces it and ends the
// rest; errors never vanish (the rest still run, and after a successful
// body the first error is raised).
Flow run_deferred(Interpreter& interp, DeferFrame frame, Flow result);

// The annotation of a type alias, as `TypeValueRecord::type` holds it.
struct SharedTypeAnnotation : RcBase {
    TypeAnnotation type;
};

// The suspension point of the running generator coroutine; its type belongs
// to the generator machinery.
struct Yielder;

// The depth of nested user-function calls at which a call fails.
inline constexpr uint32_t kMaxCallDepth = 1000;

// The interpreter's state that belongs to one side of a coroutine switch:
// a generator body and whoever resumed it each have their own, and
// `SideOfSwitch` (icra/asinxron/generator.cpp) swaps it whole on every
// switch, in both directions, a field at a time (`swap_sides` names
// each). Every field that may point into a body's frames is here, so that
// what a side holds is reached only while that side runs: the depth of
// nested calls, the deferred expressions of the calls in
// progress (whose scopes may be a body's block scopes), the generator
// body running, if any, and the places its frames hold references in
// across a call that may suspend it (cerceve_tutumu.h; empty outside a
// body). The interpreter derives from it, so both engines read the fields
// as the interpreter's own.
struct SwitchSide {
    uint32_t call_depth = 0;
    DeferStack defer_stack;
    Yielder* current_yielder = nullptr;
    FrameHolds frame_holds;
};

// A number never handed out before, in any thread (never 0).
uint64_t next_extension_stamp() noexcept;

class Interpreter : public RcBase, public SwitchSide {
public:
    // `Interpreter::new`: globals registered (with the `AtStart` modules of
    // `modules`, which must outlive the interpreter), the prelude's names
    // bound (on first need), output sink open, random generator seeded
    // (on first use). Without a table the run has no standard modules (unit
    // tests); without a machine the tree walker runs everything.
    static Rc<Interpreter> create(ModuleTable modules = {}, const Machine* machine = nullptr);
    // A bare record: no globals, unseeded generator. Use `create`.
    Interpreter();
    // Releases the global and module bindings first: functions declared at
    // the top level of the program or a module hold that scope as their
    // closure, a cycle that would otherwise outlive the run. Everything that holds script values
    // goes while the record is whole: a generator dropped unfinished unwinds its body with the
    // interpreter's fields.
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // The run command sets the directory of the script (none for stdin).
    void set_script_directory(std::optional<std::string> directory) {
        script_path = std::move(directory);
    }
    void flush_output();

    EnvRef globals;
    OutputSink output;
    std::unique_ptr<StdinReader> stdin_reader;  // opened on the first read
    // Lines read before standard input when present (tests, tools).
    std::optional<std::deque<std::string>> scripted_input;
    // When present, error lines are appended here instead of stderr.
    std::optional<std::string> error_capture;
    // While set, the output writers write nothing.
    bool quiet = false;
    std::vector<std::string> script_args;
    std::optional<std::string> script_path;  // the script's directory
    // Generator resumptions in progress, each inside the one before.
    uint32_t generator_depth = 0;
    // The bodies of the run's generator calls, linked through themselves
    // (icra/asinxron/generator.cpp), for the run's end.
    Yielder* generator_bodies = nullptr;
    // The registrations' storage a side that ended left for the next side
    // that starts (generator.cpp: `SideOfSwitch`).
    FrameHolds spare_frame_holds;
    // Room for the scopes a suspending body's snapshot reaches
    // (cerceve_tutumu.h: `HeldSnapshot`), kept from one to the next.
    std::vector<Environment*> snapshot_scopes;
    // Members added to existing types by `genişlət`: type name → methods.
    std::unordered_map<std::string, NameTable<Rc<UserFunction>>> extensions;
    // Names this state of `extensions` alone among every interpreter's
    // (`next_extension_stamp`): renewed whenever a member is added, so what
    // a call site learned of the built-in methods holds while it is equal.
    uint64_t extension_stamp = next_extension_stamp();
    // Modules loaded from script files, by canonical path.
    std::unordered_map<std::string, Value> module_cache;
    // What an import text of a source file resolved to ("index\ntext" →
    // cache key), so a repeated import costs lookups, not file-system calls.
    std::unordered_map<std::string, std::string> import_keys;
    // The cache keys of the file modules whose bodies are running, the
    // outermost first: importing one of them again is a cycle.
    std::vector<std::string> modules_loading;
    // The scopes of the file modules run so far. Their functions hold them
    // as closures, so they are released with the global bindings.
    std::vector<EnvRef> module_scopes;
    // The standard modules the layer above handed in.
    ModuleTable modules;
    // The bytecode machine the layer above handed in (masin_tikisi.h), or
    // null: then the tree walker runs everything.
    const Machine* machine = nullptr;
    // Seeded from the clock on first use (`run_random`).
    MersenneTwister rng;
    bool rng_seeded = false;
    double start_time = 0.0;  // monotonic seconds at construction
    // Actor objects with queued messages, each once, in the order their
    // queue stopped being empty; and the actor messages whose method
    // failed and that may still be reported at the end, in the order of
    // failure (aktyor.h).
    ReadyActors ready_actors;
    std::vector<ErasedRc> failed_messages;
    bool hoisting = false;
};

// Ends the frame of deferred expressions a call opened, as the call leaves
// with `result`: they run (`run_deferred`) when the frame has any, and the
// frame is only dropped otherwise. Both engines end their calls' frames
// here.
[[gnu::always_inline]] inline void close_defer_frame(Interpreter& interp, Flow& result) {
    if (!interp.defer_stack.top_frame_empty()) [[unlikely]]
        result = run_deferred(interp, interp.defer_stack.pop_frame(), std::move(result));
    else
        interp.defer_stack.drop_empty_frame();
}

// What `at` raises for the thrown value: an error that carries it, whose
// kind is the object's class name ("Xəta" for anything else) and whose
// message is the display of its `mesaj` field (of the value itself when it
// is not an object; empty for an object without one).
Flow thrown_value_error(Interpreter& interp, Value thrown, std::optional<Yer> span);

// --- Program run -------------------------------------------------------------

// What the command line reads of an error nobody caught.
struct UncaughtError {
    std::string kind;
    std::string message;
    std::string code;  // may be empty
    std::optional<Yer> span;
};
// The program's exit status, or the error that ended it.
using RunOutcome = std::variant<int32_t, UncaughtError>;

RunOutcome run_program(Interpreter& interp, const std::vector<StmtRef>& program,
                       const std::vector<std::string>& arguments);
// Imports, then functions, then classes and the like, in source order
// within each pass. The caller sets `hoisting` around it.
Flow hoist_declarations(Interpreter& interp, const std::vector<StmtRef>& statements,
                        Environment& scope);
// `hoist_declarations` with `hoisting` set, restored after.
Flow hoist_program(Interpreter& interp, const std::vector<StmtRef>& statements, Environment& scope);
// The main pass on the tree walker, in source order: the declarations that
// hoisting bound get their decorators, every other statement runs; the
// first flow that is not Ok ends it.
Flow exec_main_pass(Interpreter& interp, const std::vector<StmtRef>& statements,
                    Environment& scope);
// The decorator values of the annotations, in annotation order: built-in
// attribute names and names bound to nothing are skipped; an annotation
// with arguments is called with them, and its result is the decorator.
Flow collect_decorators(Interpreter& interp, const std::vector<Annotasiya>& annotations,
                        Environment& scope, std::vector<Value>& out);
// Passes the value through the decorators, the last one first.
Flow apply_decorator(Interpreter& interp, Value value, std::span<const Value> decorators);
// Decorates the value bound to `name` and rebinds the nearest binding.
Flow apply_attributes(Interpreter& interp, const TextRef& name,
                      const std::vector<Annotasiya>& annotations, Environment& scope);
// Applies the decorators of an already bound declaration; others: nothing.
Flow apply_declaration_decorators(Interpreter& interp, const Statement& statement,
                                  Environment& scope);

// The names bound in the global scope, in binding order.
std::vector<std::string> global_names(const Interpreter& interp);

// --- Statements ----------------------------------------------------------------

Flow exec_statement(Interpreter& interp, const Statement& statement, Environment& scope);
// The same for a statement at the top of a function body: the call's own
// stack check stands for the one a statement holding statements makes.
Flow exec_body_statement(Interpreter& interp, const Statement& statement, Environment& scope);
// The statements in order in `scope`; the first flow that is not Ok.
Flow exec_block(Interpreter& interp, const StatementList& statements, Environment& scope);
Flow exec_block(Interpreter& interp, const std::vector<StmtRef>& statements, Environment& scope);
// The statements in their block scope (a child of `scope` when they
// declare names).
Flow exec_scoped_block(Interpreter& interp, const StatementList& statements, Environment& scope);
// The kinds that `exec_statement` does not handle itself.
Flow exec_statement_rest(Interpreter& interp, const Statement& statement, Environment& scope);
// `ver`, in a frame of its own size: a body waits in it, and a waiting body
// keeps its frames.
[[gnu::noinline]] Flow exec_yield(Interpreter& interp, const Statement::Ver& statement,
                                  Environment& scope);

// --- Expressions ---------------------------------------------------------------

Flow eval_expression(Interpreter& interp, const Expression& expression, Environment& scope);
// Every variant but literals, names, binary operators, calls, members and
// indexing (which `eval_expression` handles itself).
Flow eval_expression_node(Interpreter& interp, const Expression& expression, Environment& scope);
// `yeni` applied to what its type path named: a class is instantiated
// (through the named constructor when one is given), functions, bound
// methods, constructor references and error kinds are called; anything
// else fails with SRV-T002.
Flow new_object(Interpreter& interp, const Value& target, const Text* constructor,
                std::span<Value> positional, std::span<NamedArg> named, std::optional<Yer> span);
// `üst`: the base reference of `receiver` in the class `class_value`, or
// `TipXətası` "baza sinif yoxdur" (SRV-T012) when that is no class.
Flow super_reference(Value receiver, const Value& class_value);
// A condition: `Flow::Ok` with a `Value::Bool`, or `TipXətası` "şərt
// `məntiq` tipi olmalıdır, `{}` gəlib" (SRV-T007) at the condition.
Flow eval_bool_expression(Interpreter& interp, const Expression& expression, Environment& scope);
// The unary operators other than logical negation; takes the operand over.
Flow eval_unary(Interpreter& interp, std::optional<Yer> span, Operator op, Value operand);
// A one-character text becomes its code point; anything else is unchanged.
Value char_to_code_point(Value value);
// The range of `a..b`, `a..<b` and `a..b addım s` from evaluated parts: each
// bound an integer or a one-character text (`TipXətası` "diapazonun {}
// hissəsi tam ədəd olmalıdır, `{}` gəlib", SRV-T001), then `make_range`;
// errors without a span get `span`.
Flow range_from_parts(Value start, Value end, const Value* step, bool exclusive, Yer span);
// Appends the elements of a spread `...source` in a list literal.
Flow append_spread(Interpreter& interp, const Value& source, Yer span, std::vector<Value>& out);
// Adds the entries of a spread `...source` in a dictionary literal: a
// source that is not a dictionary fails with `TipXətası` "`...` lüğətdə
// lüğət gözləyir" (SRV-T001).
Flow merge_dict_spread(DictRecord& dict, const Value& source, Yer span);
// The template, collection and comprehension variants.
Flow eval_collection_expression(Interpreter& interp, const Expression& expression,
                                Environment& scope);

// A JSX element: a markup node, or the result of the component its tag
// names.
Flow eval_jsx_element(Interpreter& interp, Yer span, const Text& tag,
                      const std::vector<JSXAtribut>& attributes,
                      const std::vector<JsxChild>& children, Environment& scope);
// A JSX fragment: a markup node with an empty tag and no attributes.
Flow eval_jsx_fragment(Interpreter& interp, const std::vector<JsxChild>& children,
                       Environment& scope);
// Texts as texts; expression values with `boş` and `yanlış` dropped and
// lists and tuples spread one level.
Result<std::vector<Value>> eval_jsx_children(Interpreter& interp,
                                             const std::vector<JsxChild>& children,
                                             Environment& scope);

// The run's state as the modules read it (`script_arguments`,
// `script_directory`, `run_start_time`, `run_random`, `monotonic_seconds`)
// is declared in elanlar/icra_funksiyalari.h.

}  // namespace sirav
