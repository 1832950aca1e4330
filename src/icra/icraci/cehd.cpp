// `at` and `cəhd` … `tut` … `nəhayət` on the tree walker: the error a thrown
// value becomes (`thrown_value_error`, which the machine's `AtXəta` raises
// too), the rethrow of a bare `at`, and a try statement: its body, the first
// `tut` clause whose types and guard match the error, then `nəhayət`, whose
// own outcome replaces the pending one when it is not Ok.
#include "deyer/deyerler.h"
#include "emeliyyat/gosterim.h"
#include "icra/icraci/agac_cercevesi.h"
#include "icra/icraci/cagiris_komekci.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/icraci/proses.h"
#include "icra/sinif/sinifler.h"

namespace sirav {

Flow thrown_value_error(Interpreter& interp, Value thrown, std::optional<Yer> span) {
    std::string kind = "Xəta";
    std::string message;
    if (thrown.is(Value::Instance)) {
        const Instance& inst = thrown.as<Instance>();
        if (inst.class_def) kind = inst.class_def->name->str();
        if (const Value* text = inst.find_field(*evaluator_names().mesaj))
            message = TRY(value_to_text(interp, *text));
    } else {
        message = TRY(value_to_text(interp, thrown));
    }
    Flow error = runtime_error_with_span(kind, std::move(message), span, "");
    error.error().thrown = std::move(thrown);
    return error;
}

Flow nothing_to_rethrow_error(std::optional<Yer> span) {
    return runtime_error_str_with_span("Xəta", "təkrar atılacaq xəta yoxdur", span, "");
}

Flow exec_throw(Interpreter& interp, const Statement::At& s, Environment& scope) {
    if (!s.ifadə) return nothing_to_rethrow_error(s.yer);
    return thrown_value_error(interp, TRY(eval_expression(interp, *s.ifadə, scope)), s.yer);
}

Flow exec_try(Interpreter& interp, const Statement::Cəhd& s, Environment& scope) {
    Flow pending = s.gövdə ? exec_scoped_block(interp, *s.gövdə, scope) : Flow::ok();
    if (pending.is_error()) {
        for (const Tutma& clause : s.tutmalar) {
            if (!error_matches_catch(clause.tiplər, pending.error())) continue;
            note_caught_error(pending.error());
            TreeFrame clause_scope(interp, env_new_child(EnvRef(&scope)));
            if (clause.ad)
                env_define(*clause_scope, clause.ad, error_to_value(pending.error()), false);
            if (clause.mühafizə) {
                Flow guard = eval_bool_expression(interp, *clause.mühafizə, *clause_scope);
                if (!guard.is_ok()) {
                    pending = std::move(guard);
                    break;
                }
                if (!guard.value().as_bool()) continue;
            }
            pending = clause.gövdə ? exec_block(interp, *clause.gövdə, *clause_scope) : Flow::ok();
            break;
        }
    }
    // A generator body being dropped runs nothing more (axin.h).
    if (s.nəhayət && !pending.is_cancel()) {
        Flow finally = exec_scoped_block(interp, *s.nəhayət, scope);
        if (!finally.is_ok()) return finally;
    }
    return pending;
}

}  // namespace sirav
