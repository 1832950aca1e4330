// The secondary handler's arms for iteration, counted loops, destructuring
// and comprehensions: the iterator stack of a frame and the accumulator slot
// of a comprehension.
//
// Every walk goes through the runtime's iteration protocol, so a loop on
// the machine visits exactly what the tree walker's loop visits. Like the
// rest of the handler, each arm works on a saved stack and takes its
// operands off before it may run script code.
#include "deyer/deyerler.h"
#include "deyer/gorev_qeydleri.h"
#include "deyer/lugat.h"
#include "emeliyyat/dilim.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/indeks.h"
#include "icra/asinxron/generator.h"
#include "icra/asinxron/gorev.h"
#include "icra/icraci/cagiris_komekci.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/iterasiya.h"
#include "icra/icraci/menimsetme.h"
#include "icra/icraci/proses.h"
#include "icra/sinif/sinifler.h"
#include "vm/masin.h"

namespace sirav {

namespace {

// The opcodes whose row names this file (`dovr`).
enum class DovrOp : uint8_t {
#define SIRAV_OP_ROW_dovr(name) name = static_cast<uint8_t>(Op::name),
#include "vm/opkodlar.inc"
};

// Pushes the values so that the first ends on top.
void push_reversed(ValueStack& values, std::vector<Value>& items) {
    for (size_t i = items.size(); i-- > 0;)
        values.push(std::move(items[i]));
}

struct DovrArm : VmArm {
    using VmArm::VmArm;

    uint32_t open_iteration() {
        Value source = pop();
        Result<ValueIterator> it = iterate_value(interp, source, span);
        if (!it.is_ok()) return fail(std::move(it).propagate());
        IteratorEntry entry{std::move(it).release_value()};
        if (source.is(Value::Dict)) entry.dict = std::move(source);
        f.open_iter(std::move(entry));
        return next;
    }

    // The key on top, paired with its value in the dictionary walked; the
    // target when the walk is not over a dictionary.
    uint32_t dictionary_pair() {
        const IteratorEntry& entry = f.iters.back();
        if (entry.dict.is_empty()) return in.a;
        Value key = pop();
        return push_result(dict_entry_pair(interp, entry.dict, std::move(key), span));
    }

    uint32_t range_step() {
        Value step = pop();
        Value range = pop();
        if (!range.is(Value::Range)) vm_internal_fault(in);
        const RangeRecord& r = range.as_range();
        return push_result(
            make_range(Value::from_int(r.start), Value::from_int(r.end), &step, r.exclusive));
    }

    // A count beyond 64 bits counts as the largest integer when positive
    // and as none when negative.
    uint32_t repeat_count() {
        Value count = pop();
        if (count.is_int()) return push(std::move(count));
        if (count.is(Value::BigInt))
            return push(Value::from_int(count.as_bigint() > 0 ? INT64_MAX : 0));
        return fail(runtime_error_with_span(
            "TipXətası",
            format_message("`təkrarla` tam ədəd gözləyir, `{}` gəlib", {value_type_text(count)}),
            span, "SRV-T001"));
    }

    uint32_t destructure() {
        const uint32_t rest = in.b;
        Result<std::vector<Value>> laid_out = destructure_values(
            interp, pop(), in.a, rest == kNone ? std::nullopt : std::optional<size_t>(rest), span);
        if (!laid_out.is_ok()) return fail(std::move(laid_out).propagate());
        push_reversed(values, laid_out.value());
        return next;
    }

    uint32_t pack() {
        const uint32_t targets = in.a;
        const uint32_t count = in.b;
        std::vector<Value> items;
        const uint32_t first = values.size() - count;
        items.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            Value& v = values.data()[first + i];
            items.push_back(v.is_empty() ? Value() : std::move(v));
        }
        values.cut(first);
        Result<std::vector<Value>> spread =
            values_for_targets(interp, std::move(items), targets, span);
        if (!spread.is_ok()) return fail(std::move(spread).propagate());
        push_reversed(values, spread.value());
        return next;
    }

    Value& accumulator() { return values.data()[f.base + in.a]; }

    uint32_t accumulate_pair() {
        Value value = pop();
        Flow key = require_key_value(pop());
        if (!key.is_ok()) return fail(vm_with_span(std::move(key), span));
        Value& slot = accumulator();
        if (!slot.is(Value::Dict)) return next;
        if (slot.as_dict().size() >= static_cast<uint64_t>(kMaxCollectionLength))
            return fail(comprehension_too_large());
        slot.as_dict().set(std::move(key.value()), std::move(value));
        return next;
    }

    // A comprehension stops at the longest collection, as it grows.
    Flow comprehension_too_large() const { return list_too_large(span); }

    uint32_t check_key() {
        Value key = values.size() > f.floor() ? values.top() : Value();
        if (key.is_empty()) key = Value();
        Flow checked = require_key_value(std::move(key));
        if (!checked.is_ok()) return fail(vm_with_span(std::move(checked), span));
        return next;
    }

    uint32_t finish_comprehension() {
        Value& slot = accumulator();
        Value result = slot.is_empty() ? Value() : std::move(slot);
        slot = Value::empty();
        if (!result.is(Value::List) || (in.x != 1 && in.x != 2)) return push(std::move(result));
        std::vector<Value> items = result.as_list().items.take();
        if (in.x == 2) {
            GeneratorSource source;
            source.kind = GeneratorSource::List;
            source.values = std::move(items);
            return push(Value::from(generator_new(std::move(source))));
        }
        SetRecord set;
        for (Value& v : items) {
            Flow checked = require_key_value(std::move(v));
            if (!checked.is_ok()) return fail(vm_with_span(std::move(checked), span));
            set.add(std::move(checked.value()));
        }
        return push(set_value_new(std::move(set)));
    }

    uint32_t run() {
        switch (static_cast<DovrOp>(in.op)) {
            case DovrOp::İterAç:
                return open_iteration();
            case DovrOp::İterNövbəti: {
                int got = vm_iter_advance(f, in, outcome);
                if (got < 0) return kNone;
                return got ? next : in.a;
            }
            case DovrOp::İterBağla:
                if (!f.iters.empty()) f.iters.pop_back();
                return next;
            case DovrOp::İterİndeks:
                return push(Value::from_int(static_cast<int64_t>(f.iters.back().index) - 1));
            case DovrOp::İterLüğətCüt:
                return dictionary_pair();
            case DovrOp::DiapazonDeyilsəAtla:
                return values.size() > f.floor() && values.top().is(Value::Range) ? next : in.a;
            case DovrOp::DiapazonAddım:
                return range_step();
            case DovrOp::TəkrarSay:
                return repeat_count();
            case DovrOp::Dağıt:
                return destructure();
            case DovrOp::Paketlə:
                return pack();
            case DovrOp::QurmaƏlavə: {
                Value v = pop();
                Value& slot = accumulator();
                if (!slot.is(Value::List)) return next;
                ItemStore& items = slot.as_list().items;
                if (items.size() >= static_cast<uint64_t>(kMaxCollectionLength))
                    return fail(comprehension_too_large());
                items.push_back(std::move(v));
                return next;
            }
            case DovrOp::QurmaLüğət:
                return accumulate_pair();
            case DovrOp::AçarYoxla:
                return check_key();
            case DovrOp::QurmaSon:
                return finish_comprehension();
        }
        vm_internal_fault(in);
    }
};

}  // namespace

int vm_iter_advance(VmFrame& f, const Instruction& in, Flow& outcome) {
    const std::optional<Yer> span = f.code->positions[static_cast<size_t>(&in - f.instructions)];
    // The entry is found again after the step: a generator's step may run
    // code that opens iterations of its own in other frames, never in this
    // one, but the vector is not held across the call all the same.
    Flow element = iterator_next(f.iters.back().it, f.interp(), span);
    if (!element.is_ok()) {
        outcome = std::move(element);
        return -1;
    }
    if (element.value().is_empty()) return 0;
    ++f.iters.back().index;
    f.stack->values.push(std::move(element.value()));
    return 1;
}

uint32_t vm_execute_dovr_op(VmFrame& f, const Instruction& in, uint32_t pc, Flow& outcome) {
    return DovrArm(f, in, pc, outcome).run();
}

}  // namespace sirav
