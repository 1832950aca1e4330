// The secondary handler of the dispatch loop, which runs the opcodes the
// loop does not run inline: each goes to the file its row in opkodlar.inc
// names (a table generated from the rows), and the rows that name this
// file (`ikinci`) run here. Also the slow paths of some inline arms: unset
// slots, checked stores, names that miss their cache, and text templates
// whose pieces must be shown first.
//
// The handler works on a saved stack (its size is the operand top) and
// takes its operands off before it runs anything that may enter the
// machine again.
#include <algorithm>

#include "deyer/deyerler.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/format.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/metn_qurma.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/cagiris_komekci.h"
#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/iterasiya.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/icraci/proses.h"
#include "vm/masin.h"

namespace sirav {

// Does not return, which is why value-returning functions such as the `run` methods can end in a
// call to it. The process exits with code 101, and no try block of the script sees the fault.
void vm_internal_fault(const Instruction& in) {
    std::string line = "daxili xəta: virtual maşın `";
    line += op_name(in.op);
    line += "` əmrini icra edə bilmir\n";
    // `_Exit` runs no exit handlers and flushes nothing itself, so buffered output of the script
    // would be lost without this flush. It also puts that output ahead of the fault line.
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::_Exit(101);
}

namespace {

// A name assigned through the chain from `scope`: the first scope that binds
// it takes the value, unless the binding is constant.
Flow assign_name(Environment& scope, const Text& name, Value value, uint32_t& hint) {
    // The hint is only a guess at the slot's position, tried again in each scope and confirmed by
    // `env_slot_holds` before use. With hint 2, an inner scope whose slot 2 has another name is
    // searched. If that finds nothing, the walk goes outward with the hint still 2, and only a
    // successful search replaces it.
    for (Environment* s = &scope; s; s = s->parent.get()) {
        uint32_t h = hint;
        if (!env_slot_holds(*s, h, name)) {
            int32_t found = s->find_slot_if_bound(name);
            if (found < 0) continue;
            h = hint = static_cast<uint32_t>(found);
        }
        EnvSlot& slot = s->slots[h];
        // The nearest binding decides: a constant here ends the walk with an error, even if a
        // scope further out binds the same name to something assignable.
        if (slot.is_const) return env_constant_error(name);
        // After the swap the old value sits in the parameter, so it is released only once the slot
        // already holds the new one.
        slot.value.swap(value);
        return Flow();
    }
    // Assignment creates no binding: a name bound in no scope of the chain is an error.
    return env_undefined_error(name.view());
}

Flow argument_error(std::string message, std::string_view code, const std::optional<Yer>& span) {
    return runtime_error_with_span("ArqumentXətası", std::move(message), span, code);
}

// `ParamAl` and `ParamAdlı`: the argument of parameter `index` pushed, or
// false when the default code must run; an error when there is neither.
Result<bool> bind_parameter(BindingState& b, uint32_t index, bool positional, ValueStack& values) {
    // Sources are tried in a fixed order: next positional argument, named argument, default,
    // error. With positional arguments {10} and `next` 0, the first `ParamAl` takes 10 and moves
    // `next` to 1, and the second finds none left and turns to the names. A parameter filled by
    // position leaves a named argument of the same name in `b.named`, where `check_named` will
    // report it.
    const Parametr& p = function_params(*b.function)->items[index];
    if (positional && b.next < b.positional.size()) {
        values.push(std::move(b.positional[b.next++]));
        return true;
    }
    if (!b.named.empty())
        if (std::optional<Value> v = take_named_argument(b.named, *p.ad)) {
            values.push(std::move(*v));
            return true;
        }
    // Nothing has been pushed at this point; the default's code has to supply the value.
    if (p.standart) return false;
    std::string_view pattern = positional ? "`{}` üçün `{}` arqumenti verilməyib"
                                          : "`{}` üçün `{}` adlı arqumenti məcburidir";
    return argument_error(format_message(pattern, {b.function->name->view(), p.ad->view()}),
                          "SRV-T003", b.span);
}

}  // namespace

// Expects the caller to have found `slot` itself empty, as only its aliases are examined. If slot
// 5 aliases 3 and 3 aliases nothing, slot 3 is read, and when that is empty too the scopes are
// searched. The search uses the name of slot 5, the one asked for, not the name of the last alias.
Flow vm_read_unset_slot(VmStack& st, VmFrame& f, uint32_t slot) {
    const CompiledCode& code = *f.code;
    const Value* slots = st.values.data() + f.base;
    for (uint32_t s = slot; code.slot_aliases[s] != kNone;) {
        s = code.slot_aliases[s];
        if (!slots[s].is_empty()) return slots[s];
    }
    return env_lookup(f.current_env(), *code.slot_names[slot]);
}

// The first filled slot along the alias chain, starting with `slot` itself, takes the value. An
// empty slot is not filled here: when the whole chain is empty, the name is assigned in the scopes
// instead.
Flow vm_store_slot_checked(VmStack& st, VmFrame& f, uint32_t slot, Value value) {
    const CompiledCode& code = *f.code;
    Value* slots = st.values.data() + f.base;
    uint32_t s = slot;
    while (slots[s].is_empty()) {
        if (code.slot_aliases[s] == kNone) {
            // A throwaway starting guess; `assign_name` checks it before use, and what it learns
            // is not kept.
            uint32_t hint = 0;
            return assign_name(f.current_env(), *code.slot_names[slot], std::move(value), hint);
        }
        s = code.slot_aliases[s];
    }
    // `YuvaElanSabit` grows the flags only as far as the slot it declares, so an index past their
    // end means not constant, as does a frame with no side state. The flag tested belongs to the
    // slot that was reached, which may be an alias of the one named.
    if (f.side && s < f.side->constant_flags.size() && f.side->constant_flags[s])
        return env_constant_error(*code.slot_names[s]);
    slots[s] = std::move(value);
    return Flow();
}

Flow vm_load_name(const CompiledCode& code, VmFrame& f, const Instruction& in) {
    Environment& env = f.current_env();
    const Text& name = *code.names[in.a];
    NameCacheEntry& cache = code.name_caches[in.b];
    if (env.parent) {
        // The scope it is found in is remembered with its position
        // (`vm_name_further_out`).
        for (const Environment* s = &env; s; s = s->parent.get()) {
            // The remembered position is tried in each scope, not only in the remembered one, so a
            // name that sits at the same position in another scope is found without a search. A
            // stale position costs only the search.
            int32_t found = env_slot_holds(*s, cache.position, name)
                                ? static_cast<int32_t>(cache.position)
                                : s->find_slot_if_bound(name);
            if (found < 0) continue;
            // Written on a hit as well, because the same position may have matched in a different
            // scope from last time.
            cache.scope = s;
            cache.position = static_cast<uint32_t>(found);
            return s->slots[cache.position].value;
        }
        return env_undefined_error(name.view());
    }
    // With no parent there is a single scope to look in, so one failed search settles that the
    // name is undefined. The cache is left as it was.
    int32_t found = env.find_slot(name);
    if (found < 0) return env_undefined_error(name.view());
    cache.scope = &env;
    cache.position = static_cast<uint32_t>(found);
    return env.slots[cache.position].value;
}

Flow vm_store_name(const CompiledCode& code, VmFrame& f, const Instruction& in, Value value) {
    Environment& env = f.current_env();
    const Text& name = *code.names[in.a];
    NameCacheEntry& cache = code.name_caches[in.b];
    // In a nested scope the cached position serves as the hint of `assign_name`, which updates it
    // in place when it has to search.
    if (env.parent) return assign_name(env, name, std::move(value), cache.position);
    int32_t found = env.find_slot(name);
    if (found < 0) return env_undefined_error(name.view());
    cache.scope = &env;
    cache.position = static_cast<uint32_t>(found);
    EnvSlot& slot = env.slots[cache.position];
    if (slot.is_const) return env_constant_error(name);
    slot.value.swap(value);
    return Flow();
}

// Returns false with `outcome` set and nothing pushed when the value cannot be shown. The value is
// taken off first because formatting it may run script code.
bool vm_format_slow(VmFrame& f, const Instruction& in, Flow& outcome) {
    ValueStack& values = f.stack->values;
    const CompiledCode& code = *f.code;
    Value v = values.pop(f.floor());
    std::optional<std::string_view> spec;
    // Without a format spec `spec` stays unset, which is distinct from a spec that is an empty
    // text.
    if (in.a != kNone) spec = code.constants[in.a].text_view();
    Result<std::string> text = format_entry(f.interp(), v, spec);
    if (!text.is_ok()) {
        outcome = std::move(text).propagate();
        return false;
    }
    values.push(text_value_from_string(std::move(text).release_value()));
    return true;
}

bool vm_join_slow(VmFrame& f, const Instruction& in, Flow& outcome) {
    ValueStack& values = f.stack->values;
    const CompiledCode& code = *f.code;
    // The values come off the stack first: showing one that is not plain
    // may run script code.
    uint32_t first = values.size() - in.a;
    // The last `in.a` values fill the template, the deepest first: with 7 values on the stack and
    // `in.a` 2, `first` is 5 and the values at 5 and 6 are used.
    std::vector<Value> pieces =
        text_template_pieces(code.templates[in.b], values.data() + first, in.a);
    values.cut(first);
    // After this loop each piece is plain, which `join_plain_pieces` needs. The first piece that
    // fails to show ends the join, and the remaining ones are not shown.
    for (Value& piece : pieces) {
        if (is_plain_piece(piece)) continue;
        Result<std::string> text = format_entry(f.interp(), piece, std::nullopt);
        if (!text.is_ok()) {
            outcome = std::move(text).propagate();
            return false;
        }
        piece = text_value_from_string(std::move(text).release_value());
    }
    std::optional<Value> joined = join_plain_pieces(pieces);
    if (!joined) {
        // The position is found from the instruction's address, so `in` must be a reference into
        // `f.instructions` and not a copy.
        outcome = text_too_large(code.positions[static_cast<size_t>(&in - f.instructions)]);
        return false;
    }
    values.push(std::move(*joined));
    return true;
}

namespace {

// The opcodes whose row names this file (`ikinci`).
enum class IkinciOp : uint8_t {
// Each enumerator keeps its number from `Op`, which is what lets `run` cast `in.op` straight to
// this enum.
#define SIRAV_OP_ROW_ikinci(name) name = static_cast<uint8_t>(Op::name),
#include "vm/opkodlar.inc"
};

// Runs one instruction. Each method returns the index of the instruction to go on with, or ends in
// `fail`, which also carries breaks, continues and returns, since these unwind the same way as
// errors.
struct IkinciArm : VmArm {
    using VmArm::VmArm;

    // Whether the frame's stack holds a value on top that is neither `boş`
    // nor absent.
    bool present_on_top() const {
        // The floor is checked first: with no operand of its own, the frame would otherwise look
        // at a value lying beneath its operands.
        return values.size() > f.floor() && !values.top().is_null() && !values.top().is_empty();
    }

    // A value `ArqYay` spreads joins the open list's positional
    // arguments. Collected first: a range too big to hold fails before it
    // is walked.
    uint32_t spread_arguments() {
        Value source = pop();
        Result<ValueIterator> it = iterate_value(interp, source, span);
        if (!it.is_ok()) return fail(std::move(it).propagate());
        Result<std::vector<Value>> items = iterator_collect(it.value(), interp, span);
        if (!items.is_ok()) return fail(std::move(items).propagate());
        // Looked up only after the walk, which may run script code, so no reference into
        // `arg_lists` is held across it. A walk that fails partway adds no arguments.
        std::vector<Value>& positional = f.side->arg_lists.back().positional;
        for (Value& v : items.value())
            positional.push_back(std::move(v));
        return next;
    }

    // `Siyahı` and `Kortej`: the values on top, the first deepest.
    uint32_t sequence() {
        uint32_t first = values.size() - in.a;
        std::vector<Value> items;
        items.reserve(in.a);
        for (uint32_t i = 0; i < in.a; ++i) {
            Value& v = values.data()[first + i];
            // An absent value becomes an ordinary `Value()`, so the marker for an unset slot does
            // not end up inside a list or tuple.
            items.push_back(v.is_empty() ? Value() : std::move(v));
        }
        values.cut(first);
        return push(in.op == Op::Siyahı ? list_value_new(std::move(items))
                                        : tuple_value_new(std::move(items)));
    }

    // Tests no condition: each path fails, so it must be reached only when the assertion does not
    // hold. If turning the message into text fails, that error is raised in place of the
    // assertion's.
    uint32_t assertion() {
        std::string message = "iddia pozuldu";
        if (in.x) {
            Value m = pop();
            Result<std::string> text = value_to_text(interp, m);
            if (!text.is_ok()) return fail(std::move(text).propagate());
            message = std::move(text).release_value();
        }
        return fail(runtime_error_with_span("İddiaXətası", std::move(message), span, "SRV-R007"));
    }

    // Pushes the new value and stores nothing; 5 gives 6 when `in.x` is set and 4 when it is not.
    // The type is checked here so that the error names `++` or `--` rather than the binary
    // operator used underneath.
    uint32_t increment() {
        Value v = pop();
        if (!v.is_number())
            return fail(
                runtime_error_with_span("TipXətası",
                                        format_message("`{}` ədəd gözləyir, `{}` gəlib",
                                                       {in.x ? "++" : "--", value_type_text(v)}),
                                        span, "SRV-T008"));
        Value one = Value::from_int(1);
        return push_result(
            binary_operation(interp, in.x ? Operator::Add : Operator::Sub, v, one, span));
    }

    uint32_t rest_named() {
        BindingState& b = f.side->binding;
        DictRecord dict;
        for (NamedArg& arg : b.named)
            dict.set(Value::from_text(arg.name), std::move(arg.value));
        // Emptied so that a later `check_named` does not report the arguments collected here as
        // unknown.
        b.named.clear();
        return push(dict_value_new(std::move(dict)));
    }

    uint32_t check_named() {
        const BindingState& b = f.side->binding;
        if (b.named.empty()) return next;
        // The names are views into the texts held by `b.named`, which must stay untouched until
        // the error is built.
        std::vector<std::string_view> names;
        for (const NamedArg& arg : b.named)
            names.push_back(arg.name->view());
        return fail(
            unknown_named_arguments_error(b.function->name->view(), std::move(names), b.span));
    }

    uint32_t run() {
        const CompiledCode& code = *f.code;
        switch (static_cast<IkinciOp>(in.op)) {
            case IkinciOp::YuvaElanSabit: {
                // Written without looking at the constant flag, so a declaration that runs again,
                // as in a loop body, sets its slot anew. Only stores through
                // `vm_store_slot_checked` are refused.
                values.data()[f.base + in.a] = pop();
                std::vector<bool>& flags = f.side_state().constant_flags;
                // For slot 4 and no flags yet, the size becomes 5, with slots 0 to 3 not constant.
                if (flags.size() <= in.a) flags.resize(in.a + 1, false);
                flags[in.a] = true;
                return next;
            }
            case IkinciOp::AdElan:
            case IkinciOp::AdElanSabit:
                env_define(f.current_env(), code.names[in.a], pop(), in.op == Op::AdElanSabit);
                return next;
            case IkinciOp::MühitAç:
                f.open_env(env_new_child(EnvRef(&f.current_env())), in.a, in.b);
                return next;
            case IkinciOp::MühitBağla:
                if (!f.envs.empty()) f.cut_envs(f.envs.size() - 1);
                return next;
            case IkinciOp::Genişlət: {
                Value v = pop();
                // Both integer kinds become floats, so 3 turns into 3.0; a value of another type
                // passes through unchanged and without an error.
                if (v.is_int() || v.is(Value::BigInt)) v = Value::from_float(*value_to_float(v));
                return push(std::move(v));
            }
            case IkinciOp::İkiliDigər: {
                // The right operand was pushed last, so it comes off first; swapping these two
                // lines would reverse subtraction and comparison.
                Value right = pop();
                Value left = pop();
                return push_result(binary_operation(interp, in.binop(), left, right, span));
            }
            case IkinciOp::Tək: {
                // The instruction's code: 0 `-`, 1 `+`, 2 `~`.
                static constexpr Operator kUnary[] = {Operator::Neg, Operator::Plus,
                                                      Operator::BitNot};
                // The clamp keeps the index inside the three-entry table.
                return push_result(
                    eval_unary(interp, span, kUnary[std::min<uint8_t>(in.x, 2)], pop()));
            }
            case IkinciOp::BoşDeyilsəAtla:
                // A present value stays on the stack as the result and the jump skips the
                // alternative. Otherwise the `boş` or absent value is dropped, so that the code
                // that follows can push its own in that place.
                if (present_on_top()) return in.a;
                if (values.size() > f.floor()) pop();
                return next;
            case IkinciOp::SiqnalDayan:
            case IkinciOp::SiqnalDavam: {
                TextRef label = in.a == kNone ? TextRef() : code.names[in.a];
                return fail(in.op == Op::SiqnalDayan ? Flow::break_loop(std::move(label))
                                                     : Flow::continue_loop(std::move(label)));
            }
            case IkinciOp::SiqnalQaytar:
                return fail(Flow::return_value(pop()));
            case IkinciOp::ArqYeni:
                // The lists form a stack because calls nest: in `f(g(1))` the list for `g` opens
                // while the one for `f` waits below it. The arms that add arguments or make the
                // call use `f.side` and `back()` unchecked, so this instruction must come before
                // them.
                f.side_state().arg_lists.emplace_back();
                return next;
            case IkinciOp::ArqMövqe:
                f.side->arg_lists.back().positional.push_back(pop());
                return next;
            case IkinciOp::ArqAdlı:
                set_named_value(f.side->arg_lists.back().named, code.names[in.a], pop());
                return next;
            case IkinciOp::ArqYay:
                return spread_arguments();
            case IkinciOp::ÇağırArq: {
                // The list leaves the stack before the call, so the enclosing call's list is on
                // top again when its next argument is added.
                ArgList list = std::move(f.side->arg_lists.back());
                f.side->arg_lists.pop_back();
                Value callee = pop();
                FrameHeld held(interp, callee, list.positional, list.named);
                return push_result(call_value(interp, callee, list.positional, list.named, span));
            }
            case IkinciOp::Siyahı:
            case IkinciOp::Kortej:
                return sequence();
            case IkinciOp::BoşYoxla:
                // With `in.x` 0 this pushes whether the value is `boş`; with 1 it pushes the
                // opposite.
                return push(Value::from_bool(pop().is_null() != static_cast<bool>(in.x)));
            case IkinciOp::MəcburiAç:
                // The value is only looked at, not popped, so it remains as the result.
                if (present_on_top()) return next;
                return fail(forced_null_error(span));
            case IkinciOp::Lambda:
                return push(vm_make_closure(code.nested[in.a], f.current_env()));
            case IkinciOp::Xəta: {
                const ErrorRecord& record = code.errors[in.a];
                return fail(runtime_error_with_span(record.kind->view(), record.message, span,
                                                    record.code));
            }
            case IkinciOp::AtXəta:
                return fail(thrown_value_error(interp, pop(), span));
            case IkinciOp::İddia:
                return assertion();
            case IkinciOp::Artır:
                return increment();
            case IkinciOp::StandartDəyər:
                return push(default_value_for_type(in.a == kNone ? nullptr : &code.types[in.a]));
            case IkinciOp::ParamAl:
            case IkinciOp::ParamAdlı: {
                Result<bool> bound =
                    bind_parameter(f.side->binding, in.a, in.op == Op::ParamAl, values);
                if (!bound.is_ok()) return fail(std::move(bound).propagate());
                // True means the argument is already on the stack, and the jump to `in.b` passes
                // over the default's code; false falls through into it.
                return bound.value() ? in.b : next;
            }
            case IkinciOp::ParamVariadic: {
                BindingState& b = f.side->binding;
                std::vector<Value> rest;
                // Takes whatever the earlier parameters left: with {1, 2, 3} and `next` at 1 the
                // list is [2, 3], and with nothing left it is empty.
                for (; b.next < b.positional.size(); ++b.next)
                    rest.push_back(std::move(b.positional[b.next]));
                return push(list_value_new(std::move(rest)));
            }
            case IkinciOp::ParamAdlıVariadic:
                return rest_named();
            case IkinciOp::ParamSon:
                return check_named();
        }
        vm_internal_fault(in);
    }
};

// Where each opcode runs: the arm column of its row, one name per file.
enum class Arm : uint8_t { loop, ikinci, cevir, dovr, cehd, uzv };
// Indexed by opcode number in `vm_execute_other`, so the rows must stand in the order of `Op`, one
// for each opcode.
constexpr Arm kArms[kOpCount] = {
#define SIRAV_OP(name, operands, pops, pushes, sealed, arm) Arm::arm,
#include "vm/opkodlar.inc"
};

}  // namespace

uint32_t vm_execute_other(VmFrame& f, const Instruction& in, Flow& outcome) {
    auto pc = static_cast<uint32_t>(&in - f.instructions);
    // Memory that runs out here is the enclosing statement's error, which
    // its try blocks may catch; the unwinding drops what was half built.
    try {
        switch (kArms[static_cast<uint8_t>(in.op)]) {
            case Arm::ikinci:
                return IkinciArm(f, in, pc, outcome).run();
            case Arm::cevir:
                return vm_execute_cevir_op(f, in, pc, outcome);
            case Arm::dovr:
                return vm_execute_dovr_op(f, in, pc, outcome);
            case Arm::cehd:
                return vm_execute_cehd_op(f, in, pc, outcome);
            case Arm::uzv:
                return vm_execute_uzv_op(f, in, pc, outcome);
            case Arm::loop:
                break;  // the loop runs these itself
        }
    } catch (const std::bad_alloc&) {
        // The error is placed at the enclosing statement, found from `pc`. Returning `kNone` tells
        // the caller that `outcome` holds the result and there is no next instruction.
        outcome = memory_error(statement_span_at(*f.code, pc));
        return kNone;
    }
    vm_internal_fault(in);
}

}  // namespace sirav
