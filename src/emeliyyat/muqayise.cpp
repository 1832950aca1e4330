/*
 * Decides equality and order between script values, in two families. `values_equal` and
 * `compare_values` serve the operators: they try plain integers, then quantity hooks, then the
 * left instance's own method, then the built-in rules, and can return a failure. The sort
 * functions run no script code and rank values of any types through `compare_sorted`. Texts sort
 * by `sort_key_of`, whose order `write_text_sort_key` reproduces in bytes, so the two must change
 * together.
 */
#include "emeliyyat/muqayise.h"

#include <cmath>

#include "deyer/acar_beraberliyi.h"
#include "deyer/hash.h"
#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/operator_qarmaqlari.h"
#include "ortaq/elifba.h"
#include "ortaq/korutin.h"
#include "ortaq/utf8.h"
#include "ortaq/yigin.h"

namespace sirav {

namespace {

// The default case serves `Cmp` with -1, 0 or 1. `Unordered` gives the same answers as `Equal` in
// each case.
Value ordering_result(Operator op, Ordering o) noexcept {
    switch (op) {
        case Operator::Lt:
            return Value::from_bool(o == Ordering::Less);
        case Operator::Gt:
            return Value::from_bool(o == Ordering::Greater);
        case Operator::Le:
            return Value::from_bool(o != Ordering::Greater);
        case Operator::Ge:
            return Value::from_bool(o != Ordering::Less);
        default:
            return Value::from_int(o == Ordering::Less ? -1 : o == Ordering::Greater ? 1 : 0);
    }
}

// Whether every member of `inner` is a member of `outer`.
bool set_contained_in(const SetRecord& inner, const SetRecord& outer) {
    // A larger set cannot fit in a smaller one, so no lookup is needed.
    if (inner.size() > outer.size()) return false;
    bool all = true;
    for (size_t i = 0; all && i < inner.slot_count(); ++i) {
        const SetEntry& e = inner.slot(i);
        // The walk is over slots, not members, so entries that are not live must be skipped.
        if (e.live() && !outer.contains(e.key)) all = false;
    }
    return all;
}

// Order here is inclusion, so two sets may be unrelated: for {1} and {2} all four operators give
// false. The default case stands for `Gt`; `Cmp` must not reach this function, and
// `compare_values` holds it back.
Value compare_sets(Operator op, const SetRecord& left, const SetRecord& right) {
    switch (op) {
        case Operator::Le:
            return Value::from_bool(set_contained_in(left, right));
        case Operator::Ge:
            return Value::from_bool(set_contained_in(right, left));
        case Operator::Lt:
            // Contained and smaller means a proper subset; equal sets fail on the size.
            return Value::from_bool(left.size() < right.size() && set_contained_in(left, right));
        default:
            return Value::from_bool(right.size() < left.size() && set_contained_in(right, left));
    }
}

// Pairs compare by group first: characters outside the alphabet (0, by code point) come before its
// letters (1, by position). "5" gives {0, 53}.
std::pair<uint32_t, uint32_t> sort_key_of(char32_t c) {
    std::optional<AlphabetPosition> position = alphabet_position(c);
    if (position) return {1, position->index};
    return {0, static_cast<uint32_t>(c)};
}

// Numbers, Booleans among them, sort before texts, and texts before everything else.
int sort_class(const Value& v) noexcept {
    switch (v.tag()) {
        case Value::Bool:
        case Value::Int:
        case Value::BigInt:
        case Value::Float:
            return 0;
        case Value::Text:
            return 1;
        default:
            return 2;
    }
}

// False when the nesting limit cut the comparison short.
bool compare_sorted(const Value& a, const Value& b, int depth, Ordering& out) noexcept {
    int class_a = sort_class(a), class_b = sort_class(b);
    if (class_a != class_b) {
        out = order_of(class_a, class_b);
        return true;
    }
    if (class_a == 0) {
        out = compare_numbers(a, b);
        // A pair without an order, as with NaN, counts as a tie so that sorting can go on.
        if (out == Ordering::Unordered) out = Ordering::Equal;
        return true;
    }
    if (class_a == 1) {
        out = compare_texts_for_sort(a.text_view(), b.text_view());
        return true;
    }
    bool lists = a.is(Value::List) && b.is(Value::List);
    bool tuples = a.is(Value::Tuple) && b.is(Value::Tuple);
    // Also reached by a list against a tuple: only two of the same kind are compared by their
    // items, the others by identity key.
    if (!lists && !tuples) {
        out = order_of(value_identity_key(a), value_identity_key(b));
        return true;
    }
    // Saves the walk, and lets a list that contains itself be compared with itself without
    // reaching the depth limit.
    if (same_payload(a, b)) {
        out = Ordering::Equal;
        return true;
    }
    // Two separate lists that each contain themselves would otherwise recurse without end.
    if (depth >= kValueDepthLimit) return false;
    // Past the stack's reserve the walk goes on on a fresh stack; without
    // one it is cut as a too deep one is.
    if (stack_nearly_exhausted()) [[unlikely]]
        return try_on_fresh_stack([&] { return compare_sorted(a, b, depth, out); }).value_or(false);
    const std::vector<Value>& xs = lists ? a.as_list().items : a.as_tuple().items;
    const std::vector<Value>& ys = lists ? b.as_list().items : b.as_tuple().items;
    // No script code runs here, so the vectors cannot change under the walk.
    for (size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        // The first unequal pair decides and a longer tail matters only after it: [1, 2] comes
        // before [1, 3] and also before [1, 2, 0].
        if (!compare_sorted(xs[i], ys[i], depth + 1, out)) return false;
        if (out != Ordering::Equal) return true;
    }
    out = order_of(xs.size(), ys.size());
    return true;
}

}  // namespace

// Whole floats become integers, so 2.0 and 2 have the same view while 2.5 stays a float. A value
// that is not a number leaves `kind` at its default.
NumericView numeric_view(const Value& value) {
    NumericView view;
    switch (value.tag()) {
        case Value::Bool:
            view.kind = NumericView::Integer;
            view.integer = value.as_bool() ? 1 : 0;
            break;
        case Value::Int:
            view.kind = NumericView::Integer;
            view.integer = bigint_from_i64(value.as_int());
            break;
        case Value::BigInt:
            view.kind = NumericView::Integer;
            view.integer = value.as_bigint();
            break;
        case Value::Float: {
            double d = value.as_float();
            // The finite test comes first because infinity equals its own truncation but has no
            // integer form.
            if (std::isfinite(d) && std::trunc(d) == d) {
                view.kind = NumericView::Integer;
                view.integer = d;  // exact for a whole double
            } else {
                view.kind = NumericView::Float;
                view.floating = d;
            }
            break;
        }
        default:
            break;
    }
    return view;
}

// The steps run from the cheapest to the most general, and the first that applies answers. Only
// the left operand's method is asked; without an answer from it, the built-in equality decides.
Flow values_equal(Interpreter& interp, const Value& left, const Value& right) {
    if (left.is_int() && right.is_int()) return Value::from_bool(left.as_int() == right.as_int());
    const QuantityHooks& hooks = quantity_hooks();
    if (hooks.quantity_equal && (value_is_quantity(left) || value_is_quantity(right)))
        return Value::from_bool(hooks.quantity_equal(left, right));
    if (left.is(Value::Instance)) {
        std::optional<Flow> answer =
            call_operator_method(interp, left, "bərabərdir", right, std::nullopt);
        if (answer) {
            // A failure inside the method is passed on as it is; any other result is reduced to
            // its truth value.
            if (!answer->is_ok()) return std::move(*answer);
            return Value::from_bool(value_is_truthy(answer->value()));
        }
    }
    // True and 1 are unequal here, although `numeric_view` turns both into the integer 1.
    if (left.is_bool() != right.is_bool()) return Value::from_bool(false);
    switch (value_key_equality(left, right)) {
        case KeyEquality::Equal:
            return Value::from_bool(true);
        case KeyEquality::Unequal:
            return Value::from_bool(false);
        // Neither equal nor unequal could be settled, so the comparison fails rather than guess.
        // No span is at hand here to attach.
        default:
            return comparison_too_deep(std::nullopt);
    }
}

// Each pairing has its own rule: texts by alphabet, sets by inclusion, numbers by value. Whatever
// none of them takes ends in the type error.
Flow compare_values(Interpreter& interp, Operator op, const Value& left, const Value& right,
                    std::optional<Yer> span) {
    if (left.is_int() && right.is_int())
        return ordering_result(op, order_of(left.as_int(), right.as_int()));
    const QuantityHooks& hooks = quantity_hooks();
    if (hooks.quantity_binary_operation && (value_is_quantity(left) || value_is_quantity(right)))
        return hooks.quantity_binary_operation(interp, operator_text(op), left, right, span);
    if (left.is(Value::Instance)) {
        std::optional<Flow> answer = call_operator_method(interp, left, "müqayisə", right, span);
        if (answer) {
            // `Cmp` hands back the method's own answer unchanged, while the other operators use
            // only its sign: -3 makes `Lt` true and `Ge` false.
            if (!answer->is_ok() || op == Operator::Cmp) return std::move(*answer);
            const Value& v = answer->value();
            // Stays 0 for a NaN or a text answer, which then counts as a tie.
            int sign = 0;
            if (v.is_float())
                sign = v.as_float() < 0 ? -1 : v.as_float() > 0 ? 1 : 0;
            else if (v.is_int())
                sign = v.as_int() < 0 ? -1 : v.as_int() > 0 ? 1 : 0;
            return ordering_result(op, order_of_sign(sign));
        }
    }
    if (left.is_text() && right.is_text())
        return ordering_result(
            op, order_of_sign(compare_alphabetical(left.text_view(), right.text_view())));
    // `Cmp` between sets falls through to the type error, since inclusion has no three-way answer.
    if (left.is(Value::Set) && right.is(Value::Set) && op != Operator::Cmp)
        return compare_sets(op, left.as_set(), right.as_set());
    if (left.is_number() && right.is_number()) {
        Ordering o = compare_numbers(left, right);
        // With NaN on either side, `Le` and `Ge` therefore hold while `Lt` and `Gt` do not.
        return ordering_result(op, o == Ordering::Unordered ? Ordering::Equal : o);
    }
    return runtime_error_with_span("TipXətası",
                                   format_message("`{}` və `{}` müqayisə edilmir",
                                                  {value_type_text(left), value_type_text(right)}),
                                   span, "SRV-T008");
}

// Turns the operator's text into its code first; a text that is unknown or names no ordering is an
// internal error, not a type error.
Flow compare_values(Interpreter& interp, std::string_view op, const Value& left, const Value& right,
                    std::optional<Yer> span) {
    std::optional<Operator> code = binary_op_from_text(op);
    if (!code || !is_ordering(*code))
        return runtime_error_new("DaxiliXəta", format_message("naməlum operator `{}`", {op}), "");
    return compare_values(interp, *code, left, right, span);
}

// For callers with no way to report a cut: a comparison stopped by the nesting limit counts as a
// tie. `compare_for_sort_checked` tells the two apart.
Ordering compare_for_sort(const Value& left, const Value& right) noexcept {
    return compare_for_sort_checked(left, right).value_or(Ordering::Equal);
}

std::optional<Ordering> compare_for_sort_checked(const Value& left, const Value& right) noexcept {
    Ordering out = Ordering::Equal;
    // After a cut, `out` may hold the result of some inner pair, so it is dropped.
    if (!compare_sorted(left, right, 0, out)) return std::nullopt;
    return out;
}

Flow comparison_too_deep(std::optional<Yer> span) {
    return runtime_error_with_span(
        "StekDaşmaXətası",
        format_message("müqayisə dərinliyi {} həddini aşdı — özünü saxlayan kolleksiya?",
                       {std::to_string(kValueDepthLimit)}),
        span, "SRV-R010");
}

// `utf8::decode` moves i and j past the character it reads, so both advance by whole characters of
// differing widths. If one text runs out first, it is the lesser: "ab" comes before "ab1".
Ordering compare_texts_for_sort(std::string_view left, std::string_view right) noexcept {
    size_t i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        std::pair<uint32_t, uint32_t> a = sort_key_of(utf8::decode(left, i));
        std::pair<uint32_t, uint32_t> b = sort_key_of(utf8::decode(right, j));
        if (a != b) return a < b ? Ordering::Less : Ordering::Greater;
    }
    if (i < left.size()) return Ordering::Greater;
    if (j < right.size()) return Ordering::Less;
    return Ordering::Equal;
}

namespace {

// Leaves 32 key values, 0xE0 to 0xFF, so alphabet positions must stay within 0 to 31 to fit in the
// byte.
constexpr unsigned char kLetterKey = 0xE0;

// The key byte of each ASCII character.
struct AsciiSortKeys {
    unsigned char bytes[128];
    AsciiSortKeys() {
        for (char32_t c = 0; c < 128; ++c) {
            std::optional<AlphabetPosition> position = alphabet_position(c);
            // A character without a position keeps its own code, which is below every letter key.
            bytes[c] = static_cast<unsigned char>(position ? kLetterKey + position->index : c);
        }
    }
};

}  // namespace

// Comparing two keys as unsigned bytes, the shorter first when it is a prefix, gives the order of
// `compare_texts_for_sort`. A two-byte character can take three key bytes, so a text of 4 bytes
// may need 6. No terminator is written.
size_t write_text_sort_key(std::string_view text, unsigned char* out) noexcept {
    // Built once, on the first call.
    static const AsciiSortKeys ascii;
    // At most one key byte per text byte but for a character of two bytes
    // (one or three): the room the caller gives.
    unsigned char* key = out;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            *key++ = ascii.bytes[byte];
            ++i;
            continue;
        }
        char32_t c = utf8::decode(text, i);
        // Other characters take three bytes, high part first, so byte order follows code points:
        // U+20AC gives 80 20 AC. Their first byte is at most 0x90, above ASCII and below the
        // letters.
        if (std::optional<AlphabetPosition> position = alphabet_position(c)) {
            *key++ = static_cast<unsigned char>(kLetterKey + position->index);
        } else {
            *key++ = static_cast<unsigned char>(0x80 + (c >> 16));
            *key++ = static_cast<unsigned char>(c >> 8);
            *key++ = static_cast<unsigned char>(c);
        }
    }
    return static_cast<size_t>(key - out);
}

// The same order as pairs: comparing two of these vectors with `<` agrees with
// `compare_texts_for_sort`, prefixes included.
std::vector<std::pair<uint32_t, uint32_t>> text_sort_key(std::string_view text) {
    std::vector<std::pair<uint32_t, uint32_t>> key;
    for (size_t i = 0; i < text.size();)
        key.push_back(sort_key_of(utf8::decode(text, i)));
    return key;
}

}  // namespace sirav
