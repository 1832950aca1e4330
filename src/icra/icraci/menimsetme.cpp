#include "icra/icraci/menimsetme.h"

#include <string>
#include <utility>

#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/indeks.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/iterasiya.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/sinif/sinifler.h"
#include "icra/sinif/uzv_yazma.h"

namespace sirav {

namespace {

// Whether the annotation is the plain type name `onluq`.
bool is_float_annotation(const std::optional<TypeAnnotation>& type) {
    return type && type->kind == TypeAnnotation::Ad && type->yol.size() == 1 &&
           type->elementlər.empty() && !type->ixtiyari && type->yol[0]->view() == "onluq";
}

Flow store_name(Environment& scope, const TextRef& name, Value value, bool define, bool constant) {
    if (define) {
        env_define(scope, name, std::move(value), constant);
        return Flow();
    }
    return env_assign(scope, *name, std::move(value));
}

// The binary operator a compound assignment applies.
Flow apply_compound(Interpreter& interp, const Expression::Mənimsətmə& assignment,
                    const Value& current, const Value& operand) {
    Operator op = compound_base_operator(assignment.op_code);
    if (is_binary_operator(op))
        return binary_operation(interp, op, current, operand, assignment.yer);
    std::string_view text = assignment.op ? assignment.op->view() : std::string_view();
    if (!text.empty() && text.back() == '=') text.remove_suffix(1);
    return binary_operation(interp, text, current, operand, assignment.yer);
}

bool is_conditional(Operator op) noexcept {
    return op == Operator::OptAssign || op == Operator::CoalesceAssign;
}

// `?=` and `??=` on one target: stores the value only where the place holds
// `boş` or cannot be read. The value is evaluated lazily by `produce`.
template <typename Produce>
Flow conditional_assign(Interpreter& interp, const Expression& target, Environment& scope,
                        Produce&& produce) {
    Result<Place> place = resolve_place(interp, target, scope);
    if (!place.is_ok()) {
        // A failure to reach the place counts as `boş`; the store then
        // fails the same way, after the value has been evaluated.
        Flow failure = std::move(place).propagate();
        if (!failure.is_error()) return failure;
        Flow value = produce();
        return value.is_ok() ? std::move(failure) : std::move(value);
    }
    Flow current = read_place(interp, place.value(), scope);
    if (current.is_ok() && !current.value().is_null()) return current;
    if (!current.is_ok() && !current.is_error()) return current;
    Value value = TRY(produce());
    TRY(write_place(interp, place.value(), value, scope));
    return value;
}

// `name = current + operand` for two texts, `current` being the name's value
// read before `operand` was computed: while the variable still holds it,
// the copy is dropped, so that a text only the variable holds grows in place
// instead of being copied on every append. The variable's slot, or nullptr
// where the general road must decide (other operands, a constant, a failed
// sum, which it reports).
Value* append_to_name(const Expression::Ad& name, Value& current, const Value& operand,
                      Environment& scope) {
    if (!current.is_text() || !operand.is_text()) return nullptr;
    Value* slot = env_find_assignable(scope, *name.ad, name.slot_hint);
    if (!slot || !same_payload(*slot, current)) return nullptr;
    current = Value();
    if (append_text_into(*slot, operand)) return slot;
    current = *slot;
    return nullptr;
}

// `m = m + e` as a statement, `m` a variable holding an integer or a text:
// as the general road computes it, with the current value read once. An
// integer sum of integers is stored in the slot read; a text grows through
// `append_to_name`. Nothing for any other value (nothing is evaluated then).
[[gnu::noinline]] std::optional<Flow> assign_name_sum(Interpreter& interp,
                                                      const Expression::Ad& name,
                                                      const Expression::İkili& sum,
                                                      Environment& scope) {
    const auto& left = sum.sol->as<Expression::Ad>();
    const Value* held = env_find_value(scope, *left.ad, left.slot_hint);
    if (!held) return std::nullopt;
    if (held->is_int()) {
        // No script code runs in `int_operand`: the slot stays where it is.
        int64_t operand, total;
        if (int_operand(*sum.sağ, scope, operand) &&
            int_arithmetic(Operator::Add, held->as_int(), operand, total))
            if (Value* slot = env_find_assignable(scope, *name.ad, name.slot_hint);
                slot == held) {
                *slot = Value::from_int(total);
                return Flow();
            }
    } else if (!held->is_text()) {
        return std::nullopt;
    }
    Value current = *held;
    Value operand = TRY(eval_expression(interp, *sum.sağ, scope));
    if (append_to_name(name, current, operand, scope)) return Flow();
    Value value = TRY(binary_operation(interp, Operator::Add, current, operand, sum.yer));
    return env_assign(scope, *name.ad, std::move(value), name.slot_hint);
}

// A compound operator on one target: read the place, apply, write back.
template <typename Produce>
Flow compound_assign(Interpreter& interp, const Expression::Mənimsətmə& assignment,
                     const Expression& target, Environment& scope, Produce&& produce) {
    Place place = TRY(resolve_place(interp, target, scope));
    Value current = TRY(read_place(interp, place, scope));
    Value operand = TRY(produce());
    if (place.kind == Place::Name && compound_base_operator(assignment.op_code) == Operator::Add)
        if (Value* slot = append_to_name(target.as<Expression::Ad>(), current, operand, scope))
            return *slot;
    Value updated = TRY(apply_compound(interp, assignment, current, operand));
    TRY(write_place(interp, place, updated, scope));
    return updated;
}

// Several targets or several values: every value first, then the stores in
// order. A compound or conditional operator applies to each pair.
Flow assign_several(Interpreter& interp, const Expression::Mənimsətmə& assignment,
                    Environment& scope) {
    std::vector<Value> values;
    values.reserve(assignment.dəyərlər.size());
    for (const ExprRef& e : assignment.dəyərlər)
        values.push_back(TRY(eval_expression(interp, *e, scope)));
    values = TRY(
        values_for_targets(interp, std::move(values), assignment.hədəflər.size(), assignment.yer));

    Operator op = assignment.op_code;
    for (size_t i = 0; i < values.size(); ++i) {
        const Expression& target = *assignment.hədəflər[i];
        Value& value = values[i];
        auto produce = [&value]() -> Flow { return std::move(value); };
        if (op == Operator::Assign || op == Operator::None) {
            TRY(assign_to_target(interp, target, std::move(value), scope));
        } else if (is_conditional(op)) {
            TRY(conditional_assign(interp, target, scope, produce));
        } else {
            TRY(compound_assign(interp, assignment, target, scope, produce));
        }
    }
    return Flow();
}

}  // namespace

Result<Place> resolve_place(Interpreter& interp, const Expression& target, Environment& scope) {
    Place place;
    place.target = &target;
    switch (target.kind) {
        case ExprKind::Ad:
            place.kind = Place::Name;
            break;
        case ExprKind::Üzv:
            place.kind = Place::Member;
            place.object =
                TRY(eval_expression(interp, *target.as<Expression::Üzv>().obyekt, scope));
            break;
        case ExprKind::İndeks: {
            const auto& index = target.as<Expression::İndeks>();
            place.kind = Place::Index;
            place.object = TRY(eval_expression(interp, *index.obyekt, scope));
            place.index = TRY(eval_expression(interp, *index.indeks, scope));
            break;
        }
        default:
            break;
    }
    return place;
}

Flow read_place(Interpreter& interp, const Place& place, Environment& scope) {
    switch (place.kind) {
        case Place::Member: {
            const auto& member = place.target->as<Expression::Üzv>();
            return read_member(interp, place.object, *member.ad, member.təhlükəsiz, member.yer);
        }
        case Place::Index:
            return eval_index(interp, place.object, place.index, place.target->yer);
        case Place::Name:
        case Place::Other:
            break;
    }
    return eval_expression(interp, *place.target, scope);
}

Flow write_place(Interpreter& interp, const Place& place, Value value, Environment& scope) {
    switch (place.kind) {
        case Place::Name: {
            const auto& name = place.target->as<Expression::Ad>();
            return env_assign(scope, *name.ad, copy_struct_value(std::move(value)), name.slot_hint);
        }
        case Place::Member: {
            const auto& member = place.target->as<Expression::Üzv>();
            return assign_member(interp, place.object, member.ad, std::move(value), member.yer);
        }
        case Place::Index:
            return assign_index(interp, place.object, place.index, std::move(value),
                                place.target->yer);
        case Place::Other:
            break;
    }
    return assign_to_target(interp, *place.target, std::move(value), scope);
}

namespace {

[[gnu::noinline, gnu::cold]] Flow assign_on_fresh_stack(Interpreter& interp,
                                                        const Expression& target, Value value,
                                                        Environment& scope) {
    return flow_on_fresh_stack(interp, target.yer, [&] {
        return assign_to_target(interp, target, std::move(value), scope);
    });
}

[[gnu::noinline, gnu::cold]] Flow bind_on_fresh_stack(Interpreter& interp, const Bağlama& binding,
                                                      Value value, Environment& scope, bool define,
                                                      bool constant) {
    return flow_on_fresh_stack(interp, binding.yer, [&] {
        return bind_names(interp, binding, std::move(value), scope, define, constant);
    });
}

// A parenthesised list of targets takes the items pairwise; the shorter
// side decides, and there is no count error. Such lists nest as deep as the
// parser allows (the other targets nest through expressions, which check
// for themselves). Out of line: the stack check stays out of the plain
// assignment it would crowd.
[[gnu::noinline]] Flow assign_to_tuple(Interpreter& interp, const Expression& target, Value value,
                                       Environment& scope) {
    if (past_stack_reserve()) [[unlikely]]
        return assign_on_fresh_stack(interp, target, std::move(value), scope);
    const auto& targets = target.as<Expression::Kortej>().elementlər;
    std::vector<Value> items = TRY(collect_iterable(interp, value, target.yer));
    value = Value();
    size_t n = std::min(items.size(), targets.size());
    for (size_t i = 0; i < n; ++i)
        TRY(assign_to_target(interp, *targets[i], std::move(items[i]), scope));
    return Flow();
}

}  // namespace

Flow assign_to_target(Interpreter& interp, const Expression& target, Value value,
                      Environment& scope) {
    switch (target.kind) {
        case ExprKind::Ad: {
            const auto& name = target.as<Expression::Ad>();
            return env_assign(scope, *name.ad, copy_struct_value(std::move(value)), name.slot_hint);
        }
        case ExprKind::Üzv: {
            const auto& member = target.as<Expression::Üzv>();
            Value object = TRY(eval_expression(interp, *member.obyekt, scope));
            return assign_member(interp, object, member.ad, std::move(value), member.yer);
        }
        case ExprKind::İndeks: {
            const auto& index = target.as<Expression::İndeks>();
            Value object = TRY(eval_expression(interp, *index.obyekt, scope));
            Value key = TRY(eval_expression(interp, *index.indeks, scope));
            return assign_index(interp, object, std::move(key), std::move(value), index.yer);
        }
        case ExprKind::Kortej:
            return assign_to_tuple(interp, target, std::move(value), scope);
        default:
            return runtime_error_str_with_span(
                "ArqumentXətası", "bu ifadəyə mənimsətmə mümkün deyil", target.yer, "SRV-T001");
    }
}

Flow eval_assignment(Interpreter& interp, const Expression::Mənimsətmə& assignment,
                     Environment& scope) {
    if (assignment.hədəflər.size() != 1 || assignment.dəyərlər.size() != 1)
        return assign_several(interp, assignment, scope);

    const Expression& target = *assignment.hədəflər[0];
    const Expression& source = *assignment.dəyərlər[0];
    auto produce = [&]() -> Flow { return eval_expression(interp, source, scope); };
    Operator op = assignment.op_code;
    if (op == Operator::Assign || op == Operator::None) {
        Value value = TRY(produce());
        TRY(assign_to_target(interp, target, value, scope));
        return value;
    }
    if (is_conditional(op)) return conditional_assign(interp, target, scope, produce);
    return compound_assign(interp, assignment, target, scope, produce);
}

namespace {

// The value of an assignment's source: an integer expression or a leaf in
// place, else the general road.
[[gnu::always_inline]] inline Flow assigned_value(Interpreter& interp, const Expression& source,
                                                  Environment& scope) {
    int64_t integer;
    if (source.kind == ExprKind::İkili &&
        int_expression(source.as<Expression::İkili>(), scope, integer))
        return Value::from_int(integer);
    Value value;
    if (eval_leaf(source, scope, value)) return value;
    return eval_inner(interp, source, scope);
}

// `a.b = c` as a statement: the value first, then the object, as
// `eval_assignment` takes them, without the copy it gives back.
[[gnu::noinline]] Flow exec_member_assignment(Interpreter& interp, const Expression::Üzv& member,
                                              const Expression& source, Environment& scope) {
    Value value = TRY(assigned_value(interp, source, scope));
    Value object;
    if (!eval_leaf(*member.obyekt, scope, object))
        object = TRY(eval_expression(interp, *member.obyekt, scope));
    return assign_member(interp, object, member.ad, std::move(value), member.yer);
}

// `n op= c` on a name bound to an integer, as a statement: the current
// value read in place, then the operand, as `compound_assign` takes them.
// Any other current value takes the general road, where `+=` may append in
// place.
[[gnu::noinline]] Flow exec_name_compound(Interpreter& interp,
                                          const Expression::Mənimsətmə& assignment,
                                          const Expression::Ad& name, const Expression& source,
                                          Environment& scope) {
    // Looked at in place: a copy would keep a text from being appended to.
    const Value* bound = env_find_value(scope, *name.ad, name.slot_hint);
    if (!bound || !bound->is_int()) {
        Flow result = eval_assignment(interp, assignment, scope);
        if (!result.is_ok()) return result;
        return Flow();
    }
    Value current = *bound;
    Value operand = TRY(assigned_value(interp, source, scope));
    Value updated = TRY(apply_compound(interp, assignment, current, operand));
    return env_assign(scope, *name.ad, std::move(updated), name.slot_hint);
}

}  // namespace

Flow exec_assignment(Interpreter& interp, const Expression::Mənimsətmə& assignment,
                     Environment& scope) {
    if (assignment.hədəflər.size() == 1 && assignment.dəyərlər.size() == 1) [[likely]] {
        const Expression& target = *assignment.hədəflər[0];
        const Expression& source = *assignment.dəyərlər[0];
        const Operator op = assignment.op_code;
        if (op != Operator::Assign && op != Operator::None) [[unlikely]] {
            if (target.kind == ExprKind::Ad && !is_conditional(op))
                return exec_name_compound(interp, assignment, target.as<Expression::Ad>(), source,
                                          scope);
        } else if (target.kind == ExprKind::Ad) [[likely]] {
            const auto& name = target.as<Expression::Ad>();
            if (source.kind == ExprKind::İkili) {
                const auto& sum = source.as<Expression::İkili>();
                if (sum.op_code == Operator::Add && sum.sol->kind == ExprKind::Ad &&
                    text_equal(*sum.sol->as<Expression::Ad>().ad, *name.ad))
                    if (std::optional<Flow> done = assign_name_sum(interp, name, sum, scope))
                        return std::move(*done);
            }
            Value value = TRY(assigned_value(interp, source, scope));
            return env_assign(scope, *name.ad, copy_struct_value(std::move(value)), name.slot_hint);
        } else if (target.kind == ExprKind::Üzv) {
            return exec_member_assignment(interp, target.as<Expression::Üzv>(), source, scope);
        }
    }
    Flow result = eval_assignment(interp, assignment, scope);
    if (!result.is_ok()) return result;
    return Flow();
}

Flow bind_names(Interpreter& interp, const Bağlama& binding, Value value, Environment& scope,
                bool define, bool constant) {
    const BindingPattern& pattern = binding.növ;
    // Binding patterns nest as deep as the parser allows; a name binds in
    // place.
    bool nested = pattern.kind == BindingPattern::Kortej || pattern.kind == BindingPattern::Obyekt;
    if (nested && past_stack_reserve()) [[unlikely]]
        return bind_on_fresh_stack(interp, binding, std::move(value), scope, define, constant);
    switch (pattern.kind) {
        case BindingPattern::Atma:
            return Flow();
        case BindingPattern::Ad:
            if (is_float_annotation(binding.tip) && (value.is_int() || value.is(Value::BigInt)))
                value = Value::from_float(*value_to_float(value));
            else
                value = copy_struct_value(std::move(value));
            return store_name(scope, pattern.ad, std::move(value), define, constant);
        case BindingPattern::Qalan:
            return store_name(scope, pattern.ad, std::move(value), define, constant);
        case BindingPattern::Kortej:
            return assign_destructure(interp, pattern.alt, std::move(value), scope, define,
                                      constant, binding.yer);
        case BindingPattern::Obyekt:
            for (const BindingField& field : pattern.sahələr) {
                Value member = TRY(read_member(interp, value, *field.ad, false, binding.yer));
                if (field.bağlama)
                    TRY(bind_names(interp, *field.bağlama, std::move(member), scope, define,
                                   constant));
                else
                    TRY(store_name(scope, field.ad, std::move(member), define, constant));
            }
            return Flow();
    }
    return Flow();
}

Result<std::vector<Value>> values_for_targets(Interpreter& interp, std::vector<Value> values,
                                              size_t targets, std::optional<Yer> span) {
    if (values.size() == 1) values = TRY(collect_iterable(interp, values[0], span));
    if (values.size() != targets)
        return runtime_error_str_with_span("ArqumentXətası", "mənimsətmədə sayllar uyğun gəlmir",
                                           span, "SRV-T001");
    return values;
}

Result<std::vector<Value>> destructure_values(Interpreter& interp, Value value, size_t count,
                                              std::optional<size_t> rest, std::optional<Yer> span) {
    Result<std::vector<Value>> collected = collect_iterable(interp, value, span);
    if (!collected.is_ok()) {
        Flow failure = std::move(collected).propagate();
        if (!failure.is_error()) return failure;
        return runtime_error_with_span(
            "TipXətası", format_message("`{}` dağıtıla bilməz", {value_type_text(value)}), span,
            "SRV-T001");
    }
    std::vector<Value> items = std::move(collected).release_value();
    value = Value();
    if (!rest) {
        if (items.size() != count)
            return runtime_error_with_span(
                "ArqumentXətası",
                format_message("{} ad gözlənilirdi, {} dəyər var",
                               {std::to_string(count), std::to_string(items.size())}),
                span, "SRV-T001");
        return items;
    }
    const size_t before = *rest, after = count - *rest - 1;
    if (items.size() < before + after)
        return runtime_error_str_with_span("ArqumentXətası", "dağıtma üçün element çatmır", span,
                                           "SRV-T001");
    const size_t tail = items.size() - after;
    std::vector<Value> middle(
        std::make_move_iterator(items.begin() + static_cast<ptrdiff_t>(before)),
        std::make_move_iterator(items.begin() + static_cast<ptrdiff_t>(tail)));
    std::vector<Value> laid_out;
    laid_out.reserve(count);
    for (size_t i = 0; i < before; ++i)
        laid_out.push_back(std::move(items[i]));
    laid_out.push_back(list_value_new(std::move(middle)));
    for (size_t i = tail; i < items.size(); ++i)
        laid_out.push_back(std::move(items[i]));
    return laid_out;
}

Flow assign_destructure(Interpreter& interp, std::span<const Bağlama> bindings, Value value,
                        Environment& scope, bool define, bool constant, std::optional<Yer> span) {
    std::optional<size_t> rest;
    for (size_t i = 0; i < bindings.size(); ++i) {
        if (bindings[i].növ.kind == BindingPattern::Qalan) {
            rest = i;
            break;
        }
    }
    std::vector<Value> values =
        TRY(destructure_values(interp, std::move(value), bindings.size(), rest, span));
    for (size_t i = 0; i < values.size(); ++i)
        TRY(bind_names(interp, bindings[i], std::move(values[i]), scope, define, constant));
    return Flow();
}

}  // namespace sirav
