#include "icraci/siralama.h"

#include <algorithm>

#include "emeliyyat/muqayise.h"
#include "icraci/icraci.h"

namespace sirav {

namespace {

bool sorts_before(const Value& a, const Value& b) noexcept {
    return compare_for_sort(a, b) == Ordering::Less;
}

// A key with the input value it was computed from.
struct KeyPair {
    Value key;
    Value value;
};

}  // namespace

Result<std::vector<Value>> sort_values_by_key(Interpreter& interp, std::vector<Value> values,
                                              const Value* key_fn, const std::optional<Yer>& span) {
    if (!key_fn) {
        // The key of a value is the value itself: sort the values directly.
        // Integers alone order as plain numbers, and equal integers cannot
        // be told apart, so stability is moot: an in-place sort serves.
        if (std::all_of(values.begin(), values.end(), [](const Value& v) { return v.is_int(); })) {
            std::sort(values.begin(), values.end(),
                      [](const Value& a, const Value& b) { return a.as_int() < b.as_int(); });
            return values;
        }
        tolerant_stable_sort(values, sorts_before);
        return values;
    }
    std::vector<KeyPair> pairs;
    pairs.reserve(values.size());
    for (Value& value : values) {
        Value args[1] = {value};
        Value key = TRY(call_value(interp, *key_fn, args, {}, span));
        pairs.push_back({std::move(key), std::move(value)});
    }
    tolerant_stable_sort(
        pairs, [](const KeyPair& a, const KeyPair& b) { return sorts_before(a.key, b.key); });
    for (size_t i = 0; i < pairs.size(); ++i)
        values[i] = std::move(pairs[i].value);
    return values;
}

Flow sort_values_with_comparator(Interpreter& interp, std::vector<Value>& values,
                                 const Value& comparator, const std::optional<Yer>& span) {
    const Value zero = Value::from_int(0);
    Flow failure;  // Ok until the comparator fails
    tolerant_stable_sort(values, [&](const Value& a, const Value& b) {
        if (!failure.is_ok()) return false;
        Value args[2] = {a, b};
        Flow answer = call_value(interp, comparator, args, {}, span);
        if (!answer.is_ok()) {
            failure = std::move(answer);
            return false;
        }
        const Value& r = answer.value();
        if (!r.is_number() && !r.is_bool()) return false;
        return compare_numbers(r, zero) == Ordering::Less;
    });
    return failure;
}

}  // namespace sirav
