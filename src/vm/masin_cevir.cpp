// The secondary handler's arms for conversions, type tests, membership,
// pipes, propagation, object creation, type values, awaits and `üst`, and
// the two hand-offs that run one statement or one expression on the tree
// walker in the frame's current scope.
//
// Each arm is a thin shell around the routine the tree walker uses for the
// same construct, so both give the same values and errors. A hand-off's
// outcome (an error, a return, a loop signal, a yield, an exit) is the
// instruction's outcome and unwinds like one of the machine's own.
#include "asinxron/gorev.h"
#include "icraci/cagiris.h"
#include "icraci/cagiris_komekci.h"
#include "icraci/cevirme.h"
#include "icraci/icraci.h"
#include "icraci/tip_yoxlama.h"
#include "icraci/uzvluk.h"
#include "sinif/sinifler.h"
#include "vm/masin.h"

namespace sirav {

uint32_t vm_execute_object_op(VmFrame& f, const Instruction& in, uint32_t pc, Flow& outcome) {
    Interpreter& interp = f.interp();
    ValueStack& values = f.stack->values;
    const CompiledCode& code = *f.code;
    const std::optional<Yer> span = code.positions[pc];
    const uint32_t next = pc + 1;
    auto pop = [&] { return values.pop(f.floor()); };
    // The routine's value pushed, or its outcome unwound.
    auto push_result = [&](Flow flow) {
        if (!flow.is_ok()) {
            outcome = std::move(flow);
            return kNone;
        }
        values.push(std::move(flow.value()));
        return next;
    };
    switch (in.op) {
        case Op::Çevir: {
            Flow converted = convert_value(interp, pop(), code.names[in.a]->view(), span);
            if (in.x && converted.is_error()) converted = Value();
            return push_result(std::move(converted));
        }
        case Op::TipYoxla:
            return push_result(
                value_matches_type(interp, pop(), code.types[in.a], f.current_env()));
        case Op::Üzvlük: {
            Value container = pop();
            Value element = pop();
            return push_result(eval_membership(interp, element, container, span));
        }
        case Op::Boru: {
            Value callee = pop();
            Value args[1] = {pop()};
            return push_result(call_value(interp, callee, args, {}, span));
        }
        case Op::Yayma:
            return push_result(eval_propagation(pop()));
        case Op::Yeni: {
            ArgList list = std::move(f.side->arg_lists.back());
            f.side->arg_lists.pop_back();
            Value target = pop();
            const Text* constructor = in.a == kNone ? nullptr : code.names[in.a].get();
            return push_result(
                new_object(interp, target, constructor, list.positional, list.named, span));
        }
        case Op::TipDəyəri:
            return push_result(resolve_type_path(interp, code.types[in.a], f.current_env()));
        case Op::Gözlə:
            return push_result(await_value(interp, pop(), span));
        case Op::ÜstQur: {
            Value class_value = pop();
            return push_result(super_reference(pop(), class_value));
        }
        case Op::Ötür: {
            // The scope is held: the statement may close the frame's scopes.
            EnvRef scope(&f.current_env());
            Flow result = exec_statement(interp, *code.statements[in.a], *scope);
            if (result.is_ok()) return next;
            outcome = std::move(result);
            return kNone;
        }
        case Op::Ötürİfadə: {
            EnvRef scope(&f.current_env());
            return push_result(eval_expression(interp, *code.expressions[in.a], *scope));
        }
        default:
            vm_internal_fault(in);
    }
}

}  // namespace sirav
