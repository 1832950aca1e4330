// The methods of tuples, ranges, generators, tasks, markup nodes and
// cancellation tokens.
//
// Every generator method consumes what it reads from the shared generator:
// values read before a failure are gone. The derived generators (`çevir`,
// `filtr`, `atla`) read nothing until they are read themselves. Ranges are
// walked without building their list where the result is no list.
#include <utility>
#include <vector>

#include "deyer/deyerler.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/html_gosterim.h"
#include "emeliyyat/muqayise.h"
#include "icra/asinxron/generator.h"
#include "icra/asinxron/gorev.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/icraci.h"
#include "icra/metodlar/aileler.h"
#include "icra/metodlar/metod_komekci.h"
#include "ortaq/korutin.h"
#include "ortaq/yigin.h"

namespace sirav {

namespace {

using enum MethodName;

// Answers method calls on six kinds of receiver: `call_other_method` picks a family by the
// receiver's tag, and the family's switch picks the method. Failures travel outward through `TRY`,
// so a failing callback or comparison ends the whole method and its partial result is lost. Range
// iterators and generators share one convention: an empty value means that nothing is left.
// Generators, tasks and cancellation tokens carry state that a call may change, while tuples,
// ranges and markup nodes are only read.
Value int_value(size_t n) {
    return Value::from_int(static_cast<int64_t>(n));
}

Flow display_text(Interpreter& interp, const Value& receiver) {
    std::string text = TRY(value_to_text(interp, receiver));
    return text_value_from_string(std::move(text));
}

// --- Tuples --------------------------------------------------------------------------------

Flow tuple_contains(Interpreter& interp, const TupleRecord& tuple, std::span<const Value> args) {
    // The argument is fetched before the loop, so an error in it is reported for an empty tuple
    // too.
    Value x = TRY(method_argument(args, 0));
    for (const Value& e : tuple.items) {
        // Comparing can itself fail, and such a failure ends the search. Elements after the first
        // equal one are not compared.
        Value equal = TRY(values_equal(interp, e, x));
        if (equal.as_bool()) return Value::from_bool(true);
    }
    return Value::from_bool(false);
}

// The default label stands for one method only, relying on the dispatcher's row check. A method
// added to the tuple row without its own case here would silently answer with the display text;
// the other families that end in a named default work the same way.
Flow call_tuple_method(Interpreter& interp, const Value& receiver, MethodName method,
                       std::span<const Value> args) {
    const TupleRecord& tuple = receiver.as_tuple();
    switch (method) {
        case uzunluq:
            return int_value(tuple.items.size());
        case siyahıyaÇevir:
            // The list gets its own vector of the same elements, so adding to or removing from it
            // leaves the tuple unchanged.
            return list_value_new(tuple.items);
        case ehtiva:
            return tuple_contains(interp, tuple, args);
        default:  // mətnƏt
            return display_text(interp, receiver);
    }
}

// --- Ranges --------------------------------------------------------------------------------

// `çevir`, `filtr` and `cəm` over the integers in order, one at a time.
Flow walk_range(Interpreter& interp, const RangeRecord& range, MethodName method,
                std::span<const Value> args) {
    Value f;
    // `cəm` takes no function: `f` stays empty and the `call` built from it is never used.
    if (method != cəm) f = TRY(method_argument(args, 0));
    RepeatedCall call(interp, f, 1);
    ValueIterator it = range_iterator(range);
    std::vector<Value> out;
    Value total = Value::from_int(0);
    for (;;) {
        Value v = TRY(iterator_next(it, interp, std::nullopt));
        if (v.is_empty()) break;
        if (method == cəm) {
            // The sum uses the language's own addition and starts from 0, so an empty range gives
            // 0 and the values 1, 2, 3 give 1, 3, 6 in turn.
            total = TRY(binary_operation(interp, Operator::Add, total, v, std::nullopt));
            continue;
        }
        Value answer = TRY(call(v));
        if (method == çevir)
            out.push_back(std::move(answer));
        else if (is_hit(answer))
            out.push_back(std::move(v));
    }
    if (method == cəm) return total;
    return list_value_new(std::move(out));
}

Flow call_range_method(Interpreter& interp, const Value& receiver, MethodName method,
                       std::span<const Value> args) {
    const RangeRecord& range = receiver.as_range();
    switch (method) {
        case uzunluq:
            return Value::from_int(range_length(range));
        case siyahıyaÇevir: {
            std::vector<Value> values = TRY(range_to_values(range));
            return list_value_new(std::move(values));
        }
        case ehtiva: {
            Value x = TRY(method_argument(args, 0));
            return eval_membership(interp, x, receiver, std::nullopt);
        }
        case mətnƏt:
            return text_value_from_string(special_value_text(receiver));
        default:  // çevir, filtr, cəm
            return walk_range(interp, range, method, args);
    }
}

// --- Generators ----------------------------------------------------------------------------

Flow next_value(Interpreter& interp, Generator& generator) {
    Value v = TRY(generator_resume(generator, interp, std::nullopt));
    // Here running out is an error, whereas the other readers below treat the same empty value as
    // a normal end.
    if (v.is_empty())
        return runtime_error_from_str("KolleksiyaXətası", "generator bitdi — daha dəyər yoxdur",
                                      "SRV-R014");
    return v;
}

// Reads every remaining value.
Result<std::vector<Value>> drain(Interpreter& interp, Generator& generator) {
    std::vector<Value> out;
    // The loop ends only at exhaustion or a failure, so an endless generator would keep it running
    // and `out` growing.
    for (;;) {
        Value v = TRY(generator_resume(generator, interp, std::nullopt));
        if (v.is_empty()) return out;
        out.push_back(std::move(v));
    }
}

// At most n values; a count that is no number reads nothing.
Flow first_values(Interpreter& interp, Generator& generator, std::span<const Value> args) {
    Value n = TRY(method_argument(args, 0));
    std::vector<Value> out;
    if (!n.is_number() && !n.is_bool()) return list_value_new();
    // The count is compared before each read, so no value beyond the requested ones is taken from
    // the generator. With n = 2 the sizes 0 and 1 pass and 2 stops; with n = 2.5 size 2 passes as
    // well and three values are read. Zero or a negative count reads nothing.
    while (compare_numbers(int_value(out.size()), n) == Ordering::Less) {
        Value v = TRY(generator_resume(generator, interp, std::nullopt));
        if (v.is_empty()) break;
        out.push_back(std::move(v));
    }
    return list_value_new(std::move(out));
}

// `tap` and `hərBiri`: f for each value read, until a hit for `tap`.
Flow visit_values(Interpreter& interp, Generator& generator, MethodName method,
                  std::span<const Value> args) {
    Value f = TRY(method_argument(args, 0));
    RepeatedCall call(interp, f, 1);
    for (;;) {
        Value v = TRY(generator_resume(generator, interp, std::nullopt));
        // Reached by `hərBiri` when it has finished and by `tap` when nothing matched; both give
        // the same plain value.
        if (v.is_empty()) return Value();
        Value answer = TRY(call(v));
        // The hit has already been taken from the generator, but the values after it stay there
        // for a later read. `hərBiri` ignores the answers and goes on to the end.
        if (method == tap && is_hit(answer)) return v;
    }
}

// `çevir`, `filtr`, `atla`: a lazy view over the receiver.
Flow derived_generator(const Value& receiver, MethodName method, std::span<const Value> args) {
    GeneratorSource source;
    source.kind = method == çevir   ? GeneratorSource::Map
                  : method == filtr ? GeneratorSource::Filter
                                    : GeneratorSource::Skip;
    // All three kinds keep their argument in this one field, so for `atla` it holds whatever was
    // passed to that method.
    source.function = TRY(method_argument(args, 0));
    // The view holds a counted reference to the receiver, which keeps it alive, and reads from
    // that same generator. Reading the view therefore advances the receiver, and values taken
    // directly from the receiver are missing from the view.
    source.inner = receiver.share<Generator>();
    return Value::from(generator_new(std::move(source)));
}

void close_generator(Generator& generator) {
    // A busy generator keeps its source, because destroying it would pull the state out from under
    // the code that is using it. The finished mark below is set in either case.
    if (!generator.busy) {
        // The old source (a suspended body, a view) goes after the swap.
        GeneratorSource old = std::exchange(generator.source, GeneratorSource{});
    }
    generator.finished = true;
}

Flow call_generator_method(Interpreter& interp, const Value& receiver, MethodName method,
                           std::span<const Value> args) {
    // Kept alive here: the generator's code or a callback may drop the
    // reference the receiver came from.
    Rc<Generator> hold = receiver.share<Generator>();
    Generator& generator = *hold;
    switch (method) {
        case növbəti:
            return next_value(interp, generator);
        case bitdi:
            // Only the flag is read; the generator is not resumed to find out whether another
            // value is left.
            return Value::from_bool(generator.finished);
        case bağla:
            close_generator(generator);
            return Value();
        case siyahıyaÇevir: {
            std::vector<Value> values = TRY(drain(interp, generator));
            return list_value_new(std::move(values));
        }
        // Counting means reading to the end, so asking for the length uses up the values: after a
        // count of 3, a following `siyahıyaÇevir` has none of those three to collect.
        case uzunluq: {
            std::vector<Value> values = TRY(drain(interp, generator));
            return int_value(values.size());
        }
        // All values are gathered before the first addition, unlike the range sum, so memory grows
        // with the number of values.
        case cəm: {
            std::vector<Value> values = TRY(drain(interp, generator));
            return sum_values(interp, values);
        }
        case ilk:
            return first_values(interp, generator, args);
        case tap:
        case hərBiri:
            return visit_values(interp, generator, method, args);
        default:  // çevir, filtr, atla
            return derived_generator(receiver, method, args);
    }
}

// --- Tasks ---------------------------------------------------------------------------------

Flow call_task_method(Interpreter& interp, const Value& receiver, MethodName method) {
    Task& task = receiver.as<Task>();
    switch (method) {
        case al:
            return await_task(interp, task);
        case başlat:
            run_pending_task(interp, task);
            // Handing back the same task lets a script chain another method onto the call.
            return receiver;
        case bitdi:
            // Any outcome other than pending counts as finished, success or not; `uğurludur` is
            // the narrower question. A task that ended without being `Done` answers true here and
            // false there.
            return Value::from_bool(task.outcome.kind != TaskOutcome::Pending);
        case uğurludur:
            return Value::from_bool(task.outcome.kind == TaskOutcome::Done);
        default:  // mətnƏt
            return text_value_from_string(special_value_text(receiver));
    }
}

// --- Markup nodes --------------------------------------------------------------------------

// The first node in pre-order, the receiver first, whose tag is `name`.
const Value* find_element_by_tag(const Value& node, std::string_view name) {
    // Nodes nest as deep as scripts build them: past the stack's reserve
    // the search goes on on a fresh stack.
    if (stack_nearly_exhausted()) [[unlikely]]
        return on_fresh_stack([&] { return find_element_by_tag(node, name); });
    const HtmlNodeRecord& record = node.as<HtmlNodeRecord>();
    // A node may have no tag. It cannot match then, but its children are still searched. In a
    // "div" holding a "p" with a "span" inside, followed by another "span", the inner "span" is
    // found first.
    if (record.tag && record.tag->view() == name) return &node;
    if (!record.children.is(Value::List)) return nullptr;
    // Children that are not nodes are passed over. The pointer returned leads into the tree
    // itself, so it is valid only while the tree lives unchanged; the caller copies the value out
    // at once.
    for (const Value& child : record.children.as_list().items)
        if (child.is(Value::HtmlNode))
            if (const Value* found = find_element_by_tag(child, name)) return found;
    return nullptr;
}

size_t child_count(const HtmlNodeRecord& node) {
    // Counts every entry of the child list, nodes or not, and anything other than a list as zero.
    // `boşdur` relies on the same count, so the two cannot disagree.
    return node.children.is(Value::List) ? node.children.as_list().items.size() : 0;
}

Flow attribute(const HtmlNodeRecord& node, std::span<const Value> args) {
    Value name = TRY(method_argument(args, 0));
    // The key check must come before the lookup: a value that cannot be a dictionary key is
    // treated as an absent attribute, not as an error, and leads to the fallback.
    if (node.attributes.is(Value::Dict) && check_dict_key(name).is_ok())
        if (const Value* found = node.attributes.as_dict().find(name)) return *found;
    const Value* fallback = optional_method_argument(args, 1);
    return fallback ? *fallback : Value();
}

Flow call_html_method(Interpreter& interp, const Value& receiver, MethodName method,
                      std::span<const Value> args) {
    const HtmlNodeRecord& node = receiver.as<HtmlNodeRecord>();
    switch (method) {
        case HTML:
        case mətnƏt: {
            std::string html = TRY(value_to_html(interp, node));
            return text_value_from_string(std::move(html));
        }
        case mətn: {
            std::string text = TRY(html_node_inner_text(interp, node));
            return text_value_from_string(std::move(text));
        }
        case tap: {
            Value name = TRY(method_argument(args, 0));
            // A name that is not text matches no tag, so the answer is the same as for a tag that
            // is not found.
            if (!name.is_text()) return Value();
            const Value* found = find_element_by_tag(receiver, name.text_view());
            return found ? *found : Value();
        }
        case atribut:
            return attribute(node, args);
        case uzunluq:
        case uşaqSayı:
            return int_value(child_count(node));
        default:  // boşdur
            return Value::from_bool(child_count(node) == 0);
    }
}

// --- Cancellation tokens -------------------------------------------------------------------

Flow call_cancel_token_method(const Value& receiver, MethodName method) {
    // This is a reference to the token's own record, so a cancellation is seen by every holder of
    // the token. Setting the flag interrupts nothing by itself: running code notices when it asks,
    // and `yoxla` turns the flag into an error. Nothing in this family clears it again.
    CancelToken& token = receiver.as<CancelToken>();
    switch (method) {
        case ləğvEt:
            token.cancelled = true;
            return Value();
        case yoxla:
            if (token.cancelled)
                return runtime_error_from_str("Xəta", "əməliyyat ləğv edildi", "SRV-R021");
            return Value();
        default:  // ləğvolunub, gözlə
            return Value::from_bool(token.cancelled);
    }
}

}  // namespace

Flow call_other_method(Interpreter& interp, const Value& receiver, MethodName method,
                       std::span<const Value> args) {
    switch (receiver.tag()) {
        case Value::Tuple:
            return call_tuple_method(interp, receiver, method, args);
        case Value::Range:
            return call_range_method(interp, receiver, method, args);
        case Value::Generator:
            return call_generator_method(interp, receiver, method, args);
        case Value::Task:
            return call_task_method(interp, receiver, method);
        case Value::HtmlNode:
            return call_html_method(interp, receiver, method, args);
        case Value::CancelToken:
            return call_cancel_token_method(receiver, method);
        // The dispatcher sends every tag without a family of its own here, so this label catches
        // those that have none here either.
        default:
            return unknown_member_error(receiver, method_name_text(method));
    }
}

}  // namespace sirav
