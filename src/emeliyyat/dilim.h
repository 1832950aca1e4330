// The value-level rules of slices, ranges, integer indexes and dictionary
// keys, with the small collection conversions built on them. The
// evaluator, the virtual machine, the builtins and the type methods all call
// these, so a slice, a range or an index means the same everywhere.
//
// Nothing here runs script code or touches a scope: every function works on
// values alone and reports failures as `Flow` errors.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "ortaq/yer.h"

namespace sirav {

class DictRecord;
struct TypeAnnotation;

// --- Indexes --------------------------------------------------------------------
// An Int as it is, a Bool as 0 or 1, anything else nothing. Never fails.
std::optional<int64_t> value_as_integer_option(const Value& v) noexcept;

// An index as a signed 64-bit integer: a boolean is 0 or 1, an integer itself,
// a big integer the largest 64-bit integer (always out of range). Any other
// value fails with `TipXətası` "indeks tam ədəd olmalıdır, `{}` gəlib"
// (SRV-T009).
Result<int64_t> check_index_integer(const Value& index, std::optional<Yer> span);

// `İndeksXətası` "indeks {} diapazondan kənardır (uzunluq {})" (SRV-R002),
// the index shown as the library display shows it.
Flow index_out_of_range_error(const Value& index, int64_t length, std::optional<Yer> span);

// The position `index` names in a sequence of `length` elements: a negative
// index counts from the end once. None when it falls outside.
inline std::optional<int64_t> resolve_index(int64_t index, int64_t length) noexcept {
    if (index < 0) index += length;
    if (index < 0 || index >= length) return std::nullopt;
    return index;
}

// --- Slices ---------------------------------------------------------------------
// The characters [begin_char, end_char) of a text as a new text; the bounds
// are within the text and in order.
Value text_slice_value(const Text& text, size_t begin_char, size_t end_char);

// The length a slice is measured in: characters of a text, bytes, elements of
// a list or tuple. Any other value fails with `TipXətası` "`{}` dilimlənə
// bilməz" (SRV-T009).
Result<int64_t> slice_length(const Value& value, std::optional<Yer> span);

// The slice of `value` (whose `slice_length` is `length`) between the bounds;
// a null bound is absent. Bounds must be integers or booleans, else
// `TipXətası` "dilim hədləri tam ədəd olmalıdır" (SRV-T009). A negative bound
// counts from the end once, a given end is included unless `exclusive`, and
// both are clamped to the value: out-of-range bounds never fail.
Flow eval_slice(Interpreter& interp, const Value& value, int64_t length, const Value* start,
                const Value* end, bool exclusive, std::optional<Yer> span);

// --- Ranges ---------------------------------------------------------------------
// A `Value::Range`. Bounds must be integers or booleans (`DaşmaXətası`
// "diapazon hədləri çox böyükdür", SRV-R002); an absent or `boş` step is 1,
// or -1 when the end is below the start; a step of another type fails with
// `TipXətası` (SRV-T001) and a zero step with `ArqumentXətası` (SRV-R002).
// The errors carry no span: the caller adds its own.
Flow make_range(const Value& start, const Value& end, const Value* step, bool exclusive);

// --- Keys -----------------------------------------------------------------------
// The value itself when it may be a dictionary key or set member; otherwise
// the refusal of `check_dict_key`, and the value is released.
Flow require_key_value(Value value);

// --- Collection conversions -----------------------------------------------------
// The keys of a dictionary, shared, in entry order.
std::vector<Value> collect_dict_keys(const DictRecord& dict);
// Each character of a text as a new one-character text, in order.
std::vector<Value> collect_text_chars(std::string_view text);
// The character at byte offset `pos` as a new one-character text, with `pos`
// moved past it; none at the end.
std::optional<Value> next_char_text(std::string_view text, size_t& pos);

// `oxuHamısı` over scripted input: every queued line followed by "\n", in
// order; the queue is left empty.
std::string join_queued_lines(std::deque<std::string>& queue);

// The dotted name of a plain named type ("tam", "a.B"); the empty text for a
// union, tuple or function type.
std::string type_annotation_name(const TypeAnnotation& type);

}  // namespace sirav
