// What the tree walker shares with the rooms beside it and with the
// machine: the names it looks up by itself (interned once per thread), the
// fast roads of the hot paths (leaves read in place, integer expressions
// and comparisons computed by the integer rules of emeliyyat/tam_qayda.h
// without flows, conditions), the builders of the errors both engines
// raise, the stack errors and the move to a fresh stack, the copy of a
// `struktur`, `at` and `cəhd`, the postconditions, and the error for a
// construct whose machinery is not there.
//
// A fast road gives exactly what the general evaluation would give, or
// declines before anything observable has happened.
//
// Included by the runtime's own files (src/icra/: the evaluator and the
// rooms beside it) and by the machine (src/vm/), whose fast paths take the
// same roads and raise the same errors; never by the module interface or
// the modules.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/yerli.h"
#include "emeliyyat/arqument_oxuma.h"
#include "emeliyyat/tam_qayda.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/icraci.h"
#include "muhit/muhit.h"
#include "ortaq/interner.h"
#include "ortaq/korutin.h"
#include "ortaq/metn.h"
#include "ortaq/yer.h"
#include "ortaq/yigin.h"
#include "ortaq/yigin_yeri.h"
#include "sintaksis/agac.h"

namespace sirav {

// Names the evaluator binds or reads itself.
struct EvaluatorNames {
    TextRef özü = intern_text("özü");
    TextRef sinif = intern_text("__sinif__");
    TextRef nəticə = intern_text("nəticə");
    TextRef anonim = intern_text("<anonim>");
    TextRef əsas = intern_text("əsas");
    TextRef çağır = intern_text("çağır");
    TextRef kod = intern_text("kod");
    TextRef səbəb = intern_text("səbəb");
    TextRef mesaj = intern_text("mesaj");
    TextRef tip = intern_text("tip");
    TextRef bağla = intern_text("bağla");
    TextRef boş = intern_text("");
};
inline const EvaluatorNames& evaluator_names() {
    thread_local EvaluatorNames names;
    return names;
}

// A literal whose value is made without the general path (not a big
// integer, not bytes): true with `out` set.
[[gnu::always_inline]] inline bool plain_literal(const LiteralValue& l, Value& out) {
    // Integers first: they are most of the literals that code runs.
    if (l.kind == LiteralValue::Tam) [[likely]] {
        if (!l.fits_i64) return false;
        out = Value::from_int(l.small);
        return true;
    }
    switch (l.kind) {
        case LiteralValue::Onluq:
            out = Value::from_float(l.onluq);
            return true;
        case LiteralValue::Mətn:
        case LiteralValue::Simvol:
            out = Value::from_text(l.mətn);
            return true;
        case LiteralValue::Məntiq:
            out = Value::from_bool(l.məntiq);
            return true;
        case LiteralValue::Boş:
            out = Value();
            return true;
        default:
            return false;
    }
}

// Names and plain literals evaluated in place, without a call: true with
// `out` set, or false when the caller must take `eval_expression`. `out` is
// a fresh value, holding nothing to let go.
[[gnu::always_inline]] inline bool eval_leaf(const Expression& e, Environment& scope, Value& out) {
    if (e.kind == ExprKind::Ad) {
        const auto& name = static_cast<const Expression::Ad&>(e);
        if (const Value* v = env_find_value(scope, *name.ad, name.slot_hint)) {
            std::construct_at(&out, *v);
            return true;
        }
        return false;
    }
    return e.kind == ExprKind::Literal &&
           plain_literal(static_cast<const Expression::Literal&>(e).dəyər, out);
}

class Interpreter;
Flow eval_expression(Interpreter& interp, const Expression& expression, Environment& scope);

// `Expression::İkili`: the logical operators with their short circuit, and
// every binary operator, with the common integer cases decided in place.
Flow eval_binary(Interpreter& interp, const Expression::İkili& expression, Environment& scope);

// `Expression::Çağırış`, its form chosen in the caller's frame: a call
// inside a generator body, whose stack is kept while the body waits, takes
// one frame, not two.
[[gnu::always_inline]] inline Flow eval_call_expression(Interpreter& interp,
                                                        const Expression::Çağırış& call,
                                                        Environment& scope) {
    if (interp.current_yielder) [[unlikely]]
        return eval_call_in_body(interp, call, scope);
    if (call.funksiya->kind != ExprKind::Ad) return eval_call_other_outside_body(interp, call, scope);
    return eval_call_outside_body(interp, call, scope);
}

// An operand, an argument or a condition: binary operators and calls, the
// commonest inner nodes, go straight to their routines. They nest as deep
// as the parser allows, so the stack is asked where they nest: a binary
// operator's operand that is itself one (`eval_binary`), a chain of `və`
// and `və ya` (`eval_short_circuit`), an argument that is a call
// (`eval_call_expression`), and every call at its start (`call_in_tree`);
// past the reserve the node takes `eval_expression`'s road, which goes on
// on a fresh stack.
[[gnu::always_inline]] inline Flow eval_inner(Interpreter& interp, const Expression& e,
                                              Environment& scope) {
    if (e.kind == ExprKind::İkili)
        return eval_binary(interp, static_cast<const Expression::İkili&>(e), scope);
    if (e.kind == ExprKind::Çağırış)
        return eval_call_expression(interp, static_cast<const Expression::Çağırış&>(e), scope);
    return eval_expression(interp, e, scope);
}

// `TipXətası` "şərt `məntiq` tipi olmalıdır, `{}` gəlib" (SRV-T007) at the
// condition: a condition gave something other than `məntiq`. Both engines
// raise it from here.
Flow condition_type_error(const Value& value, std::optional<Yer> span);

// `BoşDəyərXətası` "`!` operatoru `boş` dəyərə tətbiq edildi" (SRV-R004):
// `x!` where `x` is `boş`. Both engines raise it from here.
Flow forced_null_error(std::optional<Yer> span);

// Errors the compiler finds in the tree and records for the machine to
// raise where the tree walker raises them at run time; both take them from
// these builders.
// `Xəta` "təkrar atılacaq xəta yoxdur": a bare `at` (cehd.cpp).
Flow nothing_to_rethrow_error(std::optional<Yer> span);
// `ArqumentXətası` "{} ad, {} dəyər — saylar uyğun gəlmir" (SRV-T001): a
// declaration of several names with another number of several values.
Flow declaration_count_error(size_t names, size_t values, std::optional<Yer> span);
// `DaxiliXəta` "naməlum tək operator `{}`": a unary operator the engines do
// not know.
Flow unknown_unary_error(std::string_view op, std::optional<Yer> span);

// A name bound to an integer or an integer literal: true with its value.
[[gnu::always_inline]] inline bool int_leaf(const Expression& e, Environment& scope, int64_t& out) {
    if (e.kind == ExprKind::Ad) {
        const auto& name = static_cast<const Expression::Ad&>(e);
        const Value* v = env_find_value(scope, *name.ad, name.slot_hint);
        if (!v || !v->is_int()) return false;
        out = v->as_int();
        return true;
    }
    if (e.kind != ExprKind::Literal) return false;
    const LiteralValue& l = static_cast<const Expression::Literal&>(e).dəyər;
    if (l.kind != LiteralValue::Tam || !l.fits_i64) return false;
    out = l.small;
    return true;
}

// The integer value of integer leaves joined by the operators that
// `int_arithmetic` takes, computed without evaluating a node. False when
// any part is something else or needs the general routine. Nothing here
// runs script code, so the caller may then evaluate the expression in
// full.
bool int_expression(const Expression::İkili& e, Environment& scope, int64_t& out);
[[gnu::always_inline]] inline bool int_operand(const Expression& e, Environment& scope,
                                               int64_t& out) {
    if (e.kind == ExprKind::İkili)
        return int_expression(static_cast<const Expression::İkili&>(e), scope, out);
    return int_leaf(e, scope, out);
}

// A comparison of two integer operands, the commonest loop and branch
// condition, decided without evaluating a node: true with `truth` set.
[[gnu::always_inline]] inline bool int_condition(const Expression& e, Environment& scope,
                                                 bool& truth) {
    if (e.kind != ExprKind::İkili) return false;
    const auto& b = static_cast<const Expression::İkili&>(e);
    int64_t l, r;
    switch (b.op_code) {
        case Operator::Lt:
        case Operator::Gt:
        case Operator::Le:
        case Operator::Ge:
        case Operator::Eq:
        case Operator::Ne:
            break;
        default:
            return false;
    }
    if (!int_operand(*b.sol, scope, l) || !int_operand(*b.sağ, scope, r)) return false;
    truth = int_comparison(b.op_code, l, r);
    return true;
}

// The truth of a condition, or a return of the flow that replaces it: the
// failure of the condition or the SRV-T007 error. Needs `interp` in scope.
#define TRY_CONDITION(expr, scope)                                  \
    ({                                                              \
        const Expression& _cond = (expr);                           \
        bool _truth;                                                \
        if (!int_condition(_cond, (scope), _truth)) {               \
            Flow _c = eval_inner(interp, _cond, (scope));           \
            if (!_c.is_ok()) [[unlikely]]                           \
                return _c;                                          \
            if (!_c.value().is_bool()) [[unlikely]]                 \
                return condition_type_error(_c.value(), _cond.yer); \
            _truth = _c.value().as_bool();                          \
        }                                                           \
        _truth;                                                     \
    })

// `StekDaşmaXətası` "çağırış dərinliyi 1000 həddini aşdı — sonsuz
// rekursiya?" (SRV-R010) at `span`: calls, object iterators or generator
// resumptions nested too deeply.
Flow call_depth_error(std::optional<Yer> span);

// `StekDaşmaXətası` (SRV-R010) at `span`: a call at depth `depth` found its
// stack used up and no fresh one could be had, for the reason `shortage`.
Flow native_stack_error(uint32_t depth, StackShortage shortage, std::optional<Yer> span);

// `YaddaşBitdiXətası` at `span`: a generator body found no stack to run
// on, for the reason `shortage`.
Flow generator_stack_error(StackShortage shortage, std::optional<Yer> span);

// Why code that was to go on on a fresh stack found none (the reason is
// `stack_slots::shortage`): on a generator body's small slot, the body's
// want of a stack (`generator_stack_error`); elsewhere a stack used up at
// the current call depth (`native_stack_error`).
Flow fresh_stack_error(const Interpreter& interp, std::optional<Yer> span);

// `work()`, a `Flow`, run on a fresh stack of the `kind`;
// `fresh_stack_error` when none can be had. For code that found its stack
// short (ortaq/yigin.h).
template <typename Work>
Flow flow_on_fresh_stack(const Interpreter& interp, const std::optional<Yer>& span, Work&& work,
                         FreshStack kind = FreshStack::Deeper) {
    if (std::optional<Flow> result = try_on_fresh_stack(work, kind)) return std::move(*result);
    return fresh_stack_error(interp, span);
}

// A new object of the same class whose field table is a copy (the field
// values shared): the copy of a `struktur` and of `klonla`.
Value instance_copy(const Instance& object);

// A `struktur` instance is stored as a copy (value semantics); every other
// value unchanged.
inline Value copy_struct_value(Value value) {
    if (!is_struct_instance(value)) [[likely]]
        return value;
    return instance_copy(value.as<Instance>());
}

// `at` (a bare one, with no error to rethrow, raises `Xəta` "təkrar
// atılacaq xəta yoxdur") and `cəhd` … `tut` … `nəhayət` (cehd.cpp).
Flow exec_throw(Interpreter& interp, const Statement::At& statement, Environment& scope);
Flow exec_try(Interpreter& interp, const Statement::Cəhd& statement, Environment& scope);

// Tests the postconditions among the leading `tələb` and `zəmanət`
// statements of a body, with `nəticə` bound to the result.
Flow check_postconditions(Interpreter& interp, const StatementList& body, const Value& result,
                          Environment& frame);

// `DaxiliXəta` "{} hələ hazır deyil": a construct whose part of the
// interpreter is still missing. Never a silent `boş`.
Flow not_built_yet(std::string_view what, std::optional<Yer> span);

}  // namespace sirav
