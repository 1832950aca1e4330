/*
 * Decides what a binary operator means for its two operands and carries it out for texts, lists
 * and sets. The general entry asks in a fixed order: equality, quantities, the operator method of
 * a left-hand instance, ordering, and last the type of the left operand, which leads to the text,
 * list, set or number rules. An earlier step hides the later ones, so the order is part of the
 * language's behaviour. Sizes are checked against the limits before memory is requested, and a
 * shortage within the limits surfaces as std::bad_alloc.
 */
#include "emeliyyat/emeliyyat.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "emeliyyat/eded_emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/muqayise.h"
#include "emeliyyat/operator_qarmaqlari.h"
#include "ortaq/bayt_kopyasi.h"

namespace sirav {

namespace {

// The operator methods of classes, by operator.
std::optional<std::string_view> operator_method(Operator op) noexcept {
    switch (op) {
        case Operator::Add:
            return "topla";
        case Operator::Sub:
            return "çıx";
        case Operator::Mul:
            return "vur";
        case Operator::Div:
            return "böl";
        case Operator::Mod:
            return "qalıq";
        case Operator::Pow:
            return "qüvvət";
        default:
            // An operator without a method name makes binary_operation_general skip the method
            // call and go on to the ordering and type rules.
            return std::nullopt;
    }
}

Flow type_error(std::string message, std::optional<Yer> span) {
    return runtime_error_with_span("TipXətası", std::move(message), span, "SRV-T008");
}

Flow general_type_error(std::string_view op, const Value& left, const Value& right,
                        std::optional<Yer> span) {
    return type_error(format_message("`{}` operatoru `{}` və `{}` tiplərinə tətbiq edilmir",
                                     {op, value_type_text(left), value_type_text(right)}),
                      span);
}

}  // namespace

Flow list_too_large(std::optional<Yer> span) {
    return runtime_error_str_with_span("DaşmaXətası", "siyahı çox böyükdür", span, "SRV-R002");
}

// False means either that the sum is over the limit or that memory ran out; concatenate_texts
// tells the two apart. In both cases `out` keeps its old value, since it is assigned only after
// the new text is complete.
bool concatenate_texts_into(const Value& left, const Value& right, Value& out) noexcept {
    const Text& text = left.as_text();
    const Text& other = right.as_text();
    if (other.empty()) {
        // The copy is made before the assignment because `out` may be the left operand itself, as
        // it is when append_text_into calls.
        out = Value(left);
        return true;
    }
    if (text.empty()) {
        out = Value(right);
        return true;
    }
    // The same limit as repetition: a text doubled again and again fails
    // with the overflow error instead of exhausting memory.
    if (text.size() + other.size() > kMaxTextBytes) return false;
    try {
        out = Value::from_text(Text::build(
            text.size() + other.size(), text.char_count() + other.char_count(), [&](char* p) {
                copy_bytes(p, text.data(), text.size());
                copy_bytes(p + text.size(), other.data(), other.size());
            }));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Tries the cheapest way first: writing into spare room of the target's text, then growing that
// text. A text that cannot be appended to, or an empty side, goes to concatenate_texts_into
// instead. Both values must be texts.
bool append_text_into(Value& target, const Value& right) noexcept {
    Text& text = target.as<Text>();
    const Text& other = right.as_text();
    if (!text.appendable() || text.empty() || other.empty())
        return concatenate_texts_into(target, right, target);
    if (text.size() + other.size() > kMaxTextBytes) return false;
    if (text.append_in_room(other.view(), other.char_count())) return true;
    // `right` may be `target` itself: `owned` keeps the bytes alive.
    TextRef owned = target.text_ref();
    // Clearing the target drops its hold on the text, so `owned` does not share it with the target
    // while it grows. Until `owned` is put back below, after a failure as well, the target holds
    // no text.
    target = Value();
    bool done = true;
    try {
        Text::append_unique(owned, other.view(), other.char_count());
    } catch (const std::bad_alloc&) {
        done = false;
    }
    target = Value::from_text(std::move(owned));
    return done;
}

Flow concatenate_texts(const Value& left, const Value& right, std::optional<Yer> span) {
    if (Value out; concatenate_texts_into(left, right, out)) return out;
    // The size test is repeated because concatenate_texts_into reports both of its failures as the
    // same false.
    if (left.as_text().size() + right.as_text().size() > kMaxTextBytes) return text_too_large(span);
    // A sum within the limit failed for want of memory: the memory error of
    // the statement or instruction that runs.
    throw std::bad_alloc();
}

namespace {

Flow text_operation(Operator op, const Value& left, const Value& right, std::optional<Yer> span) {
    const Text& text = left.as_text();
    if (op == Operator::Add) {
        if (!right.is_text())
            return type_error(format_message("`mətn` və `{}` toplanmır", {value_type_text(right)}),
                              span);
        return concatenate_texts(left, right, span);
    }
    if (op == Operator::Mul) {
        if (!right.is_int()) return type_error("mətn yalnız tam ədədə vurula bilər", span);
        int64_t n = right.as_int();
        // Zero and negative counts give the empty text, not an error. This also keeps a zero size
        // out of the division below.
        if (n <= 0 || text.empty()) return Value::from_text(Text::make(""));
        if (n == 1) return left;
        // Dividing the limit avoids a product that could overflow. With a limit of 10 and a text
        // of 3 bytes the quotient is 3, so 3 copies (9 bytes) pass and 4 (12 bytes) do not.
        if (static_cast<uint64_t>(n) > kMaxTextBytes / text.size()) return text_too_large(span);
        // Within the limit the memory may still be missing: `std::bad_alloc`,
        // the memory error of the statement or instruction that runs.
        size_t count = static_cast<size_t>(n);
        return Value::from_text(
            Text::build(text.size() * count, text.char_count() * count,
                        [&](char* out) { fill_repeated(out, text.data(), text.size(), count); }));
    }
    return general_type_error(operator_text(op), left, right, span);
}

Flow list_operation(Operator op, const Value& left, const Value& right, std::optional<Yer> span) {
    const std::vector<Value>& items = left.as_list().items;
    if (op == Operator::Add) {
        if (!right.is(Value::List))
            return type_error(
                format_message("`siyahı` və `{}` toplanmır", {value_type_text(right)}), span);
        const std::vector<Value>& more = right.as_list().items;
        if (items.size() + more.size() > static_cast<uint64_t>(kMaxCollectionLength))
            return list_too_large(span);
        // Within the limit the memory may still be missing, after a full
        // collection: `std::bad_alloc`, the memory error of the statement
        // or instruction that runs.
        ItemStore joined;
        // Both operands are copied into a new store, so neither list changes and a list may be
        // added to itself.
        joined.reserve(items.size() + more.size());
        joined.insert(joined.end(), items.begin(), items.end());
        joined.insert(joined.end(), more.begin(), more.end());
        return list_value_new(joined.take());
    }
    if (op == Operator::Mul && (right.is_int() || right.is_bool())) {
        // A boolean counts as 0 or 1 here, so a list times true is a new list with the same items.
        // text_operation accepts only an integer.
        int64_t n = right.is_int() ? right.as_int() : right.as_bool();
        // As with texts, a count of zero or less gives an empty result, and the empty list never
        // reaches the division by its size.
        if (n <= 0 || items.empty()) return list_value_new();
        if (static_cast<uint64_t>(n) > static_cast<uint64_t>(kMaxCollectionLength) / items.size())
            return list_too_large(span);
        // One fill: an element at a time into room reserved once (a range
        // insert per repetition costs a call each for short lists). Memory
        // that is still missing after a full collection is the memory error.
        ItemStore repeated;
        if (items.size() == 1) {
            repeated.assign(static_cast<size_t>(n), items.front());
        } else {
            repeated.reserve(items.size() * static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i)
                for (const Value& item : items)
                    repeated.push_back(item);
        }
        return list_value_new(repeated.take());
    }
    return general_type_error(operator_text(op), left, right, span);
}

Flow set_binary_operation(Operator op, const Value& left, const Value& right,
                          std::optional<Yer> span) {
    switch (op) {
        case Operator::BitAnd:
        case Operator::Sub:
        case Operator::BitXor:
        case Operator::BitOr:
            if (!right.is(Value::Set)) return type_error("dəst əməliyyatı dəst tələb edir", span);
            // set_operation chooses by the operator's text, so only the four operators listed
            // above may be passed on to it.
            return set_value_new(set_operation(operator_text(op), left.as_set(), right.as_set()));
        default:
            return general_type_error(operator_text(op), left, right, span);
    }
}

// Steps 5 and 6 of the decision order: by the left operand's tag.
Flow operation_by_type(Operator op, const Value& left, const Value& right,
                       std::optional<Yer> span) {
    // Only the left operand picks the rules, so the operators are not symmetric: "ab" * 3 repeats
    // the text, while 3 * "ab" finds a number beside a text and ends in the type error.
    switch (left.tag()) {
        case Value::Text:
            return text_operation(op, left, right, span);
        case Value::List:
            return list_operation(op, left, right, span);
        case Value::Set:
            return set_binary_operation(op, left, right, span);
        default:
            break;
    }
    if (left.is_number() && right.is_number())
        return numeric_binary_operation(op, left, right, span);
    return general_type_error(operator_text(op), left, right, span);
}

}  // namespace

Flow binary_operation_general(Interpreter& interp, Operator op, const Value& left,
                              const Value& right, std::optional<Yer> span) {
    if (op == Operator::Eq || op == Operator::Ne) {
        Flow equal = values_equal(interp, left, right);
        // A comparison that failed is passed on as it is, because only a successful one holds a
        // boolean to negate for Ne.
        if (!equal.is_ok() || op == Operator::Eq) return equal;
        return Value::from_bool(!equal.value().as_bool());
    }
    // The tag test comes first so that operands which are not native objects skip the quantity
    // question. A quantity on either side is enough, and without an installed hook the later steps
    // decide.
    if (left.is(Value::NativeObject) || right.is(Value::NativeObject)) {
        const QuantityHooks& hooks = quantity_hooks();
        if (hooks.quantity_binary_operation &&
            (value_is_quantity(left) || value_is_quantity(right)))
            return hooks.quantity_binary_operation(interp, operator_text(op), left, right, span);
    }
    if (left.is(Value::Instance)) {
        if (std::optional<std::string_view> method = operator_method(op)) {
            // Only the left operand's class is asked. An empty result is not an error: the
            // operator goes on to the ordering and type rules, while a Flow from the method, a
            // failure included, is the final answer.
            std::optional<Flow> result = call_operator_method(interp, left, *method, right, span);
            if (result) return std::move(*result);
        }
    }
    if (is_ordering(op)) return compare_values(interp, op, left, right, span);
    return operation_by_type(op, left, right, span);
}

// The operator arrives as text, not as an Operator value. Quantities are still offered to their
// hook first. After that two numbers get the unknown operator error, and other pairs get the same
// type error as a known operator that does not apply.
Flow unknown_binary_operation(Interpreter& interp, std::string_view op, const Value& left,
                              const Value& right, std::optional<Yer> span) {
    if (value_is_quantity(left) || value_is_quantity(right)) {
        const QuantityHooks& hooks = quantity_hooks();
        if (hooks.quantity_binary_operation)
            return hooks.quantity_binary_operation(interp, op, left, right, span);
    }
    bool collection = left.is_text() || left.is(Value::List) || left.is(Value::Set);
    if (!collection && left.is_number() && right.is_number())
        return runtime_error_with_span("DaxiliXəta", format_message("naməlum operator `{}`", {op}),
                                       span, "");
    return general_type_error(op, left, right, span);
}

SetRecord set_operation(std::string_view op, const SetRecord& left, const SetRecord& right) {
    SetRecord out;
    // Copies the items of `from` whose presence in `other` equals `present`: true keeps the common
    // ones, false those that `other` lacks.
    auto add_where = [&out](const SetRecord& from, const SetRecord& other, bool present) {
        from.for_each([&](const Value& v) {
            if (other.contains(v) == present) out.add(v);
        });
    };
    if (op == "&") {
        add_where(left, right, true);
    } else if (op == "-") {
        add_where(left, right, false);
    } else if (op == "|") {
        // Items found in both sets are added twice, and the result being a set keeps one of each.
        left.for_each([&](const Value& v) { out.add(v); });
        right.for_each([&](const Value& v) { out.add(v); });
    } else {
        // Whatever text is not one of the three above lands here as the symmetric difference: the
        // items of each side that the other lacks, so {1, 2, 3} and {2, 3, 4} give {1, 4}.
        add_where(left, right, false);
        add_where(right, left, false);
    }
    return out;
}

}  // namespace sirav
