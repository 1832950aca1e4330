// The compiler of the loops: the five loops with their `Dövr` regions,
// `dayan` and `davam et` (a direct jump when no `nəhayət` lies between the
// statement and its loop, a signal otherwise), and comprehensions, which
// gather into a hidden slot. `cəhd` is in kompilyator_cehd.cpp.
//
// A name a closure captures lives in an environment opened for each
// iteration, so every iteration's closures see their own variable.
#include "ortaq/interner.h"
#include "vm/kompilyator_daxili.h"

namespace sirav {

namespace {

// Records the depths that `Qaç` must bring the machine back to, so the moment of the call matters:
// what is opened before it stays open on `dayan` and `davam et`, what is opened after it is
// dropped.
void push_loop_context(CompilerState& st, const TextRef& label) {
    LoopContext loop;
    loop.label = label;
    loop.try_finally_depth = st.try_finally.size();
    loop.env_depth = st.env_depth;
    loop.iter_depth = st.iter_depth;
    st.loops.push_back(std::move(loop));
}

// Settles the jumps gathered while the body was compiled and adds the loop's region. An inner loop
// is closed while the outer body is still being compiled, so its region comes earlier in the list
// than the outer one's.
void close_loop_context(CompilerState& st, uint32_t start, uint32_t end, uint32_t exit,
                        uint32_t next) {
    // Moved out before the pop, since a reference to the back element would dangle after it.
    LoopContext loop = std::move(st.loops.back());
    st.loops.pop_back();
    for (uint32_t jump : loop.breaks)
        patch_jump(st, jump, exit);
    for (uint32_t jump : loop.continues)
        patch_jump(st, jump, next);
    Bölgə region;
    region.başla = start;
    region.son = end;
    region.növ.kind = RegionKind::Dövr;
    region.növ.label = loop.label ? intern_text(loop.label) : TextRef();
    region.növ.target = exit;
    region.növ.second = next;
    // The same two depths that the direct jumps carry, so a signal and a `Qaç` leave the loop in
    // the same state.
    region.mühit = loop.env_depth;
    region.iter = loop.iter_depth;
    st.code->regions.push_back(std::move(region));
}

// The condition is laid out after the body, and the loop is entered by a jump to it. A pass then
// costs one conditional jump back instead of a test at the top and a plain jump at the bottom.
bool compile_while(CompilerState& st, const Statement::NəQədərKi& s) {
    uint32_t to_condition = emit(st, Op::Atla);
    push_loop_context(st, s.etiket);
    uint32_t body = st.pc();
    COMPILE(compile_block(st, s.gövdə));
    uint32_t condition = st.pc();
    patch_jump(st, to_condition, condition);
    uint32_t again = compile_condition_jump(st, *s.şərt, true);
    // Returning with the loop context still pushed does no harm, because a refusal declines the
    // whole code and its state with it.
    if (again == kNone) return false;
    patch_jump(st, again, body);
    // The region ends where the condition begins, so it covers the body alone. `davam et` goes to
    // the condition, `dayan` to the instruction after the jump back.
    close_loop_context(st, body, condition, st.pc(), condition);
    return true;
}

bool compile_forever(CompilerState& st, const Statement::Həmişə& s) {
    push_loop_context(st, s.etiket);
    uint32_t body = st.pc();
    COMPILE(compile_block(st, s.gövdə));
    uint32_t back = emit(st, Op::Atla);
    patch_jump(st, back, body);
    // With no condition to test, `davam et` goes straight to the start of the body.
    close_loop_context(st, body, back, st.pc(), body);
    return true;
}

// No jump leads to the condition first, so the body runs once before it is tested. `davam et`
// still goes to the condition, not to the top of the body.
bool compile_repeat_until(CompilerState& st, const Statement::TəkrarlaNəQədər& s) {
    push_loop_context(st, s.etiket);
    uint32_t body = st.pc();
    COMPILE(compile_block(st, s.gövdə));
    uint32_t condition = st.pc();
    uint32_t again = compile_condition_jump(st, *s.şərt, true);
    if (again == kNone) return false;
    patch_jump(st, again, body);
    close_loop_context(st, body, condition, st.pc(), condition);
    return true;
}

// `təkrarla n dəfə`: hidden slots hold the limit and the counter, so an
// assignment to the counter's name in the body changes nothing.
bool compile_repeat(CompilerState& st, const Statement::Təkrarla& s) {
    // The count is evaluated and checked once, before the loop; changing its operands in the body
    // does not change the number of passes.
    COMPILE(compile_expression(st, *s.say));
    emit(st, Op::TəkrarSay, s.yer);
    if (!s.gövdə) {
        // Nothing to repeat: the count is only checked.
        emit(st, Op::At);
        return true;
    }
    uint32_t limit = new_hidden_slot(st);
    uint32_t counter = new_hidden_slot(st);
    emit(st, with_a(Op::YuvaElan, limit));
    emit(st, make_integer_instruction(0));
    emit(st, with_a(Op::YuvaElan, counter));
    // Entering at the tail lets `SayğacGeri` decide on the first pass too, so a count of zero
    // never reaches the body.
    uint32_t to_tail = emit(st, Op::Atla);
    push_loop_context(st, s.etiket);
    uint32_t body = st.pc();
    if (s.sayğac) {
        std::vector<TextRef> names{s.sayğac};
        // The counter's name and the names declared in the body share one scope. That is why the
        // statements are compiled directly: `compile_block` is not used on this path.
        COMPILE(scan_declared_names(s.gövdə->items, names));
        open_block_scope(st, names);
        // The visible variable is declared afresh from the hidden counter on each pass.
        emit(st, with_a(Op::YuvaAl, counter));
        COMPILE(declare_variable(st, s.sayğac, false, s.yer));
        COMPILE(compile_statements(st, s.gövdə->items));
        close_block_scope(st);
    } else {
        COMPILE(compile_block(st, s.gövdə));
    }
    // `davam et` lands here, past the closing of the scope. The loop context was pushed before
    // that scope opened, so its `Qaç` has already dropped the iteration's environment.
    uint32_t tail = st.pc();
    patch_jump(st, to_tail, tail);
    Instruction step{Op::SayğacGeri};
    step.a = counter;
    step.b = limit;
    patch_jump(st, emit(st, step), body);
    close_loop_context(st, body, tail, st.pc(), tail);
    return true;
}

// Binds the element on top to the loop's names: one name, one pattern, or
// (with two or more) a dictionary's key and value, else the position and
// the element.
bool bind_loop_element(CompilerState& st, const Statement::Hər& s) {
    const std::vector<Bağlama>& bindings = s.bağlamalar;
    if (bindings.size() == 1) {
        const Bağlama& b = bindings[0];
        // A single name without a type takes this short path; a pattern or a typed name goes
        // through the general binding.
        if (b.növ.kind == BindingPattern::Ad && !b.tip) {
            emit(st, Op::Kopya);
            return declare_variable(st, b.növ.ad, false, b.yer);
        }
        return compile_binding(st, b, false);
    }
    // Two paths start from the same stack: the pair path splits a dictionary's entry, the other
    // still has the element on top. The depth is kept here because compiling the first path
    // consumes the element in the count.
    int32_t with_element = st.depth;
    uint32_t not_dictionary = emit(st, Op::İterLüğətCüt, s.yer);
    COMPILE(compile_unpack_bindings(st, bindings, false, s.yer));
    uint32_t done = emit(st, Op::Atla);
    patch_here(st, not_dictionary);
    st.depth = with_element;
    // The position goes above the element, so the first binding takes it and leaves the element
    // for the rest. With three names `i, a, b`, `i` gets the position and the element is split
    // over `a` and `b`.
    emit(st, Op::İterİndeks);
    COMPILE(compile_binding(st, bindings[0], false));
    std::span<const Bağlama> rest(bindings.begin() + 1, bindings.end());
    if (rest.size() == 1)
        COMPILE(compile_binding(st, rest[0], false));
    else
        COMPILE(compile_unpack_bindings(st, rest, false, s.yer));
    patch_here(st, done);
    return true;
}

// The source is compiled before the scope of the loop's names opens, so it cannot refer to them.
// The loop is entered at its tail, where `İterGeri` either jumps back with an element or falls
// through to close the iterator.
bool compile_for_each(CompilerState& st, const Statement::Hər& s) {
    COMPILE(compile_expression(st, *s.mənbə));
    // The step belongs to ranges. For another source the jump passes over the step expression,
    // which is then not evaluated at all.
    if (s.addım) {
        uint32_t not_range = emit(st, Op::DiapazonDeyilsəAtla);
        COMPILE(compile_expression(st, *s.addım));
        emit(st, Op::DiapazonAddım, s.yer);
        patch_here(st, not_range);
    }
    emit(st, Op::İterAç, s.yer);
    // Counted before the loop context is pushed, so `dayan` arrives at its exit with this iterator
    // still open, and the `İterBağla` there closes it.
    ++st.iter_depth;
    uint32_t to_tail = emit(st, Op::Atla);
    uint32_t body = st.pc();
    ++st.depth;  // the element `İterGeri` leaves
    if (s.asinxron) emit(st, Op::Gözlə, s.yer);

    std::vector<TextRef> names;
    for (const Bağlama& b : s.bağlamalar)
        scan_binding_names(b.növ, names);
    COMPILE(scan_declared_names(items_of(s.gövdə), names));
    // The scope must know the bound names and the body's own names before the binding is compiled,
    // since it decides here whether the iteration needs an environment.
    open_block_scope(st, names);
    bool per_iteration_env = st.scopes.back().opened_environment;
    COMPILE(bind_loop_element(st, s));
    uint32_t skip = kNone;
    // The filter runs after the binding, so it can use the loop's names.
    if (s.şərt) {
        skip = compile_condition_jump(st, *s.şərt, false);
        if (skip == kNone) return false;
    }
    push_loop_context(st, s.etiket);
    // Leaving the loop drops the iteration's environment too.
    if (per_iteration_env) --st.loops.back().env_depth;
    uint32_t statements = st.pc();
    COMPILE(compile_statements(st, items_of(s.gövdə)));
    uint32_t next = st.pc();
    // The filter's jump carries no depths, unlike `Qaç`, so it must land before the scope closes
    // and let the code there drop the environment.
    if (skip != kNone) patch_jump(st, skip, next);
    close_block_scope(st);

    uint32_t tail = st.pc();
    patch_jump(st, to_tail, tail);
    patch_jump(st, emit(st, Op::İterGeri, s.yer), body);
    uint32_t exit = emit(st, Op::İterBağla);
    // Exhaustion closes the iterator, runs this block and jumps past the second `İterBağla`. A
    // `dayan` in the body lands on that second one, which skips the block. The iterator count is
    // lowered around the block because the iterator is already closed there, then raised again for
    // the `dayan` path.
    if (s.yoxsa) {
        --st.iter_depth;
        COMPILE(compile_block(st, s.yoxsa));
        ++st.iter_depth;
        uint32_t after = emit(st, Op::Atla);
        exit = emit(st, Op::İterBağla);
        patch_here(st, after);
    }
    --st.iter_depth;
    // The region covers the body's statements, not the binding, the filter or the closing of the
    // scope.
    close_loop_context(st, statements, next, exit, tail);
    return true;
}

// The target loop of `dayan` or `davam et` in this code, if any.
LoopContext* find_loop(CompilerState& st, const TextRef& label) {
    // Searches from the innermost loop outwards; without a label the innermost one matches at
    // once. The pointer leads into `st.loops`, so it must be used before another loop is pushed.
    for (size_t i = st.loops.size(); i-- > 0;) {
        LoopContext& loop = st.loops[i];
        if (!label || (loop.label && name_equal(*loop.label, *label))) return &loop;
    }
    return nullptr;
}

void compile_loop_exit(CompilerState& st, const Statement& s, const TextRef& label, bool is_break) {
    LoopContext* target = find_loop(st, label);
    // Entries from the loop's recorded depth on were opened inside it. If the loop recorded 1 and
    // there are now 3, entries 1 and 2 are tested; entry 0 encloses the loop and is not left by
    // this jump.
    bool crosses_finally = false;
    if (target)
        for (size_t i = target->try_finally_depth; i < st.try_finally.size(); ++i)
            if (st.try_finally[i]) crosses_finally = true;
    if (target && !crosses_finally) {
        Instruction in{Op::Qaç};
        in.b = target->env_depth;
        in.c = target->iter_depth;
        // The target is not known yet; `close_loop_context` patches it.
        uint32_t jump = emit(st, in, s.yer);
        (is_break ? target->breaks : target->continues).push_back(jump);
        return;
    }
    // Also reached when no loop in this code matches. The signal then carries the label's name
    // index, or `kNone` for an unlabelled statement.
    Instruction in{is_break ? Op::SiqnalDayan : Op::SiqnalDavam};
    in.a = label ? name_index(st, label) : kNone;
    emit(st, in, s.yer);
}

// The number travels in the `x` of `QurmaSon`. A missing kind or an unlisted text gives 0, a list.
// Kinds 0, 1 and 2 all gather into a list first; 3 alone gathers into a dictionary.
uint8_t comprehension_kind(const TextRef& kind) {
    std::string_view text = kind ? kind->view() : "siyahı";
    if (text == "dəst") return 1;
    if (text == "generator") return 2;
    if (text == "lüğət") return 3;
    return 0;
}

}  // namespace

bool compile_loop_statement(CompilerState& st, const Statement& s) {
    switch (s.kind) {
        case StmtKind::NəQədərKi:
            return compile_while(st, s.as<Statement::NəQədərKi>());
        case StmtKind::Həmişə:
            return compile_forever(st, s.as<Statement::Həmişə>());
        case StmtKind::Təkrarla:
            return compile_repeat(st, s.as<Statement::Təkrarla>());
        case StmtKind::TəkrarlaNəQədər:
            return compile_repeat_until(st, s.as<Statement::TəkrarlaNəQədər>());
        case StmtKind::Hər:
            return compile_for_each(st, s.as<Statement::Hər>());
        case StmtKind::Dayan:
            compile_loop_exit(st, s, s.as<Statement::Dayan>().etiket, true);
            return true;
        case StmtKind::DavamEt:
            compile_loop_exit(st, s, s.as<Statement::DavamEt>().etiket, false);
            return true;
        default:
            return false;
    }
}

// The result grows in a hidden slot instead of on the operand stack, so the stack has the same
// height at the start of each pass. Nested comprehensions take separate slots.
bool compile_comprehension(CompilerState& st, const Expression::Qurma& e) {
    uint8_t kind = comprehension_kind(e.növ);
    uint32_t accumulator = new_hidden_slot(st);
    emit(st, kind == 3 ? Instruction{Op::LüğətYeni} : with_a(Op::Siyahı, 0));
    emit(st, with_a(Op::YuvaElan, accumulator));
    COMPILE(compile_expression(st, *e.mənbə));
    emit(st, Op::İterAç, e.yer);
    ++st.iter_depth;
    uint32_t loop = st.pc();
    // Tested at the top, unlike the statement loops over elements: it leaves the next element or
    // jumps to the end when there is none.
    uint32_t exhausted = emit(st, Op::İterNövbəti, e.yer);

    std::vector<TextRef> names;
    scan_binding_names(e.bağlama.növ, names);
    open_block_scope(st, names);
    COMPILE(compile_binding(st, e.bağlama, false));
    uint32_t skip = kNone;
    if (e.şərt) {
        skip = compile_condition_jump(st, *e.şərt, false);
        if (skip == kNone) return false;
    }
    COMPILE(compile_expression(st, *e.ifadə));
    if (kind == 3) {
        // The key is checked before the value's expression runs, so an unusable key stops the pass
        // without the value's side effects.
        emit(st, Op::AçarYoxla, e.yer);
        if (e.dəyər_ifadəsi)
            COMPILE(compile_expression(st, *e.dəyər_ifadəsi));
        else
            emit(st, Op::Boş);
        emit(st, with_a(Op::QurmaLüğət, accumulator), e.yer);
    } else {
        emit(st, with_a(Op::QurmaƏlavə, accumulator));
    }
    // A rejected element joins here, before the scope closes, so both paths drop the iteration's
    // environment.
    if (skip != kNone) patch_here(st, skip);
    close_block_scope(st);
    patch_jump(st, emit(st, Op::Atla), loop);

    patch_here(st, exhausted);
    emit(st, Op::İterBağla);
    --st.iter_depth;
    Instruction finish = with_a(Op::QurmaSon, accumulator);
    finish.x = kind;
    emit(st, finish, e.yer);
    return true;
}

}  // namespace sirav
