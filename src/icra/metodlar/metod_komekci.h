// What every method family shares: fetching arguments with the standard
// messages, the unknown-member error, and the work on collections that
// several families do (sums, extremes, snapshots of lists and sets).
//
// The three standard method errors are spelled here and nowhere else:
// - a missing argument: `ArqumentXətası` "metod üçün arqument çatmır"
//   (SRV-T003);
// - an argument that must be an integer or a text: `TipXətası` "`{}` tam
//   ədəd gözləyir, `{}` gəlib" or "mətn gözlənilirdi, `{}` gəlib"
//   (SRV-T004);
// - a name the receiver's type lacks: `ArqumentXətası` "`{}` tipində `{}`
//   üzvü yoxdur" (SRV-T006).
// Families read arguments left to right, presence before type, so the
// first problem is the one reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/qeydler.h"
#include "elanlar/metod_funksiyalari.h"
#include "emeliyyat/dilim.h"
#include "icra/icraci/cerceve_tutumu.h"
#include "ortaq/metn.h"

namespace sirav {

class Interpreter;
class SetRecord;
struct ListRecord;

// `ArqumentXətası` "metod üçün arqument çatmır" (SRV-T003).
Flow missing_method_argument();

// A clone of argument `i`; SRV-T003 when there are fewer arguments.
Flow method_argument(std::span<const Value> args, size_t i);
// Argument `i` when it is given and not `boş`.
inline const Value* optional_method_argument(std::span<const Value> args, size_t i) noexcept {
    return i < args.size() && !args[i].is_null() ? &args[i] : nullptr;
}

// An Int as it is and a Bool as 0 or 1; anything else (big integers
// included) is `TipXətası` "`{}` tam ədəd gözləyir, `{}` gəlib" with the
// method's name and the value's type text (SRV-T004).
Result<int64_t> method_integer_argument(const Value& value, std::string_view method);
// The text of a `Value::Text`; anything else is `TipXətası` "mətn
// gözlənilirdi, `{}` gəlib" (SRV-T004).
Result<const Text*> method_text_argument(const Value& value);
// Argument `i` that must be given and be a text (SRV-T003, then SRV-T004).
Result<const Text*> required_text_argument(std::span<const Value> args, size_t i);
// Argument `i` when given and not `boş`, which must then be a text; null
// when it is not given.
Result<const Text*> optional_text_argument(std::span<const Value> args, size_t i);
// Argument `i` that must be given and be an integer or boolean.
Result<int64_t> required_integer_argument(std::span<const Value> args, size_t i,
                                          std::string_view method);

// `value_as_integer_option` (an Int as it is, a Bool as 0 or 1, anything
// else nothing) comes from dilim.h with the other index rules.

// `ArqumentXətası` "`{}` tipində `{}` üzvü yoxdur" (SRV-T006) with the
// receiver's full type text ("siyahı[tam]", "heç" for `boş`).
Flow unknown_member_error(const Value& receiver, std::string_view name);

// Sums (`sum_values`) and extremes (`select_extreme_value`) are declared
// with the library's share of the methods (elanlar/metod_funksiyalari.h).

// A callback's answer counts only when it is exactly `doğru`.
inline bool is_hit(const Value& answer) noexcept {
    return answer.is_bool() && answer.as_bool();
}
// f(a) with no call span (the method call's span is added to an error that
// has none). A method that calls f for many elements uses `RepeatedCall`.
Flow call_callback(Interpreter& interp, const Value& function, Value a);

// A bound of `dilim` (lists and texts) over `n` elements: absent, `boş` and
// values that are neither integers nor booleans count as missing (0 for the
// start, n for the end); a boolean is 0 or 1; a negative integer counts from
// the end once; the result is clamped into 0 … n.
size_t slice_bound(const Value* bound, size_t n, bool is_end);

// Copies of the elements, for methods that call script code: the callback
// may change the collection while the method walks its copy.
std::vector<Value> list_items_clone(const ListRecord& list);

// The kinds a sealed callback may be given (`RepeatedCall::sealed`):
// `boş`, booleans, numbers and texts.
inline bool is_scalar(const Value& v) noexcept {
    return v.tag() <= Value::Text;
}

// The elements a method calls back with, as the list held them when the
// method began. While every call so far went to a sealed callee with
// scalar arguments, no call could change the list, so its own elements are
// read in place; before the first call that might, the list is copied
// once (at the first element when the callee is not sealed), which keeps
// the copy's meaning without its memory in the common case.
class CallbackElements {
public:
    CallbackElements(const ListRecord& list, bool sealed)
        : m_list(list), m_size(list.items.size()), m_in_place(sealed) {
        if (!sealed) m_copy = list.items;
    }
    size_t size() const noexcept { return m_size; }
    // Element `i` (each taken once) for a call that passes it, beside
    // `other` when given.
    Value take(size_t i, const Value* other = nullptr) {
        if (m_in_place) [[likely]] {
            const Value& v = m_list.items[i];
            if (is_scalar(v) && (!other || is_scalar(*other))) [[likely]]
                return v;
            m_copy = m_list.items;
            m_in_place = false;
        }
        return std::move(m_copy[i]);
    }
    // For `FrameHeldBy` (icra/icraci/cerceve_tutucu.h): the copy's elements
    // not taken yet (elements used in place are the list's).
    static void note(const void* where, HeldSnapshot& snapshot) {
        for (const Value& v : static_cast<const CallbackElements*>(where)->m_copy)
            snapshot.value(v);
    }

private:
    const ListRecord& m_list;
    size_t m_size;
    bool m_in_place;
    std::vector<Value> m_copy;
};
// The element at an index the caller has checked.
Value list_item_at(const ListRecord& list, size_t index);
// The elements in display order (`set_items_for_display`).
std::vector<Value> set_items_clone(const SetRecord& set);
bool set_contains(const SetRecord& set, const Value& value);

}  // namespace sirav
