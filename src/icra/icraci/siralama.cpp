#include "icra/icraci/siralama.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include "emeliyyat/durma.h"
#include "emeliyyat/muqayise.h"
#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/icraci.h"

namespace sirav {

namespace {

// A sort of millions of values runs for seconds inside one builtin: between
// its steps a stop signal ends the run, as the evaluator's own checks do.
struct StopCheck {
    Interpreter& interp;
    void operator()() const { stop_if_signalled(interp); }
};

// `std::sort` in steps: blocks of about a million elements (a tenth of a
// second each) sorted one by one, then merged two at a time, `step()`
// after each. A range of one block is one `std::sort`, as fast as ever.
template <typename It, typename Less>
void sort_in_steps(It first, It last, Less less, const StopCheck& step) {
    using Distance = typename std::iterator_traits<It>::difference_type;
    constexpr Distance kBlock = Distance{1} << 20;
    const Distance n = last - first;
    if (n <= kBlock) return std::sort(first, last, less);
    for (Distance lo = 0; lo < n; lo += kBlock) {
        std::sort(first + lo, first + std::min(n, lo + kBlock), less);
        step();
    }
    for (Distance width = kBlock; width < n; width *= 2)
        for (Distance lo = 0; lo + width < n; lo += 2 * width) {
            std::inplace_merge(first + lo, first + lo + width, first + std::min(n, lo + 2 * width),
                               less);
            step();
        }
}

bool sorts_before(const Value& a, const Value& b) noexcept {
    return compare_for_sort(a, b) == Ordering::Less;
}

// A key with the input value it was computed from.
struct KeyPair {
    Value key;
    Value value;
};

// A text to sort: the first eight bytes of its sort key, big-endian (zeros
// past its end), its key's length and its input position. Most comparisons
// end at the prefix and never touch the rest of the keys.
struct TextEntry {
    uint64_t prefix;
    uint32_t length;
    uint32_t index;
};

// The first eight bytes at `key` as a big-endian number, those from
// `length` on as zeros. Eight bytes must be readable.
uint64_t key_prefix(const unsigned char* key, size_t length) noexcept {
    if (length == 0) return 0;
    uint64_t prefix;
    std::memcpy(&prefix, key, sizeof prefix);
    prefix = __builtin_bswap64(prefix);
    return length >= 8 ? prefix : prefix & ~(~uint64_t{0} >> (8 * length));
}

// The input positions of `count` values (`value_at(i)` the i-th) in the
// order of `compare_texts_for_sort`, equal texts in input order: each
// text's sort key is computed once, and the positions are sorted by the
// keys. False where a value is no text or the keys would not fit the
// compact entries (the caller then sorts the general way).
template <typename ValueAt>
bool order_texts(size_t count, ValueAt value_at, std::vector<uint32_t>& order,
                 const StopCheck& step) {
    if (count > UINT32_MAX) return false;
    size_t room = 0;
    for (size_t i = 0; i < count; ++i) {
        const Value& v = value_at(i);
        if (!v.is_text()) return false;
        room += v.as_text().size();
    }
    room += room / 2;
    if (room > UINT32_MAX) return false;
    // Eight bytes more: a prefix is read whole even from the last key (the
    // bytes past a key's end are masked off).
    std::unique_ptr<unsigned char[]> keys(new unsigned char[room + 8]);
    std::vector<uint32_t> starts;
    std::vector<TextEntry> entries;
    starts.reserve(count);
    entries.reserve(count);
    uint32_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        auto length =
            static_cast<uint32_t>(write_text_sort_key(value_at(i).text_view(), &keys[at]));
        starts.push_back(at);
        entries.push_back({key_prefix(&keys[at], length), length, static_cast<uint32_t>(i)});
        at += length;
    }
    const unsigned char* bytes = keys.get();
    // The input position breaks ties, so the order is total and the sort
    // stable although `std::sort` is not.
    sort_in_steps(
        entries.begin(), entries.end(),
        [&](const TextEntry& a, const TextEntry& b) {
            if (a.prefix != b.prefix) return a.prefix < b.prefix;
            uint32_t common = std::min(a.length, b.length);
            if (common > 8) {
                int c = std::memcmp(bytes + starts[a.index] + 8, bytes + starts[b.index] + 8,
                                    common - 8);
                if (c != 0) return c < 0;
            }
            if (a.length != b.length) return a.length < b.length;
            return a.index < b.index;
        },
        step);
    order.resize(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = entries[i].index;
    return true;
}

// `values` rearranged: the value at input position order[i] goes to i.
std::vector<Value> arranged(std::vector<Value>& values, const std::vector<uint32_t>& order) {
    std::vector<Value> out;
    out.reserve(values.size());
    for (uint32_t i : order)
        out.push_back(std::move(values[i]));
    return out;
}

}  // namespace

Result<std::vector<Value>> sort_values_by_key(Interpreter& interp, std::vector<Value> values,
                                              const Value* key_fn, const std::optional<Yer>& span) {
    const StopCheck step{interp};
    if (!key_fn) {
        // The key of a value is the value itself: sort the values directly.
        // Integers alone order as plain numbers, and equal integers cannot
        // be told apart, so stability is moot: an in-place sort serves.
        if (std::all_of(values.begin(), values.end(), [](const Value& v) { return v.is_int(); })) {
            sort_in_steps(
                values.begin(), values.end(),
                [](const Value& a, const Value& b) { return a.as_int() < b.as_int(); }, step);
            return values;
        }
        std::vector<uint32_t> order;
        if (order_texts(
                values.size(), [&](size_t i) -> const Value& { return values[i]; }, order, step))
            return arranged(values, order);
        tolerant_stable_sort(values, sorts_before, step);
        return values;
    }
    std::vector<KeyPair> pairs;
    pairs.reserve(values.size());
    {
        // Inside a generator body the values, those paired with their keys
        // and the key call's argument are held across each key call.
        FrameHeld held(interp, values);
        FrameHeldBy held_pairs(interp, &pairs, [](const void* where, HeldSnapshot& snapshot) {
            for (const KeyPair& pair : *static_cast<const std::vector<KeyPair>*>(where)) {
                snapshot.value(pair.key);
                snapshot.value(pair.value);
            }
        });
        for (Value& value : values) {
            Value args[1] = {value};
            FrameHeld held_argument(interp, args[0]);
            Value key = TRY(call_value(interp, *key_fn, args, {}, span));
            pairs.push_back({std::move(key), std::move(value)});
        }
    }
    std::vector<uint32_t> order;
    if (order_texts(
            pairs.size(), [&](size_t i) -> const Value& { return pairs[i].key; }, order, step)) {
        for (size_t i = 0; i < pairs.size(); ++i)
            values[i] = std::move(pairs[order[i]].value);
        return values;
    }
    tolerant_stable_sort(
        pairs, [](const KeyPair& a, const KeyPair& b) { return sorts_before(a.key, b.key); }, step);
    for (size_t i = 0; i < pairs.size(); ++i)
        values[i] = std::move(pairs[i].value);
    return values;
}

Flow sort_values_with_comparator(Interpreter& interp, std::vector<Value>& values,
                                 const Value& comparator, const std::optional<Yer>& span) {
    const Value zero = Value::from_int(0);
    Flow failure;  // Ok until the comparator fails
    // Inside a generator body the values are held across each comparison,
    // wherever the sort has moved them meanwhile (a permutation of them,
    // never one lost or doubled): noted as the records they led to before
    // the sort began.
    std::vector<TrackedBase*> sorted;
    if (interp.current_yielder) [[unlikely]] {
        sorted.reserve(values.size());
        for (const Value& v : values)
            if (TrackedBase* target = tracked_record(v)) sorted.push_back(target);
    }
    FrameHeldBy held(interp, &sorted, [](const void* where, HeldSnapshot& snapshot) {
        for (TrackedBase* target : *static_cast<const std::vector<TrackedBase*>*>(where))
            snapshot.record(target);
    });
    tolerant_stable_sort(
        values,
        [&](const Value& a, const Value& b) {
            if (!failure.is_ok()) return false;
            Value args[2] = {a, b};
            FrameHeld held_arguments(interp, args[0], args[1]);
            Flow answer = call_value(interp, comparator, args, {}, span);
            if (!answer.is_ok()) {
                failure = std::move(answer);
                return false;
            }
            const Value& r = answer.value();
            if (!r.is_number() && !r.is_bool()) return false;
            return compare_numbers(r, zero) == Ordering::Less;
        },
        StopCheck{interp});
    return failure;
}

}  // namespace sirav
