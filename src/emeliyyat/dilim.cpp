/*
 * Computes slices, ranges and index checks on plain values, and splits or joins texts for the
 * callers that need it. A slice takes two steps: the caller gets the length from `slice_length`,
 * then hands it with the evaluated bounds to `eval_slice`, which reduces them to a half-open
 * interval and copies that part into a new value of the same type. Text positions count
 * characters, so they are mapped to byte offsets before any bytes are cut. Nothing is remembered
 * between calls; a position or queue that must advance is passed by reference.
 */
#include "emeliyyat/dilim.h"

#include <algorithm>
#include <limits>

#include "deyer/hash.h"
#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/repr_gosterim.h"
#include "ortaq/dilim_heddi.h"
#include "ortaq/utf8.h"
#include "sintaksis/agac_ifade.h"

namespace sirav {

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

}  // namespace

// A big integer yields nothing here, and each caller chooses the failure: `eval_slice` refuses the
// bound's type, `make_range` reports an overflow.
std::optional<int64_t> value_as_integer_option(const Value& v) noexcept {
    if (v.is_int()) return v.as_int();
    if (v.is_bool()) return v.as_bool() ? 1 : 0;
    return std::nullopt;
}

Value text_slice_value(const Text& text, size_t begin_char, size_t end_char) {
    // In an ASCII text character and byte positions coincide, so the cut needs no walk over the
    // bytes. The known character count is passed along in both branches.
    if (text.is_ascii())
        return Value::from_text(Text::make(text.view().substr(begin_char, end_char - begin_char),
                                           end_char - begin_char));
    std::string_view bytes = text.view();
    // For "aəb", where "ə" takes two bytes, characters [1, 3) begin at byte 1; two more characters
    // cover three bytes, so `end` is 4 and the result is "əb".
    size_t begin = utf8::byte_offset(bytes, begin_char);
    // Walk on from `begin` rather than from the start a second time.
    size_t end = begin + utf8::byte_offset(bytes.substr(begin), end_char - begin_char);
    return Value::from_text(Text::make(bytes.substr(begin, end - begin), end_char - begin_char));
}

Result<int64_t> check_index_integer(const Value& index, std::optional<Yer> span) {
    switch (index.tag()) {
        case Value::Int:
            return index.as_int();
        case Value::Bool:
            return int64_t(index.as_bool() ? 1 : 0);
        case Value::BigInt:
            // A negative big integer gets this value too: it lies outside the sequence whichever
            // side it is on, and `resolve_index` rejects the maximum for any real length.
            return kInt64Max;
        default:
            return runtime_error_with_span(
                "TipXətası",
                format_message("indeks tam ədəd olmalıdır, `{}` gəlib", {value_type_text(index)}),
                span, "SRV-T009");
    }
}

// Takes the index as a `Value`, not as the converted integer, so that a big integer or a negative
// index is shown as the script wrote it.
Flow index_out_of_range_error(const Value& index, int64_t length, std::optional<Yer> span) {
    return runtime_error_with_span("İndeksXətası",
                                   format_message("indeks {} diapazondan kənardır (uzunluq {})",
                                                  {value_str(index), std::to_string(length)}),
                                   span, "SRV-R002");
}

// Also serves as the type check of slicing: a value that passes here is one of the four types
// `eval_slice` can cut.
Result<int64_t> slice_length(const Value& value, std::optional<Yer> span) {
    switch (value.tag()) {
        case Value::Text:
            return static_cast<int64_t>(value.as_text().char_count());
        case Value::Bytes:
            return static_cast<int64_t>(value.as_bytes().size());
        case Value::List:
            return static_cast<int64_t>(value.as_list().items.size());
        case Value::Tuple:
            return static_cast<int64_t>(value.as_tuple().items.size());
        default:
            return runtime_error_with_span(
                "TipXətası", format_message("`{}` dilimlənə bilməz", {value_type_text(value)}),
                span, "SRV-T009");
    }
}

Flow eval_slice(Interpreter&, const Value& value, int64_t length, const Value* start,
                const Value* end, bool exclusive, std::optional<Yer> span) {
    int64_t from = 0, to = length;
    // Both bounds are checked before either is converted, since the conversions below dereference
    // the optional without testing it again.
    for (const Value* bound : {start, end}) {
        if (bound && !value_as_integer_option(*bound))
            return runtime_error_str_with_span("TipXətası", "dilim hədləri tam ədəd olmalıdır",
                                               span, "SRV-T009");
    }
    if (start) from = slice_bound(*value_as_integer_option(*start), length);
    // An absent end leaves `to` at the length, so `exclusive` matters only for a given end. With
    // length 5, start 1 and an inclusive end of -2, the interval is [1, 4), three elements.
    if (end) to = slice_bound(*value_as_integer_option(*end), length, !exclusive);
    // Bounds in reverse order give an empty slice. Without this reset, from 4 and to 2 would make
    // the unsigned count wrap to a huge number.
    if (from > to) from = to = 0;
    size_t begin = static_cast<size_t>(from), count = static_cast<size_t>(to - from);

    switch (value.tag()) {
        case Value::Text:
            return text_slice_value(value.as_text(), begin, begin + count);
        case Value::Bytes:
            return bytes_value_new(std::string(value.as_bytes().view().substr(begin, count)));
        case Value::List: {
            // The length was taken before the bounds were evaluated; a list
            // that shrank meanwhile is cut to what is still there.
            const std::vector<Value>& items = value.as_list().items;
            // With begin 2 and count 3, a list now holding 4 elements gives the two at 2 and 3;
            // one holding a single element gives stop 1 and begin 1, an empty list. Elements added
            // meanwhile are left out, because `stop` never passes the original end.
            size_t stop = std::min(begin + count, items.size());
            begin = std::min(begin, stop);
            return list_value_new(std::vector<Value>(items.begin() + static_cast<ptrdiff_t>(begin),
                                                     items.begin() + static_cast<ptrdiff_t>(stop)));
        }
        case Value::Tuple: {
            const std::vector<Value>& items = value.as_tuple().items;
            return tuple_value_new(
                std::vector<Value>(items.begin() + static_cast<ptrdiff_t>(begin),
                                   items.begin() + static_cast<ptrdiff_t>(begin + count)));
        }
        default:
            // The type is none of the four above, so `slice_length` must fail, and its error is
            // reused here instead of being spelled a second time.
            return std::move(slice_length(value, span)).propagate();
    }
}

Flow make_range(const Value& start, const Value& end, const Value* step, bool exclusive) {
    std::optional<int64_t> from = value_as_integer_option(start), to = value_as_integer_option(end);
    if (!from || !to)
        return runtime_error_from_str("DaşmaXətası", "diapazon hədləri çox böyükdür", "SRV-R002");
    int64_t by;
    if (!step || step->is_null()) {
        by = *to < *from ? -1 : 1;
    } else if (std::optional<int64_t> s = value_as_integer_option(*step)) {
        by = *s;
    } else {
        return runtime_error_new("TipXətası",
                                 format_message("diapazon addımı tam ədəd olmalıdır, `{}` gəlib",
                                                {value_type_text(*step)}),
                                 "SRV-T001");
    }
    // Tested after the step is converted, so a `Bool` step counting as 0 is refused along with a
    // plain 0. A step pointing away from the end is not refused here.
    if (by == 0)
        return runtime_error_from_str("ArqumentXətası", "diapazon addımı 0 ola bilməz", "SRV-R002");
    return range_value_new(*from, *to, by, exclusive);
}

// The check only looks at the value; on success the returned flow carries the value itself, not
// the result of the check.
Flow require_key_value(Value value) {
    Flow checked = check_dict_key(value);
    if (!checked.is_ok()) return checked;
    return value;
}

std::vector<Value> collect_dict_keys(const DictRecord& dict) {
    return dict.keys();
}

std::optional<Value> next_char_text(std::string_view text, size_t& pos) {
    if (pos >= text.size()) return std::nullopt;
    size_t begin = pos;
    // `pos` must stand at the start of a character, as its byte decides the length. The length is
    // capped at the bytes left, so a sequence cut short at the end of the text cannot move `pos`
    // past it.
    pos +=
        std::min(utf8::sequence_length(static_cast<unsigned char>(text[pos])), text.size() - pos);
    return Value::from_text(Text::make(text.substr(begin, pos - begin), 1));
}

std::vector<Value> collect_text_chars(std::string_view text) {
    std::vector<Value> chars;
    // The byte count is an upper bound on the characters: "əb" reserves three places and uses two.
    chars.reserve(text.size());
    size_t pos = 0;
    while (std::optional<Value> c = next_char_text(text, pos))
        chars.push_back(std::move(*c));
    return chars;
}

// The first pass adds up the lengths, one extra for each newline, so the text is allocated once.
// Lines "a" and "bc" give the five bytes of "a\nbc\n"; an empty queue gives an empty text.
std::string join_queued_lines(std::deque<std::string>& queue) {
    size_t size = 0;
    for (const std::string& line : queue)
        size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (const std::string& line : queue) {
        text += line;
        text += '\n';
    }
    queue.clear();
    return text;
}

std::string type_annotation_name(const TypeAnnotation& type) {
    std::string name;
    if (type.kind != TypeAnnotation::Ad) return name;
    for (size_t i = 0; i < type.yol.size(); ++i) {
        // The dot goes before each part except the first, so a path of one part stays without a
        // dot.
        if (i) name += '.';
        name += type.yol[i]->view();
    }
    return name;
}

}  // namespace sirav
