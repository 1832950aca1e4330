/*
 * Decides whether one `seç` arm applies, by trying its patterns in order and then its guard.
 * Patterns, guard and any name a pattern binds share the caller's scope, so a guard can read what
 * its pattern just bound. Errors from evaluating either one end the test instead of counting as a
 * mismatch.
 */
#include "icraci/icraci_kecid.h"

#include "icraci/deyerler.h"
#include "icraci/emeliyyat.h"
#include "icraci/funksiya_qeydi.h"
#include "icraci/gosterim.h"
#include "icraci/icraci.h"
#include "icraci/icraci_daxili.h"
#include "icraci/iterasiya.h"
#include "icraci/muqayise.h"

namespace sirav {

namespace {

Flow match_pattern(Interpreter& interp, const Pattern& p, const Value& subject, bool condition_arm,
                   Environment& scope) {
    switch (p.kind) {
        case Pattern::Atma:
            return Value::from_bool(true);
        case Pattern::Literal: {
            Value literal = TRY(eval_expression(interp, *p.dəyər, scope));
            return values_equal(interp, literal, subject);
        }
        case Pattern::Şərt:
            return eval_bool_expression(interp, *p.dəyər, scope);
        case Pattern::Ad: {
            // Without a subject there is nothing to bind, so the name is read as a variable and
            // must hold a bool.
            if (condition_arm) {
                Value v = TRY(env_lookup(scope, *p.ad));
                if (v.is_bool()) return v;
                return runtime_error_new(
                    "TipXətası",
                    format_message("şərt `məntiq` olmalıdır, `{}` gəlib", {value_type_text(v)}),
                    "SRV-T007");
            }
            // A name equal to the subject's enum variant matches without binding. Any other name
            // falls through, binds the subject and matches whatever its value is.
            if (subject.is(Value::EnumValue)) {
                const EnumMember& m = subject.as<EnumMember>();
                if (m.variant && text_equal(*m.variant, *p.ad)) return Value::from_bool(true);
            }
            env_define(scope, p.ad, subject, false);
            return Value::from_bool(true);
        }
        case Pattern::Diapazon: {
            Value low = TRY(eval_expression(interp, *p.dəyər, scope));
            Value high = TRY(eval_expression(interp, *p.son, scope));
            // Both bounds are evaluated before this check, so an error in them surfaces even when
            // the subject is not a number.
            if (!subject.is_number()) return Value::from_bool(false);
            Value first = TRY(compare_values(interp, BinaryOp::Le, low, subject, std::nullopt));
            if (!first.is_bool() || !first.as_bool()) return Value::from_bool(false);
            // With bounds 1 and 5 and subject 5, the lower test passes; `xaric` then asks 5 < 5
            // and fails, while the inclusive form asks 5 <= 5 and matches. A comparison result
            // that is not a bool counts as no match.
            Value second = TRY(compare_values(interp, p.xaric ? BinaryOp::Lt : BinaryOp::Le,
                                              subject, high, std::nullopt));
            return Value::from_bool(second.is_bool() && second.as_bool());
        }
        default:
            return not_built_yet("bu naxış", std::nullopt);
    }
}

}  // namespace

Flow stand_in_match_arm(Interpreter& interp, const Hal& arm, bool has_subject, const Value& subject,
                        Environment& scope) {
    for (const Pattern& p : arm.naxışlar) {
        Value matched = TRY(match_pattern(interp, p, subject, !has_subject, scope));
        if (!matched.is_bool() || !matched.as_bool()) continue;
        // A failed guard does not reject the arm: the loop goes on to the next pattern, and the
        // guard is evaluated again if that one matches.
        if (!arm.mühafizə) return Value::from_bool(true);
        Value guard = TRY(eval_bool_expression(interp, *arm.mühafizə, scope));
        if (guard.as_bool()) return Value::from_bool(true);
    }
    return Value::from_bool(false);
}

}  // namespace sirav
