// The slow roads of the dispatch loop's inline arms (empty slots, constant
// slots, names that miss their cache, operands that are not two integers,
// calls that are not direct) and the unwinding of outcomes through the
// regions of a code and the frames of the calls the loop made.
//
// Each road works on a saved stack, whose size is the operand top, and
// takes its operands off before it runs anything that may enter the machine
// again. Kept out of the loop so that its hot state stays in registers.
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "vm/masin.h"

namespace sirav {

namespace {

std::optional<Yer> span_of(const VmFrame& f, const Instruction& in) {
    return f.code->positions[static_cast<size_t>(&in - f.code->instructions.data())];
}

Value* slots_of(VmFrame& f) {
    return f.stack->values.data() + f.base;
}

bool fail(Flow& outcome, Flow flow) {
    outcome = std::move(flow);
    return false;
}

// A slot operand: its value, or the reading of an empty slot.
bool read_slot(VmFrame& f, uint32_t slot, Value& out, Flow& outcome) {
    const Value& v = slots_of(f)[slot];
    if (!v.is_empty()) {
        out = v;
        return true;
    }
    Flow r = vm_read_unset_slot(*f.stack, f, slot);
    if (!r.is_ok()) return fail(outcome, std::move(r));
    out = std::move(r.value());
    return true;
}

bool slot_is_constant(const VmFrame& f, uint32_t slot) {
    return f.side && slot < f.side->constant_flags.size() && f.side->constant_flags[slot];
}

// The two operands of a binary instruction, as its form holds them.
bool binary_operands(VmFrame& f, const Instruction& in, Value& left, Value& right, Flow& outcome) {
    ValueStack& values = f.stack->values;
    const uint32_t floor = f.floor();
    switch (in.op) {
        case Op::İkiliYT:
        case Op::İkiliYTQ:
        case Op::ŞərtYT:
            right = Value::from_int(in.imm());
            return read_slot(f, in.a, left, outcome);
        case Op::İkiliYY:
        case Op::İkiliYYQ:
        case Op::ŞərtYY:
            return read_slot(f, in.a, left, outcome) && read_slot(f, in.b, right, outcome);
        case Op::İkiliT:
        case Op::İkiliTQ:
        case Op::ŞərtT:
            right = Value::from_int(in.imm());
            left = values.pop(floor);
            return true;
        case Op::İkiliY:
        case Op::İkiliYQ:
            left = values.pop(floor);
            return read_slot(f, in.a, right, outcome);
        case Op::ŞərtS:
            right = f.code->constants[in.a];
            left = values.pop(floor);
            return true;
        default:  // İkili, İkiliQ, MüqAtla
            right = values.pop(floor);
            left = values.pop(floor);
            return true;
    }
}

[[noreturn]] void internal_fault(std::string_view what) {
    std::string line = "daxili xəta: virtual maşın: ";
    line += what;
    line += '\n';
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::_Exit(101);
}

// The first region in list order that covers the pc and applies to the
// outcome, or null.
const Bölgə* find_region(const CompiledCode& code, uint32_t pc, const Flow& outcome) {
    // A generator body being dropped enters no handler and no `nəhayət`
    // (axin.h): its frames are left as they are.
    if (outcome.is_cancel()) return nullptr;
    for (const Bölgə& r : code.regions) {
        if (pc < r.başla || pc >= r.son) continue;
        switch (r.növ.kind) {
            case RegionKind::Dövr:
                if (outcome.kind() != Flow::Break && outcome.kind() != Flow::Continue) continue;
                if (outcome.has_label() &&
                    (!r.növ.label || !name_equal(*outcome.label(), *r.növ.label)))
                    continue;
                return &r;
            case RegionKind::Cəhd:
                if (outcome.is_error() || r.növ.has_finally) return &r;
                continue;
            case RegionKind::Tutma:
                return &r;
            case RegionKind::XətaBoş:
                if (outcome.is_error()) return &r;
                continue;
        }
    }
    return nullptr;
}

// Empties the slots the compiler numbered from `from` up to `to`.
void empty_body_slots(VmFrame& f, uint32_t from, uint32_t to) noexcept {
    const CompiledCode& code = *f.code;
    Value* slots = f.stack->values.data() + f.base;
    for (uint32_t slot = 0; slot < code.slot_count; ++slot)
        if (code.spec_slots[slot] >= from && code.spec_slots[slot] < to)
            slots[slot] = Value::empty();
}

// Cuts the frame back to the region's depths and hands it the outcome
// (which a try region keeps as pending); the pc to go on at.
uint32_t enter_region(VmFrame& f, const Bölgə& r, Flow& outcome) {
    f.stack->values.cut(f.floor());
    if (f.side) f.side->arg_lists.clear();
    f.cut_envs(r.mühit);
    f.cut_iters(r.iter);
    switch (r.növ.kind) {
        case RegionKind::Dövr:
            return outcome.kind() == Flow::Break ? r.növ.target : r.növ.second;
        case RegionKind::XətaBoş:
            f.stack->values.push(Value());
            return r.növ.target;
        case RegionKind::Cəhd:
        case RegionKind::Tutma: {
            std::vector<Flow>& pending = f.side_state().pending;
            if (pending.size() <= r.növ.try_id) pending.resize(r.növ.try_id + 1);
            bool to_handlers = r.növ.kind == RegionKind::Cəhd && outcome.is_error();
            // What the body built goes before the handlers run (after a
            // memory error, they need the room).
            if (to_handlers && r.növ.body_slots != r.növ.body_slots_end)
                empty_body_slots(f, r.növ.body_slots, r.növ.body_slots_end);
            pending[r.növ.try_id] = std::move(outcome);
            return to_handlers ? r.növ.target : r.növ.second;
        }
    }
    internal_fault("bölgə");
}

}  // namespace

Flow vm_convert_leaving(CodeKind kind, Flow outcome) noexcept {
    switch (kind) {
        case CodeKind::Blok:
            if (outcome.kind() == Flow::Return || outcome.kind() == Flow::Yield)
                outcome.settle_as_ok();
            break;
        case CodeKind::İfadə:
            if (outcome.kind() == Flow::Return) outcome.settle_as_ok();
            break;
        case CodeKind::Kök:
            break;
    }
    return outcome;
}

// --- Slow roads ----------------------------------------------------------------------------

bool vm_slot_load_slow(VmFrame& f, const Instruction& in, Flow& outcome) {
    Value v;
    if (!read_slot(f, in.a, v, outcome)) return false;
    f.stack->values.push(std::move(v));
    return true;
}

bool vm_slot_store(VmFrame& f, uint32_t slot, Value value, Flow& outcome) {
    value = copy_struct_value(std::move(value));
    Value& place = slots_of(f)[slot];
    if (place.is_empty() || (f.code->has_constants && slot_is_constant(f, slot))) {
        Flow r = vm_store_slot_checked(*f.stack, f, slot, std::move(value));
        if (!r.is_ok()) return fail(outcome, std::move(r));
        return true;
    }
    place = std::move(value);
    return true;
}

bool vm_name_load_slow(VmFrame& f, const Instruction& in, Flow& outcome) {
    // The arm has tried the scope its cache names.
    Flow r = vm_load_name(*f.code, f, in);
    if (!r.is_ok()) return fail(outcome, std::move(r));
    f.stack->values.push(std::move(r.value()));
    return true;
}

bool vm_name_store_slow(VmFrame& f, const Instruction& in, Value value, Flow& outcome) {
    Flow r = vm_store_name(*f.code, f, in, std::move(value));
    if (!r.is_ok()) return fail(outcome, std::move(r));
    return true;
}

bool vm_binary_slow(VmFrame& f, const Instruction& in, Flow& outcome) {
    Value left, right;
    if (!binary_operands(f, in, left, right, outcome)) return false;
    // An operator a class defines may run a `ver`.
    FrameHeld held(f.interp(), left, right);
    Flow r = binary_operation(f.interp(), in.binop(), left, right, span_of(f, in));
    if (!r.is_ok()) return fail(outcome, std::move(r));
    switch (in.op) {
        case Op::İkili:
        case Op::İkiliYT:
        case Op::İkiliYY:
        case Op::İkiliT:
        case Op::İkiliY:
            f.stack->values.push(std::move(r.value()));
            return true;
        default:
            break;
    }
    uint32_t target = in.c & ~kDeclareMark;
    if (in.c & kDeclareMark) {
        slots_of(f)[target] = copy_struct_value(std::move(r.value()));
        return true;
    }
    return vm_slot_store(f, target, std::move(r.value()), outcome);
}

VmBranch vm_compare_slow(VmFrame& f, const Instruction& in, Flow& outcome) {
    Value left, right;
    if (!binary_operands(f, in, left, right, outcome)) return VmBranch::Fail;
    FrameHeld held(f.interp(), left, right);
    std::optional<Yer> span = span_of(f, in);
    Flow r = binary_operation(f.interp(), in.binop(), left, right, span);
    if (!r.is_ok()) {
        outcome = std::move(r);
        return VmBranch::Fail;
    }
    if (!r.value().is_bool()) {
        outcome = condition_type_error(r.value(), span);
        return VmBranch::Fail;
    }
    return r.value().as_bool() == static_cast<bool>(in.y) ? VmBranch::Jump : VmBranch::Next;
}

bool vm_condition_fail(VmFrame& f, const Instruction& in, Flow& outcome) {
    Value v = f.stack->values.pop(f.floor());
    return fail(outcome, condition_type_error(v, span_of(f, in)));
}

bool vm_call_slow(VmFrame& f, const Instruction& in, Flow& outcome) {
    ValueStack& values = f.stack->values;
    uint32_t argc = in.a;
    uint32_t first = values.size() - argc;
    if (f.stack->generator_body) [[unlikely]] {
        // On a generator body's stack the loop calls a compiled function
        // with its prologue, so that a `ver` in it keeps every frame of the
        // body in the machine: the loop goes on in the frame, at its start,
        // as after an outcome a region takes (`vm_unwind`).
        const Value& callee = values.data()[first - 1];
        if (callee.is(Value::Function))
            if (vm_enter_bound_call(f, callee.as<UserFunction>(), argc)) {
                f.stack->entered_call = true;
                outcome = Flow();
                return false;
            }
    }
    ArgBuffer args(argc);
    for (uint32_t k = 0; k < argc; ++k) {
        Value& v = values.data()[first + k];
        args.push(v.is_empty() ? Value() : std::move(v));
    }
    values.cut(first);
    Value callee = values.pop(f.floor());
    FrameHeld held(f.interp(), callee, args);
    Flow r = call_value(f.interp(), callee, args.span(), {}, span_of(f, in));
    if (!r.is_ok()) return fail(outcome, std::move(r));
    f.stack->values.push(std::move(r.value()));
    return true;
}

// --- Unwinding ---------------------------------------------------------------------------

namespace {

// Leaves the call frame `f` with the outcome, back in its caller: a result
// takes the place of the call's operands and the caller goes on (true, at
// `resume`); anything else is left in `outcome` for the caller to unwind
// from the call (false, `f` the caller).
bool leave_frame(VmFrame*& f, Flow& outcome, VmResume& resume) {
    VmStack& st = *f->stack;
    const bool constructed = f->flags.constructing;
    outcome = vm_leave_direct_call(f->interp(), st, std::move(outcome));
    if (constructed && outcome.is_ok()) {
        vm_constructed(st.values.top());
        outcome = Flow(st.values.top());
    }
    VmFrame* caller = &st.frames.back();
    const Instruction& call = *caller->call;
    st.values.cut(st.values.size() - vm_call_live_operands(call));
    f = caller;
    if (!outcome.is_ok()) return false;
    st.values.push(std::move(outcome.value()));
    outcome = Flow();
    resume = {caller, caller->call_pc() + 1};
    return true;
}

}  // namespace

VmResume vm_unwind(VmFrame* f, uint32_t pc, Flow& outcome) {
    VmStack& st = *f->stack;
    if (st.handed_out) [[unlikely]]
        return {nullptr, 0};
    if (st.entered_call) [[unlikely]] {
        st.entered_call = false;
        return {&st.frames.back(), 0};
    }
    // A frame at a time in one loop: an error may leave a thousand calls,
    // and a native frame for each would outgrow a generator body's small
    // stack where the compiler makes no tail call (sanitized builds).
    for (;;) {
        if (const Bölgə* region = find_region(*f->code, region_pc(*f->code, pc), outcome)) {
            uint32_t target = enter_region(*f, *region, outcome);
            outcome = Flow();
            return {f, target};
        }
        outcome = vm_convert_leaving(f->code->kind, std::move(outcome));
        if (f->flags.entry) return {nullptr, 0};
        VmResume resume{};
        if (leave_frame(f, outcome, resume)) return resume;
        pc = f->call_pc();
    }
}

VmResume vm_leave(VmFrame* f, Flow& outcome) {
    VmResume resume{};
    if (leave_frame(f, outcome, resume)) return resume;
    return vm_unwind(f, f->call_pc(), outcome);
}

}  // namespace sirav
