/*
 * Tests a value against a tree of patterns by recursion. Control goes from `match_case_arm` to
 * `match_pattern`, which picks a helper by the pattern's kind; the helpers for tuples, lists and
 * objects call `match_pattern` again for their parts. Each step answers with a boolean value in a
 * `Flow`, while a failure travels up through `TRY` and ends the whole match. The scope is shared
 * by all levels, so a name bound by an earlier part can be read by the parts and the guard that
 * come after it.
 */
#include "icra/icraci/numune.h"

#include <vector>

#include "deyer/deyerler.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/muqayise.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/icraci/tip_yoxlama.h"
#include "icra/sinif/sinifler.h"

namespace sirav {

namespace {

// A mismatch is an ordinary false value, not a failed flow, so `TRY` lets it through and the
// caller can go on to the next alternative.
Flow no_match() {
    return Value::from_bool(false);
}

// Anything that is not a boolean counts as no match here, so a caller may pass a result without
// testing its type first.
bool is_true(const Value& v) noexcept {
    return v.is_bool() && v.as_bool();
}

// A bare name: in a condition arm the value it holds must be a `məntiq`;
// otherwise it binds the subject, except that an enum member is not bound
// over by a name equal to its own variant's.
Flow match_name(const Pattern& p, const Value& subject, bool condition_arm, Environment& scope) {
    // The name is looked up, not bound, and a lookup that fails ends the match. The boolean found
    // is itself the answer, so a false one means no match.
    if (condition_arm) {
        Value v = TRY(env_lookup(scope, *p.ad));
        if (v.is_bool()) return v;
        return runtime_error_new(
            "TipXətası",
            format_message("şərt `məntiq` olmalıdır, `{}` gəlib", {value_type_text(v)}),
            "SRV-T007");
    }
    // With the subject `Uğur(5)`, the bare name `Uğur` matches and binds nothing, whatever the
    // payload; the name `x` falls through and is bound to the whole member.
    if (subject.is(Value::EnumValue)) {
        const EnumMember& m = subject.as<EnumMember>();
        if (m.variant && text_equal(*m.variant, *p.ad)) return Value::from_bool(true);
    }
    env_define(scope, p.ad, subject, false);
    return Value::from_bool(true);
}

Flow match_range(Interpreter& interp, const Pattern& p, const Value& subject, Environment& scope,
                 std::optional<Yer> span) {
    // Both bounds are evaluated before the subject is looked at, so an error in either one
    // surfaces even when the subject is not a number.
    Value low = TRY(eval_expression(interp, *p.dəyər, scope));
    Value high = TRY(eval_expression(interp, *p.son, scope));
    if (!subject.is_number()) return no_match();
    if (!is_true(TRY(compare_values(interp, Operator::Le, low, subject, span)))) return no_match();
    // The lower bound is inclusive; `xaric` leaves out the upper one. For bounds 1 and 5 and the
    // subject 5, `5 <= 5` matches, but with `xaric` the test is `5 < 5` and fails.
    return Value::from_bool(is_true(
        TRY(compare_values(interp, p.xaric ? Operator::Lt : Operator::Le, subject, high, span))));
}

// The sub-patterns against the leading elements, in order; the first that
// fails ends the match.
Flow match_elements(Interpreter& interp, const std::vector<Pattern>& patterns,
                    const std::vector<Value>& elements, Environment& scope,
                    std::optional<Yer> span) {
    // The loop runs over the patterns and indexes `elements` without a check, so callers must
    // first make sure there are at least as many elements. Surplus elements are not looked at. A
    // bare name in here is a binding even inside a condition arm, since false is passed for
    // `condition_arm`.
    for (size_t i = 0; i < patterns.size(); ++i)
        if (!is_true(TRY(match_pattern(interp, patterns[i], elements[i], false, scope, span))))
            return no_match();
    return Value::from_bool(true);
}

// A list's elements are copied first, as a sub-pattern may run code that
// changes the list; a tuple never changes.
Flow match_tuple(Interpreter& interp, const Pattern& p, const Value& subject, Environment& scope,
                 std::optional<Yer> span) {
    // A tuple pattern takes a tuple or a list, in both cases of exactly the pattern's length.
    if (subject.is(Value::Tuple)) {
        const std::vector<Value>& items = subject.as_tuple().items;
        if (items.size() != p.alt.size()) return no_match();
        return match_elements(interp, p.alt, items, scope, span);
    }
    if (!subject.is(Value::List) || subject.as_list().items.size() != p.alt.size())
        return no_match();
    std::vector<Value> elements = subject.as_list().items;
    return match_elements(interp, p.alt, elements, scope, span);
}

Flow match_list(Interpreter& interp, const Pattern& p, const Value& subject, Environment& scope,
                std::optional<Yer> span) {
    if (!subject.is(Value::List)) return no_match();
    bool has_rest = static_cast<bool>(p.ad);
    size_t count = subject.as_list().items.size();
    // Two sub-patterns with a rest name accept a list of two or more elements; without the rest
    // name, exactly two.
    if (has_rest ? count < p.alt.size() : count != p.alt.size()) return no_match();
    // The rest list is cut from this same copy, so it shows the list as it was before any
    // sub-pattern ran.
    std::vector<Value> elements = subject.as_list().items;
    if (!is_true(TRY(match_elements(interp, p.alt, elements, scope, span)))) return no_match();
    if (has_rest) {
        // For `[1, 2, 3, 4]` and two sub-patterns the rest is `[3, 4]`; for `[1, 2]` it is an
        // empty list. It is bound after the leading elements have matched.
        std::vector<Value> rest(elements.begin() + static_cast<ptrdiff_t>(p.alt.size()),
                                elements.end());
        env_define(scope, p.ad, list_value_new(std::move(rest)), false);
    }
    return Value::from_bool(true);
}

// The type path of an object pattern: an enum member matches by its
// variant's name (the last part of the path), an object by its class or a
// class below it. A path that names nothing is no match.
bool object_type_matches(Interpreter& interp, const TypeAnnotation& type, const Value& subject,
                         Environment& scope) {
    if (subject.is(Value::EnumValue)) {
        const EnumMember& m = subject.as<EnumMember>();
        return !type.yol.empty() && m.variant && text_equal(*m.variant, *type.yol.back());
    }
    if (!subject.is(Value::Instance)) return false;
    Flow resolved = resolve_type_path(interp, type, scope);
    if (!resolved.is_ok() || !resolved.value().is(Value::Class)) return false;
    // The pointer refers to the class held by `resolved`, which must stay alive until the loop
    // ends.
    const ClassDef* wanted = &resolved.value().as<ClassDef>();
    // Classes are compared by identity, so another class with the same name does not match.
    for (const ClassDef* c = subject.as<Instance>().class_def.get(); c; c = c->base.get())
        if (c == wanted) return true;
    return false;
}

Flow match_object(Interpreter& interp, const Pattern& p, const Value& subject, Environment& scope,
                  std::optional<Yer> span) {
    if (p.tip && !object_type_matches(interp, *p.tip, subject, scope)) return no_match();
    // Positional sub-patterns read an enum member's payload; surplus
    // payload values are ignored.
    if (subject.is(Value::EnumValue) && !p.alt.empty()) {
        // The values are gathered into a plain vector because `match_elements` takes one. With a
        // payload of three and two sub-patterns, the first two values are tested in order.
        std::vector<Value> payload;
        for (const auto& field : subject.as<EnumMember>().fields)
            payload.push_back(field.value);
        if (payload.size() < p.alt.size()) return no_match();
        if (!is_true(TRY(match_elements(interp, p.alt, payload, scope, span)))) return no_match();
    }
    for (const PatternField& field : p.sahələr) {
        Value member = TRY(read_member(interp, subject, *field.ad, false, span));
        // A field without a sub-pattern accepts whatever the member holds and binds it under the
        // field's own name.
        if (!field.naxış) {
            env_define(scope, field.ad, std::move(member), false);
            continue;
        }
        if (!is_true(TRY(match_pattern(interp, *field.naxış, member, false, scope, span))))
            return no_match();
    }
    return Value::from_bool(true);
}

}  // namespace

namespace {

// The match is started again from the top of `match_pattern`, which is sound because the stack
// test comes before anything is evaluated or bound. Kept out of line so that the rare path adds
// nothing to the frame of the recursive function.
[[gnu::noinline, gnu::cold]] Flow match_on_fresh_stack(Interpreter& interp, const Pattern& p,
                                                       const Value& subject, bool condition_arm,
                                                       Environment& scope,
                                                       std::optional<Yer> span) {
    return flow_on_fresh_stack(interp, span, [&] {
        return match_pattern(interp, p, subject, condition_arm, scope, span);
    });
}

}  // namespace

Flow match_pattern(Interpreter& interp, const Pattern& p, const Value& subject, bool condition_arm,
                   Environment& scope, std::optional<Yer> span) {
    // Patterns nest as deep as the parser allows.
    if (past_stack_reserve()) [[unlikely]]
        return match_on_fresh_stack(interp, p, subject, condition_arm, scope, span);
    switch (p.kind) {
        case Pattern::Atma:
            return Value::from_bool(true);
        case Pattern::Literal: {
            Value literal = TRY(eval_expression(interp, *p.dəyər, scope));
            return values_equal(interp, literal, subject);
        }
        case Pattern::Şərt:
            // The subject plays no part here: the expression's own truth decides.
            return eval_bool_expression(interp, *p.dəyər, scope);
        case Pattern::Ad:
            return match_name(p, subject, condition_arm, scope);
        case Pattern::Tip:
            if (!p.tip) return no_match();
            return value_matches_type(interp, subject, *p.tip, scope);
        case Pattern::Diapazon:
            return match_range(interp, p, subject, scope, span);
        case Pattern::Kortej:
            return match_tuple(interp, p, subject, scope, span);
        case Pattern::Siyahı:
            return match_list(interp, p, subject, scope, span);
        case Pattern::Obyekt:
            return match_object(interp, p, subject, scope, span);
    }
    return no_match();
}

// The guard is tested inside the loop, so when it is false the next alternative is still tried.
// For alternatives A and B that both match, the guard can run twice, the second time with the
// names of both in scope.
Flow match_case_arm(Interpreter& interp, const Hal& arm, bool condition_arm, const Value& subject,
                    Environment& scope, std::optional<Yer> span) {
    for (const Pattern& p : arm.naxışlar) {
        if (!is_true(TRY(match_pattern(interp, p, subject, condition_arm, scope, span)))) continue;
        if (!arm.mühafizə) return Value::from_bool(true);
        if (TRY(eval_bool_expression(interp, *arm.mühafizə, scope)).as_bool())
            return Value::from_bool(true);
    }
    return no_match();
}

}  // namespace sirav
