// The compiler's entry and bookkeeping: the passes of `compile_program`
// with the fixed point of captured names, the function prologue, scopes
// and slots, emitting with jump patching, and the fused operations that
// read slots and small integers in place or store straight into a slot.
#include "vm/kompilyator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "deyer/deyerler.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "ortaq/interner.h"
#include "vm/kompilyator_daxili.h"

namespace sirav {

namespace {

// The limit on rounds in `compile_passes`. An unsettled round has added at least one captured
// name, and the next compiles everything again with the larger set. If the sixth still finds a new
// name, the result is an empty handle instead of code.
constexpr int kMaxPasses = 6;

// Scope entries, the captured set and the name index compare texts by address, so a name from the
// tree is interned before it is looked up.
const Text& interned(const TextRef& name) {
    return *intern_text(name);
}

// Lists the forms that leave their result on the stack. The storing forms are left out, so a store
// already fused is not fused again, and so is `İkiliDigər`, whose result goes through a plain
// store.
bool is_arithmetic(Op op) noexcept {
    return op == Op::İkili || op == Op::İkiliYT || op == Op::İkiliYY || op == Op::İkiliT ||
           op == Op::İkiliY;
}

// The storing form of an arithmetic instruction, with its target slot.
void fuse_store(Instruction& in, uint32_t target) {
    switch (in.op) {
        case Op::İkili:
            in.op = Op::İkiliQ;
            break;
        case Op::İkiliT:
            in.op = Op::İkiliTQ;
            break;
        case Op::İkiliYT:
            in.op = Op::İkiliYTQ;
            break;
        case Op::İkiliY:
            in.op = Op::İkiliYQ;
            break;
        // Stands for `İkiliYY`: callers check `is_arithmetic` first, and the other four forms are
        // handled above. Any other instruction passed here would silently turn into `İkiliYYQ`.
        default:
            in.op = Op::İkiliYYQ;
            break;
    }
    // The operands stay in `a` and `b`, so the target needs the third field. It may carry
    // `kDeclareMark` besides the slot number.
    in.c = target;
}

// A slot-eligible name: not captured, and declared in a slot.
std::optional<uint32_t> slot_operand(const CompilerState& st, const Expression& e) {
    if (e.kind != ExprKind::Ad) return std::nullopt;
    // `slot_of` answers `kInEnvironment` both for a captured name and for one with no declaration
    // in the open scopes, so neither is read as a slot operand.
    uint32_t slot = slot_of(st, interned(e.as<Expression::Ad>().ad));
    if (slot == kInEnvironment) return std::nullopt;
    return slot;
}

// A literal integer that fits in 32 bits.
std::optional<int32_t> small_integer(const Expression& e) {
    if (e.kind != ExprKind::Literal) return std::nullopt;
    const LiteralValue& l = e.as<Expression::Literal>().dəyər;
    // `small` is looked at only once `fits_i64` holds. The cast there and back rejects what 32
    // bits cannot carry: 2147483647 passes, while 3000000000 comes back as -1294967296 and is
    // refused.
    if (l.kind != LiteralValue::Tam || !l.fits_i64 || l.small != static_cast<int32_t>(l.small))
        return std::nullopt;
    return static_cast<int32_t>(l.small);
}

// A float literal.
std::optional<double> float_literal(const Expression& e) {
    if (e.kind != ExprKind::Literal) return std::nullopt;
    const LiteralValue& l = e.as<Expression::Literal>().dəyər;
    if (l.kind != LiteralValue::Onluq) return std::nullopt;
    return l.onluq;
}

Instruction with_operator(Op op, Operator binop) {
    Instruction in{op};
    in.x = static_cast<uint8_t>(binop);
    return in;
}

// Matches only a path of exactly one part, so a qualified name ending in the same word does not
// count, and neither does a missing annotation.
bool is_single_type(const std::optional<TypeAnnotation>& tip, std::string_view name) {
    return tip && tip->kind == TypeAnnotation::Ad && tip->yol.size() == 1 &&
           tip->yol[0]->view() == name;
}

// Renumbers the slots as the machine lays them out: the parameters of a
// direct call first, in order (its arguments become them where they lie),
// then the others; `özü` and `__sinif__` go when no instruction names
// them. The compiler's numbers stay for the dump.
void lay_out_slots(CompiledCode& code) {
    // With `özü` = 0, `__sinif__` = 1, parameters 2 and 3 and a local 4, fast slots {2, 3} and
    // neither special name used, the parameters become 0 and 1 and the local 2. `spec_slots` is
    // then {2, 3, 4} and `slot_count` is 3.
    const auto count = static_cast<uint32_t>(code.slot_names.size());
    std::vector<bool> used(count, false);
    for (Instruction& in : code.instructions)
        for_each_slot_operand(in, [&](uint32_t& slot) { used[slot] = true; });
    // A slot that another one names as its alias counts as used, even if no instruction touches
    // it. Otherwise the alias could point at a dropped slot when it is translated below.
    for (uint32_t alias : code.slot_aliases)
        if (alias != kNone) used[alias] = true;
    std::vector<uint32_t> runtime(count, kNone);
    uint32_t next = 0;
    // The order of `fast_slots` is the parameter order, and numbering from 0 follows it. Without a
    // fast list the parameters get no precedence and keep their place among the other slots.
    if (code.fast_slots)
        for (uint32_t slot : *code.fast_slots)
            runtime[slot] = next++;
    for (uint32_t slot = 0; slot < count; ++slot) {
        bool special = slot == code.self_slot || slot == code.class_slot;
        if (runtime[slot] == kNone && (used[slot] || !special)) runtime[slot] = next++;
    }
    // The names are copied before the loop below overwrites `slot_names` in place. Reading from
    // the copy keeps a name that has moved down from being lost before it is used.
    code.spec_slot_names = code.slot_names;
    code.spec_slots.assign(next, 0);
    for (uint32_t slot = 0; slot < count; ++slot)
        if (runtime[slot] != kNone) code.spec_slots[runtime[slot]] = slot;
    std::vector<uint32_t> aliases(next, kNone);
    for (uint32_t r = 0; r < next; ++r) {
        uint32_t alias = code.slot_aliases[code.spec_slots[r]];
        if (alias != kNone) aliases[r] = runtime[alias];
        code.slot_names[r] = code.spec_slot_names[code.spec_slots[r]];
    }
    code.slot_names.resize(next);
    code.slot_aliases = std::move(aliases);
    // Every operand visited here was marked used above, so it has a runtime number and `kNone`
    // does not reach an instruction.
    for (Instruction& in : code.instructions)
        for_each_slot_operand(in, [&](uint32_t& slot) { slot = runtime[slot]; });
    // A block's slots follow the parameters and `özü` and `__sinif__`, so
    // they keep their order and stay together; a block whose slots did not
    // would let go of none.
    for (Instruction& in : code.instructions) {
        // With a count of 0, `a` may be one past the last slot, since it was the number of slots
        // when the block opened. Skipping it avoids an index outside `runtime`.
        if (in.op != Op::MühitAç || in.b == 0) continue;
        const uint32_t first = runtime[in.a];
        bool together = first != kNone;
        // For `a` = 5 and `b` = 2 the slots 5 and 6 must land side by side, for example on 3 and
        // 4, which gives `a` = 3 with `b` still 2.
        for (uint32_t i = 1; together && i < in.b; ++i)
            together = runtime[in.a + i] == first + i;
        in.a = together ? first : 0;
        in.b = together ? in.b : 0;
    }
    if (code.fast_slots)
        for (uint32_t& slot : *code.fast_slots)
            slot = runtime[slot];
    // A special slot that was dropped becomes `kNone` here, the same value a captured name has
    // from the start. `finish_code` therefore records which of them live in the environment before
    // calling this function.
    if (code.self_slot != kNone) code.self_slot = runtime[code.self_slot];
    if (code.class_slot != kNone) code.class_slot = runtime[code.class_slot];
    code.slot_count = next;
}

// Turns a finished pass into runnable code. The order matters: slots are renumbered before the
// frame is sized, and the body pointer is taken last, when the instruction list no longer changes.
void finish_code(CompilerState& st, const TextRef& name, CodeKind kind, const UserFunction* f,
                 uint32_t self_slot, uint32_t class_slot, bool function_env) {
    CompiledCode& code = *st.code;
    code.name = intern_text(name);
    code.kind = kind;
    // The counters in the state were handed out one by one as sites were compiled, so each index
    // stored in an instruction has its place in these tables. Member caches and builtin method
    // caches share one numbering.
    code.name_caches.resize(st.name_sites);
    code.call_sites.resize(st.call_sites);
    code.member_caches.resize(st.member_sites);
    code.builtin_method_caches.resize(st.member_sites);
    code.fast_slots = std::move(st.fast_slots);
    code.self_slot = self_slot;
    code.class_slot = class_slot;
    // Read from the arguments before `lay_out_slots` can replace a slot by `kNone`. After that, a
    // captured name and an unused one could not be told apart. Code without a function sets both
    // flags to false.
    code.self_in_env = f && self_slot == kNone;
    code.class_in_env = f && class_slot == kNone;
    code.function_env = function_env;
    lay_out_slots(code);
    code.max_stack = static_cast<uint32_t>(st.max_depth);
    // Uses the renumbered `slot_count`, so it must follow `lay_out_slots`. Three slots and a stack
    // of at most 4 values give a frame of 3 + 4 + 8 = 15.
    code.frame_size = code.slot_count + code.max_stack + 8;
    set_dispatch_codes(code.instructions);
    set_hand_out_codes(code);
    // A code with constants sends the storing forms to the general road.
    for (Instruction& in : code.instructions) {
        const bool stores = in.op == Op::İkiliQ || in.op == Op::İkiliTQ || in.op == Op::İkiliYTQ ||
                            in.op == Op::İkiliYYQ || in.op == Op::İkiliYQ;
        // `has_constants` covers the whole code, so a single constant declaration changes `z` for
        // all its storing instructions, also those whose target is an ordinary variable.
        if (stores && code.has_constants) in.z = kSlowBinaryCode;
    }
    // Points into the vector's own storage. Appending an instruction after this could move the
    // storage and leave the pointer dangling.
    code.body = code.instructions.data() + code.body_start;
    if (!f) return;
    code.source_body = f->body;
    code.params = f->params.share<ParameterList>();
    for (const Parametr& p : code.params->items) {
        if (p.variadic) code.variadic = true;
        // Counts the parameters that can take an argument by position. Two plain parameters, a
        // variadic one and a name-only one give 2.
        if (!p.variadic && !p.adlı_variadic && !p.yalnız_adlı) ++code.positional_count;
    }
}

// The outermost scope keeps its names in the environment, and `declare_variable` recognises it by
// `top_level` and a scope depth of 1. Blocks nested in it can still use slots.
bool top_level_pass(CompilerState& st, const std::vector<StmtRef>& statements) {
    st.scopes.push_back(CompilerScope{{}, true, false});
    // What hoisting binds, the tree walker's main pass leaves alone too.
    for (const StmtRef& s : statements)
        if (!is_hoisted_statement(*s)) COMPILE(compile_statement(st, *s));
    // Ends the code with a return of its own, so execution that reaches the end of the statements
    // does not run past the last instruction.
    emit(st, Op::Boş);
    emit(st, Op::Qaytar);
    finish_code(st, intern_text("<kök>"), CodeKind::Kök, nullptr, kNone, kNone, false);
    return true;
}

// `özü` or `__sinif__`: a slot of its own unless captured.
uint32_t bind_special_name(CompilerState& st, std::string_view name) {
    TextRef text = intern_text(name);
    if (st.is_captured(*text)) {
        // The entry is recorded even without a slot, so a lookup stops at this scope. No
        // instruction is emitted: nothing here stores a value for the name.
        st.scopes.back().entries.push_back({text.get(), kInEnvironment});
        return kNone;
    }
    uint32_t slot = static_cast<uint32_t>(st.code->slot_names.size());
    // Names and aliases are parallel lists indexed by slot. They have to grow together, because
    // `lay_out_slots` reads both with the same number.
    st.code->slot_names.push_back(text);
    st.code->slot_aliases.push_back(kNone);
    st.scopes.back().entries.push_back({text.get(), slot});
    return slot;
}

bool declare_parameter(CompilerState& st, const Parametr& p, bool& fast,
                       std::vector<uint32_t>& fast_list) {
    COMPILE(declare_variable(st, p.ad, false, p.yer));
    uint32_t slot = slot_of(st, interned(p.ad));
    // A captured parameter must be put in the environment by the prologue, so arguments left lying
    // in slots are not enough and the fast list is given up for the whole function.
    if (slot == kInEnvironment)
        fast = false;
    else
        fast_list.push_back(slot);
    return true;
}

// The binding of one parameter: its argument, or its default code.
bool compile_parameter_value(CompilerState& st, Op op, uint32_t index, const Parametr& p) {
    int32_t before = st.depth;
    Instruction in{op};
    in.a = index;
    uint32_t jump = emit(st, in);
    if (p.standart) COMPILE(compile_expression(st, *p.standart));
    patch_here(st, jump);
    // Two roads meet here, the argument taken or the default computed, and each leaves one value.
    // The running depth has counted them one after the other, so it is set back to the depth
    // before plus one.
    st.depth = before + 1;
    st.max_depth = std::max(st.max_depth, st.depth);
    return true;
}

// Binds in a fixed order: positional parameters, name-only ones, the variadic, the named variadic.
// A default can thus read what was declared before it. `fast_slots` is set only if no parameter
// needs work that a direct call would leave out.
bool compile_prologue(CompilerState& st, const ParameterList& params) {
    bool fast = true;
    for (const Parametr& p : params.items) {
        // Property parameters are stored by the prologue, which a direct
        // call skips.
        if (p.variadic || p.adlı_variadic || p.yalnız_adlı || p.xassə_görünüşü) fast = false;
    }
    std::vector<uint32_t> fast_list;
    for (uint32_t i = 0; i < params.items.size(); ++i) {
        const Parametr& p = params.items[i];
        if (p.variadic || p.adlı_variadic || p.yalnız_adlı) continue;
        // The index is the place in the full parameter list, counting the skipped kinds too. With
        // a plain, a variadic and a name-only parameter, the plain one is 0 and the name-only one
        // 2.
        COMPILE(compile_parameter_value(st, Op::ParamAl, i, p));
        // The widening is an instruction of the prologue, so a function with such a parameter
        // cannot have its arguments taken over as they are.
        if (is_single_type(p.tip, "onluq")) {
            emit(st, Op::Genişlət);
            fast = false;
        }
        emit(st, Op::Kopya);
        COMPILE(declare_parameter(st, p, fast, fast_list));
    }
    for (uint32_t i = 0; i < params.items.size(); ++i) {
        const Parametr& p = params.items[i];
        if (!p.yalnız_adlı) continue;
        COMPILE(compile_parameter_value(st, Op::ParamAdlı, i, p));
        COMPILE(declare_variable(st, p.ad, false, p.yer));
    }
    for (const Parametr& p : params.items) {
        if (!p.variadic) continue;
        emit(st, Op::ParamVariadic);
        COMPILE(declare_variable(st, p.ad, false, p.yer));
        break;
    }
    for (const Parametr& p : params.items) {
        if (!p.adlı_variadic) continue;
        emit(st, Op::ParamAdlıVariadic);
        COMPILE(declare_variable(st, p.ad, false, p.yer));
        break;
    }
    emit(st, Op::ParamSon);
    for (const Parametr& p : params.items) {
        if (!p.xassə_görünüşü) continue;
        // Loaded by name after all parameters are declared, so it works for one in a slot and for
        // one in the environment alike.
        compile_name_load(st, p.ad, p.yer);
        emit(st, with_a(Op::XassəQoy, name_index(st, p.ad)));
    }
    // A name given twice binds its last argument: the general road keeps that.
    std::vector<uint32_t> sorted = fast_list;
    // Works on a copy, since `fast_list` must stay in parameter order for the numbering. A
    // redeclared name reuses its slot: parameters a, b, a give 2, 3, 2, sorted 2, 2, 3, and the
    // equal neighbours turn the fast road off.
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) fast = false;
    if (fast) st.fast_slots = std::move(fast_list);
    return true;
}

// A function body, or a generator body: the call of the latter has bound
// its parameters, `özü` and `__sinif__` in a scope of its own already (they
// start captured, `compile_function_body`), which is the body's function
// scope, and no prologue binds them.
bool function_pass(CompilerState& st, const UserFunction& f, bool generator) {
    const ParameterList& params = *function_params(f);
    const StatementList* body = function_block(f);
    std::vector<TextRef> declared;
    for (const Parametr& p : params.items)
        declared.push_back(p.ad);
    declared.push_back(intern_text("özü"));
    declared.push_back(intern_text("__sinif__"));
    // Needed before any instruction is emitted: whether the function scope has an environment
    // depends on all names declared directly in the body. If they cannot be listed, the pass fails
    // and the function gets no code.
    if (body) COMPILE(scan_declared_names(body->items, declared));
    bool function_env = false;
    for (const TextRef& name : declared)
        if (st.is_captured(interned(name))) function_env = true;
    st.env_depth = function_env ? 1 : 0;
    st.generator_body = generator;
    st.scopes.push_back(CompilerScope{{}, function_env, false});
    // Bound before the parameters, so when neither is captured the two take slots 0 and 1 and the
    // parameters start at 2.
    uint32_t self_slot = bind_special_name(st, "özü");
    uint32_t class_slot = bind_special_name(st, "__sinif__");

    if (generator) {
        for (const Parametr& p : params.items)
            st.scopes.back().entries.push_back({&interned(p.ad), kInEnvironment});
    } else {
        COMPILE(compile_prologue(st, params));
    }
    // Marks the first instruction after the prologue, from which `finish_code` derives the body
    // pointer. A generator has emitted nothing by now, so its body starts at 0.
    st.code->body_start = st.pc();

    CodeKind kind = CodeKind::Blok;
    if (generator) {
        // An expression body yields nothing: the generator ends at once.
        if (body) COMPILE(compile_statements(st, body->items));
        emit(st, Op::Boş);
        emit(st, Op::Qaytar);
        compile_hand_out_values(st);
    } else if (const Expression* e = function_expression(f)) {
        COMPILE(compile_expression(st, *e));
        emit(st, Op::Qaytar);
        kind = CodeKind::İfadə;
    } else {
        const std::vector<StmtRef>& items = body->items;
        size_t n = items.size();
        // Written as `i + 1 < n` because `n - 1` would wrap round to a huge value for an empty
        // body.
        for (size_t i = 0; i + 1 < n; ++i)
            COMPILE(compile_statement(st, *items[i]));
        // The value of a last expression statement (not an assignment or a
        // call) is the result, evaluated once.
        const Statement* last = n ? items[n - 1].get() : nullptr;
        const Expression* result = nullptr;
        if (last && last->kind == StmtKind::İfadə) {
            const Expression& e = *last->as<Statement::İfadə>().ifadə;
            // A body ending in `x + 1` returns that value, while one ending in `f()` compiles the
            // call as a statement and returns the empty value below.
            if (e.kind != ExprKind::Mənimsətmə && e.kind != ExprKind::Çağırış) result = &e;
        }
        if (result) {
            COMPILE(compile_expression(st, *result));
            emit(st, Op::Qaytar);
        } else {
            if (last) COMPILE(compile_statement(st, *last));
            emit(st, Op::Boş);
            emit(st, Op::Qaytar);
        }
    }
    finish_code(st, f.name, kind, &f, self_slot, class_slot, function_env);
    return true;
}

// Compiles until the captured names settle: each pass moves the names that
// closures may touch into environments.
template <typename Pass>
Rc<CompiledCode> compile_passes(bool top_level, NameSet captured, Pass&& pass) {
    for (int round = 0; round < kMaxPasses; ++round) {
        // Each round starts from a fresh state, because slots and instructions chosen earlier may
        // belong to a name that has since become captured.
        CompilerState st(captured, top_level);
        if (!pass(st)) return {};
        bool settled = true;
        for (const Text* name : st.handoff.names)
            if (captured.insert(name).second) settled = false;
        // Suppose a closure touches `n`. Round 0 gives `n` a slot, then finds it in `handoff` and
        // adds it. Round 1 compiles it into the environment, adds nothing new and is kept.
        if (settled) {
            st.code->uses_deferred = st.handoff.has_defer;
            // Only a block body is marked as running defers itself. For top-level code and
            // expression bodies `uses_deferred` alone can be set.
            st.code->defers = st.code->kind == CodeKind::Blok && st.code->uses_deferred;
            return std::move(st.code);
        }
    }
    return {};
}

}  // namespace

Rc<CompiledCode> compile_program(const std::vector<StmtRef>& statements) {
    return compile_passes(true, {},
                          [&](CompilerState& st) { return top_level_pass(st, statements); });
}

Rc<CompiledCode> compile_function_body(const UserFunction& f, bool generator) {
    NameSet captured;
    // These names start out captured because they already live in the scope made by the call. With
    // them in the set, the first pass gives them no slots.
    if (generator) {
        for (const Parametr& p : function_params(f)->items)
            captured.insert(&interned(p.ad));
        captured.insert(&interned(intern_text("özü")));
        captured.insert(&interned(intern_text("__sinif__")));
    }
    return compile_passes(false, std::move(captured),
                          [&](CompilerState& st) { return function_pass(st, f, generator); });
}

// --- Emitting ----------------------------------------------------------------------------

uint32_t emit(CompilerState& st, Instruction in, Yer span) {
    // Returns the position of the instruction, which is what `patch_jump` later takes.
    // Instructions and positions grow in step, so whoever removes one must remove the other.
    uint32_t index = st.pc();
    StackEffect effect = stack_effect(in);
    st.depth += effect.pushes - effect.pops;
    st.max_depth = std::max(st.max_depth, st.depth);
    st.code->instructions.push_back(in);
    st.code->positions.push_back(span);
    return index;
}

uint32_t emit_error(CompilerState& st, Flow error, Yer span) {
    RuntimeError& e = error.error();
    auto index = static_cast<uint32_t>(st.code->errors.size());
    st.code->errors.push_back(ErrorRecord{e.kind, std::move(e.message), std::move(e.code)});
    Instruction in{Op::Xəta};
    in.a = index;
    emit(st, in, span);
    // The result is the index in the error list, not the position of the instruction as with
    // `emit`. The message and code have been moved out of the error by then.
    return index;
}

void patch_jump(CompilerState& st, uint32_t jump, uint32_t target) {
    // Recorded so that `emit_slot_store` does not merge instructions across a place where another
    // road joins.
    st.jump_targets.insert(target);
    for (;;) {
        uint32_t* field = jump_target_field(st.code->instructions.at(jump));
        if (!field) {
            std::fputs("yamaq: keçid əmri deyil\n", stderr);
            std::abort();
        }
        *field = target;
        // One returned jump can stand for several that share a target. The loop follows the links
        // and fills in each jump, dropping a link once it is used.
        auto chained = st.jump_chain.find(jump);
        if (chained == st.jump_chain.end()) return;
        jump = chained->second;
        st.jump_chain.erase(chained);
    }
}

uint32_t name_index(CompilerState& st, const TextRef& name) {
    TextRef text = intern_text(name);
    auto [it, added] =
        st.name_index.try_emplace(text.get(), static_cast<uint32_t>(st.code->names.size()));
    if (added) st.code->names.push_back(std::move(text));
    return it->second;
}

uint32_t name_index(CompilerState& st, std::string_view name) {
    return name_index(st, intern_text(name));
}

uint32_t add_constant(CompilerState& st, Value value) {
    st.code->constants.push_back(std::move(value));
    return static_cast<uint32_t>(st.code->constants.size() - 1);
}

// Makes no scope entry, so `slot_of` cannot find the slot by name. The caller has to hold on to
// the returned number.
uint32_t new_hidden_slot(CompilerState& st) {
    st.code->slot_names.push_back(intern_text(""));
    st.code->slot_aliases.push_back(kNone);
    return static_cast<uint32_t>(st.code->slot_names.size() - 1);
}

uint32_t add_nested_function(CompilerState& st, NestedFunctionSpec spec, const Statement* statement,
                             const Expression* expression) {
    // Gathers the names that the nested code may touch into `handoff`. `compile_passes` reads them
    // after the pass and runs another one if any was not yet captured.
    if (statement) collect_statement_names(*statement, st.handoff);
    if (expression) collect_expression_names(*expression, st.handoff);
    st.code->nested.push_back(std::move(spec));
    return static_cast<uint32_t>(st.code->nested.size() - 1);
}

Yer expression_span(const Expression& e) {
    return e.yer;
}

// --- Names and slots ------------------------------------------------------------------

uint32_t slot_of(const CompilerState& st, const Text& name) {
    // Asked before the scopes, so a captured name is in the environment everywhere in this code,
    // even where an unrelated local has the same name. Otherwise the innermost scope and its
    // latest entry win.
    if (st.is_captured(name)) return kInEnvironment;
    for (size_t s = st.scopes.size(); s-- > 0;) {
        const std::vector<ScopeEntry>& entries = st.scopes[s].entries;
        for (size_t e = entries.size(); e-- > 0;)
            if (entries[e].name == &name) return entries[e].slot;
    }
    return kInEnvironment;
}

namespace {

// The nearest declaration of a name in the open scopes, or none.
const ScopeEntry* nearest_declaration(const CompilerState& st, const Text& name) {
    for (size_t s = st.scopes.size(); s-- > 0;) {
        const std::vector<ScopeEntry>& entries = st.scopes[s].entries;
        for (size_t e = entries.size(); e-- > 0;)
            if (entries[e].name == &name) return &entries[e];
    }
    return nullptr;
}

void declare_in_environment(CompilerState& st, const Text& name, bool constant, Yer span) {
    Instruction in{constant ? Op::AdElanSabit : Op::AdElan};
    in.a = name_index(st, TextRef(const_cast<Text*>(&name)));
    emit(st, in, span);
    st.scopes.back().entries.push_back({&name, kInEnvironment});
}

}  // namespace

// Chooses where a new name lives and emits the store for it, so its value must already be on the
// stack. False means the name is captured but the scope has no environment to hold it, and the
// compile fails.
bool declare_variable(CompilerState& st, const TextRef& name_ref, bool constant, Yer span) {
    const Text& name = interned(name_ref);
    if (constant) st.code->has_constants = true;
    if (st.top_level && st.scopes.size() == 1) {
        declare_in_environment(st, name, constant, span);
        return true;
    }
    if (st.is_captured(name)) {
        if (!st.scopes.back().keeps_environment) return false;
        declare_in_environment(st, name, constant, span);
        return true;
    }
    CompilerScope& scope = st.scopes.back();
    uint32_t slot = kNone;
    // Declaring a name again in the same scope reuses its slot. The search stays within this
    // scope, so an outer variable of the same name is not overwritten.
    for (size_t e = scope.entries.size(); e-- > 0;) {
        if (scope.entries[e].name != &name) continue;
        if (scope.entries[e].slot != kInEnvironment) slot = scope.entries[e].slot;
        break;
    }
    if (slot == kNone) {
        // Looked up before the new entry is added, or the name would find itself. If an outer `x`
        // has slot 2 and the inner one takes slot 5, then the alias of 5 is 2.
        const ScopeEntry* outer = nearest_declaration(st, name);
        slot = static_cast<uint32_t>(st.code->slot_names.size());
        st.code->slot_names.push_back(TextRef(const_cast<Text*>(&name)));
        st.code->slot_aliases.push_back(outer && outer->slot != kInEnvironment ? outer->slot
                                                                               : kNone);
        scope.entries.push_back({&name, slot});
    }
    emit_slot_store(st, slot, true, constant, span);
    return true;
}

void compile_name_load(CompilerState& st, const TextRef& name_ref, Yer span) {
    const Text& name = interned(name_ref);
    uint32_t slot = slot_of(st, name);
    if (slot != kInEnvironment) {
        Instruction in{Op::YuvaAl};
        in.a = slot;
        emit(st, in, span);
        return;
    }
    Instruction in{Op::AdAl};
    in.a = name_index(st, name_ref);
    // Each load takes a number of its own, even for the same name, and `finish_code` makes the
    // cache table as long as the counter.
    in.b = st.name_sites++;
    emit(st, in, span);
}

void scan_binding_names(const BindingPattern& pattern, std::vector<TextRef>& out) {
    switch (pattern.kind) {
        case BindingPattern::Ad:
        case BindingPattern::Qalan:
            out.push_back(pattern.ad);
            return;
        case BindingPattern::Atma:
            return;
        case BindingPattern::Kortej:
            for (const Bağlama& inner : pattern.alt)
                scan_binding_names(inner.növ, out);
            return;
        case BindingPattern::Obyekt:
            // A field with a nested pattern contributes the names inside that pattern, not its
            // own. A plain field binds its own name.
            for (const BindingField& field : pattern.sahələr) {
                if (field.bağlama)
                    scan_binding_names(field.bağlama->növ, out);
                else
                    out.push_back(field.ad);
            }
            return;
    }
}

// Lists the names that the statements declare directly, without going into nested blocks. False
// means the names cannot be told from the tree here, and `out` may then be partly filled.
bool scan_declared_names(const std::vector<StmtRef>& statements, std::vector<TextRef>& out) {
    for (const StmtRef& s : statements) {
        switch (s->kind) {
            case StmtKind::DəyişənElanı:
                for (const Bağlama& b : s->as<Statement::DəyişənElanı>().bağlamalar)
                    scan_binding_names(b.növ, out);
                break;
            case StmtKind::Funksiya:
                out.push_back(s->as<Statement::Funksiya>().funksiya->ad);
                break;
            case StmtKind::Sinif:
                out.push_back(s->as<Statement::Sinif>().sinif->ad);
                break;
            case StmtKind::İnterfeys:
                out.push_back(s->as<Statement::İnterfeys>().ad);
                break;
            case StmtKind::Sadalama:
                out.push_back(s->as<Statement::Sadalama>().ad);
                break;
            case StmtKind::Qarışıq:
                out.push_back(s->as<Statement::Qarışıq>().ad);
                break;
            case StmtKind::TipAliası:
                out.push_back(s->as<Statement::TipAliası>().ad);
                break;
            case StmtKind::Modul:
                out.push_back(s->as<Statement::Modul>().ad);
                break;
            case StmtKind::Yoxdursa:
                for (const ŞərtBağlaması& pair : s->as<Statement::Yoxdursa>().bağlamalar)
                    if (pair.bağlama) scan_binding_names(pair.bağlama->növ, out);
                break;
            case StmtKind::İdxal: {
                const auto& i = s->as<Statement::İdxal>();
                if (i.hamısı) return false;
                // Listed elements come first, each by its alias if it has one, then the alias of
                // the whole import, then the last part of the path. An import of `a.b` without an
                // alias declares `b`.
                if (!i.elementlər.empty()) {
                    for (const İdxalElementi& element : i.elementlər)
                        out.push_back(element.ləqəb ? element.ləqəb : element.ad);
                } else if (i.ləqəb) {
                    out.push_back(i.ləqəb);
                } else if (!i.yol.empty()) {
                    out.push_back(i.yol.back());
                } else {
                    return false;
                }
                break;
            }
            case StmtKind::Tələb:
            case StmtKind::Zəmanət:
            case StmtKind::Global:
                return false;
            default:
                break;
        }
    }
    return true;
}

// Opens an environment only if one of the names is captured, since `declare_variable` refuses a
// captured name in a scope without one. Each call needs its `close_block_scope`, which completes
// the instruction and restores `env_depth`.
void open_block_scope(CompilerState& st, const std::vector<TextRef>& names) {
    bool opens = false;
    for (const TextRef& name : names)
        if (st.is_captured(interned(name))) opens = true;
    CompilerScope scope{{}, opens, opens};
    if (opens) {
        scope.open = emit(st, Op::MühitAç);
        scope.first_slot = static_cast<uint32_t>(st.code->slot_names.size());
        ++st.env_depth;
    }
    st.scopes.push_back(std::move(scope));
}

// A block that opened a scope tells its `MühitAç` which slots its locals
// (and those of the blocks inside it) took: they let go of what they hold
// when the scope closes, so that what was declared in it can go with it.
void close_block_scope(CompilerState& st) {
    const CompilerScope& scope = st.scopes.back();
    if (scope.opened_environment) {
        Instruction& open = st.code->instructions[scope.open];
        open.a = scope.first_slot;
        // Slots are not given back when a scope closes, so the growth since the opening covers
        // nested blocks too. A first slot of 5 and 8 slots now give a count of 3.
        open.b = static_cast<uint32_t>(st.code->slot_names.size()) - scope.first_slot;
    }
    // Copied because `scope` refers to the element that `pop_back` destroys.
    bool opened = scope.opened_environment;
    st.scopes.pop_back();
    if (opened) {
        emit(st, Op::MühitBağla);
        --st.env_depth;
    }
}

// --- Fused operations ----------------------------------------------------------------

Instruction binary_instruction(CompilerState& st, Operator op) {
    if (has_machine_code(op)) return with_operator(Op::İkili, op);
    // An operator without machine code is found through its text in the name list, while `x` still
    // carries the operator itself.
    Instruction in = with_a(Op::İkiliDigər, name_index(st, operator_text(op)));
    in.x = static_cast<uint8_t>(op);
    return in;
}

// Picks the shortest form: slots `a + b` give `İkiliYY`, `a + 1` gives `İkiliYT`, `f() + 1` gives
// `İkiliT` and `f() + b` gives `İkiliY`. Everything else compiles both sides, left first, and
// takes its operands from the stack.
bool compile_binary_fused(CompilerState& st, const Expression& left, Operator binop,
                          const Expression& right, Yer span) {
    std::optional<Operator> op;
    if (has_machine_code(binop)) op = binop;
    if (op) {
        if (std::optional<uint32_t> a = slot_operand(st, left)) {
            if (std::optional<uint32_t> b = slot_operand(st, right)) {
                Instruction in = with_operator(Op::İkiliYY, *op);
                in.a = *a;
                in.b = *b;
                emit(st, in, span);
                return true;
            }
            if (std::optional<int32_t> v = small_integer(right)) {
                Instruction in = with_operator(Op::İkiliYT, *op);
                in.a = *a;
                // The field is unsigned, and the cast keeps the 32 bits of the integer unchanged.
                in.b = static_cast<uint32_t>(*v);
                emit(st, in, span);
                return true;
            }
        }
    }
    COMPILE(compile_expression(st, left));
    if (op) {
        if (std::optional<int32_t> v = small_integer(right)) {
            Instruction in = with_operator(Op::İkiliT, *op);
            in.b = static_cast<uint32_t>(*v);
            emit(st, in, span);
            return true;
        }
        // The slot is read once the left operand is computed, as a load
        // of it would be.
        if (std::optional<uint32_t> b = slot_operand(st, right)) {
            Instruction in = with_operator(Op::İkiliY, *op);
            in.a = *b;
            emit(st, in, span);
            return true;
        }
    }
    COMPILE(compile_expression(st, right));
    emit(st, binary_instruction(st, binop), span);
    return true;
}

// Emits a test that jumps when the condition equals `jump_if` and otherwise falls through. The
// result is the jump still to be patched, possibly the head of a chain. Failure is `kNone`, since
// 0 is a valid instruction index.
uint32_t compile_condition_jump(CompilerState& st, const Expression& condition, bool jump_if) {
    if (condition.kind == ExprKind::Tək) {
        const auto& u = condition.as<Expression::Tək>();
        // A negation costs no instruction: the operand is compiled with the wanted truth turned
        // round.
        if (u.op_code == Operator::Not) return compile_condition_jump(st, *u.operand, !jump_if);
    }
    if (condition.kind == ExprKind::İkili) {
        const auto& b = condition.as<Expression::İkili>();
        if (b.op_code == Operator::And || b.op_code == Operator::Or) {
            // `a və b` jumps when both hold: a miss on `a` goes past. It
            // jumps when either fails: from `a` and from `b` alike. `və ya`
            // is the same with the truths turned round.
            const bool both = b.op_code == Operator::And;
            uint32_t first = compile_condition_jump(st, *b.sol, !both);
            if (first == kNone) return kNone;
            uint32_t second = compile_condition_jump(st, *b.sağ, jump_if);
            if (second == kNone) return kNone;
            if (jump_if == both) {
                patch_here(st, first);
            } else {
                // Both go to the target; the later one stands for the two.
                uint32_t last = second;
                // Walks to the end so that existing links are kept. For `a və (b və c)` jumping on
                // false, with jumps 1, 2 and 3, the inner step links 3 to 2. The outer one starts
                // at 3, stops at 2 and links it to 1, so patching 3 reaches all.
                while (st.jump_chain.count(last))
                    last = st.jump_chain[last];
                st.jump_chain[last] = first;
            }
            return second;
        }
        if (is_comparison(b.op_code)) {
            std::optional<uint32_t> a = slot_operand(st, *b.sol);
            std::optional<uint32_t> rs = slot_operand(st, *b.sağ);
            std::optional<int32_t> v = small_integer(*b.sağ);
            // Starts as the general form, which takes both sides from the stack, and is narrowed
            // below when an operand is a slot or a literal. Integer and float literals are looked
            // for only on the right side.
            Instruction in = with_operator(Op::MüqAtla, b.op_code);
            in.y = jump_if;
            if (a && rs) {
                in.op = Op::ŞərtYY;
                in.a = *a;
                in.b = *rs;
            } else if (a && v) {
                in.op = Op::ŞərtYT;
                in.a = *a;
                in.b = static_cast<uint32_t>(*v);
            } else {
                if (!compile_expression(st, *b.sol)) return kNone;
                if (v) {
                    in.op = Op::ŞərtT;
                    in.b = static_cast<uint32_t>(*v);
                } else if (std::optional<double> x = float_literal(*b.sağ)) {
                    in.op = Op::ŞərtS;
                    in.a = add_constant(st, Value::from_float(*x));
                } else if (!compile_expression(st, *b.sağ)) {
                    return kNone;
                }
            }
            return emit(st, in, condition.yer);
        }
    }
    if (!compile_expression(st, condition)) return kNone;
    return emit(st, jump_if ? Op::DoğrusaAtla : Op::ŞərtAtla, expression_span(condition));
}

// Stores the top of the stack into a slot, where possible by changing the instruction just emitted
// instead of adding one. The fused roads do not go through `emit`, so they lower the depth by
// hand.
void emit_slot_store(CompilerState& st, uint32_t slot, bool declaration, bool constant, Yer span) {
    std::vector<Instruction>& code = st.code->instructions;
    uint32_t pc = st.pc();
    auto plain = [&](Op op) {
        Instruction in{op};
        in.a = slot;
        emit(st, in, span);
    };
    // A constant is declared by an instruction of its own and is not fused with the arithmetic
    // before it.
    if (constant) return plain(Op::YuvaElanSabit);
    Op store = declaration ? Op::YuvaElan : Op::YuvaQoy;
    // If a jump lands here, the value may come from another road than the previous instruction.
    // Fusing the store into that instruction would leave the other road without a store.
    if (pc == 0 || st.jump_targets.count(pc)) return plain(store);
    uint32_t mark = declaration ? kDeclareMark : 0;
    Instruction& last = code[pc - 1];
    if (declaration && last.op == Op::Kopya) {
        // Take a parameter default `n + 1`: the jump for a given argument lands on `Kopya`, behind
        // the arithmetic. Removing `Kopya` would lose the store on that road, so it is replaced in
        // its place and the target stays valid. The test for 1 keeps `pc - 2` in range.
        if (st.jump_targets.count(pc - 1) || pc == 1 || !is_arithmetic(code[pc - 2].op)) {
            last = Instruction{Op::YuvaElanK};
            last.a = slot;
        } else {
            // No jump lands on `Kopya` here, so it can go and the arithmetic before it does the
            // store. Its position entry goes with it to keep the two lists equal in length.
            code.pop_back();
            st.code->positions.pop_back();
            fuse_store(code.back(), slot | mark);
        }
        --st.depth;
        return;
    }
    // A jump to the arithmetic itself does no harm, because the instruction keeps its index and
    // that road then runs the store as well.
    if (is_arithmetic(last.op)) {
        fuse_store(last, slot | mark);
        --st.depth;
        return;
    }
    plain(store);
}

}  // namespace sirav
