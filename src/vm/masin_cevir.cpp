// The secondary handler's arms for conversions, type tests, membership,
// pipes, propagation, object creation, type values, awaits and `üst`, and
// the two hand-offs that run one statement or one expression on the tree
// walker in the frame's current scope (but for a `ver` on a generator
// body's stack, which the machine hands out itself, its value computed by
// the code the compiler made of it where it could).
//
// Each arm is a thin shell around the routine the tree walker uses for the
// same construct, so both give the same values and errors. A hand-off's
// outcome (an error, a return, a loop signal, a yield, an exit) is the
// instruction's outcome and unwinds like one of the machine's own.
#include "icra/asinxron/gorev.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/cagiris_komekci.h"
#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/cevirme.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/tip_yoxlama.h"
#include "icra/icraci/uzvluk.h"
#include "icra/sinif/sinifler.h"
#include "vm/masin.h"

namespace sirav {

namespace {

// The opcodes whose row names this file (`cevir`).
enum class CevirOp : uint8_t {
#define SIRAV_OP_ROW_cevir(name) name = static_cast<uint8_t>(Op::name),
#include "vm/opkodlar.inc"
};

}  // namespace

uint32_t vm_execute_cevir_op(VmFrame& f, const Instruction& in, uint32_t pc, Flow& outcome) {
    VmArm arm(f, in, pc, outcome);
    Interpreter& interp = arm.interp;
    const CompiledCode& code = *f.code;
    const std::optional<Yer>& span = arm.span;
    switch (static_cast<CevirOp>(in.op)) {
        case CevirOp::Çevir: {
            Flow converted = convert_value(interp, arm.pop(), code.names[in.a]->view(), span);
            if (in.x && converted.is_error()) converted = Value();
            return arm.push_result(std::move(converted));
        }
        case CevirOp::TipYoxla:
            return arm.push_result(
                value_matches_type(interp, arm.pop(), code.types[in.a], f.current_env()));
        case CevirOp::Üzvlük: {
            Value container = arm.pop();
            Value element = arm.pop();
            return arm.push_result(eval_membership(interp, element, container, span));
        }
        case CevirOp::Boru: {
            Value callee = arm.pop();
            Value args[1] = {arm.pop()};
            FrameHeld held(interp, callee, args[0]);
            return arm.push_result(call_value(interp, callee, args, {}, span));
        }
        case CevirOp::Yayma:
            return arm.push_result(eval_propagation(arm.pop()));
        case CevirOp::Yeni: {
            ArgList list = std::move(f.side->arg_lists.back());
            f.side->arg_lists.pop_back();
            Value target = arm.pop();
            FrameHeld held(interp, target, list.positional, list.named);
            const Text* constructor = in.a == kNone ? nullptr : code.names[in.a].get();
            return arm.push_result(
                new_object(interp, target, constructor, list.positional, list.named, span));
        }
        case CevirOp::TipDəyəri:
            return arm.push_result(resolve_type_path(interp, code.types[in.a], f.current_env()));
        case CevirOp::Gözlə:
            return arm.push_result(await_value(interp, arm.pop(), span));
        case CevirOp::ÜstQur: {
            Value class_value = arm.pop();
            return arm.push_result(super_reference(arm.pop(), class_value));
        }
        case CevirOp::Ötür: {
            const HandedStatement& handed = code.statements[in.a];
            if (handed.hands_out) {
                // The end of the value's code: the value is handed out as
                // `vm_hand_out` hands it (outside its coroutine, a signal).
                if (in.x) {
                    Value value = arm.pop();
                    if (interp.current_yielder) f.stack->handed_out = true;
                    return arm.fail(Flow::yield_value(std::move(value)));
                }
                if (handed.value_start != kNone) return handed.value_start;
            }
            // The scope is held: the statement may close the frame's scopes.
            EnvRef scope(&f.current_env());
            FrameHeld held(interp, scope);
            // A `ver` anywhere on a generator body's stack keeps the frames
            // in the machine, not on the body's stack of its own.
            if (handed.hands_out ||
                (f.stack->generator_body && handed.statement->kind == StmtKind::Ver))
                return arm.fail(vm_hand_out(f, *handed.statement, *scope));
            Flow result = exec_statement(interp, *handed.statement, *scope);
            if (result.is_ok()) return arm.next;
            return arm.fail(std::move(result));
        }
        case CevirOp::Ötürİfadə: {
            EnvRef scope(&f.current_env());
            FrameHeld held(interp, scope);
            return arm.push_result(eval_expression(interp, *code.expressions[in.a], *scope));
        }
    }
    vm_internal_fault(in);
}

}  // namespace sirav
