/*
 * Reads and writes a single element of a container, choosing the route by the container's tag.
 * When reading a sequence, the index is first checked to be an integer and then resolved against
 * the current size; no position means the out-of-range error. Dictionary keys pass
 * `check_dict_key` before the table is touched. Objects are reached through the runtime hook, and
 * an absent method ends in the same type error as an unsupported container. Failures travel to the
 * caller as a `Flow`.
 */
#include "emeliyyat/indeks.h"

#include <array>
#include <span>
#include <string>
#include <utility>

#include "deyer/hash.h"
#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "emeliyyat/dilim.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/kancalar.h"
#include "ortaq/interner.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// Calls the object's method `name` with the arguments; none when the class
// chain has no such method.
std::optional<Flow> call_object_method(Interpreter& interp, const Value& object,
                                       std::string_view name, std::span<Value> args,
                                       std::optional<Yer> span) {
    // An unset hook and a class without the method both come back as none, so callers need one
    // fallback for the two.
    auto call = runtime_hooks().call_instance_method;
    if (!call) return std::nullopt;
    return call(interp, object, intern_text(name), args, span);
}

Flow not_indexable(const Value& container, std::optional<Yer> span) {
    return runtime_error_with_span(
        "TipXətası", format_message("`{}` indekslənə bilməz", {value_type_text(container)}), span,
        "SRV-T009");
}

Flow not_index_writable(const Value& container, std::optional<Yer> span) {
    return runtime_error_with_span(
        "TipXətası",
        format_message("`{}` indekslə dəyişdirilə bilməz", {value_type_text(container)}), span,
        "SRV-T009");
}

// Positions count characters, not bytes. For `aə` (three bytes, two characters) index 1 resolves
// to 1, `byte_offset` gives 1, and the lead byte of `ə` asks for two bytes, so the result is the
// whole letter.
Flow text_char_at(const Value& container, const Value& index, std::optional<Yer> span) {
    int64_t i = TRY(check_index_integer(index, span));
    const Text& text = container.as_text();
    int64_t count = static_cast<int64_t>(text.char_count());
    std::optional<int64_t> pos = resolve_index(i, count);
    if (!pos) return index_out_of_range_error(index, count, span);
    std::string_view bytes = text.view();
    // A pure-ASCII text is indexed by byte; otherwise walk to the character.
    size_t begin = text.is_ascii() ? static_cast<size_t>(*pos)
                                   : utf8::byte_offset(bytes, static_cast<size_t>(*pos));
    size_t size = utf8::sequence_length(static_cast<unsigned char>(bytes[begin]));
    return Value::from_text(Text::make(bytes.substr(begin, size), 1));
}

// Shared by lists and tuples. The result is a value built from the slot, not a reference into the
// container.
template <typename Sequence>
Flow element_at(const Sequence& items, const Value& index, std::optional<Yer> span) {
    int64_t i = TRY(check_index_integer(index, span));
    int64_t count = static_cast<int64_t>(items.size());
    std::optional<int64_t> pos = resolve_index(i, count);
    if (!pos) return index_out_of_range_error(index, count, span);
    return Value(items[static_cast<size_t>(*pos)]);
}

Flow dict_value_at(Interpreter& interp, const Value& container, const Value& key,
                   std::optional<Yer> span) {
    // A key refused here keeps its own error; without the check it would go on to the lookup and
    // could be reported as merely missing.
    Flow checked = check_dict_key(key);
    if (!checked.is_ok()) return checked;
    if (const Value* found = container.as_dict().find(key)) return Value(*found);
    return missing_key_error(interp, key, span);
}

}  // namespace

// Showing the key can itself fail; that failure then replaces the missing-key error.
Flow missing_key_error(Interpreter& interp, const Value& key, std::optional<Yer> span) {
    std::string shown = TRY(value_to_text(interp, key));
    return runtime_error_with_span(
        "AçarXətası", format_message("lüğətdə `{}` açarı yoxdur", {shown}), span, "SRV-R003");
}

Flow dict_entry_pair(Interpreter& interp, const Value& dict, Value key, std::optional<Yer> span) {
    const Value* stored = dict.as_dict().find(key);
    if (!stored) return missing_key_error(interp, key, span);
    // Taken out of the slot because `stored` points into the dictionary. The key may be moved only
    // after this, once the lookup and the error path have used it.
    Value value = *stored;
    return tuple_value_new({std::move(key), std::move(value)});
}

Flow eval_index(Interpreter& interp, const Value& container, const Value& index,
                std::optional<Yer> span) {
    switch (container.tag()) {
        case Value::Text:
            return text_char_at(container, index, span);
        case Value::Bytes: {
            int64_t i = TRY(check_index_integer(index, span));
            const BytesRecord& bytes = container.as_bytes();
            int64_t count = static_cast<int64_t>(bytes.size());
            std::optional<int64_t> pos = resolve_index(i, count);
            if (!pos) return index_out_of_range_error(index, count, span);
            return Value::from_int(bytes.at(static_cast<size_t>(*pos)));
        }
        case Value::List:
            return element_at(container.as_list().items, index, span);
        case Value::Tuple:
            return element_at(container.as_tuple().items, index, span);
        case Value::Dict:
            return dict_value_at(interp, container, index, span);
        case Value::Instance: {
            std::array<Value, 1> args{index};
            // A result that is present goes back unchanged, failures included, so an error raised
            // inside `al` is not turned into the type error below.
            if (std::optional<Flow> result =
                    call_object_method(interp, container, "al", args, span))
                return std::move(*result);
            return not_indexable(container, span);
        }
        default:
            return not_indexable(container, span);
    }
}

// The list and dictionary branches validate before they move `index` or `value`, so the error
// still has the index to show. In a list of 3, index -1 resolves to 2 and `doğru` to 1, while 3
// resolves to nothing and fails.
Flow assign_index(Interpreter& interp, const Value& container, Value index, Value value,
                  std::optional<Yer> span) {
    switch (container.tag()) {
        case Value::List: {
            ItemStore& items = container.as_list().items;
            int64_t count = static_cast<int64_t>(items.size());
            std::optional<int64_t> pos;
            // Only integers and booleans are positions here; any other index
            // is reported as out of range, not as a type error.
            if (index.is_int())
                pos = resolve_index(index.as_int(), count);
            else if (index.is_bool())
                pos = resolve_index(index.as_bool() ? 1 : 0, count);
            if (!pos) return index_out_of_range_error(index, count, span);
            items[static_cast<size_t>(*pos)] = std::move(value);
            return Flow();
        }
        case Value::Dict: {
            Flow checked = check_dict_key(index);
            if (!checked.is_ok()) return checked;
            container.as_dict().set(std::move(index), std::move(value));
            return Flow();
        }
        case Value::Instance: {
            // Both arguments are given up here, so the fallback after the call may use just the
            // container.
            std::array<Value, 2> args{std::move(index), std::move(value)};
            if (std::optional<Flow> result =
                    call_object_method(interp, container, "qoy", args, span)) {
                // Whatever `qoy` returns is dropped; a failure alone passes through, and success
                // looks the same as for a list.
                if (!result->is_ok()) return std::move(*result);
                return Flow();
            }
            return not_index_writable(container, span);
        }
        case Value::Text:
            return runtime_error_str_with_span(
                "TipXətası", "`mətn` dəyişməzdir — simvolu dəyişmək olmaz", span, "SRV-T021");
        default:
            return not_index_writable(container, span);
    }
}

}  // namespace sirav
