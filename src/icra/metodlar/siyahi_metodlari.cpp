// The methods of lists that change the list in place or read it: appending,
// inserting and removing, shuffling and sorting, lengths and look-ups,
// searches by equality and by callback, extremes, sums and averages. The
// family's switch is here too; the methods that build new values are in
// siyahi_yeni.cpp.
#include "icra/metodlar/siyahi_metodlari.h"
#include "icra/icraci/cerceve_tutucu.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "deyer/deyerler.h"
#include "emeliyyat/dilim.h"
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

Value index_or_null(std::optional<size_t> index) {
    return index ? int_value(*index) : Value();
}

// --- Equality walks ------------------------------------------------------------------------

// Visits, in order (or from the end), the positions of the elements equal
// to `x` by `==` with the element on the left, as a walk over a copy taken
// now would. Only an object element can run script code (its
// `bərabərdir`), so the walk reads the list itself until it meets the first
// object and copies the elements from there on. `visit(index)` returns
// false to stop the walk.
template <typename Visit>
Flow walk_equal(Interpreter& interp, const ListRecord& list, const Value& x, bool from_end,
                Visit visit) {
    const std::vector<Value>* items = &list.items.view();
    std::vector<Value> copy;
    const size_t n = items->size();
    for (size_t k = 0; k < n; ++k) {
        size_t i = from_end ? n - 1 - k : k;
        if (items == &list.items.view() && (*items)[i].is(Value::Instance)) {
            copy = list.items;
            items = &copy;
        }
        const Value& e = (*items)[i];
        bool equal;
        if (e.is_int() && x.is_int())  // the common search, without a call
            equal = e.as_int() == x.as_int();
        else
            equal = TRY(values_equal(interp, e, x)).as_bool();
        if (equal && !visit(i)) break;
    }
    return Flow::ok();
}

Flow first_equal_index(Interpreter& interp, const ListRecord& list, std::span<const Value> args,
                       bool from_end) {
    Value x = TRY(method_argument(args, 0));
    std::optional<size_t> found;
    TRY(walk_equal(interp, list, x, from_end, [&](size_t i) {
        found = i;
        return false;
    }));
    return index_or_null(found);
}

Flow count_equal(Interpreter& interp, const ListRecord& list, std::span<const Value> args) {
    Value x = TRY(method_argument(args, 0));
    size_t count = 0;
    TRY(walk_equal(interp, list, x, false, [&](size_t) {
        ++count;
        return true;
    }));
    return int_value(count);
}

Flow remove_first_equal(Interpreter& interp, ListRecord& list, std::span<const Value> args) {
    Value x = TRY(method_argument(args, 0));
    std::optional<size_t> found;
    TRY(walk_equal(interp, list, x, false, [&](size_t i) {
        found = i;
        return false;
    }));
    // A `bərabərdir` may have shortened the list meanwhile.
    if (!found || *found >= list.items.size()) return Value::from_bool(false);
    list.items.erase(list.items.begin() + static_cast<ptrdiff_t>(*found));
    return Value::from_bool(true);
}

Flow remove_all_equal(Interpreter& interp, ListRecord& list, std::span<const Value> args) {
    Value x = TRY(method_argument(args, 0));
    std::vector<Value> snapshot = list_items_clone(list);
    std::vector<bool> drop(snapshot.size(), false);
    ListRecord view(std::move(snapshot));
    TRY(walk_equal(interp, view, x, false, [&](size_t i) {
        drop[i] = true;
        return true;
    }));
    std::vector<Value> kept;
    kept.reserve(view.items.size());
    for (size_t i = 0; i < view.items.size(); ++i)
        if (!drop[i]) kept.push_back(std::move(view.items[i]));
    list.items = std::move(kept);
    return Value();
}

// --- Changing the list ---------------------------------------------------------------------

Flow insert_at(ListRecord& list, std::span<const Value> args) {
    if (args.empty()) return missing_method_argument();
    int64_t i = TRY(method_integer_argument(args[0], method_name_text(daxilEt)));
    Value x = TRY(method_argument(args, 1));
    auto length = static_cast<int64_t>(list.items.size());
    int64_t position = i < 0 ? std::max<int64_t>(i + length, 0) : std::min(i, length);
    list.items.insert(list.items.begin() + position, std::move(x));
    return Value();
}

Flow remove_at(ListRecord& list, std::span<const Value> args) {
    if (args.empty()) return missing_method_argument();
    int64_t i = TRY(method_integer_argument(args[0], method_name_text(sil)));
    auto length = static_cast<int64_t>(list.items.size());
    std::optional<int64_t> position = resolve_index(i, length);
    if (!position)
        return runtime_error_new("İndeksXətası",
                                 format_message("indeks {} diapazondan kənardır (uzunluq {})",
                                                {std::to_string(i), std::to_string(length)}),
                                 "SRV-R002");
    auto at = list.items.begin() + *position;
    Value removed = std::move(*at);
    list.items.erase(at);
    return removed;
}

Flow remove_last(ListRecord& list) {
    if (list.items.empty())
        return runtime_error_from_str("BoşKolleksiyaXətası", "boş siyahıdan element silinmir",
                                      "SRV-R014");
    Value last = std::move(list.items.back());
    list.items.pop_back();
    return last;
}

Flow append_all(Interpreter& interp, ListRecord& list, std::span<const Value> args) {
    Value source = TRY(method_argument(args, 0));
    std::vector<Value> more = TRY(collect_iterable(interp, source, std::nullopt));
    list.items.insert(list.items.end(), std::make_move_iterator(more.begin()),
                      std::make_move_iterator(more.end()));
    return Value();
}

Flow shuffle(Interpreter& interp, ListRecord& list) {
    mt_shuffle(run_random(interp), list.items);
    return Value();
}

// --- Reading -------------------------------------------------------------------------------

Value element_or_default(const ListRecord& list, std::span<const Value> args) {
    std::optional<int64_t> i = value_as_integer_option(args[0]);
    if (i)
        if (std::optional<int64_t> at = resolve_index(*i, static_cast<int64_t>(list.items.size())))
            return list.items[static_cast<size_t>(*at)];
    const Value* fallback = optional_method_argument(args, 1);
    return fallback ? *fallback : Value();
}

Flow average(Interpreter& interp, const ListRecord& list) {
    if (list.items.empty())
        return runtime_error_from_str("BoşKolleksiyaXətası", "boş siyahının ortası yoxdur",
                                      "SRV-R014");
    size_t count = list.items.size();
    Value total = TRY(sum_values(interp, list_items_clone(list)));
    return binary_operation(interp, Operator::Div, total, int_value(count), std::nullopt);
}

// What a search by callback looks for: the first hit (`tap`, `tapİndeks`,
// `hərHansı`, `heçBiri`), the first miss (`hamısı`) or every hit
// (`sayŞərt`).
enum class Seek { FirstHit, FirstMiss, Count };

struct SearchResult {
    bool stopped = false;  // an element ended the search:
    size_t index = 0;      // this one
    Value element;         // with this value
    size_t hits = 0;
};

Result<SearchResult> search(Interpreter& interp, const ListRecord& list, const Value& f,
                            Seek seek) {
    RepeatedCall call(interp, f, 1);
    CallbackElements elements(list, call.sealed());
    FrameHeldBy held(interp, &elements, &CallbackElements::note);
    SearchResult result;
    for (size_t i = 0; i < elements.size(); ++i) {
        Value element = elements.take(i);
        FrameHeld held_element(interp, element);
        Value answer = TRY(call(element));
        bool hit = is_hit(answer);
        result.hits += hit;
        if ((seek == Seek::FirstHit && hit) || (seek == Seek::FirstMiss && !hit)) {
            result.stopped = true;
            result.index = i;
            result.element = std::move(element);
            break;
        }
    }
    return result;
}

Flow search_method(Interpreter& interp, const ListRecord& list, MethodName method,
                   std::span<const Value> args) {
    Value f = TRY(method_argument(args, 0));
    FrameHeld held(interp, f);
    Seek seek = method == hamısı    ? Seek::FirstMiss
                : method == sayŞərt ? Seek::Count
                                    : Seek::FirstHit;
    SearchResult found = TRY(search(interp, list, f, seek));
    switch (method) {
        case tap:
            return std::move(found.element);
        case tapİndeks:
            return found.stopped ? int_value(found.index) : Value();
        case sayŞərt:
            return int_value(found.hits);
        default:  // hamısı and heçBiri hold when nothing stopped the search
            return Value::from_bool(method == hərHansı ? found.stopped : !found.stopped);
    }
}

Flow for_each(Interpreter& interp, const ListRecord& list, std::span<const Value> args) {
    Value f = TRY(method_argument(args, 0));
    RepeatedCall call(interp, f, 1);
    CallbackElements elements(list, call.sealed());
    FrameHeld held(interp, f);
    FrameHeldBy held_elements(interp, &elements, &CallbackElements::note);
    for (size_t i = 0; i < elements.size(); ++i)
        TRY(call(elements.take(i)));
    return Value();
}

// `sırala` (by the value order, or by a comparator) and `sıralaAçar`: the
// copy is sorted and written back only when no call failed.
Flow sort_in_place(Interpreter& interp, ListRecord& list, std::span<const Value> args,
                   bool by_key) {
    if (!by_key && !optional_method_argument(args, 0)) {
        // The value order runs no script code: the list is sorted as it
        // stands, with no copy.
        list.items = TRY(sort_values_by_key(interp, list.items.take(), nullptr));
        return Value();
    }
    std::vector<Value> items = list_items_clone(list);
    if (by_key) {
        Value key = TRY(method_argument(args, 0));
        items = TRY(sort_values_by_key(interp, std::move(items), &key));
    } else if (const Value* comparator = optional_method_argument(args, 0)) {
        TRY(sort_values_with_comparator(interp, items, *comparator));
    } else {
        items = TRY(sort_values_by_key(interp, std::move(items), nullptr));
    }
    list.items = std::move(items);
    return Value();
}

bool method_runs_code_then_writes(MethodName method) {
    return method == əlavəHamısı || method == silDəyər || method == silHamısı || method == sırala ||
           method == sıralaAçar;
}

}  // namespace

Flow call_list_method(Interpreter& interp, const Value& receiver, MethodName method,
                      std::span<const Value> args) {
    ListRecord& list = receiver.as_list();
    ItemStore& items = list.items;
    // Methods that run script code and then change the list keep it alive:
    // the code may drop the reference the receiver came from.
    const Value hold = method_runs_code_then_writes(method) ? receiver : Value();
    switch (method) {
        case əlavə:
            if (args.empty()) return missing_method_argument();
            items.push_back(args[0]);
            return Value();
        case əlavəHamısı:
            return append_all(interp, list, args);
        case daxilEt:
            return insert_at(list, args);
        case sil:
            return remove_at(list, args);
        case silDəyər:
            return remove_first_equal(interp, list, args);
        case silHamısı:
            return remove_all_equal(interp, list, args);
        case sonunuSil:
            return remove_last(list);
        case təmizlə:
            // The old elements are released after the list is empty: a
            // destructor that reads the list sees it cleared.
            ItemStore().swap(items);
            return Value();
        case tərsinəÇevir:
            std::reverse(items.begin(), items.end());
            return Value();
        case qarışdır:
            return shuffle(interp, list);
        case sırala:
            return sort_in_place(interp, list, args, false);
        case sıralaAçar:
            return sort_in_place(interp, list, args, true);
        case uzunluq:
            return int_value(items.size());
        case boşdur:
            return Value::from_bool(items.empty());
        case al:
            if (args.empty()) return missing_method_argument();
            return element_or_default(list, args);
        case ilk:
            return items.empty() ? Value() : items.front();
        case son:
            return items.empty() ? Value() : items.back();
        case ehtiva: {
            Value found = TRY(first_equal_index(interp, list, args, false));
            return Value::from_bool(!found.is_null());
        }
        case indeks:
            return first_equal_index(interp, list, args, false);
        case sonİndeks:
            return first_equal_index(interp, list, args, true);
        case say:
            return count_equal(interp, list, args);
        case tap:
        case tapİndeks:
        case sayŞərt:
        case hamısı:
        case hərHansı:
        case heçBiri:
            return search_method(interp, list, method, args);
        case minimum:
        case maksimum:
            return items.empty() ? Value() : select_extreme_value(items, method == maksimum);
        case cəm:
            return sum_values(interp, list_items_clone(list));
        case orta:
            return average(interp, list);
        case hərBiri:
            return for_each(interp, list, args);
        case mətnƏt: {
            std::string text = TRY(value_to_text(interp, receiver));
            return text_value_from_string(std::move(text));
        }
        default:
            return call_new_list_method(interp, receiver, method, args);
    }
}

}  // namespace sirav
