// Expression evaluation: the dispatch over the 34 variants, literals, names,
// the binary and unary operators, conditions, member access, ranges,
// conditional and block expressions, lambdas. Collections, templates and
// comprehensions are in icraci_kolleksiya.cpp, calls in cagiris.cpp.
#include <cmath>

#include "deyer/deyerler.h"
#include "emeliyyat/dilim.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/indeks.h"
#include "emeliyyat/kemiyyet.h"
#include "emeliyyat/operator_qarmaqlari.h"
#include "icra/asinxron/gorev.h"
#include "icra/icraci/agac_cercevesi.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/cagiris_komekci.h"
#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/cevirme.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/menimsetme.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/icraci/sorgu.h"
#include "icra/icraci/tip_yoxlama.h"
#include "icra/icraci/uzvluk.h"
#include "icra/sinif/sinifler.h"
#include "ortaq/utf8.h"

namespace sirav {

// Conditions take a bool and nothing else by this message, which names the type of the value that
// came instead. The caller passes the span, so the error points at the condition.
Flow condition_type_error(const Value& value, std::optional<Yer> span) {
    return runtime_error_with_span(
        "TipXətası",
        format_message("şərt `məntiq` tipi olmalıdır, `{}` gəlib", {value_type_text(value)}), span,
        "SRV-T007");
}

// Result of the MəcburiAçma case in eval_expression_node when its operand evaluates to null; any
// other operand passes through there unchanged.
Flow forced_null_error(std::optional<Yer> span) {
    return runtime_error_str_with_span("BoşDəyərXətası", "`!` operatoru `boş` dəyərə tətbiq edildi",
                                       span, "SRV-R004");
}

// Last resort of eval_expression_node: it runs when no case of that switch has returned. `what` is
// put at the head of the message.
Flow not_built_yet(std::string_view what, std::optional<Yer> span) {
    return runtime_error_with_span("DaxiliXəta", format_message("{} hələ hazır deyil", {what}),
                                   span, "");
}

// The number in the message is built from kMaxCallDepth, so the text follows the limit when the
// constant changes. Kind and code are the same as in native_stack_error, so the two differ for a
// script only in their message.
Flow call_depth_error(std::optional<Yer> span) {
    return runtime_error_with_span(
        "StekDaşmaXətası",
        format_message("çağırış dərinliyi {} həddini aşdı — sonsuz rekursiya?",
                       {std::to_string(kMaxCallDepth)}),
        span, "SRV-R010");
}

namespace {

// None shares the general out-of-memory text with Memory, so the message always ends with a
// reason. Both leave the switch by break and reach the return below it.
std::string_view shortage_text(StackShortage shortage) {
    switch (shortage) {
        case StackShortage::AddressSpace:
            return "prosesin ünvan sahəsi həddi (ulimit -v) doldu";
        case StackShortage::MapCount:
            return "sistemin yaddaş xəritələri sayı həddi (vm.max_map_count) doldu";
        case StackShortage::None:
        case StackShortage::Memory:
            break;
    }
    return "yaddaş çatmadı";
}

}  // namespace

// Unlike call_depth_error, this one reports the depth really reached, not the limit: the native
// stack could not be continued although the counted limit need not have been hit.
Flow native_stack_error(uint32_t depth, StackShortage shortage, std::optional<Yer> span) {
    return runtime_error_with_span(
        "StekDaşmaXətası",
        format_message("yığın tükəndi (çağırış dərinliyi {}): yeni yığın ayrıla bilmədi — {}",
                       {std::to_string(depth), shortage_text(shortage)}),
        span, "SRV-R010");
}

// Uses the out-of-memory kind and leaves the call depth out, so code that matches on the error
// kind can tell it from native_stack_error.
Flow generator_stack_error(StackShortage shortage, std::optional<Yer> span) {
    return runtime_error_with_span(
        "YaddaşBitdiXətası",
        format_message("generator üçün yığın ayrıla bilmədi: {}", {shortage_text(shortage)}), span,
        "");
}

// The choice depends on the stack this call itself runs on, so it has to be made on the stack that
// could not be continued. On a small one the generator error is given, otherwise the one that
// carries interp.call_depth.
Flow fresh_stack_error(const Interpreter& interp, std::optional<Yer> span) {
    if (on_small_stack()) return generator_stack_error(stack_slots::shortage(), span);
    return native_stack_error(interp.call_depth, stack_slots::shortage(), span);
}

namespace {

Value literal_value(const LiteralValue& literal) {
    switch (literal.kind) {
        case LiteralValue::Tam:
            // `small` may be read only when fits_i64 is set. 9223372036854775807 still fits;
            // 9223372036854775808 is one past the int64 range and takes the BigInt road below.
            if (literal.fits_i64) return Value::from_int(literal.small);
            return int_value_from_bigint(literal.tam);
        case LiteralValue::Onluq:
            return Value::from_float(literal.onluq);
        case LiteralValue::Mətn:
        case LiteralValue::Simvol:
            // Character and text literals both end up as text values. Later code can recognise a
            // character only by its length, as is_range_bound and char_to_code_point do.
            return Value::from_text(literal.mətn);
        case LiteralValue::Bayt: {
            std::string bytes;
            // A literal without a byte buffer gives an empty bytes value, not null.
            if (literal.bayt) bytes.assign(literal.bayt->data.begin(), literal.bayt->data.end());
            return bytes_value_new(std::move(bytes));
        }
        case LiteralValue::Məntiq:
            return Value::from_bool(literal.məntiq);
        case LiteralValue::Boş:
            return Value();
    }
    // Reached only if `kind` holds a value outside the cases above; the result is then null, as
    // for Boş.
    return Value();
}

// The dispatcher only jumps on: every case is a call in tail position, so
// it saves no registers of its own.
[[gnu::noinline]] Flow eval_literal(const Expression::Literal& e) {
    return literal_value(e.dəyər);
}

// The lookup gives a pointer and the flow gets a copy of the value, so a later assignment to the
// name does not change a result already handed out. A null pointer means the name is not defined
// and becomes an error with the name in it.
[[gnu::noinline]] Flow eval_name(const Expression::Ad& e, Environment& scope) {
    if (const Value* v = env_find_value(scope, *e.ad, e.slot_hint)) return *v;
    return env_undefined_error(e.ad->view());
}

[[gnu::noinline]] Flow eval_binary_general(Interpreter& interp, const Expression::İkili& e,
                                           const Value& left, const Value& right) {
    // Operators that is_binary_operator accepts are passed on by code; for the rest the operator's
    // source text is used. Both operands are evaluated by now, so short-circuit operators must
    // have been split off earlier.
    if (is_binary_operator(e.op_code))
        return binary_operation(interp, e.op_code, left, right, e.yer);
    return binary_operation(interp, e.op->view(), left, right, e.yer);
}

}  // namespace

namespace {

[[gnu::noinline, gnu::cold]] Flow eval_on_fresh_stack(Interpreter& interp, const Expression& e,
                                                      Environment& scope) {
    // The lambda enters eval_expression again, whose reserve check then measures the new stack, so
    // evaluation goes on there instead of coming straight back here. Capturing by reference works
    // because the flow is returned only after the lambda has finished. Being cold and not inlined,
    // this code stays out of the frames of its recursive callers.
    return flow_on_fresh_stack(interp, e.yer, [&] { return eval_expression(interp, e, scope); });
}

// An operand of a binary operator that is not a leaf: one that is an
// operator itself nests the evaluation a level deeper, and past the
// stack's reserve goes on on a fresh stack.
[[gnu::always_inline]] inline Flow eval_operand(Interpreter& interp, const Expression& e,
                                                Environment& scope) {
    if (e.kind == ExprKind::İkili && past_stack_reserve()) [[unlikely]]
        return eval_on_fresh_stack(interp, e, scope);
    return eval_inner(interp, e, scope);
}

// An operand of an integer expression, which may be one itself: one nested
// past the stack's reserve is left to the general road, which goes on on a
// fresh stack.
[[gnu::always_inline]] inline bool int_inner_operand(const Expression& e, Environment& scope,
                                                     int64_t& out) {
    // The stack check must come first, as int_expression recurses through here. False means only
    // "no integer computed"; `out` must not be read then, and the caller has to evaluate the
    // operand another way.
    if (e.kind == ExprKind::İkili)
        return !past_stack_reserve() &&
               int_expression(static_cast<const Expression::İkili&>(e), scope, out);
    return int_leaf(e, scope, out);
}

}  // namespace

// Works up from the leaves together with int_inner_operand: for `(2 + 3) * 4` the left side yields
// a = 5, the right one b = 4, and int_arithmetic writes 20. One operand that is no integer, or a
// step int_arithmetic declines, makes the whole tree return false. The caller may then evaluate
// the same tree again by the general road, so nothing reached from here may have a side effect.
bool int_expression(const Expression::İkili& e, Environment& scope, int64_t& out) {
    int64_t a, b;
    return int_inner_operand(*e.sol, scope, a) && int_inner_operand(*e.sağ, scope, b) &&
           int_arithmetic(e.op_code, a, b, out);
}

namespace {

// `və`, `və ya` and `??`: the right operand only when the left one leaves
// the answer open. A chain of them nests through here.
[[gnu::noinline]] Flow eval_short_circuit(Interpreter& interp, const Expression::İkili& e,
                                          Environment& scope) {
    if (past_stack_reserve()) [[unlikely]]
        return eval_on_fresh_stack(interp, e, scope);
    switch (e.op_code) {
        case Operator::And:
            // The result is a fresh bool, not the operand itself. With a false left side the right
            // one is not evaluated at all, so neither its effects nor its errors occur.
            if (!TRY_CONDITION(*e.sol, scope)) return Value::from_bool(false);
            return Value::from_bool(TRY_CONDITION(*e.sağ, scope));
        case Operator::Or:
            if (TRY_CONDITION(*e.sol, scope)) return Value::from_bool(true);
            return Value::from_bool(TRY_CONDITION(*e.sağ, scope));
        default: {
            Flow left = eval_expression(interp, *e.sol, scope);
            if (!left.is_ok() || !left.value().is_null()) return left;
            return eval_expression(interp, *e.sağ, scope);
        }
    }
}

}  // namespace

[[gnu::noinline]] Flow eval_binary(Interpreter& interp, const Expression::İkili& e,
                                   Environment& scope) {
    // One comparison tests for three neighbouring codes. The difference is cut to uint8_t, so a
    // code below And wraps round to a large number (And - 1 gives 255) and fails the test. This
    // needs the short-circuit operators to stay consecutive in the enum with And first; moving one
    // would send it down the road that evaluates both operands.
    if (static_cast<uint8_t>(static_cast<uint8_t>(e.op_code) -
                             static_cast<uint8_t>(Operator::And)) <= 2) [[unlikely]]
        return eval_short_circuit(interp, e, scope);
    // Integer operands, however nested, are computed without a flow; the
    // general road below gets their values instead of evaluating again.
    int64_t a, b;
    Value out;
    // If the left operand is an integer and the right one is not, `a` is dropped and the left
    // operand is evaluated again below. int_operand must therefore not run anything with an
    // effect.
    if (int_operand(*e.sol, scope, a) && int_operand(*e.sağ, scope, b)) {
        if (int_rule_value(e.op_code, a, b, out)) return out;
        // int_rule_value declined this pair, so the general operation decides on the result or the
        // error. It gets the two numbers already computed.
        return eval_binary_general(interp, e, Value::from_int(a), Value::from_int(b));
    }
    Value left, right;
    // The left operand is finished before the right one starts, and an error in it leaves the
    // function before the right one runs. eval_leaf is tried first because it writes the value
    // directly, without building a flow.
    if (!eval_leaf(*e.sol, scope, left)) left = TRY(eval_operand(interp, *e.sol, scope));
    if (!eval_leaf(*e.sağ, scope, right)) right = TRY(eval_operand(interp, *e.sağ, scope));
    // Two integers from operands that were not integer expressions (calls,
    // for one).
    if (left.is_int() && right.is_int() &&
        int_rule_value(e.op_code, left.as_int(), right.as_int(), out))
        return out;
    return eval_binary_general(interp, e, left, right);
}

namespace {

[[gnu::noinline]] Flow eval_member(Interpreter& interp, const Expression::Üzv& e,
                                   Environment& scope) {
    Value object;
    // A leaf object is read straight into `object`; anything else is evaluated in full, and its
    // error ends the member access here. The `təhlükəsiz` flag is only handed on, so the treatment
    // of a null object is up to read_member.
    if (!eval_leaf(*e.obyekt, scope, object))
        object = TRY(eval_expression(interp, *e.obyekt, scope));
    if (interp.current_yielder) [[unlikely]] {
        // A getter may run a `ver`.
        FrameHeld held(interp, object);
        return read_member(interp, object, *e.ad, e.təhlükəsiz, e.yer);
    }
    // With no current yielder the object needs no registration, and the ordinary access is spared
    // its cost.
    return read_member(interp, object, *e.ad, e.təhlükəsiz, e.yer);
}

[[gnu::noinline]] Flow eval_index_expression(Interpreter& interp, const Expression::İndeks& e,
                                             Environment& scope) {
    Value object;
    if (!eval_leaf(*e.obyekt, scope, object))
        object = TRY(eval_expression(interp, *e.obyekt, scope));
    if (interp.current_yielder) [[unlikely]] {
        Value index;
        // Registered while `index` is still empty, because the index expression itself may suspend
        // the generator and the object has to be held by then. The holder covers the variable, so
        // the value assigned on the next line is held too while eval_index runs.
        FrameHeld held(interp, object, index);
        index = TRY(eval_expression(interp, *e.indeks, scope));
        return eval_index(interp, object, index, e.yer);
    }
    Value index = TRY(eval_expression(interp, *e.indeks, scope));
    return eval_index(interp, object, index, e.yer);
}

Flow eval_slice_expression(Interpreter& interp, const Expression::Dilim& e, Environment& scope) {
    Value object = TRY(eval_expression(interp, *e.obyekt, scope));
    // Taken before the bounds are evaluated: an object without a usable length fails here, and the
    // bound expressions do not run.
    int64_t length = TRY(slice_length(object, e.yer));
    Value start, end;
    if (e.başlanğıc) start = TRY(eval_expression(interp, *e.başlanğıc, scope));
    if (e.son) end = TRY(eval_expression(interp, *e.son, scope));
    // A null pointer says the bound was left out. That differs from a bound that was written and
    // evaluated to null, which arrives as a pointer to a null value.
    return eval_slice(interp, object, length, e.başlanğıc ? &start : nullptr,
                      e.son ? &end : nullptr, e.xaric, e.yer);
}

// Both names are ordinary lookups, so this works only where the enclosing scopes bind them. The
// receiver is looked up first; outside a method it is that lookup that reports the error. Whether
// the second value really is a class is checked in super_reference.
Flow eval_super(Environment& scope) {
    const EvaluatorNames& names = evaluator_names();
    Value receiver = TRY(env_lookup(scope, *names.özü));
    Value class_value = TRY(env_lookup(scope, *names.sinif));
    return super_reference(std::move(receiver), class_value);
}

// Evaluates start, end and step in that order, whatever their types; the checks come afterwards in
// range_from_parts. A missing step is passed as a null pointer, apart from a step whose value is
// null.
Flow eval_range(Interpreter& interp, const Expression::Diapazon& e, Environment& scope) {
    Value start = TRY(eval_expression(interp, *e.başlanğıc, scope));
    Value end = TRY(eval_expression(interp, *e.son, scope));
    Value step;
    if (e.addım) step = TRY(eval_expression(interp, *e.addım, scope));
    return range_from_parts(std::move(start), std::move(end), e.addım ? &step : nullptr, e.xaric,
                            e.yer);
}

Flow eval_conditional(Interpreter& interp, const Expression::ŞərtIfadəsi& e, Environment& scope) {
    // Conditions are tried in order and evaluation stops at the first true one, so later
    // conditions and the values of the other branches are never run. If none holds and there is no
    // `yoxsa`, the result is null.
    for (const auto& [condition, value] : e.budaqlar)
        if (TRY_CONDITION(*condition, scope)) return eval_expression(interp, *value, scope);
    if (e.yoxsa) return eval_expression(interp, *e.yoxsa, scope);
    return Value();
}

// The statements of a block expression; `ver` gives its value.
Flow eval_block_statements(Interpreter& interp, const StatementList& body, Environment& scope) {
    for (const StmtRef& s : body.items) {
        Flow r = exec_statement(interp, *s, scope);
        if (r.is_ok()) continue;
        // The yield flow is turned into a plain value here, which ends the block; statements after
        // it do not run. Every other flow that is not ok goes up unchanged, so errors and jumps
        // out of the block still reach their target. A body that runs to its end gives null.
        if (r.kind() == Flow::Yield) return std::move(r).release_value();
        return r;
    }
    return Value();
}

Flow eval_block_expression(Interpreter& interp, const Expression::Blok& e, Environment& scope) {
    if (!e.gövdə) return Value();
    // A body that declares nothing has no names to keep apart, so it runs directly in the
    // surrounding scope and no child environment is made.
    if (!block_declares(*e.gövdə)) return eval_block_statements(interp, *e.gövdə, scope);
    // The names declared in the body live in this child scope and do not leak outwards. The frame
    // is a local, so it stays in place until the statements below have produced their result.
    TreeFrame block_scope(interp, env_new_child(EnvRef(&scope)));
    return eval_block_statements(interp, *e.gövdə, *block_scope);
}

Flow eval_lambda(const Expression::Lambda& e, Environment& scope) {
    const EvaluatorNames& names = evaluator_names();
    Rc<UserFunction> f;
    // A block body becomes a function with statements, any other body one that returns the value
    // of its expression. Both get a reference to the defining scope, not a copy of its variables,
    // so the lambda sees later assignments to them.
    if (e.gövdə.kind == LambdaBody::Blok)
        f = make_user_function(names.anonim, e.gövdə.blok, e.parametrlər, EnvRef(&scope),
                               e.asinxron, e.generator, {}, FunctionFlags{});
    else
        f = make_expression_function(names.anonim, e.gövdə.ifadə, e.parametrlər, EnvRef(&scope),
                                     e.asinxron, e.generator);
    return Value::from(std::move(f));
}

Flow eval_new(Interpreter& interp, const Expression::Yeni& e, Environment& scope) {
    // The type is resolved before the arguments, so an unknown type fails without evaluating any
    // of them.
    Value target = TRY(resolve_type_path(interp, e.tip, scope));
    // The argument expressions run next and may suspend, so the target is held before they start.
    // The arguments get a holder of their own below, once they exist, to cover the constructor's
    // run.
    FrameHeld held_target(interp, target);
    CallArguments args;
    TRY(eval_call_arguments(interp, e.arqumentlər, scope, e.yer, args));
    FrameHeld held(interp, args.positional, args.named);
    return new_object(interp, target, e.qurucu.get(), args.positional, args.named, e.yer);
}

Flow eval_pipe(Interpreter& interp, const Expression::Boru& e, Environment& scope) {
    Value left = TRY(eval_expression(interp, *e.dəyər, scope));
    Value callee;
    // Registered before the callee is known, as evaluating it may suspend while `left` is waiting.
    // The value side runs first, then the function side.
    FrameHeld held(interp, left, callee);
    callee = TRY(eval_expression(interp, *e.funksiya, scope));
    // Moving `left` takes the value out of the variable that is held above, so its new place needs
    // the holder on the next line for the length of the call. The callee gets exactly one
    // positional argument and no named ones.
    Value args[1] = {std::move(left)};
    FrameHeld held_argument(interp, args[0]);
    return call_value(interp, callee, args, {}, e.yer);
}

Flow range_bound_error(const Value& value, std::string_view which, Yer span) {
    return runtime_error_with_span(
        "TipXətası",
        format_message("diapazonun {} hissəsi tam ədəd olmalıdır, `{}` gəlib",
                       {which, value_type_text(value)}),
        span, "SRV-T001");
}

// A text counts as a bound when it has exactly one character. Characters are counted, not bytes,
// so "ə" qualifies although UTF-8 stores it in two bytes. Floats, null and longer or empty texts
// are refused.
bool is_range_bound(const Value& v) {
    if (v.is_int() || v.is(Value::BigInt)) return true;
    return v.is_text() && v.as_text().char_count() == 1;
}

}  // namespace

Flow range_from_parts(Value start, Value end, const Value* step, bool exclusive, Yer span) {
    // Both bounds have to be checked before the conversion below, since char_to_code_point returns
    // what it cannot convert unchanged. After it `"a"` and `"e"` are the integers 97 and 101. The
    // step is not looked at here but left to make_range.
    if (!is_range_bound(start)) return range_bound_error(start, "başlanğıc", span);
    if (!is_range_bound(end)) return range_bound_error(end, "son", span);
    start = char_to_code_point(std::move(start));
    end = char_to_code_point(std::move(end));
    Flow range = make_range(start, end, step, exclusive);
    // make_range is called without a position, so its error gets the span of the range expression
    // here. A span that is already set is kept.
    if (range.is_error() && !range.error().span) range.error().span = span;
    return range;
}

Value char_to_code_point(Value value) {
    // Everything that is not a text of one character passes through untouched, so integers can be
    // given to it without asking first.
    if (!value.is_text() || value.as_text().char_count() != 1) return value;
    size_t pos = 0;
    char32_t cp = utf8::decode(value.text_view(), pos);
    // "A" gives 65 and "ə" gives 601: the whole code point, not its first byte.
    return Value::from_int(static_cast<int64_t>(cp));
}

Flow unknown_unary_error(std::string_view op, std::optional<Yer> span) {
    return runtime_error_with_span("DaxiliXəta", format_message("naməlum tək operator `{}`", {op}),
                                   span, "");
}

// Takes an operand that is already evaluated. Logical negation does not belong here:
// eval_expression_node handles it as a condition, and Not passed to this function would end as an
// unknown operator.
Flow eval_unary(Interpreter& interp, std::optional<Yer> span, Operator op, Value operand) {
    // Unary plus makes no type check; even a text or null comes back as it was.
    if (op == Operator::Plus) return operand;
    if (op == Operator::Neg) {
        switch (operand.tag()) {
            case Value::Int: {
                int64_t x = operand.as_int();
                // The one int64 whose negation does not fit: -INT64_MIN is 9223372036854775808,
                // and `-x` would be undefined behaviour in C++. It is therefore negated as a
                // BigInt.
                if (x == INT64_MIN) return int_value_from_bigint(-bigint_from_i64(x));
                return Value::from_int(-x);
            }
            case Value::BigInt:
                // The negated number can lie within int64 again: 9223372036854775808 becomes
                // INT64_MIN. So the result goes through int_value_from_bigint, like the other big
                // results here.
                return int_value_from_bigint(BigInt(-operand.as_bigint()));
            case Value::Float:
                return Value::from_float(-operand.as_float());
            case Value::Instance: {
                const Instance& inst = operand.as<Instance>();
                if (!inst.class_def) break;
                // An object defines its own negation with a method `əks`, called without
                // arguments. If the class lacks it, the break leads to the same type error as for
                // any unsupported type.
                if (Rc<UserFunction> m = class_find_method(*inst.class_def, "əks")) {
                    Rc<UserFunction> bound = bind_method(*m, operand);
                    return call_user_function(interp, *bound, {}, {}, std::nullopt);
                }
                break;
            }
            case Value::NativeObject:
                // A quantity is negated by multiplying it by -1 through the hook. When no hook is
                // installed, the operand falls through to the type error below.
                if (value_is_quantity(operand) && quantity_hooks().quantity_binary_operation) {
                    Value minus_one = Value::from_int(-1);
                    return quantity_hooks().quantity_binary_operation(interp, "*", operand,
                                                                      minus_one, span);
                }
                break;
            default:
                break;
        }
        return runtime_error_with_span(
            "TipXətası",
            format_message("`-` `{}` tipinə tətbiq edilmir", {value_type_text(operand)}), span,
            "SRV-T008");
    }
    if (op == Operator::BitNot) {
        if (operand.is_int()) return Value::from_int(~operand.as_int());
        // BigInt uses the two's complement identity ~n = -n - 1, which agrees with the int64
        // branch above: ~5 is -6 in both.
        if (operand.is(Value::BigInt))
            return int_value_from_bigint(BigInt(-operand.as_bigint() - 1));
        return runtime_error_str_with_span("TipXətası", "`~` tam ədəd tələb edir", span,
                                           "SRV-T008");
    }
    return unknown_unary_error(operator_text(op), span);
}

// Gives a condition the form of a Flow: a bool value on success, while a failure or a value of
// another type leaves through TRY_CONDITION.
Flow eval_bool_expression(Interpreter& interp, const Expression& expression, Environment& scope) {
    return Value::from_bool(TRY_CONDITION(expression, scope));
}

Flow eval_expression(Interpreter& interp, const Expression& e, Environment& scope) {
    // Names and literals are leaves. Every other expression nests as deep
    // as the parser allows, and a generator body's small slot holds only a
    // few levels: past the stack's reserve it goes on on a fresh stack.
    switch (e.kind) {
        case ExprKind::Literal:
            return eval_literal(e.as<Expression::Literal>());
        case ExprKind::Ad:
            return eval_name(e.as<Expression::Ad>(), scope);
        case ExprKind::İkili:
            // The check is repeated in each nesting case instead of standing before the switch, so
            // names and literals do not pay for it. A new case that recurses needs it as well.
            if (past_stack_reserve()) [[unlikely]]
                return eval_on_fresh_stack(interp, e, scope);
            return eval_binary(interp, e.as<Expression::İkili>(), scope);
        case ExprKind::Çağırış:
            if (past_stack_reserve()) [[unlikely]]
                return eval_on_fresh_stack(interp, e, scope);
            return eval_call_expression(interp, e.as<Expression::Çağırış>(), scope);
        case ExprKind::Üzv:
            if (past_stack_reserve()) [[unlikely]]
                return eval_on_fresh_stack(interp, e, scope);
            return eval_member(interp, e.as<Expression::Üzv>(), scope);
        case ExprKind::İndeks:
            if (past_stack_reserve()) [[unlikely]]
                return eval_on_fresh_stack(interp, e, scope);
            return eval_index_expression(interp, e.as<Expression::İndeks>(), scope);
        case ExprKind::Mənimsətmə:
            if (past_stack_reserve()) [[unlikely]]
                return eval_on_fresh_stack(interp, e, scope);
            return eval_assignment(interp, e.as<Expression::Mənimsətmə>(), scope);
        // The less common kinds share one check here and are told apart in eval_expression_node,
        // which makes none of its own before it recurses.
        default:
            if (past_stack_reserve()) [[unlikely]]
                return eval_on_fresh_stack(interp, e, scope);
            return eval_expression_node(interp, e, scope);
    }
}

Flow eval_expression_node(Interpreter& interp, const Expression& e, Environment& scope) {
    switch (e.kind) {
        case ExprKind::Literal:
        case ExprKind::Ad:
        case ExprKind::İkili:
        case ExprKind::Çağırış:
        case ExprKind::Üzv:
        case ExprKind::İndeks:
            // Sending these kinds back cannot loop, because eval_expression has a direct case for
            // each of them and does not come here with them.
            return eval_expression(interp, e, scope);
        case ExprKind::Şablon:
        case ExprKind::Siyahı:
        case ExprKind::Lüğət:
        case ExprKind::Dəst:
        case ExprKind::Kortej:
        case ExprKind::Qurma:
            return eval_collection_expression(interp, e, scope);
        case ExprKind::Özü:
            return env_lookup(scope, *evaluator_names().özü);
        case ExprKind::Üst:
            return eval_super(scope);
        case ExprKind::Tək: {
            const auto& u = e.as<Expression::Tək>();
            // The operand of Not is evaluated as a condition, under the same rule for bools as
            // `və` and `və ya`, so this case must come before the general evaluation.
            if (u.op_code == Operator::Not)
                return Value::from_bool(!TRY_CONDITION(*u.operand, scope));
            Value operand = TRY(eval_expression(interp, *u.operand, scope));
            return eval_unary(interp, e.yer, u.op_code, std::move(operand));
        }
        case ExprKind::Mənimsətmə:
            return eval_assignment(interp, e.as<Expression::Mənimsətmə>(), scope);
        case ExprKind::Çevirmə: {
            const auto& c = e.as<Expression::Çevirmə>();
            Value operand = TRY(eval_expression(interp, *c.ifadə, scope));
            Flow converted = convert_value(interp, operand, type_annotation_name(c.tip), e.yer);
            // The safe form turns only a failed conversion into null. An error raised while
            // evaluating the operand has already left through TRY above and is not swallowed.
            if (c.təhlükəsiz && converted.is_error()) return Value();
            return converted;
        }
        case ExprKind::TipYoxlama: {
            const auto& t = e.as<Expression::TipYoxlama>();
            Value operand = TRY(eval_expression(interp, *t.ifadə, scope));
            return value_matches_type(interp, operand, t.tip, scope);
        }
        case ExprKind::Üzvlük: {
            const auto& m = e.as<Expression::Üzvlük>();
            Value element = TRY(eval_expression(interp, *m.element, scope));
            Value collection = TRY(eval_expression(interp, *m.kolleksiya, scope));
            return eval_membership(interp, element, collection, e.yer);
        }
        case ExprKind::BoşYoxlama: {
            const auto& b = e.as<Expression::BoşYoxlama>();
            Value operand = TRY(eval_expression(interp, *b.ifadə, scope));
            // `inkar` flips the answer: for a null operand the plain test gives true != false, so
            // true, and the negated one true != true, so false.
            return Value::from_bool(operand.is_null() != b.inkar);
        }
        case ExprKind::Boru:
            return eval_pipe(interp, e.as<Expression::Boru>(), scope);
        case ExprKind::Diapazon:
            return eval_range(interp, e.as<Expression::Diapazon>(), scope);
        case ExprKind::Dilim:
            return eval_slice_expression(interp, e.as<Expression::Dilim>(), scope);
        case ExprKind::MəcburiAçma: {
            Value operand =
                TRY(eval_expression(interp, *e.as<Expression::MəcburiAçma>().ifadə, scope));
            if (!operand.is_null()) return operand;
            return forced_null_error(e.yer);
        }
        case ExprKind::Yayma: {
            Value operand = TRY(eval_expression(interp, *e.as<Expression::Yayma>().ifadə, scope));
            return eval_propagation(std::move(operand));
        }
        case ExprKind::Yeni:
            return eval_new(interp, e.as<Expression::Yeni>(), scope);
        case ExprKind::Gözlə: {
            Value operand = TRY(eval_expression(interp, *e.as<Expression::Gözlə>().ifadə, scope));
            return await_value(interp, std::move(operand), e.yer);
        }
        case ExprKind::ŞərtIfadəsi:
            return eval_conditional(interp, e.as<Expression::ŞərtIfadəsi>(), scope);
        case ExprKind::Blok:
            return eval_block_expression(interp, e.as<Expression::Blok>(), scope);
        case ExprKind::Lambda:
            return eval_lambda(e.as<Expression::Lambda>(), scope);
        case ExprKind::JSXElement: {
            const auto& j = e.as<Expression::JSXElement>();
            return eval_jsx_element(interp, e.yer, *j.ad, j.atributlar, j.uşaqlar, scope);
        }
        case ExprKind::JSXParça:
            return eval_jsx_fragment(interp, e.as<Expression::JSXParça>().uşaqlar, scope);
        case ExprKind::Sorğu:
            return eval_query_clauses(interp, e.as<Expression::Sorğu>().bəndlər, scope);
        case ExprKind::VahidliƏdəd: {
            const auto& q = e.as<Expression::VahidliƏdəd>();
            Value number = TRY(eval_expression(interp, *q.ədəd, scope));
            return quantity_literal(std::move(number), q.vahid->view(), e.yer);
        }
    }
    // There is no default case above, so an expression kind without a branch ends up here with an
    // error instead of a wrong value.
    return not_built_yet("ifadə", e.yer);
}

Flow new_object(Interpreter& interp, const Value& target, const Text* constructor,
                std::span<Value> positional, std::span<NamedArg> named, std::optional<Yer> span) {
    switch (target.tag()) {
        case Value::Function:
        case Value::NativeFunction:
        case Value::BoundMethod:
        case Value::ErrorKind:
        // «yeni Nöqtə.mərkəz()»: the type path reads the named constructor.
        case Value::ConstructorRef:
            // For these targets `constructor` is not used: creating the object is an ordinary call
            // with the same arguments. Only the class case below passes the name on.
            return call_value(interp, target, positional, named, span);
        case Value::Class:
            return instantiate_class(interp, target.share<ClassDef>(), constructor, positional,
                                     named, span);
        default:
            return runtime_error_with_span(
                "TipXətası",
                format_message("`yeni` sinif gözləyir, `{}` gəlib", {value_type_text(target)}),
                span, "SRV-T002");
    }
}

Flow super_reference(Value receiver, const Value& class_value) {
    // The class value comes from a scope lookup and may be something else, so it is checked before
    // share<ClassDef>() below relies on its type.
    if (!class_value.is(Value::Class))
        return runtime_error_from_str("TipXətası", "baza sinif yoxdur", "SRV-T012");
    // The record ties the receiver to a class, so that a member can be looked up in that class
    // while the object stays the same. It shares ownership of the class definition.
    auto record = make_rc<SuperRecord>();
    record->receiver = std::move(receiver);
    record->class_def = class_value.share<ClassDef>();
    return Value::from(std::move(record));
}

}  // namespace sirav
