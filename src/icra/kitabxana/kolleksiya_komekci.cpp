/*
 * Does the work behind several collection builtins: numbering, zipping, deep copying and measuring
 * length. Copying is a recursion in which `deep_clone` and `clone_all` call each other and pass
 * along one memo and a depth count. Each public clone function starts its own memo, so shared
 * parts stay shared within one call but not between two calls. `value_length` reads the size from
 * the value's own record, except for objects, where it calls the script's `uzunluq` method.
 */
#include "icra/kitabxana/kolleksiya_komekci.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "deyer/deyerler.h"
#include "emeliyyat/gosterim.h"
#include "icra/asinxron/kanal.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "ortaq/korutin.h"
#include "ortaq/yigin.h"

namespace sirav {

// Numbers from 0: the elements a and b become the tuples (0, a) and (1, b).
std::vector<Value> collect_enumerated(std::vector<Value> items) {
    std::vector<Value> numbered;
    numbered.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        numbered.push_back(
            tuple_value_new({Value::from_int(static_cast<int64_t>(i)), std::move(items[i])}));
    return numbered;
}

Value zip_collect(std::span<const std::vector<Value>> collections) {
    // An empty span has no `front()`, so it is given the length 0 directly. Otherwise the first
    // size is lowered to the shortest one: sizes 3 and 2 give two rows, and the third element is
    // left out.
    size_t n = collections.empty() ? 0 : collections.front().size();
    for (const std::vector<Value>& collection : collections)
        n = std::min(n, collection.size());
    std::vector<Value> tuples;
    tuples.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::vector<Value> row;
        row.reserve(collections.size());
        for (const std::vector<Value>& collection : collections)
            row.push_back(collection[i]);
        tuples.push_back(tuple_value_new(std::move(row)));
    }
    return list_value_new(std::move(tuples));
}

namespace {

// Copies made so far, by the address of the source's record: a list or
// dictionary reached again (shared, or holding itself) gets the same copy,
// so the copy has the sharing structure of the source and a cycle ends.
using CloneMemo = std::unordered_map<const void*, Value>;

Flow clone_too_deep() {
    return runtime_error_new(
        "StekDaşmaXətası",
        format_message("klonlama dərinliyi {} həddini aşdı", {std::to_string(kValueDepthLimit)}),
        "SRV-R010");
}

Result<Value> deep_clone(const Value& value, CloneMemo& memo, int depth);

// All items are cloned at the `depth` passed in; the caller has already added its own level. The
// first failure ends the walk and drops the copies made so far.
Result<std::vector<Value>> clone_all(const std::vector<Value>& items, CloneMemo& memo, int depth) {
    std::vector<Value> copies;
    copies.reserve(items.size());
    for (const Value& item : items)
        copies.push_back(TRY(deep_clone(item, memo, depth)));
    return copies;
}

Result<Value> deep_clone(const Value& value, CloneMemo& memo, int depth) {
    // Values nest up to `kValueDepthLimit` deep: past the stack's reserve
    // the walk goes on on a fresh stack.
    if (stack_nearly_exhausted()) [[unlikely]]
        return on_fresh_stack([&] { return deep_clone(value, memo, depth); });
    switch (value.tag()) {
        case Value::List:
        case Value::Dict:
        case Value::Tuple:
            break;
        case Value::Set:
            // A set gets a new record, but its elements are taken over without being cloned. It is
            // not entered in the memo either, so a set reached twice is copied twice.
            return set_value_new(value.as_set());
        case Value::Instance: {
            const Instance& object = value.as<Instance>();
            if (object.is_actor()) return value;  // an actor is one object
            // The walk does not descend into the object: neither the memo nor the depth is passed
            // on, and what happens to the fields is up to `instance_copy`.
            return instance_copy(object);
        }
        default:
            return value;
    }
    // Comes before the depth check, so a list or dictionary already copied is returned even at the
    // limit. Tuples are looked up here but never registered, so a shared tuple is copied once for
    // each place it appears.
    if (auto seen = memo.find(value.payload_address()); seen != memo.end()) return seen->second;
    // The outermost value has depth 0. In [[1]] the inner list is checked at depth 1, while the
    // number has already returned from the switch without a check.
    if (depth >= kValueDepthLimit) return clone_too_deep();
    if (value.is(Value::Tuple))
        return tuple_value_new(TRY(clone_all(value.as_tuple().items, memo, depth + 1)));
    if (value.is(Value::List)) {
        // Registered before its elements are copied: an element that leads
        // back here finds the copy.
        Value copy = list_value_new();
        memo.emplace(value.payload_address(), copy);
        // `copy` and the memo entry refer to the same list record, so a reference handed out
        // during the recursion sees the elements once they are filled in.
        copy.as_list().items = TRY(clone_all(value.as_list().items, memo, depth + 1));
        return copy;
    }
    Value copy = dict_value_new();
    // Registered before the entries are cloned, for the same reason as the list above: a
    // dictionary that holds itself finds its copy.
    memo.emplace(value.payload_address(), copy);
    std::vector<std::pair<Value, Value>> entries = value.as_dict().items();
    DictRecord& target = copy.as_dict();
    target.reserve(entries.size());
    for (auto& [key, item] : entries) {
        // Keys are cloned as well as values, so a tuple used as a key is a new tuple in the copy.
        Value key_copy = TRY(deep_clone(key, memo, depth + 1));
        Value item_copy = TRY(deep_clone(item, memo, depth + 1));
        target.set(std::move(key_copy), std::move(item_copy));
    }
    return copy;
}

}  // namespace

Result<Value> deep_clone_value(const Value& value) {
    CloneMemo memo;
    return deep_clone(value, memo, 0);
}

// One memo serves all the elements, so a list that occurs twice in `items` is one shared copy in
// the result. Each element starts at depth 0; the vector around them does not count as a level.
Result<std::vector<Value>> deep_clone_elements(const std::vector<Value>& items) {
    CloneMemo memo;
    return clone_all(items, memo, 0);
}

Flow value_length(Interpreter& interp, const Value& value) {
    size_t length = 0;
    switch (value.tag()) {
        case Value::Instance: {
            const Instance& object = value.as<Instance>();
            Rc<UserFunction> method =
                object.class_def ? class_find_method(*object.class_def, "uzunluq") : nullptr;
            // An object without a class or without this method leaves the switch and gets the type
            // error at the end.
            if (!method) break;
            // Binding makes `value` the receiver of the call. The method's result is returned
            // unchecked, so callers must be ready for something other than an Int.
            Rc<UserFunction> bound = bind_method(*method, value);
            return call_user_function(interp, *bound, {}, {}, std::nullopt);
        }
        case Value::NativeObject:
            // A channel's length is the number of values in its queue at this moment. Other native
            // objects end in the type error.
            if (Rc<ChannelState> channel = channel_state(value)) {
                length = channel->queue.size();
                return Value::from_int(static_cast<int64_t>(length));
            }
            break;
        case Value::Text:
            // Text is measured by its character count, whereas `Bytes` below is measured by its
            // size.
            return Value::from_int(static_cast<int64_t>(value.as_text().char_count()));
        case Value::Bytes:
            return Value::from_int(static_cast<int64_t>(value.as_bytes().size()));
        case Value::List:
            return Value::from_int(static_cast<int64_t>(value.as_list().items.size()));
        case Value::Tuple:
            return Value::from_int(static_cast<int64_t>(value.as_tuple().items.size()));
        case Value::Dict:
            return Value::from_int(static_cast<int64_t>(value.as_dict().size()));
        case Value::Set:
            return Value::from_int(static_cast<int64_t>(value.as_set().size()));
        case Value::Range:
            return Value::from_int(range_length(value.as_range()));
        default:
            break;
    }
    return runtime_error_new(
        "TipXətası", format_message("`{}` tipinin uzunluğu yoxdur", {value_type_text(value)}),
        "SRV-T006");
}

}  // namespace sirav
