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
    st.code->statements.push_back({StmtRef(const_cast<Statement*>(&s)), hands_out});
    emit(st, with_a(Op::Ötür, static_cast<uint32_t>(st.code->statements.size() - 1)), s.yer);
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
