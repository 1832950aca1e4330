// The expression compiler: literals, interpolated texts, names, the binary
// and unary operators with their short circuits, conditional expressions,
// calls, lambdas, list and tuple literals, null tests and forced unwraps,
// and assignment. Members, elements and collections are in
// kompilyator_uzv.cpp. Expressions it does not compile yet refuse the whole
// code.
#include "deyer/deyerler.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "ortaq/interner.h"
#include "vm/kompilyator_daxili.h"

namespace sirav {

namespace {

void emit_constant(CompilerState& st, Value value) {
    emit(st, with_a(Op::Sabit, add_constant(st, std::move(value))));
}

// Leaves one value on the stack for each of the kinds handled here.
void compile_literal(CompilerState& st, const LiteralValue& l) {
    switch (l.kind) {
        case LiteralValue::Tam:
            // An integer that fits 64 bits goes into the instruction itself; a larger one becomes
            // a constant built from its big form.
            if (l.fits_i64)
                emit(st, make_integer_instruction(l.small));
            else
                emit_constant(st, int_value_from_bigint(l.tam));
            return;
        case LiteralValue::Onluq:
            emit_constant(st, Value::from_float(l.onluq));
            return;
        case LiteralValue::Mətn:
        case LiteralValue::Simvol:
            emit_constant(st, Value::from_text(l.mətn ? l.mətn : intern_text("")));
            return;
        case LiteralValue::Bayt: {
            std::string bytes;
            if (l.bayt) bytes.assign(l.bayt->data.begin(), l.bayt->data.end());
            emit_constant(st, bytes_value_new(std::move(bytes)));
            return;
        }
        case LiteralValue::Məntiq: {
            Instruction in{Op::Məntiq};
            in.x = l.məntiq;
            emit(st, in);
            return;
        }
        case LiteralValue::Boş:
            emit(st, Op::Boş);
            return;
    }
}

// The literal texts stay out of the operand stack: `Birləşdir` takes the
// embedded values and writes its template's literals around them. The last
// value with no format spec is shown by `Birləşdir` itself: only literal
// texts come after it, so nothing can run in between.
bool compile_template(CompilerState& st, const Expression::Şablon& e, Yer span) {
    // Stays null when the template has no embedded value; the loop below then meets literal texts
    // alone and never compares with it.
    const TemplatePart* last = nullptr;
    for (const TemplatePart& part : e.parçalar)
        if (part.kind != TemplatePart::Mətn) last = &part;
    std::vector<TextRef> layout;  // none for each embedded value
    uint32_t values = 0;
    for (const TemplatePart& part : e.parçalar) {
        if (part.kind == TemplatePart::Mətn) {
            // A null entry in the layout marks the place of an embedded value, so a literal with
            // no text must become a real text object. Left null, it would be counted as a value
            // that was never put on the stack.
            layout.push_back(part.mətn ? part.mətn : intern_text(""));
            continue;
        }
        layout.emplace_back();
        ++values;
        COMPILE(compile_expression(st, *part.ifadə));
        // The earlier values are turned to text right after they are evaluated, because a later
        // expression could change what they show. For `a{x}b{y}`, `x` gets a `Formatla`, `y` is
        // left as it is, and the layout is text, null, text, null with two values.
        if (&part == last && !part.format) continue;
        uint32_t spec = part.format ? add_constant(st, Value::from_text(part.format)) : kNone;
        emit(st, with_a(Op::Formatla, spec), expression_span(*part.ifadə));
    }
    // Added after the embedded expressions are compiled, since a template nested in one of them
    // adds its own entry first. The index below is therefore read from the size after this push.
    st.code->templates.push_back(make_text_template(layout));
    Instruction in = with_a(Op::Birləşdir, values);
    in.b = static_cast<uint32_t>(st.code->templates.size() - 1);
    emit(st, in, span);
    return true;
}

// The result is a truth value on both paths. The branch consumes the left operand, so the short
// circuit loads a fresh constant instead of reusing it. The two operands are checked with their
// own spans, and the right one is checked only if it runs.
bool compile_logical(CompilerState& st, const Expression::İkili& e) {
    int32_t before = st.depth;
    COMPILE(compile_expression(st, *e.sol));
    emit(st, Op::MəntiqYoxla, expression_span(*e.sol));
    uint32_t branch = emit(st, Op::YanlışsaAtla);
    uint32_t end;
    if (e.op_code == Operator::And) {
        COMPILE(compile_expression(st, *e.sağ));
        emit(st, Op::MəntiqYoxla, expression_span(*e.sağ));
        end = emit(st, Op::Atla);
        patch_here(st, branch);
        // The two paths are alternatives, not a sequence, so the count goes back to where the
        // skipped path starts. With 2 operands before, the right side brings it to 3; without the
        // reset the constant would be counted as a fourth.
        st.depth = before;
        emit(st, Instruction{Op::Məntiq});
    } else {
        Instruction yes{Op::Məntiq};
        yes.x = 1;
        emit(st, yes);
        end = emit(st, Op::Atla);
        patch_here(st, branch);
        st.depth = before;
        COMPILE(compile_expression(st, *e.sağ));
        emit(st, Op::MəntiqYoxla, expression_span(*e.sağ));
    }
    patch_here(st, end);
    return true;
}

bool compile_binary(CompilerState& st, const Expression::İkili& e) {
    switch (e.op_code) {
        case Operator::And:
        case Operator::Or:
            return compile_logical(st, e);
        // A left value that is not null stays on the stack as the result and the right side is
        // skipped; otherwise the right value takes its place.
        case Operator::Coalesce: {
            COMPILE(compile_expression(st, *e.sol));
            uint32_t end = emit(st, Op::BoşDeyilsəAtla);
            COMPILE(compile_expression(st, *e.sağ));
            patch_here(st, end);
            return true;
        }
        default:
            // A code the parser never gives: the tree walker decides.
            if (!is_binary_operator(e.op_code)) return false;
            return compile_binary_fused(st, *e.sol, e.op_code, *e.sağ, e.yer);
    }
}

// The operand is compiled before the operator is looked at, so its side effects and errors come
// first even when the operator turns out to be unknown.
bool compile_unary(CompilerState& st, const Expression::Tək& e) {
    COMPILE(compile_expression(st, *e.operand));
    if (e.op_code == Operator::Not) {
        // `Deyil` works on a checked truth value, so the check must come first and points at the
        // operand.
        emit(st, Op::MəntiqYoxla, expression_span(*e.operand));
        emit(st, Op::Deyil);
        return true;
    }
    Instruction in{Op::Tək};
    if (e.op_code == Operator::Neg) {
        in.x = 0;
    } else if (e.op_code == Operator::Plus) {
        in.x = 1;
    } else if (e.op_code == Operator::BitNot) {
        in.x = 2;
    } else {
        // The operand's value is dropped, since the error takes the place of a result.
        emit(st, Op::At);
        emit_error(st, unknown_unary_error(operator_text(e.op_code), e.yer), e.yer);
        ++st.depth;  // the place of the value the error stands for
        return true;
    }
    emit(st, in, e.yer);
    return true;
}

// The conditions are tried in order, and a chosen value jumps to the common end. Whichever path
// runs, one value is left.
bool compile_conditional(CompilerState& st, const Expression::ŞərtIfadəsi& e) {
    int32_t before = st.depth;
    std::vector<uint32_t> ends;
    for (const auto& [condition, value] : e.budaqlar) {
        uint32_t skip = compile_condition_jump(st, *condition, false);
        if (skip == kNone) return false;
        COMPILE(compile_expression(st, *value));
        ends.push_back(emit(st, Op::Atla));
        patch_here(st, skip);
        // The next condition is reached without the value just compiled. With 1 operand before,
        // the value raises the count to 2, and it must return to 1 for the next branch.
        st.depth = before;
    }
    if (e.yoxsa)
        COMPILE(compile_expression(st, *e.yoxsa));
    else
        emit(st, Op::Boş);
    for (uint32_t end : ends)
        patch_here(st, end);
    return true;
}

bool compile_call(CompilerState& st, const Expression::Çağırış& call) {
    // A member callee is sent off before anything is emitted, since the method call compiles the
    // object itself.
    if (call.funksiya->kind == ExprKind::Üzv) return compile_method_call(st, call);
    COMPILE(compile_expression(st, *call.funksiya));
    CompiledArguments args = compile_arguments(st, call.arqumentlər, call.yer);
    if (args == CompiledArguments::Refused) return false;
    // With a named or spread argument the values are in one argument list on the stack, so the
    // instruction carries no count.
    if (args == CompiledArguments::List) {
        emit(st, Op::ÇağırArq, call.yer);
        return true;
    }
    Instruction in{Op::Çağır};
    in.a = static_cast<uint32_t>(call.arqumentlər.size());
    // Each plain call takes its own site number, so two calls in one code do not share one.
    in.b = st.call_sites++;
    emit(st, in, call.yer);
    return true;
}

// The body is not compiled into the current code: it becomes a nested function of its own, and
// `Lambda` refers to it by index.
bool compile_lambda(CompilerState& st, const Expression::Lambda& e) {
    NestedFunctionSpec spec;
    spec.name = intern_text("<anonim>");
    spec.params = e.parametrlər ? e.parametrlər : make_rc<ParameterList>();
    // One of `block` and `expr` is filled in, according to the kind of body. A missing block is
    // replaced by an empty statement list, so a block body is never null.
    if (e.gövdə.kind == LambdaBody::Blok)
        spec.block = e.gövdə.blok ? e.gövdə.blok : make_rc<StatementList>();
    else
        spec.expr = e.gövdə.ifadə;
    spec.is_async = e.asinxron;
    spec.is_generator = e.generator;
    uint32_t index = add_nested_function(st, std::move(spec), nullptr, &e);
    emit(st, with_a(Op::Lambda, index), e.yer);
    return true;
}

// The elements are evaluated from left to right and stay on the stack until the final instruction
// gathers them by count.
bool compile_sequence(CompilerState& st, Op op, const std::vector<ExprRef>& elements) {
    for (const ExprRef& element : elements)
        COMPILE(compile_expression(st, *element));
    emit(st, with_a(op, static_cast<uint32_t>(elements.size())));
    return true;
}

bool compile_list(CompilerState& st, const Expression& e) {
    const auto& list = e.as<Expression::Siyahı>();
    // The spread flags may be fewer than the elements, so both sizes bound the loop. One spread is
    // enough to leave this path: the number of elements is then unknown at compile time.
    for (size_t i = 0; i < list.elementlər.size() && i < list.yaymalar.size(); ++i)
        if (list.yaymalar[i]) return compile_member_expression(st, e);
    return compile_sequence(st, Op::Siyahı, list.elementlər);
}

}  // namespace

// Several targets or several values: every value first, then `Paketlə`
// lays one value per target on the stack, the first on top.
bool compile_several(CompilerState& st, const Expression::Mənimsətmə& a, bool value_wanted) {
    // A compound operator applies to each pair, which `Paketlə` cannot do.
    if (a.op_code != Operator::Assign && a.op_code != Operator::None) return false;
    // The targets are checked before any value is compiled, because each must be a form that
    // `compile_store` accepts.
    for (const ExprRef& target : a.hədəflər)
        if (target->kind != ExprKind::Ad && !is_place_target(*target)) return false;
    // No store happens until the values have all been evaluated, so `a, b = b, a` swaps the two
    // names.
    for (const ExprRef& value : a.dəyərlər)
        COMPILE(compile_expression(st, *value));
    Instruction in{Op::Paketlə};
    in.a = static_cast<uint32_t>(a.hədəflər.size());
    in.b = static_cast<uint32_t>(a.dəyərlər.size());
    emit(st, in, a.yer);
    // `Paketlə` puts the first target's value on top, so storing in source order gives each target
    // its own value. Changing either order alone would mix them up.
    for (const ExprRef& target : a.hədəflər)
        COMPILE(compile_store(st, *target));
    // The stores have consumed the values, so an assignment of this form used as an expression
    // gives null.
    if (value_wanted) emit(st, Op::Boş);
    return true;
}

// On success the code emitted here leaves one value on the stack, which the callers count on:
// sequences and calls pass the number of expressions as the number of operands.
bool compile_expression(CompilerState& st, const Expression& e) {
    switch (e.kind) {
        case ExprKind::Literal:
            compile_literal(st, e.as<Expression::Literal>().dəyər);
            return true;
        case ExprKind::Şablon:
            return compile_template(st, e.as<Expression::Şablon>(), e.yer);
        case ExprKind::Ad:
            compile_name_load(st, e.as<Expression::Ad>().ad, e.yer);
            return true;
        case ExprKind::Özü:
            // Loaded like an ordinary name, through the same lookup of slots and environments.
            compile_name_load(st, intern_text("özü"), e.yer);
            return true;
        case ExprKind::İkili:
            return compile_binary(st, e.as<Expression::İkili>());
        case ExprKind::Tək:
            return compile_unary(st, e.as<Expression::Tək>());
        case ExprKind::Mənimsətmə:
            if (hand_off_assignment(st, e.as<Expression::Mənimsətmə>(), true)) return true;
            return compile_assignment(st, e.as<Expression::Mənimsətmə>(), true);
        case ExprKind::BoşYoxlama: {
            const auto& test = e.as<Expression::BoşYoxlama>();
            COMPILE(compile_expression(st, *test.ifadə));
            Instruction in{Op::BoşYoxla};
            // The flag selects the negated test, so no separate negation follows.
            in.x = test.inkar;
            emit(st, in);
            return true;
        }
        case ExprKind::MəcburiAçma:
            COMPILE(compile_expression(st, *e.as<Expression::MəcburiAçma>().ifadə));
            emit(st, Op::MəcburiAç, e.yer);
            return true;
        case ExprKind::Üst:
        case ExprKind::Çevirmə:
        case ExprKind::TipYoxlama:
        case ExprKind::Üzvlük:
        case ExprKind::Boru:
        case ExprKind::Yayma:
        case ExprKind::Yeni:
        case ExprKind::Gözlə:
        case ExprKind::Blok:
        case ExprKind::JSXElement:
        case ExprKind::JSXParça:
        case ExprKind::Sorğu:
        case ExprKind::VahidliƏdəd:
            return compile_more_expression(st, e);
        case ExprKind::Çağırış:
            return compile_call(st, e.as<Expression::Çağırış>());
        case ExprKind::Siyahı:
            return compile_list(st, e);
        case ExprKind::Kortej:
            return compile_sequence(st, Op::Kortej, e.as<Expression::Kortej>().elementlər);
        case ExprKind::ŞərtIfadəsi:
            return compile_conditional(st, e.as<Expression::ŞərtIfadəsi>());
        case ExprKind::Lambda:
            return compile_lambda(st, e.as<Expression::Lambda>());
        case ExprKind::Qurma:
            return compile_comprehension(st, e.as<Expression::Qurma>());
        case ExprKind::Üzv:
        case ExprKind::İndeks:
        case ExprKind::Dilim:
        case ExprKind::Diapazon:
        case ExprKind::Lüğət:
        case ExprKind::Dəst:
            return compile_member_expression(st, e);
        default:
            return false;
    }
}

// Leaves the assigned value on the stack if `value_wanted` is set and nothing otherwise; a caller
// that asks for the value must consume it.
bool compile_assignment(CompilerState& st, const Expression::Mənimsətmə& a, bool value_wanted) {
    // The conditional operators are not compiled yet.
    if (a.hədəflər.size() != 1 || a.dəyərlər.size() != 1)
        return compile_several(st, a, value_wanted);
    const Expression& target = *a.hədəflər[0];
    bool place = is_place_target(target);
    if (target.kind != ExprKind::Ad && !place) return false;
    if (a.op_code == Operator::OptAssign || a.op_code == Operator::CoalesceAssign) return false;
    const Expression& value = *a.dəyərlər[0];
    if (a.op_code == Operator::Assign || a.op_code == Operator::None) {
        COMPILE(compile_expression(st, value));
    } else if (!is_binary_operator(compound_base_operator(a.op_code))) {
        return false;
    } else if (place) {
        // A name can be loaded and then stored separately. Doing so with a member or an element
        // would run its object and index expressions twice, so these take a path of their own.
        return compile_place_compound(st, a, value_wanted);
    } else {
        // The target serves as the left operand: `x += 2` is compiled as `x + 2`, and the result
        // goes to the store below.
        COMPILE(compile_binary_fused(st, target, compound_base_operator(a.op_code), value, a.yer));
    }
    // The store consumes the value on top, so the copy for the surrounding expression must be made
    // before it.
    if (value_wanted) emit(st, Op::Dup);
    return compile_store(st, target);
}

// Consumes the value on top of the stack.
bool compile_store(CompilerState& st, const Expression& target) {
    if (is_place_target(target)) return compile_place_store(st, target);
    if (target.kind != ExprKind::Ad) return false;
    const TextRef& name = target.as<Expression::Ad>().ad;
    // Scope entries hold interned names, so the name is interned before the lookup.
    uint32_t slot = slot_of(st, *intern_text(name));
    if (slot != kInEnvironment) {
        // Neither a declaration nor a constant: this is an assignment to a variable declared
        // elsewhere.
        emit_slot_store(st, slot, false, false, target.yer);
        return true;
    }
    Instruction in{Op::AdQoy};
    in.a = name_index(st, name);
    // Each store by name takes the next site number, even for a name that was stored before.
    in.b = st.name_sites++;
    emit(st, in, target.yer);
    return true;
}

}  // namespace sirav
