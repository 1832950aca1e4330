// The secondary handler's arms for `cəhd` … `tut` … `nəhayət`: the outcome
// that interrupted each try statement's body or handlers waits in the
// frame's side state, by try id (the unwinding puts it there); `TutmaYoxla`
// tests a `tut` clause's types against it, `XətaObyekti` gives the error's
// value to the clause's name, `CəhdTəmizlə` drops it once a body or clause
// has finished, and `NəhayətSon`, after the `nəhayət` block, resumes
// whatever is still pending.
#include "icra/icraci/cagiris_komekci.h"
#include "icra/icraci/proses.h"
#include "vm/masin.h"

namespace sirav {

namespace {

// The opcodes whose row names this file (`cehd`).
enum class CehdOp : uint8_t {
#define SIRAV_OP_ROW_cehd(name) name = static_cast<uint8_t>(Op::name),
#include "vm/opkodlar.inc"
};

Flow& pending_outcome(VmFrame& f, uint32_t try_id) {
    std::vector<Flow>& pending = f.side_state().pending;
    if (pending.size() <= try_id) pending.resize(try_id + 1);
    return pending[try_id];
}

struct CehdArm : VmArm {
    using VmArm::VmArm;

    uint32_t catch_matches() {
        const Flow& pending = pending_outcome(f, in.a);
        const Tutma& clause = f.code->catch_clauses[in.b];
        if (!pending.is_error() || !error_matches_catch(clause.tiplər, pending.error()))
            return in.c;
        note_caught_error(pending.error());
        return next;
    }

    uint32_t caught_error() {
        const Flow& pending = pending_outcome(f, in.a);
        return push(pending.is_error() ? error_to_value(pending.error()) : Value());
    }

    uint32_t finish_try() {
        Flow& pending = pending_outcome(f, in.a);
        if (pending.is_ok()) return next;
        Flow resumed = std::move(pending);
        pending = Flow();
        return fail(std::move(resumed));
    }

    uint32_t run() {
        switch (static_cast<CehdOp>(in.op)) {
            case CehdOp::CəhdTəmizlə:
                pending_outcome(f, in.a) = Flow();
                return next;
            case CehdOp::TutmaYoxla:
                return catch_matches();
            case CehdOp::XətaObyekti:
                return caught_error();
            case CehdOp::NəhayətSon:
                return finish_try();
        }
        vm_internal_fault(in);
    }
};

}  // namespace

uint32_t vm_execute_cehd_op(VmFrame& f, const Instruction& in, uint32_t pc, Flow& outcome) {
    return CehdArm(f, in, pc, outcome).run();
}

}  // namespace sirav
