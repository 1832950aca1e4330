// The methods of lists that build a new value and leave the list as it
// is: copies, reversals and slices, maps, filters and folds, flattening,
// removing repeats, joining, grouping, pieces and windows, pairing and
// numbering. New lists are fresh vectors that share the elements.
#include <algorithm>
#include <utility>
#include <vector>

#include "deyer/deyerler.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/muqayise.h"
#include "icra/asinxron/gorev.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/siralama.h"
#include "icra/metodlar/metod_komekci.h"
#include "icra/metodlar/siyahi_metodlari.h"

namespace sirav {

namespace {

using enum MethodName;

Value slice_list(const ListRecord& list, std::span<const Value> args) {
    size_t n = list.items.size();
    size_t start = slice_bound(optional_method_argument(args, 0), n, false);
    size_t end = slice_bound(optional_method_argument(args, 1), n, true);
    if (start >= end) return list_value_new();
    return list_value_new(std::vector<Value>(list.items.begin() + static_cast<ptrdiff_t>(start),
                                             list.items.begin() + static_cast<ptrdiff_t>(end)));
}

// The elements of a list element, or the element itself (one level).
void append_flattened(std::vector<Value>& out, Value element) {
    if (element.is(Value::List)) {
        const std::vector<Value>& inner = element.as_list().items;
        out.insert(out.end(), inner.begin(), inner.end());
    } else {
        out.push_back(std::move(element));
    }
}

Value flatten(const ListRecord& list) {
    std::vector<Value> out;
    out.reserve(list.items.size());
    for (const Value& e : list.items)
        append_flattened(out, e);
    return list_value_new(std::move(out));
}

// `çevir`, `filtr` and `düzləÇevir`: one callback per element of a copy.
// `çevir` writes each answer over its element of the copy and `filtr`
// moves each kept element down in it, so the copy becomes the result: a
// long list costs one new block of memory, not two. A `filtr` whose calls
// cannot change the list keeps its elements without a copy.
Flow map_list(Interpreter& interp, const ListRecord& list, MethodName method,
              std::span<const Value> args) {
    Value f = TRY(method_argument(args, 0));
    FrameHeld held(interp, f);
    RepeatedCall call(interp, f, 1);
    if (method == filtr && call.sealed()) {
        CallbackElements elements(list, true);
        std::vector<Value> out;
        out.reserve(elements.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            Value e = elements.take(i);
            Value answer = TRY(call(e));
            if (is_hit(answer)) out.push_back(std::move(e));
        }
        if (out.size() < out.capacity() / 4) out.shrink_to_fit();
        return list_value_new(std::move(out));
    }
    // Inside a generator body the copy (each element, or its answer, in
    // its place) and what is built are held across each call.
    std::vector<Value> items = list_items_clone(list);
    FrameHeld held_items(interp, items);
    if (method == düzləÇevir) {
        std::vector<Value> out;
        FrameHeld held_out(interp, out);
        out.reserve(items.size());
        for (Value& e : items)
            append_flattened(out, TRY(call(std::move(e))));
        return list_value_new(std::move(out));
    }
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (method == filtr) {
            Value answer = TRY(call(items[i]));
            if (!is_hit(answer)) continue;
            if (kept != i) items[kept] = std::move(items[i]);
            ++kept;
        } else {
            items[i] = TRY(call(std::move(items[i])));
        }
    }
    if (method == filtr) {
        items.erase(items.begin() + static_cast<ptrdiff_t>(kept), items.end());
        // A few kept elements do not hold on to the whole block.
        if (kept < items.capacity() / 4) items.shrink_to_fit();
    }
    return list_value_new(std::move(items));
}

Flow fold(Interpreter& interp, const ListRecord& list, std::span<const Value> args,
          bool from_right) {
    Value acc = TRY(method_argument(args, 0));
    Value f = TRY(method_argument(args, 1));
    RepeatedCall call(interp, f, 2);
    CallbackElements elements(list, call.sealed());
    FrameHeld held(interp, acc, f);
    FrameHeldBy held_elements(interp, &elements, &CallbackElements::note);
    const size_t n = elements.size();
    for (size_t k = 0; k < n; ++k) {
        Value e = elements.take(from_right ? n - 1 - k : k, &acc);
        acc = TRY(call(std::move(acc), std::move(e)));
    }
    return acc;
}

// Every element not equal (`==`, the kept element on the left) to one kept
// before it. Integers and texts equal only their own kind, so a list of
// them alone is deduplicated through a set; any other mix compares with
// every kept element.
Flow distinct(Interpreter& interp, const ListRecord& list) {
    std::vector<Value> snapshot = list_items_clone(list);
    std::vector<Value> kept;
    bool plain = std::all_of(snapshot.begin(), snapshot.end(),
                             [](const Value& v) { return v.is_int() || v.is_text(); });
    if (plain) {
        SetRecord seen;
        for (Value& e : snapshot)
            if (seen.add(e)) kept.push_back(std::move(e));
        return list_value_new(std::move(kept));
    }
    for (Value& e : snapshot) {
        bool repeated = false;
        for (const Value& k : kept) {
            Value equal = TRY(values_equal(interp, k, e));
            if ((repeated = equal.as_bool())) break;
        }
        if (!repeated) kept.push_back(std::move(e));
    }
    return list_value_new(std::move(kept));
}

Flow join_with(Interpreter& interp, const ListRecord& list, std::span<const Value> args) {
    Value other = TRY(method_argument(args, 0));
    std::vector<Value> more = TRY(collect_iterable(interp, other, std::nullopt));
    std::vector<Value> out;
    out.reserve(list.items.size() + more.size());
    out.insert(out.end(), list.items.begin(), list.items.end());
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
    return list_value_new(std::move(out));
}

Flow group_by(Interpreter& interp, const ListRecord& list, std::span<const Value> args) {
    Value f = TRY(method_argument(args, 0));
    RepeatedCall call(interp, f, 1);
    DictRecord groups;
    for (Value& e : list_items_clone(list)) {
        Value key = TRY(call(e));
        TRY(check_dict_key(key));
        if (Value* group = groups.find(key)) {
            group->as_list().items.push_back(std::move(e));
        } else {
            groups.set(std::move(key), list_value_new({std::move(e)}));
        }
    }
    return dict_value_new(std::move(groups));
}

Flow chunks(const ListRecord& list, std::span<const Value> args) {
    int64_t n = TRY(required_integer_argument(args, 0, method_name_text(hissələrə)));
    size_t size = static_cast<size_t>(std::max<int64_t>(n, 1));
    const std::vector<Value>& items = list.items;
    std::vector<Value> out;
    out.reserve(items.size() / size + 1);
    for (size_t i = 0; i < items.size(); i += size) {
        size_t end = i + std::min(size, items.size() - i);
        out.push_back(
            list_value_new(std::vector<Value>(items.begin() + static_cast<ptrdiff_t>(i),
                                              items.begin() + static_cast<ptrdiff_t>(end))));
    }
    return list_value_new(std::move(out));
}

Flow windows(const ListRecord& list, std::span<const Value> args) {
    int64_t n = TRY(required_integer_argument(args, 0, method_name_text(pəncərə)));
    const std::vector<Value>& items = list.items;
    auto length = static_cast<int64_t>(items.size());
    if (n > length) return list_value_new();
    int64_t count = length - std::max<int64_t>(n, 0) + 1;
    // Windows share nothing: their elements together may outgrow memory.
    if (n > 0 && count > kMaxCollectionLength / n) return list_too_large();
    std::vector<Value> out;
    out.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        if (n <= 0) {
            out.push_back(list_value_new());
            continue;
        }
        auto first = items.begin() + i;
        out.push_back(list_value_new(std::vector<Value>(first, first + n)));
    }
    return list_value_new(std::move(out));
}

Flow zip_with(Interpreter& interp, const ListRecord& list, std::span<const Value> args) {
    Value other = TRY(method_argument(args, 0));
    std::vector<Value> partners = TRY(collect_iterable(interp, other, std::nullopt));
    size_t n = std::min(list.items.size(), partners.size());
    std::vector<Value> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        out.push_back(tuple_value_new({list.items[i], std::move(partners[i])}));
    return list_value_new(std::move(out));
}

Value enumerate(const ListRecord& list) {
    std::vector<Value> out;
    out.reserve(list.items.size());
    for (size_t i = 0; i < list.items.size(); ++i)
        out.push_back(tuple_value_new({Value::from_int(static_cast<int64_t>(i)), list.items[i]}));
    return list_value_new(std::move(out));
}

}  // namespace

Flow call_new_list_method(Interpreter& interp, const Value& receiver, MethodName method,
                          std::span<const Value> args) {
    const ListRecord& list = receiver.as_list();
    switch (method) {
        case klonla:
        case siyahıyaÇevir:
            return list_value_new(list_items_clone(list));
        case tərs:
            return list_value_new(
                std::vector<Value>(list.items.view().rbegin(), list.items.view().rend()));
        case dilim:
            return slice_list(list, args);
        case çevir:
        case filtr:
        case düzləÇevir:
            return map_list(interp, list, method, args);
        case yığ:
            return fold(interp, list, args, false);
        case yığSağdan:
            return fold(interp, list, args, true);
        case düzlə:
            return flatten(list);
        case təkrarsız:
            return distinct(interp, list);
        case birləşdir:
            return join_with(interp, list, args);
        case qrupla:
            return group_by(interp, list, args);
        case hissələrə:
            return chunks(list, args);
        case pəncərə:
            return windows(list, args);
        case zip:
            return zip_with(interp, list, args);
        case nömrələ:
            return enumerate(list);
        default: {  // sıralanmış
            std::vector<Value> sorted = TRY(sort_values_by_key(interp, list_items_clone(list),
                                                               optional_method_argument(args, 0)));
            return list_value_new(std::move(sorted));
        }
    }
}

}  // namespace sirav
