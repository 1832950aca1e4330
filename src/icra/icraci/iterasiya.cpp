/*
 * Turns a script value into a ValueIterator and draws its items one at a time or all at once.
 * iterate_value picks the kind of walk: text, bytes, dictionaries, sets, tuples and enumerations
 * are copied out up front, while lists, ranges, generators, channels and indexed objects keep
 * their source or bounds and give items on request. iterator_next_general moves one item on, with
 * an empty value as the end mark, and iterator_collect drains what is left. The position lives in
 * the iterator or its source, so items already drawn are not collected again.
 */
#include "icra/icraci/iterasiya.h"

#include <new>
#include <span>
#include <string>
#include <utility>

#include "deyer/gorev_qeydleri.h"
#include "deyer/lugat.h"
#include "deyer/sinif_qeydleri.h"
#include "emeliyyat/dilim.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/indeks.h"
#include "emeliyyat/kancalar.h"
#include "icra/asinxron/generator.h"
#include "icra/asinxron/kanal.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "ortaq/interner.h"

namespace sirav {

namespace {

Flow not_iterable(const Value& value, std::optional<Yer> span) {
    return runtime_error_with_span(
        "TipXətası", format_message("`{}` üzərində dövr qurulmur", {value_type_text(value)}), span,
        "SRV-T009");
}

ValueIterator values_iterator(std::vector<Value> values) {
    ValueIterator it;
    it.kind = ValueIterator::Values;
    it.values = std::move(values);
    return it;
}

// Whether the object's class or one of its bases declares the method.
bool class_chain_has_method(const Value& object, std::string_view name) {
    for (const ClassDef* c = object.as<Instance>().class_def.get(); c; c = c->base.get())
        if (c->methods.contains(name)) return true;
    return false;
}

// Calls the object's method without arguments; none when it has no such
// method.
std::optional<Flow> call_method_without_arguments(Interpreter& interp, const Value& object,
                                                  std::string_view name, std::optional<Yer> span) {
    auto call = runtime_hooks().call_instance_method;
    if (!call) return std::nullopt;
    return call(interp, object, intern_text(name), std::span<Value>(), span);
}

// The members of an enumeration in the order of its variant names; a name
// without a member is left out.
std::vector<Value> enum_member_values(const EnumDef& def) {
    std::vector<Value> members;
    members.reserve(def.variant_names.size());
    for (const TextRef& name : def.variant_names)
        if (const Value* member = def.members.find(*name)) members.push_back(*member);
    return members;
}

int64_t length_from(const Value& v) noexcept {
    if (v.is_int()) return v.as_int();
    if (v.is_bool()) return v.as_bool() ? 1 : 0;
    return 0;
}

}  // namespace

ValueIterator range_iterator(const RangeRecord& range) noexcept {
    ValueIterator it;
    it.kind = ValueIterator::Range;
    it.next = range.start;
    it.step = range.step;
    it.end = range.end;
    it.include_end = !range.exclusive;
    return it;
}

Result<ValueIterator> iterate_value(Interpreter& interp, const Value& value,
                                    std::optional<Yer> span) {
    switch (value.tag()) {
        case Value::Text:
            return values_iterator(collect_text_chars(value.text_view()));
        case Value::Bytes: {
            const BytesRecord& bytes = value.as_bytes();
            std::vector<Value> items;
            items.reserve(bytes.size());
            for (size_t i = 0; i < bytes.size(); ++i)
                items.push_back(Value::from_int(bytes.at(i)));
            return values_iterator(std::move(items));
        }
        case Value::List: {
            ValueIterator it;
            it.kind = ValueIterator::List;
            it.source = value;
            return it;
        }
        case Value::Dict:
            return values_iterator(collect_dict_keys(value.as_dict()));
        case Value::Set:
            return values_iterator(set_items_for_display(value.as_set()));
        case Value::Tuple:
            return values_iterator(value.as_tuple().items);
        case Value::Range:
            return range_iterator(value.as_range());
        case Value::Enum:
            return values_iterator(enum_member_values(value.as<EnumDef>()));
        case Value::Generator: {
            // The position is kept by the generator, not by this iterator, so a generator that was
            // partly walked goes on from where it stopped.
            ValueIterator it;
            it.kind = ValueIterator::Generator;
            it.source = value;
            return it;
        }
        case Value::NativeObject:
            if (channel_state(value)) {
                ValueIterator it;
                it.kind = ValueIterator::Channel;
                it.source = value;
                return it;
            }
            return not_iterable(value, span);
        case Value::Instance:
            break;
        default:
            return not_iterable(value, span);
    }

    // An object: its `iterator` method gives what is walked. An `iterator`
    // that returns an object with an `iterator` of its own is followed, but
    // not without end (one that returns itself would never stop).
    Value current = value;
    // Each pass replaces current by the object its iterator method returned. A result that is no
    // object is handed to iterate_value again, which goes only one level deeper, since such a
    // value cannot come back to this loop.
    for (uint32_t hops = 0; current.is(Value::Instance); ++hops) {
        if (hops == kMaxCallDepth) return call_depth_error(span);
        std::optional<Flow> produced =
            call_method_without_arguments(interp, current, "iterator", span);
        if (!produced) break;
        if (!produced->is_ok()) return std::move(*produced).propagate();
        Value next = std::move(*produced).release_value();
        if (!next.is(Value::Instance)) return iterate_value(interp, next, span);
        current = std::move(next);
    }
    // The loop is left only by its break, so current is still an object, as class_chain_has_method
    // needs. Both methods must exist before the length is asked for, so an object with just one of
    // them is refused without that call.
    if (class_chain_has_method(current, "uzunluq") && class_chain_has_method(current, "al")) {
        std::optional<Flow> length =
            call_method_without_arguments(interp, current, "uzunluq", std::nullopt);
        if (length) {
            if (!length->is_ok()) return std::move(*length).propagate();
            ValueIterator it;
            it.kind = ValueIterator::Indexed;
            it.end = length_from(length->value());
            it.source = std::move(current);
            return it;
        }
    }
    return not_iterable(current, span);
}

Flow iterator_next_general(ValueIterator& it, Interpreter& interp, const std::optional<Yer>& span) {
    switch (it.kind) {
        case ValueIterator::Values:
            // Items are moved out as they are given, so a Values iterator can be walked only once.
            if (it.cursor < it.values.size()) return std::move(it.values[it.cursor++]);
            return Value::empty();
        case ValueIterator::Indexed: {
            // With next 2 and end 3, index 2 is read and next becomes 3, so the following call
            // gives the end mark. next has already moved on if eval_index fails.
            if (it.next >= it.end) return Value::empty();
            int64_t index = it.next++;
            return eval_index(interp, it.source, Value::from_int(index), span);
        }
        case ValueIterator::Generator:
            return generator_resume(it.source.as<Generator>(), interp, span);
        case ValueIterator::List:
        case ValueIterator::Range:
            // These kinds are handled by iterator_next itself; it must not send them back here, or
            // the two would call each other without end.
            return iterator_next(it, interp, span);
        case ValueIterator::Channel: {
            Flow received = channel_receive(*channel_state(it.source));
            if (received.is_error()) received.error().span = span;
            return received;
        }
    }
    return Value::empty();
}

Result<std::vector<Value>> iterator_collect(ValueIterator& it, Interpreter& interp,
                                            std::optional<Yer> span) {
    if (it.kind == ValueIterator::Values) {
        std::vector<Value> rest;
        // An unstarted iterator gives up its whole vector; otherwise the rest is moved from cursor
        // on: of 5 items with cursor 2, the last 3.
        if (it.cursor == 0) {
            rest = std::move(it.values);
        } else {
            rest.assign(
                std::make_move_iterator(it.values.begin() + static_cast<ptrdiff_t>(it.cursor)),
                std::make_move_iterator(it.values.end()));
        }
        // A moved-from vector has no promised content, so it is cleared and the cursor reset; the
        // iterator then reads as finished.
        it.values.clear();
        it.cursor = 0;
        return rest;
    }
    std::vector<Value> out;
    if (it.kind == ValueIterator::Range) {
        // A range's size is known: one too big to hold fails before
        // anything is gathered.
        __int128 count = 0, bound = it.end;
        // An inclusive end becomes an exclusive one, 1 further in the walk's direction. In 128
        // bits this cannot overflow even when the end is the largest 64-bit integer.
        if (it.include_end) bound += it.step > 0 ? 1 : -1;
        // The division rounds up, counting from the current position. From 1 to 10 exclusive by 3:
        // (10 - 1 + 3 - 1) / 3 = 3, for 1, 4, 7; inclusive, bound is 11 and the count 4, adding
        // 10. Downwards the signs are turned, so 10 to 1 exclusive by -3 also gives 3. A range
        // that starts past its end leaves 0.
        if (it.step > 0 && it.next < bound)
            count = (bound - it.next + it.step - 1) / it.step;
        else if (it.step < 0 && it.next > bound)
            count = ((__int128)it.next - bound - it.step - 1) / -(__int128)it.step;
        bool reserved = count <= kMaxCollectionLength;
        if (reserved) {
            // A count within the limit can still fail to fit in memory; that ends in the same
            // error rather than an exception.
            try {
                out.reserve(static_cast<size_t>(count));
            } catch (const std::bad_alloc&) {
                reserved = false;
            }
        }
        if (!reserved)
            return runtime_error_from_str("DaşmaXətası", "diapazon çox böyükdür", "SRV-R002");
    }
    for (;;) {
        // A failure drops what was gathered, and the items already drawn do not return to the
        // iterator.
        Flow next = iterator_next(it, interp, span);
        if (!next.is_ok()) return std::move(next).propagate();
        if (next.value().is_empty()) break;
        out.push_back(std::move(next).release_value());
    }
    return out;
}

Result<std::vector<Value>> collect_iterable(Interpreter& interp, const Value& value,
                                            std::optional<Yer> span) {
    // A list's items are copied as a list copies them: after a full
    // collection once more when memory runs out.
    if (value.is(Value::List)) return ItemStore(value.as_list().items).take();
    ValueIterator it = TRY(iterate_value(interp, value, span));
    return iterator_collect(it, interp, span);
}

}  // namespace sirav
