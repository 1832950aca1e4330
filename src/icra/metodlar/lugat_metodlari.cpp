// The methods of dictionaries and sets. Both keep insertion order; a
// replaced value keeps its key's place and a removal keeps the order of the
// rest. Methods that run script code (callbacks, an object's `bərabərdir`
// or `mətnƏt`) walk a copy of the entries and write to the receiver only
// after the call, so a callback may use the same dictionary or set.
#include <utility>
#include <vector>

#include "deyer/deyerler.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/muqayise.h"
#include "icra/asinxron/gorev.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/siralama.h"
#include "icra/metodlar/aileler.h"
#include "icra/metodlar/metod_komekci.h"

namespace sirav {

namespace {

using enum MethodName;

Value int_value(size_t n) {
    return Value::from_int(static_cast<int64_t>(n));
}

// Integers and texts, the common keys, need no check.
bool is_plain_key(const Value& v) noexcept {
    return v.is_int() || v.is_text();
}

// Argument `i` as a key: SRV-T003 when missing, SRV-T001 when it cannot be
// one.
Flow key_argument(std::span<const Value> args, size_t i) {
    Value key = TRY(method_argument(args, i));
    if (!is_plain_key(key)) TRY(check_dict_key(key));
    return key;
}

// Whether argument 0 can be a key and is present (`ehtiva`, the set's
// `sil`): a value that cannot be a key is simply absent.
Flow usable_key(std::span<const Value> args) {
    Value key = TRY(method_argument(args, 0));
    // Empty marks a value that cannot be a key, so callers test is_empty() before any lookup or
    // removal. The error of check_dict_key is dropped here, while a missing argument has already
    // returned its own.
    if (!is_plain_key(key) && !check_dict_key(key).is_ok()) return Value::empty();
    return key;
}

Flow display_text(Interpreter& interp, const Value& receiver) {
    std::string text = TRY(value_to_text(interp, receiver));
    return text_value_from_string(std::move(text));
}

// --- Dictionaries --------------------------------------------------------------------------

Flow get_or_default(const DictRecord& dict, std::span<const Value> args) {
    Value key = TRY(key_argument(args, 0));
    if (const Value* found = dict.find(key)) return *found;
    // Reached only on a miss. The test above is on the pointer, so a key stored with a default
    // Value gives that value back and not the fallback.
    const Value* fallback = optional_method_argument(args, 1);
    return fallback ? *fallback : Value();
}

// Both arguments are read before the write, so a call without a value fails and leaves the
// dictionary as it was.
Flow put(DictRecord& dict, std::span<const Value> args) {
    Value key = TRY(key_argument(args, 0));
    Value value = TRY(method_argument(args, 1));
    dict.set(std::move(key), std::move(value));
    return Value();
}

// Gives back the removed value, or a default Value when the key was absent. Unlike the set's
// `sil`, a value that cannot be a key is an error here.
Flow remove_key(DictRecord& dict, std::span<const Value> args) {
    Value key = TRY(key_argument(args, 0));
    std::optional<Value> removed = dict.remove(key);
    return removed ? std::move(*removed) : Value();
}

Flow contains_value(Interpreter& interp, const DictRecord& dict, std::span<const Value> args) {
    Value x = TRY(method_argument(args, 0));
    for (const Value& v : dict.values()) {
        // Comparing may run an object's `bərabərdir`, so it can fail as well as answer. A failure
        // ends the search, and values after the first match are not compared.
        Value equal = TRY(values_equal(interp, v, x));
        if (equal.as_bool()) return Value::from_bool(true);
    }
    return Value::from_bool(false);
}

Value pairs(const DictRecord& dict) {
    std::vector<Value> out;
    out.reserve(dict.size());
    // Nothing in this walk calls script code, so it reads the record itself instead of a copy.
    dict.for_each([&](const Value& k, const Value& v) { out.push_back(tuple_value_new({k, v})); });
    return list_value_new(std::move(out));
}

// Starts from a copy of the receiver and writes the other's entries over it, so the argument wins
// on shared keys while the receiver's key order stays: {a:1, b:2} with {b:3, c:4} gives {a:1, b:3,
// c:4}.
Flow merged(const DictRecord& dict, std::span<const Value> args) {
    Value other = TRY(method_argument(args, 0));
    DictRecord out(dict);
    // An argument that is not a dictionary adds nothing and raises no error; the result is then a
    // plain copy of the receiver.
    if (other.is(Value::Dict))
        other.as_dict().for_each([&](const Value& k, const Value& v) { out.set(k, v); });
    return dict_value_new(std::move(out));
}

// The two elements of a result of `çevir` that is a pair (a tuple or a list
// of exactly two), or null.
const std::vector<Value>* as_pair(const Value& v) {
    // The returned pointer reaches into the storage of `v`, so it may be used only while `v`
    // lives.
    const std::vector<Value>* items = v.is(Value::Tuple)  ? &v.as_tuple().items.view()
                                      : v.is(Value::List) ? &v.as_list().items.view()
                                                          : nullptr;
    return items && items->size() == 2 ? items : nullptr;
}

// `çevir`, `filtr` and `hərBiri`: f(key, value) for every entry of a copy.
Flow map_dict(Interpreter& interp, const DictRecord& dict, MethodName method,
              std::span<const Value> args) {
    Value f = TRY(method_argument(args, 0));
    RepeatedCall call(interp, f, 2);
    DictRecord out;
    for (auto& [k, v] : dict.items()) {
        Value answer = TRY(call(k, v));
        // The answer is ignored, but a failing callback has already ended the walk through TRY.
        if (method == hərBiri) continue;
        if (method == filtr) {
            // The entries belong to the copy, so they can be moved out, but only after the call
            // that needed them.
            if (is_hit(answer)) out.set(std::move(k), std::move(v));
        } else if (const std::vector<Value>* pair = as_pair(answer)) {
            // For the entry a:1 an answer (x, 5) stores x:5, while an answer 7 stores a:7. A
            // two-element list is therefore read as a pair and cannot become the value by itself.
            // When two answers name the same key, the later value takes the first one's place.
            Value key = (*pair)[0], value = (*pair)[1];
            // The callback may return anything as the new key; the keys kept in the other branches
            // come from a dictionary and need no check.
            TRY(check_dict_key(key));
            out.set(std::move(key), std::move(value));
        } else {
            out.set(std::move(k), std::move(answer));
        }
    }
    if (method == hərBiri) return Value();
    return dict_value_new(std::move(out));
}

Flow get_or_insert(Interpreter& interp, DictRecord& dict, std::span<const Value> args) {
    Value key = TRY(key_argument(args, 0));
    // A hit returns before the second argument is read, so the callback neither runs nor has to be
    // given.
    if (const Value* found = dict.find(key)) return *found;
    Value f = TRY(method_argument(args, 1));
    Value made = TRY(call_value(interp, f, {}, {}, std::nullopt));
    // Written only after the call, so a failing callback inserts nothing. If the callback stored
    // this key itself, its value is replaced by the returned one.
    dict.set(std::move(key), made);
    return made;
}

Flow update(Interpreter& interp, DictRecord& dict, std::span<const Value> args) {
    Value key = TRY(key_argument(args, 0));
    const Value* found = dict.find(key);
    if (!found) {
        // Showing the key may run script code and fail; that error is then returned in place of
        // the missing-key one.
        std::string shown = TRY(value_to_text(interp, key));
        return runtime_error_new("AçarXətası", format_message("`{}` açarı yoxdur", {shown}),
                                 "SRV-R003");
    }
    // Copied before the call, because the callback may change the dictionary and leave `found`
    // pointing at nothing valid.
    Value old = *found;
    Value f = TRY(method_argument(args, 1));
    Value updated = TRY(call_callback(interp, f, std::move(old)));
    // The key is looked up afresh here, so one that the callback removed is added again, at the
    // end of the order.
    dict.set(std::move(key), updated);
    return updated;
}

// Equal values collapse into one key that keeps its first place and takes the last owner: {a:1,
// b:1} becomes {1:b}. One value that cannot be a key fails the whole call, with the receiver
// unchanged.
Flow inverted(const DictRecord& dict) {
    DictRecord out;
    for (auto& [k, v] : dict.items()) {
        TRY(check_dict_key(v));
        out.set(std::move(v), std::move(k));
    }
    return dict_value_new(std::move(out));
}

// --- Sets ----------------------------------------------------------------------------------

Flow other_set(std::span<const Value> args) {
    Value other = TRY(method_argument(args, 0));
    if (!other.is(Value::Set))
        return runtime_error_from_str("TipXətası", "dəst əməliyyatı dəst tələb edir", "SRV-T008");
    return other;
}

Flow set_algebra(const SetRecord& set, MethodName method, std::span<const Value> args) {
    Value other = TRY(other_set(args));
    // The last alternative stands for `simmetrikFərq`, so a further method routed here needs its
    // own branch or it would be computed as BitXor.
    Operator op = method == birləşmə  ? Operator::BitOr
                  : method == kəsişmə ? Operator::BitAnd
                  : method == fərq    ? Operator::Sub
                                      : Operator::BitXor;
    return set_value_new(set_operation(operator_text(op), set, other.as_set()));
}

Flow disjoint(const SetRecord& set, std::span<const Value> args) {
    Value other = TRY(method_argument(args, 0));
    // A value that is not a set shares no element, so the answer is true, where set_algebra would
    // raise an error.
    if (!other.is(Value::Set)) return Value::from_bool(true);
    const SetRecord& others = other.as_set();
    bool shared = false;
    // Once a shared element is found, the remaining elements cost no further lookup.
    set.for_each([&](const Value& v) { shared = shared || others.contains(v); });
    return Value::from_bool(!shared);
}

// `çevir` and `filtr`: f(x) for every element of a copy in display order.
Flow map_set(Interpreter& interp, const SetRecord& set, MethodName method,
             std::span<const Value> args) {
    Value f = TRY(method_argument(args, 0));
    RepeatedCall call(interp, f, 1);
    SetRecord out;
    for (Value& x : set_items_clone(set)) {
        Value answer = TRY(call(x));
        if (method == filtr) {
            if (is_hit(answer)) out.add(std::move(x));
        } else {
            // Answers become elements and must pass the key check, which `filtr` can skip because
            // its elements come from a set. Equal answers merge, so squaring 2 and -2 leaves the
            // single element 4.
            TRY(check_dict_key(answer));
            out.add(std::move(answer));
        }
    }
    return set_value_new(std::move(out));
}

}  // namespace

// The receiver must already be a dictionary. `dict` refers to its own record, so `qoy`, `sil` and
// `təmizlə` change it in place, while `birləşdir`, `filtr`, `çevir` and `tərsÇevir` build a new
// one.
Flow call_dict_method(Interpreter& interp, const Value& receiver, MethodName method,
                      std::span<const Value> args) {
    DictRecord& dict = receiver.as_dict();
    switch (method) {
        case al:
            return get_or_default(dict, args);
        case qoy:
            return put(dict, args);
        case sil:
            return remove_key(dict, args);
        case təmizlə:
            dict.clear();
            return Value();
        case ehtiva: {
            Value key = TRY(usable_key(args));
            return Value::from_bool(!key.is_empty() && dict.contains(key));
        }
        case ehtivaDəyər:
            return contains_value(interp, dict, args);
        case uzunluq:
            return int_value(dict.size());
        case boşdur:
            return Value::from_bool(dict.empty());
        case açarlar:
            return list_value_new(dict.keys());
        case dəyərlər:
            return list_value_new(dict.values());
        case cütlər:
            return pairs(dict);
        case birləşdir:
            return merged(dict, args);
        case çevir:
        case filtr:
        case hərBiri:
            // No extra reference is held here, since map_dict copies the entries before its first
            // call and does not touch `dict` afterwards.
            return map_dict(interp, dict, method, args);
        case alVəYaQoy:
        case yenilə: {
            // The callback may drop the reference the receiver came from.
            const Value hold = receiver;
            return method == yenilə ? update(interp, dict, args)
                                    : get_or_insert(interp, dict, args);
        }
        case tərsÇevir:
            return inverted(dict);
        case klonla:
            return dict_value_new(DictRecord(dict));
        // A method name without a case above also ends here and returns the display text, so a new
        // method needs its own case.
        default:  // mətnƏt
            return display_text(interp, receiver);
    }
}

Flow call_set_method(Interpreter& interp, const Value& receiver, MethodName method,
                     std::span<const Value> args) {
    SetRecord& set = receiver.as_set();
    switch (method) {
        case əlavə: {
            Value x = TRY(key_argument(args, 0));
            set.add(std::move(x));
            return Value();
        }
        case sil: {
            Value x = TRY(usable_key(args));
            // Removing an absent element, or a value that could not be one, changes nothing and
            // returns the same result as a real removal.
            if (!x.is_empty()) set.remove(x);
            return Value();
        }
        case ehtiva: {
            Value x = TRY(usable_key(args));
            return Value::from_bool(!x.is_empty() && set.contains(x));
        }
        case uzunluq:
            return int_value(set.size());
        case boşdur:
            return Value::from_bool(set.empty());
        case təmizlə:
            set.clear();
            return Value();
        case birləşmə:
        case kəsişmə:
        case fərq:
        case simmetrikFərq:
            return set_algebra(set, method, args);
        case altDəstdir:
        case üstDəstdir: {
            Value other = TRY(method_argument(args, 0));
            // The receiver is the left operand: `altDəstdir` asks receiver <= other and
            // `üstDəstdir` receiver >= other. The argument's type is left to compare_values, not
            // checked by other_set.
            return compare_values(interp, method == altDəstdir ? Operator::Le : Operator::Ge,
                                  receiver, other, std::nullopt);
        }
        case kəsişmir:
            return disjoint(set, args);
        case siyahıyaÇevir: {
            // The null argument means no key function, so the elements are ordered by themselves.
            // The list is therefore sorted, not in insertion order, and a failing sort fails the
            // call.
            std::vector<Value> sorted = TRY(sort_values_by_key(interp, set.items(), nullptr));
            return list_value_new(std::move(sorted));
        }
        case çevir:
        case filtr:
            return map_set(interp, set, method, args);
        case klonla:
            return set_value_new(SetRecord(set));
        default:  // mətnƏt
            return display_text(interp, receiver);
    }
}

}  // namespace sirav
