// The compiler of conversions, type tests, membership, pipes, propagation,
// object creation, type values, awaits and `üst`; of increments; and of
// the hand-offs: statements and expressions the machine has no
// instructions for go whole to the tree walker (`Ötür`, `Ötürİfadə`),
// which runs them in the frame's current scope. Every name a handed-off
// construct may touch moves into an environment on the next pass, so the
// walker sees the same variables as the compiled code around it.
#include "emeliyyat/dilim.h"
#include "ortaq/interner.h"
#include "vm/kompilyator_daxili.h"

namespace sirav {

namespace {

uint32_t add_type_annotation(CompilerState& st, const TypeAnnotation& type) {
    collect_type_names(type, st.handoff);
    st.code->types.push_back(clone_type_annotation(type));
    return static_cast<uint32_t>(st.code->types.size() - 1);
}

// Compiles the operand, then one instruction with the expression's span.
bool compile_unary_op(CompilerState& st, const ExprRef& operand, Instruction in, Yer span) {
    COMPILE(compile_expression(st, *operand));
    emit(st, in, span);
    return true;
}

// `yeni T(…)`: the type's value, an argument list, then `Yeni`.
bool compile_new(CompilerState& st, const Expression::Yeni& e) {
    for (const Arqument& arg : e.arqumentlər)
        if (arg.adlı_yayma) return false;
    emit(st, with_a(Op::TipDəyəri, add_type_annotation(st, e.tip)), e.yer);
    emit(st, Op::ArqYeni);
    for (const Arqument& arg : e.arqumentlər) {
        COMPILE(compile_expression(st, *arg.dəyər));
        if (arg.yayma)
            emit(st, Op::ArqYay, e.yer);
        else if (arg.ad)
            emit(st, with_a(Op::ArqAdlı, name_index(st, arg.ad)));
        else
            emit(st, Op::ArqMövqe);
    }
    emit(st, with_a(Op::Yeni, e.qurucu ? name_index(st, e.qurucu) : kNone), e.yer);
    return true;
}

bool is_compound(Operator op) noexcept {
    return op != Operator::Assign && op != Operator::None;
}

}  // namespace

void hand_off_statement(CompilerState& st, const Statement& s) {
    collect_statement_names(s, st.handoff);
    const bool hands_out = st.generator_body && s.kind == StmtKind::Ver;
    const auto index = static_cast<uint32_t>(st.code->statements.size());
    st.code->statements.push_back({StmtRef(const_cast<Statement*>(&s)), hands_out, st.pc()});
    if (hands_out) st.hand_outs.push_back({index, st.depth});
    emit(st, with_a(Op::Ötür, index), s.yer);
}

namespace {

// The code of one `ver`'s value, after the body: the value, the `Ötür` that
// hands it out, and the jump back to the instruction after the body's
// `Ötür`, where the body goes on when it is resumed. Every name the value
// reads is the hand-off's, so it lives in an environment and the code reads
// it by name, as the tree walker would. A value the compiler refuses, or
// whose code would want slots or regions of its own (which the dump shows),
// leaves nothing behind: the tree walker evaluates it.
void compile_hand_out_value(CompilerState& st, CompilerState::HandOut out) {
    CompiledCode& code = *st.code;
    const StmtRef statement = code.statements[out.statement].statement;
    const ExprRef& value = statement->as<Statement::Ver>().dəyər;
    const uint32_t start = st.pc();
    const size_t slots = code.slot_names.size();
    const size_t regions = code.regions.size();
    const size_t ranges = code.statement_ranges.size();
    st.depth = out.depth;
    // Memory that runs out in the value is the `ver`'s error, as on the
    // tree walker.
    code.statement_ranges.push_back({start, 0, statement->yer});
    bool taken = true;
    if (value)
        taken = compile_expression(st, *value);
    else
        emit(st, Op::Boş);
    if (taken && code.slot_names.size() == slots && code.regions.size() == regions) {
        HandedStatement& handed = code.statements[out.statement];
        Instruction hand_out = with_a(Op::Ötür, out.statement);
        hand_out.x = 1;
        emit(st, hand_out, statement->yer);
        patch_jump(st, emit(st, Op::Atla), handed.at + 1);
        code.statement_ranges[ranges].end = st.pc();
        handed.value_start = start;
        return;
    }
    code.instructions.resize(start);
    code.positions.resize(start);
    code.slot_names.resize(slots);
    code.slot_aliases.resize(slots);
    code.regions.resize(regions);
    code.statement_ranges.resize(ranges);
    std::erase_if(st.jump_chain,
                  [&](const auto& link) { return link.first >= start || link.second >= start; });
    std::erase_if(st.jump_targets, [&](uint32_t target) { return target >= start; });
}

}  // namespace

void compile_hand_out_values(CompilerState& st) {
    if (st.hand_outs.empty()) return;
    st.code->values_start = st.pc();
    const int32_t depth = st.depth;
    for (const CompilerState::HandOut& out : st.hand_outs)
        compile_hand_out_value(st, out);
    st.depth = depth;
}

void hand_off_expression(CompilerState& st, const Expression& e) {
    collect_expression_names(e, st.handoff);
    st.code->expressions.push_back(ExprRef(const_cast<Expression*>(&e)));
    emit(st, with_a(Op::Ötürİfadə, static_cast<uint32_t>(st.code->expressions.size() - 1)), e.yer);
}

bool compile_more_expression(CompilerState& st, const Expression& e) {
    switch (e.kind) {
        case ExprKind::Üst:
            compile_name_load(st, intern_text("özü"), e.yer);
            compile_name_load(st, intern_text("__sinif__"), e.yer);
            emit(st, Op::ÜstQur, e.yer);
            return true;
        case ExprKind::Çevirmə: {
            const auto& c = e.as<Expression::Çevirmə>();
            Instruction in = with_a(Op::Çevir, name_index(st, type_annotation_name(c.tip)));
            in.x = c.təhlükəsiz;
            return compile_unary_op(st, c.ifadə, in, e.yer);
        }
        case ExprKind::TipYoxlama: {
            const auto& t = e.as<Expression::TipYoxlama>();
            COMPILE(compile_expression(st, *t.ifadə));
            emit(st, with_a(Op::TipYoxla, add_type_annotation(st, t.tip)), e.yer);
            return true;
        }
        case ExprKind::Üzvlük: {
            const auto& m = e.as<Expression::Üzvlük>();
            COMPILE(compile_expression(st, *m.element));
            return compile_unary_op(st, m.kolleksiya, Instruction{Op::Üzvlük}, e.yer);
        }
        case ExprKind::Boru: {
            const auto& p = e.as<Expression::Boru>();
            COMPILE(compile_expression(st, *p.dəyər));
            return compile_unary_op(st, p.funksiya, Instruction{Op::Boru}, e.yer);
        }
        case ExprKind::Yayma:
            return compile_unary_op(st, e.as<Expression::Yayma>().ifadə, Instruction{Op::Yayma},
                                    e.yer);
        case ExprKind::Gözlə:
            return compile_unary_op(st, e.as<Expression::Gözlə>().ifadə, Instruction{Op::Gözlə},
                                    e.yer);
        case ExprKind::Yeni:
            return compile_new(st, e.as<Expression::Yeni>());
        case ExprKind::Blok:
        case ExprKind::JSXElement:
        case ExprKind::JSXParça:
        case ExprKind::Sorğu:
        case ExprKind::VahidliƏdəd:
            hand_off_expression(st, e);
            return true;
        default:
            return false;
    }
}

bool hand_off_assignment(CompilerState& st, const Expression::Mənimsətmə& a, bool value_wanted) {
    bool hand_off = a.op_code == Operator::OptAssign || a.op_code == Operator::CoalesceAssign;
    // A compound operator over several targets applies pairwise, which the
    // machine's unpacking does not do.
    if (is_compound(a.op_code) && (a.hədəflər.size() != 1 || a.dəyərlər.size() != 1))
        hand_off = true;
    for (const ExprRef& target : a.hədəflər)
        if (target->kind != ExprKind::Ad && target->kind != ExprKind::Üzv &&
            target->kind != ExprKind::İndeks)
            hand_off = true;
    if (!hand_off) return false;
    hand_off_expression(st, a);
    if (!value_wanted) emit(st, Op::At);
    return true;
}

bool increment_handed_off(CompilerState& st, const Statement& s) {
    ExprKind target = s.as<Statement::Artırma>().hədəf->kind;
    if (target == ExprKind::Ad || target == ExprKind::Üzv || target == ExprKind::İndeks)
        return false;
    hand_off_statement(st, s);
    return true;
}

bool compile_more_statement(CompilerState& st, const Statement& s) {
    switch (s.kind) {
        case StmtKind::Metod:
        case StmtKind::Xassə:
        case StmtKind::Qurucu:
        case StmtKind::Dağıdıcı:
        case StmtKind::Sinif:
        case StmtKind::İnterfeys:
        case StmtKind::Sadalama:
        case StmtKind::Qarışıq:
        case StmtKind::Genişlətmə:
        case StmtKind::TipAliası:
        case StmtKind::Modul:
        case StmtKind::Varsa:
        case StmtKind::Yoxdursa:
        case StmtKind::Seç:
        case StmtKind::Ver:
        case StmtKind::Gözlənti:
        case StmtKind::Gecikdir:
        case StmtKind::İstifadə:
        case StmtKind::DayanNöqtəsi:
            hand_off_statement(st, s);
            return true;
        case StmtKind::İdxal:
            if (s.as<Statement::İdxal>().hamısı) return false;
            hand_off_statement(st, s);
            return true;
        default:
            // `tələb`, `zəmanət` and `global` never compile.
            return false;
    }
}

}  // namespace sirav
