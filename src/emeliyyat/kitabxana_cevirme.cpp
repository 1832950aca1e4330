/*
 * Turns values into JSON text or into a tree of JSON-shaped values, and supplies text and entry
 * helpers for both. `JsonWriter` appends to the caller's string as it recurses, while `JsonShaper`
 * recurses the same way but builds new lists and dictionaries. Both keep a `DisplayPath` of the
 * containers now open: a container is entered before its contents and left after them, and a
 * refused entry ends the conversion with the nesting error. One writer or shaper serves one
 * conversion, so an early return may leave its path unfinished.
 */
#include "emeliyyat/kitabxana_cevirme.h"

#include <cmath>

#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/gosterim_yolu.h"
#include "emeliyyat/kitabxana_gosterim.h"
#include "ortaq/eded_gosterimi.h"

namespace sirav {

namespace {

Flow nesting_error(const DisplayPath& path) {
    return json_nesting_error(path.too_deep());
}

// An object key as text: `library_value_text`, except that the JSON
// writer spells null and the booleans as JSON does.
std::string key_text(const Value& key, bool json_words) {
    if (json_words && key.is_null()) return "null";
    if (json_words && key.is_bool()) return key.as_bool() ? "true" : "false";
    return library_value_text(key);
}

class JsonWriter {
public:
    JsonWriter(std::string_view items, std::string_view keys, std::string& out)
        : m_items(items), m_keys(keys), m_out(out) {}

    Flow write(const Value& v) {
        switch (v.tag()) {
            case Value::Null:
                m_out += "null";
                return Flow::ok();
            case Value::Bool:
                m_out += v.as_bool() ? "true" : "false";
                return Flow::ok();
            case Value::Int:
                append_int_text(m_out, v.as_int());
                return Flow::ok();
            case Value::BigInt:
                m_out += bigint_to_text(v.as_bigint());
                return Flow::ok();
            case Value::Float: {
                double d = v.as_float();
                // JSON has no notation for NaN and the infinities, so they are written as bare
                // words that a strict reader may refuse.
                if (std::isnan(d))
                    m_out += "NaN";
                else if (std::isinf(d))
                    m_out += d > 0 ? "Infinity" : "-Infinity";
                else
                    append_float_text(m_out, d);
                return Flow::ok();
            }
            case Value::Text:
                json_escape_into(v.text_view(), m_out);
                return Flow::ok();
            case Value::List:
            case Value::Set:
            case Value::Tuple:
                return write_array(v);
            case Value::Dict:
            case Value::Instance:
                return write_object(v);
            case Value::EnumValue: {
                const EnumMember& m = v.as<EnumMember>();
                json_escape_into(m.variant ? m.variant->view() : std::string_view(), m_out);
                return Flow::ok();
            }
            default:
                return runtime_error_new(
                    "TipXətası",
                    format_message("Object of type {} is not JSON serializable",
                                   {value_type_text(v)}),
                    "SRV-T001");
        }
    }

private:
    // Nothing here runs script code, so the containers are walked in place.
    Flow write_array(const Value& v) {
        // The path holds containers by address and only while they are open. The same list twice
        // side by side passes, since the first visit has left before the second enters; a list
        // inside itself is refused.
        if (!m_path.enter(v.payload_address())) return nesting_error(m_path);
        m_out += '[';
        if (v.is(Value::Set)) {
            TRY(write_items(set_items_for_display(v.as_set())));
        } else {
            TRY(write_items(v.is(Value::List) ? v.as_list().items : v.as_tuple().items));
        }
        m_out += ']';
        m_path.leave();
        return Flow::ok();
    }

    Flow write_items(const std::vector<Value>& items) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) m_out += m_items;
            TRY(write(items[i]));
        }
        return Flow::ok();
    }

    Flow write_object(const Value& v) {
        if (!m_path.enter(v.payload_address())) return nesting_error(m_path);
        m_out += '{';
        // A flag rather than the slot number decides on the separator, because slots without a
        // live entry are skipped. Keys are quoted whatever their type: 1 becomes "1", so a
        // dictionary with the keys 1 and "1" is written with that name twice.
        bool first = true;
        auto pair = [&](const Value& key, const Value& value) -> Flow {
            if (!first) m_out += m_items;
            first = false;
            if (key.is_text())
                json_escape_into(key.text_view(), m_out);
            else
                json_escape_into(key_text(key, true), m_out);
            m_out += m_keys;
            return write(value);
        };
        if (v.is(Value::Dict)) {
            const DictRecord& dict = v.as_dict();
            for (size_t i = 0; i < dict.slot_count(); ++i) {
                const DictEntry& e = dict.slot(i);
                if (e.live()) TRY(pair(e.key, e.value));
            }
        } else {
            for (const auto& field : v.as<Instance>().fields)
                TRY(pair(Value::from_text(field.name), field.value));
        }
        m_out += '}';
        m_path.leave();
        return Flow::ok();
    }

    std::string_view m_items;
    std::string_view m_keys;
    std::string& m_out;
    DisplayPath m_path;
};

// Lists, tuples and sets become new lists; dictionaries and objects become new dictionaries with
// text keys. Other values pass through untouched, so a type the writer would refuse raises no
// error here.
class JsonShaper {
public:
    Result<Value> convert(const Value& v) {
        switch (v.tag()) {
            case Value::List:
                return convert_items(v, v.as_list().items);
            case Value::Tuple:
                return convert_items(v, v.as_tuple().items);
            case Value::Set:
                return convert_items(v, set_items_for_display(v.as_set()));
            case Value::Dict:
            case Value::Instance:
                return convert_entries(v);
            default:
                return v;
        }
    }

private:
    // `items` is a copy, so replacing its elements in place leaves the source container as it was.
    Result<Value> convert_items(const Value& v, std::vector<Value> items) {
        if (!m_path.enter(v.payload_address())) return nesting_error(m_path);
        for (Value& item : items)
            item = TRY(convert(item));
        m_path.leave();
        return list_value_new(std::move(items));
    }

    Result<Value> convert_entries(const Value& v) {
        if (!m_path.enter(v.payload_address())) return nesting_error(m_path);
        // The optional can be dereferenced unchecked: `convert` sends dictionaries and instances
        // here, the two kinds that have entries.
        std::vector<std::pair<Value, Value>> entries = *dict_or_object_entries(v);
        DictRecord out;
        for (auto& [key, value] : entries) {
            // Booleans and null get the library spelling here, not JSON's. Keys whose texts
            // coincide, such as 1 and "1", meet in one entry.
            Value text_key = key.is_text() ? key : text_value_from_string(key_text(key, false));
            out.set(std::move(text_key), TRY(convert(value)));
        }
        m_path.leave();
        return dict_value_new(std::move(out));
    }

    DisplayPath m_path;
};

}  // namespace

Flow json_nesting_error(bool too_deep) {
    return runtime_error_from_str("DəyərXətası",
                                  too_deep ? "maximum recursion depth exceeded while encoding a "
                                             "JSON object"
                                           : "Circular reference detected",
                                  "SRV-R005");
}

// Text is appended to `out` as it is produced, so after a failure the part written so far is still
// there. With `, ` and `: ` as separators, a dictionary from a to [1, 2] gives {"a": [1, 2]}.
Flow value_to_json_text(Interpreter&, const Value& value, std::string_view item_separator,
                        std::string_view key_separator, std::string& out) {
    JsonWriter writer(item_separator, key_separator, out);
    return writer.write(value);
}

void json_escape_into(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // `plain` is the start of the stretch not yet copied, so ordinary bytes go out in runs. For
    // `a"b` the quote at 1 flushes `a`, writes the escape and sets `plain` to 2; the append after
    // the loop then adds `b`.
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because the bytes of a letter such as `ə` are negative in a signed char and
        // would pass for control characters; as it is, they are copied unchanged.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    out.append(text, plain);
    out += '"';
}

std::string library_value_text(const Value& value) {
    switch (value.tag()) {
        case Value::Text:
            return std::string(value.text_view());
        case Value::Float:
            return float_repr_text(value.as_float());
        case Value::List:
        case Value::Dict:
        case Value::Set:
        case Value::Tuple:
            return value_repr_nested(value);
        default:
            return value_str(value);
    }
}

Result<Value> value_to_json_compatible(const Value& value) {
    JsonShaper shaper;
    return shaper.convert(value);
}

// None means the kind of value has no entries, while an empty dictionary gives an empty vector.
// The pairs are copies, so a caller may replace them without touching the source.
std::optional<std::vector<std::pair<Value, Value>>> dict_or_object_entries(const Value& value) {
    if (value.is(Value::Dict)) return dict_entries_cloned(value.as_dict());
    if (!value.is(Value::Instance)) return std::nullopt;
    std::vector<std::pair<Value, Value>> entries;
    const auto& fields = value.as<Instance>().fields;
    entries.reserve(fields.size());
    for (const auto& field : fields)
        entries.emplace_back(Value::from_text(field.name), field.value);
    return entries;
}

Value dict_value_from_entries(const std::vector<std::pair<std::string_view, Value>>& entries) {
    DictRecord dict;
    dict.reserve(entries.size());
    for (const auto& [key, value] : entries)
        dict.set(text_value_from_str(key), value);
    return dict_value_new(std::move(dict));
}

// Takes the entries over: keys and values are moved into the dictionary, where
// `dict_value_from_entries` copies them.
Value dict_value_from_string_pairs(std::vector<std::pair<std::string, Value>> entries) {
    DictRecord dict;
    dict.reserve(entries.size());
    for (auto& [key, value] : entries)
        dict.set(text_value_from_string(std::move(key)), std::move(value));
    return dict_value_new(std::move(dict));
}

}  // namespace sirav
