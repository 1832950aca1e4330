// The statement compiler: expression statements, declarations and their
// bindings with destructuring, nested functions, `əgər`, `qaytar`, `at`,
// `iddia`, `təmin`, blocks and increments. Loops are in kompilyator_dovr.cpp,
// `cəhd` in kompilyator_cehd.cpp.
// The statements handed to the tree walker are in kompilyator_cevir.cpp.
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "ortaq/interner.h"
#include "vm/kompilyator_daxili.h"
#include "vm/mod.h"

namespace sirav {

namespace {

// The plain type name `onluq`, as declarations test it: an integer bound to
// such a name becomes a float.
bool is_float_annotation(const std::optional<TypeAnnotation>& type) {
    // Only the bare name counts: a missing annotation, an optional type, a path of several parts
    // or a type with elements of its own gives false, so no widening is emitted.
    return type && type->kind == TypeAnnotation::Ad && type->yol.size() == 1 &&
           type->elementlər.empty() && !type->ixtiyari && type->yol[0]->view() == "onluq";
}

// Four shapes, told apart by the counts: no values gives each name a default, one name takes
// everything, one value is unpacked over several names, and equal counts bind pairwise. Other
// counts become an error in the code.
bool compile_declaration(CompilerState& st, const Statement::DəyişənElanı& s) {
    std::string_view kind = s.növ ? s.növ->view() : "";
    bool constant = kind == "sabit" || kind == "dəyişməz";
    size_t names = s.bağlamalar.size();
    size_t values = s.dəyərlər.size();
    if (values == 0) {
        for (const Bağlama& b : s.bağlamalar) {
            uint32_t type = kNone;
            if (b.tip) {
                // The index is taken before the push, so it is the position the clone is about to
                // occupy; a name without an annotation passes `kNone` instead.
                type = static_cast<uint32_t>(st.code->types.size());
                st.code->types.push_back(clone_type_annotation(*b.tip));
            }
            emit(st, with_a(Op::StandartDəyər, type));
            COMPILE(compile_binding(st, b, constant));
        }
        return true;
    }
    if (names == 1) {
        for (const ExprRef& e : s.dəyərlər)
            COMPILE(compile_expression(st, *e));
        // One name with several values gets them as a single list: with three values `Siyahı`
        // carries 3 and the binding still finds one value on the stack.
        if (values > 1) emit(st, with_a(Op::Siyahı, static_cast<uint32_t>(values)));
        return compile_binding(st, s.bağlamalar[0], constant);
    }
    if (values == 1) {
        COMPILE(compile_expression(st, *s.dəyərlər[0]));
        return compile_unpack_bindings(st, s.bağlamalar, constant, s.yer);
    }
    // A mismatch, say two names and three values, does not decline: the error goes into the code
    // in place of the declaration, and none of the values is compiled.
    if (values != names) {
        emit_error(st, declaration_count_error(names, values, s.yer), s.yer);
        return true;
    }
    // Every value is evaluated before any name is bound.
    std::vector<uint32_t> hidden;
    for (const ExprRef& e : s.dəyərlər) {
        COMPILE(compile_expression(st, *e));
        hidden.push_back(new_hidden_slot(st));
    }
    // The last value is on top of the stack, so the slots are filled backwards: with two values,
    // `hidden[1]` is stored first and then `hidden[0]`. Filling them forwards would swap the
    // values.
    for (size_t i = hidden.size(); i-- > 0;)
        emit(st, with_a(Op::YuvaElan, hidden[i]));
    // Binding then runs in source order, each value reloaded from its hidden slot just before its
    // own pattern consumes it.
    for (size_t i = 0; i < names; ++i) {
        emit(st, with_a(Op::YuvaAl, hidden[i]));
        COMPILE(compile_binding(st, s.bağlamalar[i], constant));
    }
    return true;
}

bool compile_nested_function(CompilerState& st, const Statement& s) {
    if (has_unaccepted_decorator(s)) return false;
    const Funksiya& f = *s.as<Statement::Funksiya>().funksiya;
    NestedFunctionSpec spec;
    spec.name = intern_text(f.ad);
    // Absent parameters or an absent body become empty lists, so the spec holds a list in both
    // places.
    spec.params = f.parametrlər ? f.parametrlər : make_rc<ParameterList>();
    spec.block = f.gövdə ? f.gövdə : make_rc<StatementList>();
    spec.is_async = f.asinxron;
    spec.is_generator = f.generator;
    spec.flags = declaration_flags(f);
    uint32_t index = add_nested_function(st, std::move(spec), &s, nullptr);
    emit(st, with_a(Op::Lambda, index), s.yer);
    // `Lambda` leaves the function on the stack, and the declaration takes it from there as it
    // would any initial value.
    return declare_variable(st, f.ad, false, s.yer);
}

// Each condition jumps to the next branch when false, and each body ends with a jump past the
// whole statement. With two branches and a `yoxsa`, the first skip lands on the second condition,
// the second skip on the `yoxsa` block, and both end jumps after it.
bool compile_if(CompilerState& st, const Statement::Şərt& s) {
    std::vector<uint32_t> ends;
    for (const auto& [condition, branch] : s.budaqlar) {
        // `kNone` is not a jump to patch: it means the condition did not compile, so the whole
        // statement is declined.
        uint32_t skip = compile_condition_jump(st, *condition, false);
        if (skip == kNone) return false;
        COMPILE(compile_block(st, branch));
        ends.push_back(emit(st, Op::Atla));
        patch_here(st, skip);
    }
    COMPILE(compile_block(st, s.yoxsa));
    for (uint32_t end : ends)
        patch_here(st, end);
    return true;
}

// Exactly one value is on the stack when the return instruction runs: `Boş` for a bare return, the
// value itself for one, and a `Kortej` of all of them for several.
bool compile_return(CompilerState& st, const Statement::Qaytar& s) {
    const std::vector<ExprRef>& values = s.dəyərlər;
    if (values.empty()) emit(st, Op::Boş);
    for (const ExprRef& e : values)
        COMPILE(compile_expression(st, *e));
    if (values.size() > 1) emit(st, with_a(Op::Kortej, static_cast<uint32_t>(values.size())));
    // One enclosing `cəhd` with a `nəhayət` is enough, however deep. `compile_try` pops its flag
    // before compiling its own `nəhayət` block, so a return inside that block counts only the
    // outer ones.
    bool in_finally = false;
    for (bool flag : st.try_finally)
        if (flag) in_finally = true;
    emit(st, in_finally || st.top_level ? Op::SiqnalQaytar : Op::Qaytar, s.yer);
    return true;
}

bool compile_throw(CompilerState& st, const Statement::At& s) {
    if (!s.ifadə) {
        emit_error(st, nothing_to_rethrow_error(s.yer), s.yer);
        return true;
    }
    COMPILE(compile_expression(st, *s.ifadə));
    emit(st, Op::AtXəta, s.yer);
    return true;
}

// The message's code sits on the failure path only, so a condition that holds jumps over it and
// the message is not evaluated.
bool compile_assertion(CompilerState& st, const Statement::İddia& s) {
    COMPILE(compile_expression(st, *s.şərt));
    emit(st, Op::MəntiqYoxla, expression_span(*s.şərt));
    uint32_t fail = emit(st, Op::YanlışsaAtla);
    uint32_t end = emit(st, Op::Atla);
    patch_here(st, fail);
    if (s.mesaj) COMPILE(compile_expression(st, *s.mesaj));
    Instruction in{Op::İddia};
    // Tells `İddia` whether a message value was pushed for it; without one there is nothing of its
    // own on the stack.
    in.x = s.mesaj ? 1 : 0;
    emit(st, in, s.yer);
    patch_here(st, end);
    return true;
}

bool compile_guard(CompilerState& st, const Statement::Təmin& s) {
    COMPILE(compile_expression(st, *s.şərt));
    emit(st, Op::MəntiqYoxla, expression_span(*s.şərt));
    // The body must run when the condition is false, but the jump is taken on false, so the value
    // is negated first: a true condition becomes false and skips the body.
    emit(st, Op::Deyil);
    uint32_t end = emit(st, Op::YanlışsaAtla);
    COMPILE(compile_block(st, s.gövdə));
    patch_here(st, end);
    return true;
}

bool compile_increment(CompilerState& st, const Statement::Artırma& s) {
    const Expression& target = *s.hədəf;
    // The operator's text decides when it is present, and `op_code` is consulted only without it.
    // Whatever is not an increment counts as a decrement.
    bool up = s.op ? s.op->view() == "++" : s.op_code == Operator::Increment;
    if (is_place_target(target)) return compile_place_increment(st, s, up);
    if (target.kind != ExprKind::Ad) return false;
    COMPILE(compile_expression(st, target));
    Instruction in{Op::Artır};
    in.x = up;
    emit(st, in, s.yer);
    return compile_store(st, target);
}

}  // namespace

// Expects the value to bind on top of the stack, and each pattern must use it up, since the
// callers bind the next value straight after. Nested patterns recurse under the same rule.
bool compile_binding(CompilerState& st, const Bağlama& binding, bool constant) {
    const BindingPattern& pattern = binding.növ;
    switch (pattern.kind) {
        case BindingPattern::Ad:
            // Widening comes before the copy, so the variable receives the float and not the
            // integer.
            if (is_float_annotation(binding.tip)) emit(st, Op::Genişlət);
            emit(st, Op::Kopya);
            return declare_variable(st, pattern.ad, constant, binding.yer);
        case BindingPattern::Atma:
            emit(st, Op::At);
            return true;
        case BindingPattern::Qalan:
            return declare_variable(st, pattern.ad, constant, binding.yer);
        case BindingPattern::Kortej:
            return compile_unpack_bindings(st, pattern.alt, constant, binding.yer);
        case BindingPattern::Obyekt:
            for (const BindingField& field : pattern.sahələr) {
                // The object has to outlive each field read, so a duplicate is consumed instead.
                // For two fields the stack goes object, object and field, object, object and
                // field, object; the final `At` drops the object.
                emit(st, Op::Dup);
                emit(st, with_a(Op::ÜzvAlXam, name_index(st, field.ad)), binding.yer);
                // A field without a pattern of its own is bound to a variable with the field's
                // name.
                if (field.bağlama)
                    COMPILE(compile_binding(st, *field.bağlama, constant));
                else
                    COMPILE(declare_variable(st, field.ad, constant, binding.yer));
            }
            emit(st, Op::At);
            return true;
    }
    return false;
}

bool compile_unpack_bindings(CompilerState& st, std::span<const Bağlama> bindings, bool constant,
                             Yer span) {
    // The position of the first `Qalan` binding, or `kNone` if there is none. Three bindings with
    // the rest in the middle give `Dağıt` a count of 3 and a rest position of 1.
    uint32_t rest = kNone;
    for (size_t i = 0; i < bindings.size(); ++i)
        if (bindings[i].növ.kind == BindingPattern::Qalan) {
            rest = static_cast<uint32_t>(i);
            break;
        }
    Instruction in{Op::Dağıt};
    in.a = static_cast<uint32_t>(bindings.size());
    in.b = rest;
    emit(st, in, span);
    // The bindings consume the unpacked values in source order, so `Dağıt` has to leave the first
    // binding's value on top.
    for (const Bağlama& b : bindings)
        COMPILE(compile_binding(st, b, constant));
    return true;
}

bool compile_statements(CompilerState& st, const std::vector<StmtRef>& statements) {
    for (const StmtRef& s : statements)
        COMPILE(compile_statement(st, *s));
    return true;
}

bool compile_block(CompilerState& st, const Block& block) {
    // A missing block, such as an absent `yoxsa`, compiles to no code and opens no scope.
    if (!block) return true;
    std::vector<TextRef> declared;
    // The names are gathered before any statement is compiled because the scope is opened with the
    // full list of what the block declares.
    COMPILE(scan_declared_names(block->items, declared));
    open_block_scope(st, declared);
    COMPILE(compile_statements(st, block->items));
    close_block_scope(st);
    return true;
}

namespace {

bool compile_statement_kind(CompilerState& st, const Statement& s) {
    switch (s.kind) {
        case StmtKind::İfadə: {
            const Expression& e = *s.as<Statement::İfadə>().ifadə;
            if (e.kind == ExprKind::Mənimsətmə) {
                const auto& a = e.as<Expression::Mənimsətmə>();
                // An assignment used as a statement is told that its value is not wanted, so no
                // `At` follows here; the hand-off drops the walker's result itself.
                if (hand_off_assignment(st, a, false)) return true;
                return compile_assignment(st, a, false);
            }
            COMPILE(compile_expression(st, e));
            emit(st, Op::At);
            return true;
        }
        case StmtKind::DəyişənElanı:
            return compile_declaration(st, s.as<Statement::DəyişənElanı>());
        case StmtKind::Funksiya:
            return compile_nested_function(st, s);
        case StmtKind::Şərt:
            return compile_if(st, s.as<Statement::Şərt>());
        case StmtKind::NəQədərKi:
        case StmtKind::Həmişə:
        case StmtKind::Təkrarla:
        case StmtKind::TəkrarlaNəQədər:
        case StmtKind::Hər:
        case StmtKind::Dayan:
        case StmtKind::DavamEt:
            return compile_loop_statement(st, s);
        case StmtKind::Cəhd:
            return compile_try(st, s.as<Statement::Cəhd>());
        case StmtKind::Qaytar:
            return compile_return(st, s.as<Statement::Qaytar>());
        case StmtKind::At:
            return compile_throw(st, s.as<Statement::At>());
        case StmtKind::İddia:
            return compile_assertion(st, s.as<Statement::İddia>());
        case StmtKind::Təmin:
            return compile_guard(st, s.as<Statement::Təmin>());
        case StmtKind::Başlanğıc:
            return compile_block(st, s.as<Statement::Başlanğıc>().gövdə);
        case StmtKind::Artırma:
            // Must come first: it passes targets other than names, members and indexes to the tree
            // walker, which `compile_increment` would otherwise decline.
            if (increment_handed_off(st, s)) return true;
            return compile_increment(st, s.as<Statement::Artırma>());
        // These emit nothing, so their statement range starts and ends at the same instruction.
        case StmtKind::Sınaq:
        case StmtKind::Keç:
        case StmtKind::İxracSiyahısı:
        case StmtKind::Bitiş:
            return true;
        default:
            return compile_more_statement(st, s);
    }
}

}  // namespace

bool compile_statement(CompilerState& st, const Statement& s) {
    // An index is kept, not a reference, because nested statements append their own ranges and may
    // move the vector. An outer statement's entry therefore precedes those of the statements
    // inside it.
    const size_t index = st.code->statement_ranges.size();
    st.code->statement_ranges.push_back({st.pc(), 0, s.yer});
    COMPILE(compile_statement_kind(st, s));
    // The end is the instruction after the statement's last one, so it is exclusive; the 0 stored
    // earlier only holds the place until the length is known.
    st.code->statement_ranges[index].end = st.pc();
    return true;
}

}  // namespace sirav
