// What the compiler's files share: the state of one compilation pass
// (the code under construction, the scope stack, loop contexts, the name
// sets), the emit and bookkeeping operations, and the entry points of the
// statement and expression compilers.
//
// Every compiling function returns false to refuse: the whole code is then
// declined and runs on the tree walker. A refusal is no error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sintaksis/agac.h"
#include "vm/ad_toplama.h"
#include "vm/kod.h"

namespace sirav {

// Refuses from the enclosing compiling function when `expr` does.
#define COMPILE(expr)              \
    do {                           \
        if (!(expr)) return false; \
    } while (0)

// A declaration: a slot number, or `kInEnvironment`.
inline constexpr uint32_t kInEnvironment = UINT32_MAX;

struct ScopeEntry {
    const Text* name;  // interned
    uint32_t slot;     // or kInEnvironment
};

struct CompilerScope {
    std::vector<ScopeEntry> entries;
    bool keeps_environment = false;   // names that must live in one can be declared
    bool opened_environment = false;  // opening it emitted `MühitAç`
    uint32_t open = 0;                // that `MühitAç`, which learns the block's slots
    uint32_t first_slot = 0;          // the first slot the block takes
};

struct LoopContext {
    std::vector<uint32_t> breaks;
    std::vector<uint32_t> continues;
    TextRef label;
    size_t try_finally_depth = 0;
    uint32_t env_depth = 0;
    uint32_t iter_depth = 0;
};

struct CompilerState {
    CompilerState(const NameSet& captured_names, bool top)
        : captured(captured_names), top_level(top) {
        code = make_rc<CompiledCode>();
    }

    Rc<CompiledCode> code;
    std::unordered_map<const Text*, uint32_t> name_index;
    std::vector<CompilerScope> scopes;
    std::vector<LoopContext> loops;
    std::vector<bool> try_finally;
    const NameSet& captured;
    NameCollection handoff;
    std::unordered_set<uint32_t> jump_targets;
    // Jumps that go where another goes: a condition of `və` or `və ya`
    // leaves the loop or skips a branch from each of its operands. Patching
    // a jump patches the one it names here too, and so on down the chain.
    std::unordered_map<uint32_t, uint32_t> jump_chain;
    uint32_t name_sites = 0;
    uint32_t call_sites = 0;
    uint32_t member_sites = 0;
    uint32_t env_depth = 0;
    uint32_t iter_depth = 0;
    int32_t depth = 0;  // operands on the stack at the current point
    int32_t max_depth = 0;
    bool top_level;
    // A generator's body: the machine runs its own `ver` statements itself
    // (`HandedStatement::hands_out`).
    bool generator_body = false;
    // Those statements, by index in the code's list, with the operands on
    // the stack at each: their values are compiled after the body.
    struct HandOut {
        uint32_t statement;
        int32_t depth;
    };
    std::vector<HandOut> hand_outs;
    std::optional<std::vector<uint32_t>> fast_slots;

    uint32_t pc() const noexcept { return static_cast<uint32_t>(code->instructions.size()); }
    bool is_captured(const Text& interned) const noexcept { return captured.count(&interned); }
};

// --- Emitting (kompilyator.cpp) --------------------------------------------------

inline Instruction with_a(Op op, uint32_t a) {
    Instruction in{op};
    in.a = a;
    return in;
}
uint32_t emit(CompilerState& st, Instruction instruction, Yer span = {});
inline uint32_t emit(CompilerState& st, Op op, Yer span = {}) {
    return emit(st, Instruction{op}, span);
}
// An error the runtime's builder gives (a failed flow), recorded for `Xəta`
// to raise at `span`, with its kind, message and code.
uint32_t emit_error(CompilerState& st, Flow error, Yer span);
void patch_jump(CompilerState& st, uint32_t jump, uint32_t target);
// Patches to the current position.
inline void patch_here(CompilerState& st, uint32_t jump) {
    patch_jump(st, jump, st.pc());
}

uint32_t name_index(CompilerState& st, const TextRef& name);
uint32_t name_index(CompilerState& st, std::string_view name);
uint32_t add_constant(CompilerState& st, Value value);
uint32_t new_hidden_slot(CompilerState& st);
uint32_t add_nested_function(CompilerState& st, NestedFunctionSpec spec, const Statement* statement,
                             const Expression* expression);
Yer expression_span(const Expression& e);

// --- Names and slots ------------------------------------------------------------------

// The slot of a name that lives in one, or kInEnvironment.
uint32_t slot_of(const CompilerState& st, const Text& interned);
bool declare_variable(CompilerState& st, const TextRef& name, bool constant, Yer span);
void compile_name_load(CompilerState& st, const TextRef& name, Yer span);
bool scan_declared_names(const std::vector<StmtRef>& statements, std::vector<TextRef>& out);
void scan_binding_names(const BindingPattern& pattern, std::vector<TextRef>& out);
void open_block_scope(CompilerState& st, const std::vector<TextRef>& names);
void close_block_scope(CompilerState& st);

// --- Fused operations (kompilyator.cpp) ------------------------------------------------

// The instruction of a binary operator on the two values on top: `İkili`
// for the twelve with a bytecode code, else `İkiliDigər` with the operator
// and its text in the name table.
Instruction binary_instruction(CompilerState& st, Operator op);
// A binary operator `binary_operation` computes, in the fused form its
// operands allow.
bool compile_binary_fused(CompilerState& st, const Expression& left, Operator op,
                          const Expression& right, Yer span);
// The jump taken when the condition's truth equals `jump_if`; its target is
// patched later (with every jump chained to it). `və`, `və ya` and `deyil`
// become jumps on their operands, each operand checked as `MəntiqYoxla`
// checks it, in the same order and with the same short circuit. Refusal
// gives kNone.
uint32_t compile_condition_jump(CompilerState& st, const Expression& condition, bool jump_if);
// The store of the value on top into slot `slot` as a declaration or an
// assignment, fused into a preceding arithmetic instruction where it can.
void emit_slot_store(CompilerState& st, uint32_t slot, bool declaration, bool constant, Yer span);

// --- Conversions, objects and hand-offs (kompilyator_cevir.cpp) --------------------

// The statement or expression goes whole to the tree walker.
void hand_off_statement(CompilerState& st, const Statement& statement);
// After a generator body's code: the values of its own `ver`s that the
// compiler takes, each handed out by its `Ötür` (`HandedStatement`).
void compile_hand_out_values(CompilerState& st);
void hand_off_expression(CompilerState& st, const Expression& expression);
// Conversions, tests, `üst`, `yeni`, awaits and the expressions handed
// off; the statements handed off (the rest refuse).
bool compile_more_expression(CompilerState& st, const Expression& expression);
bool compile_more_statement(CompilerState& st, const Statement& statement);
// True when the assignment was handed off (`?=`, `??=`, a target that is
// no name, member or element, a compound operator over several targets).
bool hand_off_assignment(CompilerState& st, const Expression::Mənimsətmə& assignment,
                         bool value_wanted);
// True when the increment was handed off: its target is no name, member
// or element.
bool increment_handed_off(CompilerState& st, const Statement& increment);

// --- Statements and expressions ------------------------------------------------------

bool compile_statement(CompilerState& st, const Statement& statement);
// The five loops, `dayan` and `davam et` (kompilyator_dovr.cpp).
bool compile_loop_statement(CompilerState& st, const Statement& statement);
// `cəhd` … `tut` … `nəhayət` (kompilyator_cehd.cpp).
bool compile_try(CompilerState& st, const Statement::Cəhd& statement);
bool compile_comprehension(CompilerState& st, const Expression::Qurma& comprehension);
// Binds the value on top of the stack to one binding, consuming it.
bool compile_binding(CompilerState& st, const Bağlama& binding, bool constant);
// Splits the value on top of the stack over the bindings (`Dağıt`).
bool compile_unpack_bindings(CompilerState& st, std::span<const Bağlama> bindings, bool constant,
                             Yer span);
bool compile_block(CompilerState& st, const Block& block);
// The statements of a block; none for an absent one.
inline const std::vector<StmtRef>& items_of(const Block& block) {
    static const std::vector<StmtRef> kNoStatements;
    return block ? block->items : kNoStatements;
}
bool compile_statements(CompilerState& st, const std::vector<StmtRef>& statements);
bool compile_expression(CompilerState& st, const Expression& expression);
bool compile_assignment(CompilerState& st, const Expression::Mənimsətmə& assignment,
                        bool value_wanted);
bool compile_store(CompilerState& st, const Expression& target);
bool compile_several(CompilerState& st, const Expression::Mənimsətmə& assignment,
                     bool value_wanted);

// --- Members, elements and collections (kompilyator_uzv.cpp) ----------------------------

enum class CompiledArguments : uint8_t { Refused, Plain, List };
// The arguments of a call: plain values on the stack, or an argument list
// (`ArqYeni` …) when one is named or spread.
CompiledArguments compile_arguments(CompilerState& st, const std::vector<Arqument>& arguments,
                                    Yer span);
// Member reads, indexing, slices, ranges, dictionary and set literals and
// lists with spreads.
bool compile_member_expression(CompilerState& st, const Expression& expression);
// A call whose callee is a member access.
bool compile_method_call(CompilerState& st, const Expression::Çağırış& call);
// A member or an element: a target that has an object (and an index).
bool is_place_target(const Expression& target);
bool compile_place_store(CompilerState& st, const Expression& target);
// A compound assignment or an increment of a member or an element.
bool compile_place_compound(CompilerState& st, const Expression::Mənimsətmə& assignment,
                            bool value_wanted);
bool compile_place_increment(CompilerState& st, const Statement::Artırma& increment, bool up);

}  // namespace sirav
