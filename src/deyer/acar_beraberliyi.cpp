/*
 * Decides whether two values are equal by walking both in step, and separately whether they are
 * the very same value. Both key comparisons start one recursive walk at depth zero. Containers
 * hand their parts back to it one level deeper, and the first result other than `Equal` ends the
 * walk and is passed up as it is. Shared records are recognised before their contents are visited,
 * so a list that contains itself still compares equal to itself. Too much nesting, or no stack to
 * go on with, gives a third result beside equal and unequal.
 */
#include "deyer/acar_beraberliyi.h"

#include "deyer/eded_sirasi.h"
#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "ortaq/interner.h"
#include "ortaq/korutin.h"
#include "ortaq/yigin.h"

namespace sirav {

namespace {

// The tags whose values may be equal across kinds; any other pair of different tags is unequal
// without a look at the contents.
bool is_numeric_tag(Value::Tag t) noexcept {
    return t == Value::Bool || t == Value::Int || t == Value::BigInt || t == Value::Float;
}

// Declared ahead because the helpers below and the walk itself call each other.
KeyEquality equality(const Value& a, const Value& b, int depth) noexcept;

KeyEquality from_bool(bool b) noexcept {
    return b ? KeyEquality::Equal : KeyEquality::Unequal;
}

// Elements of lists and tuples: identical, or structurally equal.
KeyEquality element_equality(const Value& a, const Value& b, int depth) noexcept {
    // Identity goes first so that a NaN element matches a NaN with the same bits: two separate
    // lists holding one are equal, although the bare NaN values are not.
    if (values_identical(a, b)) return KeyEquality::Equal;
    return equality(a, b, depth);
}

KeyEquality sequences_equal(const std::vector<Value>& a, const std::vector<Value>& b,
                            int depth) noexcept {
    if (a.size() != b.size()) return KeyEquality::Unequal;
    // The sizes are read again at each step: nothing here runs script code,
    // but the check keeps the walk safe whatever the elements are.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        KeyEquality e = element_equality(a[i], b[i], depth);
        // Order decides between the two failures: if the first elements are 1 and 2, the lists are
        // `Unequal` even when a later pair would have been `TooDeep`.
        if (e != KeyEquality::Equal) return e;
    }
    return KeyEquality::Equal;
}

KeyEquality fields_equal(const NameTable<Value>& a, const NameTable<Value>& b, int depth) noexcept {
    if (a.size() != b.size()) return KeyEquality::Unequal;
    // Names are unique in a table, so with equal sizes a one-way lookup is enough, and the order
    // of the fields does not matter.
    for (const auto& entry : a) {
        const Value* other = b.find(*entry.name);
        if (!other) return KeyEquality::Unequal;
        // Unlike list elements, fields get no identity check first, so a NaN field makes two
        // separate records unequal.
        KeyEquality e = equality(entry.value, *other, depth);
        if (e != KeyEquality::Equal) return e;
    }
    return KeyEquality::Equal;
}

// Two objects of one class: the same fields, by name, with equal values.
KeyEquality instance_fields_equal(const Instance& a, const Instance& b, int depth) noexcept {
    const uint32_t count = a.field_count();
    if (count != b.field_count()) return KeyEquality::Unequal;
    for (uint32_t i = 0; i < count; ++i) {
        const Instance::Field field = a.field_at(i);
        const Value* other = b.find_field(*field.name);
        if (!other) return KeyEquality::Unequal;
        KeyEquality e = equality(field.value, *other, depth);
        if (e != KeyEquality::Equal) return e;
    }
    return KeyEquality::Equal;
}

KeyEquality equality(const Value& a, const Value& b, int depth) noexcept {
    // The outermost pair has depth 0, so pairs at `kValueDepthLimit` itself are still compared.
    // One level further, even 1 against 2 gives `TooDeep`, not `Unequal`, because this test
    // precedes the look at the tags.
    if (depth > kValueDepthLimit) return KeyEquality::TooDeep;
    // Past the stack's reserve the walk goes on on a fresh stack; without
    // one it is cut as a too deep one is.
    if (stack_nearly_exhausted()) [[unlikely]]
        return try_on_fresh_stack([&] { return equality(a, b, depth); })
            .value_or(KeyEquality::TooDeep);
    const int next = depth + 1;
    if (a.tag() == b.tag()) {
        switch (a.tag()) {
            case Value::Null:
            case Value::Empty:
                return KeyEquality::Equal;
            case Value::Bool:
                return from_bool(a.as_bool() == b.as_bool());
            case Value::Int:
                return from_bool(a.as_int() == b.as_int());
            case Value::Float:
                // Compared as numbers, not bits: 0.0 equals -0.0, and NaN differs from itself.
                return from_bool(a.as_float() == b.as_float());
            case Value::BigInt:
                return from_bool(a.as_bigint() == b.as_bigint());
            case Value::Text: {
                const Text& x = a.as_text();
                const Text& y = b.as_text();
                return from_bool(&x == &y || (x.size() == y.size() && x.view() == y.view()));
            }
            case Value::Bytes:
                return from_bool(same_payload(a, b) || a.as_bytes().bytes == b.as_bytes().bytes);
            case Value::List:
                // Besides saving the walk, this ends the comparison of a self-containing list with
                // itself, which would otherwise descend to the depth limit.
                if (same_payload(a, b)) return KeyEquality::Equal;
                return sequences_equal(a.as_list().items, b.as_list().items, next);
            case Value::Tuple:
                if (same_payload(a, b)) return KeyEquality::Equal;
                return sequences_equal(a.as_tuple().items, b.as_tuple().items, next);
            case Value::Dict: {
                if (same_payload(a, b)) return KeyEquality::Equal;
                const DictRecord& x = a.as_dict();
                const DictRecord& y = b.as_dict();
                if (x.size() != y.size()) return KeyEquality::Unequal;
                for (size_t i = 0; i < x.slot_count(); ++i) {
                    const DictEntry& e = x.slot(i);
                    // The slots may include entries that are no longer live, and their keys and
                    // values must not take part.
                    if (!e.live()) continue;
                    // Keys are looked up, not paired by slot, so {a: 1, b: 2} equals {b: 2, a: 1}.
                    // As the sizes match, checking the keys of one side is enough.
                    const Value* other = y.find(e.key);
                    if (!other) return KeyEquality::Unequal;
                    KeyEquality r = element_equality(e.value, *other, next);
                    if (r != KeyEquality::Equal) return r;
                }
                return KeyEquality::Equal;
            }
            case Value::Set: {
                if (same_payload(a, b)) return KeyEquality::Equal;
                const SetRecord& x = a.as_set();
                const SetRecord& y = b.as_set();
                if (x.size() != y.size()) return KeyEquality::Unequal;
                for (size_t i = 0; i < x.slot_count(); ++i) {
                    const SetEntry& e = x.slot(i);
                    // `contains` answers only yes or no, so a set that reaches this loop is never
                    // reported as `TooDeep` by it.
                    if (e.live() && !y.contains(e.key)) return KeyEquality::Unequal;
                }
                return KeyEquality::Equal;
            }
            case Value::Instance: {
                if (same_payload(a, b)) return KeyEquality::Equal;
                const Instance& x = a.as<Instance>();
                const Instance& y = b.as<Instance>();
                // Only objects of the same `Struktur` class are compared by fields. Objects of any
                // other kind of class are equal only when they are one record, which the check
                // above has settled.
                if (x.class_def != y.class_def || !x.class_def ||
                    x.class_def->kind != ClassKind::Struktur)
                    return KeyEquality::Unequal;
                return instance_fields_equal(x, y, next);
            }
            case Value::EnumValue: {
                if (same_payload(a, b)) return KeyEquality::Equal;
                const EnumMember& x = a.as<EnumMember>();
                const EnumMember& y = b.as<EnumMember>();
                // The same enum and variant name are required before the fields are compared; a
                // member without a variant equals only itself.
                if (x.enum_def != y.enum_def || !x.variant || !y.variant ||
                    !name_equal(*x.variant, *y.variant))
                    return KeyEquality::Unequal;
                return fields_equal(x.fields, y.fields, next);
            }
            case Value::HtmlNode: {
                if (same_payload(a, b)) return KeyEquality::Equal;
                const HtmlNodeRecord& x = a.as<HtmlNodeRecord>();
                const HtmlNodeRecord& y = b.as<HtmlNodeRecord>();
                // Two nodes without a tag agree here, while a node with a tag never equals one
                // without.
                bool same_tag =
                    (!x.tag && !y.tag) || (x.tag && y.tag && x.tag->view() == y.tag->view());
                if (!same_tag) return KeyEquality::Unequal;
                // Attributes and children are values themselves, so they go back through the walk
                // one level deeper; differing attributes end it before the children are visited.
                KeyEquality r = equality(x.attributes, y.attributes, next);
                if (r != KeyEquality::Equal) return r;
                return equality(x.children, y.children, next);
            }
            default:
                return from_bool(same_payload(a, b));
        }
    }
    // Numbers of different tags are equal when they denote the same number
    // exactly (the order of `compare_numbers`); NaN equals nothing.
    if (is_numeric_tag(a.tag()) && is_numeric_tag(b.tag()))
        return from_bool(compare_numbers(a, b) == Ordering::Equal);
    // Reached by pairs such as a list and a tuple, which are unequal even with the same elements.
    return KeyEquality::Unequal;
}

}  // namespace

KeyEquality value_key_equality(const Value& a, const Value& b) noexcept {
    return equality(a, b, 0);
}

bool value_key_equal(const Value& a, const Value& b) noexcept {
    // `TooDeep` becomes false here, so false can also mean that the comparison was cut short;
    // `value_key_equality` tells the two apart.
    return equality(a, b, 0) == KeyEquality::Equal;
}

bool values_identical(const Value& a, const Value& b) noexcept {
    // No conversion between numbers here: 1 and 1.0 are equal as keys but not identical.
    if (a.tag() != b.tag()) return false;
    switch (a.tag()) {
        case Value::Null:
        case Value::Empty:
            return true;
        case Value::Bool:
        case Value::Int:
        case Value::Float:
            // By bits, a NaN is identical to a NaN with the same pattern, while 0.0 and -0.0 are
            // not identical.
            return a.raw_bits() == b.raw_bits();
        case Value::Text: {
            const Text& x = a.as_text();
            const Text& y = b.as_text();
            return &x == &y || (x.size() == y.size() && x.view() == y.view());
        }
        default:
            // BigInt and Bytes land here too, so equal contents held in two separate records are
            // not identical.
            return a.payload_address() == b.payload_address();
    }
}

}  // namespace sirav
