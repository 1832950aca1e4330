// The secondary handler of the dispatch loop, one arm per opcode it does not
// run inline, and the slow paths of the inline arms: unset slots, checked
// stores, names that miss their cache, the general operator routine and
// the errors of conditions and calls.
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
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/iterasiya.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/icraci/proses.h"
#include "vm/masin.h"

namespace sirav {

void vm_internal_fault(const Instruction& in) {
    std::string line = "daxili xəta: virtual maşın `";
    line += op_name(in.op);
    line += "` əmrini icra edə bilmir\n";
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::_Exit(101);
}

namespace {

// A name assigned through the chain from `scope`: the first scope that binds
// it takes the value, unless the binding is constant.
Flow assign_name(Environment& scope, const Text& name, Value value, uint32_t& hint) {
    for (Environment* s = &scope; s; s = s->parent.get()) {
        uint32_t h = hint;
        if (!env_slot_holds(*s, h, name)) {
            int32_t found = s->find_slot_if_bound(name);
            if (found < 0) continue;
            h = hint = static_cast<uint32_t>(found);
        }
        EnvSlot& slot = s->slots[h];
        if (slot.is_const) return env_constant_error(name);
        slot.value.swap(value);
        return Flow();
    }
    return env_undefined_error(name.view());
}

Flow argument_error(std::string message, std::string_view code, const std::optional<Yer>& span) {
    return runtime_error_with_span("ArqumentXətası", std::move(message), span, code);
}

// `ParamAl` and `ParamAdlı`: the argument of parameter `index` pushed, or
// false when the default code must run; an error when there is neither.
Result<bool> bind_parameter(BindingState& b, uint32_t index, bool positional, VmStack& st) {
    const Parametr& p = function_params(*b.function)->items[index];
    if (positional && b.next < b.positional.size()) {
        st.values.push(std::move(b.positional[b.next++]));
        return true;
    }
    if (!b.named.empty())
        if (std::optional<Value> v = take_named_argument(b.named, *p.ad)) {
            st.values.push(std::move(*v));
            return true;
        }
    if (p.standart) return false;
    std::string_view pattern = positional ? "`{}` üçün `{}` arqumenti verilməyib"
                                          : "`{}` üçün `{}` adlı arqumenti məcburidir";
    return argument_error(format_message(pattern, {b.function->name->view(), p.ad->view()}),
                          "SRV-T003", b.span);
}

}  // namespace

Flow vm_read_unset_slot(VmStack& st, VmFrame& f, uint32_t slot) {
    const CompiledCode& code = *f.code;
    const Value* slots = st.values.data() + f.base;
    for (uint32_t s = slot; code.slot_aliases[s] != kNone;) {
        s = code.slot_aliases[s];
        if (!slots[s].is_empty()) return slots[s];
    }
    return env_lookup(f.current_env(), *code.slot_names[slot]);
}

Flow vm_store_slot_checked(VmStack& st, VmFrame& f, uint32_t slot, Value value) {
    const CompiledCode& code = *f.code;
    Value* slots = st.values.data() + f.base;
    uint32_t s = slot;
    while (slots[s].is_empty()) {
        if (code.slot_aliases[s] == kNone) {
            uint32_t hint = 0;
            return assign_name(f.current_env(), *code.slot_names[slot], std::move(value), hint);
        }
        s = code.slot_aliases[s];
    }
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
        if (const Value* v = env_find_value(env, name, cache.position)) return *v;
        return env_undefined_error(name.view());
    }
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

namespace {

bool execute(Interpreter& interp, VmStack& st, VmFrame& f, const Instruction& in, uint32_t pc,
             uint32_t& next, Flow& outcome) {
    const CompiledCode& code = *f.code;
    const uint32_t floor = f.floor();
    const std::optional<Yer> span = code.positions[pc];
    auto pop = [&] { return st.values.pop(floor); };
    auto fail = [&](Flow flow) {
        outcome = std::move(flow);
        return false;
    };
    // The routine's value pushed, or its outcome unwound.
    auto push_result = [&](Flow flow) {
        if (!flow.is_ok()) return fail(std::move(flow));
        st.values.push(std::move(flow.value()));
        return true;
    };
    switch (in.op) {
        case Op::YuvaElanSabit: {
            st.values.data()[f.base + in.a] = pop();
            std::vector<bool>& flags = f.side_state().constant_flags;
            if (flags.size() <= in.a) flags.resize(in.a + 1, false);
            flags[in.a] = true;
            return true;
        }
        case Op::AdElan:
        case Op::AdElanSabit:
            env_define(f.current_env(), code.names[in.a], pop(), in.op == Op::AdElanSabit);
            return true;
        case Op::MühitAç:
            f.open_env(env_new_child(EnvRef(&f.current_env())));
            return true;
        case Op::MühitBağla:
            if (!f.envs.empty()) f.cut_envs(f.envs.size() - 1);
            return true;
        case Op::Genişlət: {
            Value v = pop();
            if (v.is_int() || v.is(Value::BigInt)) v = Value::from_float(*value_to_float(v));
            st.values.push(std::move(v));
            return true;
        }
        case Op::İkiliDigər: {
            Value right = pop();
            Value left = pop();
            return push_result(binary_operation(interp, in.binop(), left, right, span));
        }
        case Op::Tək: {
            // The instruction's code: 0 `-`, 1 `+`, 2 `~`.
            static constexpr Operator kUnary[] = {Operator::Neg, Operator::Plus, Operator::BitNot};
            return push_result(eval_unary(interp, span, kUnary[std::min<uint8_t>(in.x, 2)], pop()));
        }
        case Op::BoşDeyilsəAtla: {
            bool present = st.values.size() > floor && !st.values.top().is_null() &&
                           !st.values.top().is_empty();
            if (present)
                next = in.a;
            else if (st.values.size() > floor)
                pop();
            return true;
        }
        case Op::SiqnalDayan:
        case Op::SiqnalDavam: {
            TextRef label = in.a == kNone ? TextRef() : code.names[in.a];
            return fail(in.op == Op::SiqnalDayan ? Flow::break_loop(std::move(label))
                                                 : Flow::continue_loop(std::move(label)));
        }
        case Op::SiqnalQaytar:
            return fail(Flow::return_value(pop()));
        case Op::ArqYeni:
            f.side_state().arg_lists.emplace_back();
            return true;
        case Op::ArqMövqe:
            f.side->arg_lists.back().positional.push_back(pop());
            return true;
        case Op::ArqAdlı:
            set_named_value(f.side->arg_lists.back().named, code.names[in.a], pop());
            return true;
        case Op::ArqYay: {
            Value source = pop();
            // Collected first: a range too big to hold fails before it is
            // walked.
            Result<ValueIterator> it = iterate_value(interp, source, span);
            if (!it.is_ok()) return fail(std::move(it).propagate());
            Result<std::vector<Value>> items = iterator_collect(it.value(), interp, span);
            if (!items.is_ok()) return fail(std::move(items).propagate());
            std::vector<Value>& positional = f.side->arg_lists.back().positional;
            for (Value& v : items.value())
                positional.push_back(std::move(v));
            return true;
        }
        case Op::ÇağırArq: {
            ArgList list = std::move(f.side->arg_lists.back());
            f.side->arg_lists.pop_back();
            Value callee = pop();
            return push_result(call_value(interp, callee, list.positional, list.named, span));
        }
        case Op::Siyahı:
        case Op::Kortej: {
            uint32_t first = st.values.size() - in.a;
            std::vector<Value> items;
            items.reserve(in.a);
            for (uint32_t i = 0; i < in.a; ++i) {
                Value& v = st.values.data()[first + i];
                items.push_back(v.is_empty() ? Value() : std::move(v));
            }
            st.values.cut(first);
            st.values.push(in.op == Op::Siyahı ? list_value_new(std::move(items))
                                               : tuple_value_new(std::move(items)));
            return true;
        }
        case Op::Formatla: {
            // A plain piece with no format spec stays as it is: `Birləşdir`
            // writes its display straight into the joined text.
            if (in.a == kNone && is_plain_piece(st.values.top())) return true;
            Value v = pop();
            std::optional<std::string_view> spec;
            if (in.a != kNone) spec = code.constants[in.a].text_view();
            Result<std::string> text = format_entry(interp, v, spec);
            if (!text.is_ok()) return fail(std::move(text).propagate());
            st.values.push(text_value_from_string(std::move(text).release_value()));
            return true;
        }
        case Op::Birləşdir: {
            // The values come off the stack first: showing one that is not
            // plain may run script code.
            uint32_t first = st.values.size() - in.a;
            std::vector<Value> pieces =
                text_template_pieces(code.templates[in.b], st.values.data() + first, in.a);
            st.values.cut(first);
            for (Value& piece : pieces) {
                if (is_plain_piece(piece)) continue;
                Result<std::string> text = format_entry(interp, piece, std::nullopt);
                if (!text.is_ok()) return fail(std::move(text).propagate());
                piece = text_value_from_string(std::move(text).release_value());
            }
            std::optional<Value> joined = join_plain_pieces(pieces);
            if (!joined)
                return fail(text_too_large(span));
            st.values.push(std::move(*joined));
            return true;
        }
        case Op::BoşYoxla:
            st.values.push(Value::from_bool(pop().is_null() != static_cast<bool>(in.x)));
            return true;
        case Op::MəcburiAç:
            if (st.values.size() > floor && !st.values.top().is_null() &&
                !st.values.top().is_empty())
                return true;
            return fail(forced_null_error(span));
        case Op::Lambda:
            st.values.push(vm_make_closure(code.nested[in.a], f.current_env()));
            return true;
        case Op::Çevir:
        case Op::TipYoxla:
        case Op::Üzvlük:
        case Op::Boru:
        case Op::Yayma:
        case Op::Yeni:
        case Op::TipDəyəri:
        case Op::Gözlə:
        case Op::ÜstQur:
        case Op::Ötür:
        case Op::Ötürİfadə:
            next = vm_execute_object_op(f, in, pc, outcome);
            return next != kNone;
        case Op::Xəta: {
            const ErrorRecord& record = code.errors[in.a];
            return fail(
                runtime_error_with_span(record.kind->view(), record.message, span, record.code));
        }
        case Op::AtXəta:
            return fail(thrown_value_error(interp, pop(), span));
        case Op::İddia: {
            std::string message = "iddia pozuldu";
            if (in.x) {
                Value m = pop();
                Result<std::string> text = value_to_text(interp, m);
                if (!text.is_ok()) return fail(std::move(text).propagate());
                message = std::move(text).release_value();
            }
            return fail(
                runtime_error_with_span("İddiaXətası", std::move(message), span, "SRV-R007"));
        }
        case Op::Artır: {
            Value v = pop();
            if (!v.is_number())
                return fail(runtime_error_with_span(
                    "TipXətası",
                    format_message("`{}` ədəd gözləyir, `{}` gəlib",
                                   {in.x ? "++" : "--", value_type_text(v)}),
                    span, "SRV-T008"));
            Value one = Value::from_int(1);
            return push_result(
                binary_operation(interp, in.x ? Operator::Add : Operator::Sub, v, one, span));
        }
        case Op::StandartDəyər:
            st.values.push(default_value_for_type(in.a == kNone ? nullptr : &code.types[in.a]));
            return true;
        case Op::ParamAl:
        case Op::ParamAdlı: {
            Result<bool> bound = bind_parameter(f.side->binding, in.a, in.op == Op::ParamAl, st);
            if (!bound.is_ok()) return fail(std::move(bound).propagate());
            if (bound.value()) next = in.b;
            return true;
        }
        case Op::ParamVariadic: {
            BindingState& b = f.side->binding;
            std::vector<Value> rest;
            for (; b.next < b.positional.size(); ++b.next)
                rest.push_back(std::move(b.positional[b.next]));
            st.values.push(list_value_new(std::move(rest)));
            return true;
        }
        case Op::ParamAdlıVariadic: {
            BindingState& b = f.side->binding;
            DictRecord dict;
            for (NamedArg& arg : b.named)
                dict.set(Value::from_text(arg.name), std::move(arg.value));
            b.named.clear();
            st.values.push(dict_value_new(std::move(dict)));
            return true;
        }
        case Op::ParamSon: {
            const BindingState& b = f.side->binding;
            if (b.named.empty()) return true;
            std::vector<std::string_view> names;
            for (const NamedArg& arg : b.named)
                names.push_back(arg.name->view());
            return fail(
                unknown_named_arguments_error(b.function->name->view(), std::move(names), b.span));
        }
        default: {
            uint32_t target = vm_execute_loop_op(f, in, pc, outcome);
            if (target == kNone) return false;
            next = target;
            return true;
        }
    }
}

}  // namespace

uint32_t vm_execute_other(VmFrame& f, const Instruction& in, Flow& outcome) {
    auto pc = static_cast<uint32_t>(&in - f.instructions);
    uint32_t next = pc + 1;
    // Memory that runs out here is the enclosing statement's error, which
    // its try blocks may catch; the unwinding drops what was half built.
    try {
        if (!execute(f.interp(), *f.stack, f, in, pc, next, outcome)) return kNone;
    } catch (const std::bad_alloc&) {
        outcome = memory_error(statement_span_at(*f.code, pc));
        return kNone;
    }
    return next;
}

}  // namespace sirav
