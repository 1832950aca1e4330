// The iteration protocol: `iterate_value` decides how a value is walked and
// makes a `ValueIterator`, `iterator_next` hands out one value at a time,
// `iterator_collect` drains an iterator into a vector, and
// `collect_iterable` does both (with no iterator at all for a list). Every
// construct that walks a value (`hər` loops, spreads, comprehensions,
// destructuring, queries, the machine's loop instructions, builtins taking
// any iterable) goes through here.
//
// A list is walked in place by index, so elements appended during the walk
// are visited; every other collection is copied once when the walk starts.
// Ranges produce their integers on demand. Objects are walked through their
// `iterator` method, or their `uzunluq` and `al` methods.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/qeydler.h"
#include "elanlar/icra_funksiyalari.h"
#include "ortaq/yer.h"

namespace sirav {

struct ValueIterator {
    enum Kind : uint8_t {
        List,       // `source` is the list; `cursor` the next index
        Values,     // `values` from `cursor` on (texts, bytes, dictionaries, sets, tuples, enums)
        Range,      // `next` by `step` up to `end`, which is itself visited when `include_end`
        Generator,  // `source` is the generator
        Indexed,    // `source` is the object; `next` the index below the length `end`
        Channel,    // `source` is the channel object
    };

    Kind kind = Values;
    Value source;
    std::vector<Value> values;
    size_t cursor = 0;
    int64_t next = 0;
    int64_t end = 0;
    int64_t step = 0;
    bool include_end = false;
};

// How `value` is walked, or `TipXətası` "`{}` üzərində dövr qurulmur"
// (SRV-T009) at `span`. The value is borrowed; an object's `iterator`,
// `uzunluq` failures pass through.
Result<ValueIterator> iterate_value(Interpreter& interp, const Value& value,
                                    std::optional<Yer> span);

Flow iterator_next_general(ValueIterator& it, Interpreter& interp, const std::optional<Yer>& span);

// `Flow::Ok` with the next value, `Flow::Ok` with `Value::empty()` at the
// end, or an error. An iterator that reported its end keeps reporting it,
// except a list iterator whose list has grown meanwhile.
inline Flow iterator_next(ValueIterator& it, Interpreter& interp,
                          const std::optional<Yer>& span) {
    // Lists and ranges, the common loops, step here without a call.
    if (it.kind == ValueIterator::List) {
        const std::vector<Value>& items = it.source.as_list().items;
        if (it.cursor < items.size()) return Value(items[it.cursor++]);
        return Value::empty();
    }
    if (it.kind == ValueIterator::Range) {
        int64_t n = it.next;
        bool past = it.step > 0 ? n > it.end : (it.step == 0 || n < it.end);
        if (past || (n == it.end && !it.include_end)) return Value::empty();
        if (__builtin_add_overflow(n, it.step, &it.next)) {
            // The next value would leave the 64-bit range: this is the last.
            it.end = n;
            it.include_end = false;
            it.next = n;
        }
        return Value::from_int(n);
    }
    return iterator_next_general(it, interp, span);
}

// The remaining values in order; the first error is the result and what was
// gathered is dropped. The iterator is spent afterwards.
Result<std::vector<Value>> iterator_collect(ValueIterator& it, Interpreter& interp,
                                            std::optional<Yer> span);

// `collect_iterable`, all values of an iterable, is declared in
// elanlar/icra_funksiyalari.h.

// The iterator of a range: from the start by the step up to the end, which
// an inclusive range visits (also at the 64-bit limits).
ValueIterator range_iterator(const RangeRecord& range) noexcept;

}  // namespace sirav
