// The TOML writer: the value is first normalised (sets, tuples and objects
// become lists and dictionaries, `boş` entries of dictionaries are left
// out), then laid out with each table's simple keys before its sub-tables,
// into a text that stops at the text limit.
#include <cmath>

#include "api/icra.h"
#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/toml/toml.h"

namespace sirav {

namespace {

Flow toml_error(std::string message) {
    return runtime_error_new("TOMLXətası", std::move(message), "SRV-R005");
}

// Covers both a cycle and excessive depth, since `normalise` tests for them together.
Flow too_deep_error() {
    return toml_error(
        format_message("`toml.yaz`: dəyər özünü ehtiva edir və ya {} səviyyədən dərindir",
                       {std::to_string(kTomlDepthLimit)}));
}

// Builds the normalised copy; the containers on the way down are kept so
// that one that holds itself is caught.
class Normaliser {
public:
    explicit Normaliser(Interpreter& interp) : m_interp(interp) {}

    // Values that are no containers pass through unchanged, even those TOML has no form for;
    // `append_inline_value` rejects them later. The path holds the containers now open, not all
    // that were seen, so the same list may occur twice side by side.
    Result<Value> normalise(const Value& value) {
        bool container = value.is(Value::List) || value.is(Value::Set) || value.is(Value::Tuple) ||
                         value.is(Value::Dict) || value.is(Value::Instance);
        if (!container) return value;
        const void* address = value.payload_address();
        if (m_path.size() >= size_t(kTomlDepthLimit) ||
            std::find(m_path.begin(), m_path.end(), address) != m_path.end())
            return too_deep_error();
        m_path.push_back(address);
        // The result is stored rather than unwrapped with TRY, so that the address is popped on
        // failure too.
        Result<Value> result = normalise_container(value);
        m_path.pop_back();
        return result;
    }

private:
    Result<Value> normalise_container(const Value& value) {
        if (value.is(Value::Dict) || value.is(Value::Instance)) {
            // A null field of an object is kept and later makes the writer fail, whereas a null
            // entry of a dictionary is dropped here.
            bool keep_null = value.is(Value::Instance);
            DictRecord out;
            std::vector<std::pair<Value, Value>> entries = *dict_or_object_entries(value);
            for (auto& [key, item] : entries) {
                if (item.is_null() && !keep_null) continue;
                out.set(key, TRY(normalise(item)));
            }
            return dict_value_new(std::move(out));
        }
        // Lists, sets and tuples all end as lists. Null items stay in place, so they too reach the
        // writer's error.
        std::vector<Value> items = TRY(collect_iterable(m_interp, value, std::nullopt));
        for (Value& item : items)
            item = TRY(normalise(item));
        return list_value_new(std::move(items));
    }

    Interpreter& m_interp;
    std::vector<const void*> m_path;
};

// Expects normalised values. An empty or mixed list answers false and is written inline: `[]`, or
// `[{a = 1}, 2]`.
bool is_array_of_tables(const Value& value) {
    if (!value.is(Value::List) || value.as_list().items.empty()) return false;
    for (const Value& item : value.as_list().items)
        if (!item.is(Value::Dict)) return false;
    return true;
}

void append_escaped_string(std::string_view text, std::string& out) {
    for (char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
}

Flow append_quoted_string(std::string& out, std::string_view text) {
    // Room for the raw text and both quotes. Escaping can make the text longer than that, so the
    // body goes through `append_bounded`.
    TRY(text_room(out, text.size() + 2));
    out += '"';
    TRY(append_bounded(out, text, append_escaped_string));
    out += '"';
    return Flow::ok();
}

Flow append_key_text(std::string& out, const Value& key) {
    std::string text = library_value_text(key);
    // Bare keys are non-empty and made of ASCII letters, digits, `-` and `_`. Others are quoted:
    // the empty key gives `""` and `a b` gives `"a b"`.
    bool bare = !text.empty();
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_'))
            bare = false;
    if (!bare) return append_quoted_string(out, text);
    TRY(text_room(out, text.size()));
    out += text;
    return Flow::ok();
}

Flow append_inline_value(std::string& out, const Value& value) {
    // Checked again for each nested value, so a large list stops while it is being written rather
    // than at the end.
    TRY(text_room(out));
    switch (value.tag()) {
        case Value::Null:
            return toml_error("TOML-da `boş` dəyər yoxdur — açarı buraxın");
        case Value::Bool:
            out += value.as_bool() ? "true" : "false";
            return Flow::ok();
        case Value::Int:
        case Value::BigInt: {
            std::string digits = value_repr(value);
            TRY(text_room(out, digits.size()));
            out += digits;
            return Flow::ok();
        }
        case Value::Float: {
            double d = value.as_float();
            out += std::isnan(d)   ? "nan"
                   : std::isinf(d) ? (d > 0 ? "inf" : "-inf")
                                   : float_to_text(d);
            return Flow::ok();
        }
        case Value::Text:
            return append_quoted_string(out, value.text_view());
        case Value::List: {
            out += '[';
            bool first = true;
            for (const Value& item : value.as_list().items) {
                if (!first) out += ", ";
                first = false;
                TRY(append_inline_value(out, item));
            }
            out += ']';
            return Flow::ok();
        }
        // A dictionary inside an inline value has no header to go under, so it stays on the same
        // line as an inline table.
        case Value::Dict: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.as_dict().items()) {
                if (!first) out += ", ";
                first = false;
                TRY(append_key_text(out, key));
                out += " = ";
                TRY(append_inline_value(out, item));
            }
            out += '}';
            return Flow::ok();
        }
        default:
            return toml_error(
                format_message("`{}` TOML-a yazıla bilmir", {value_type_text(value)}));
    }
}

// Appends the lines of one table: its simple keys, then its sub-tables and
// arrays of tables under headers. `path` holds the key texts so far.
Flow write_table(std::string& out, const DictRecord& table, const std::string& path) {
    // Two passes, because keys after a header belong to that header's table. {b: {c: 2}, a: 1}
    // gives `a = 1`, a blank line, `[b]` and `c = 2`; in entry order `a` would land inside `b`.
    std::vector<std::pair<Value, Value>> entries = table.items();
    for (const auto& [key, value] : entries) {
        if (value.is(Value::Dict) || is_array_of_tables(value)) continue;
        TRY(append_key_text(out, key));
        out += " = ";
        TRY(append_inline_value(out, value));
        out += '\n';
    }
    for (const auto& [key, value] : entries) {
        bool dict = value.is(Value::Dict);
        if (!dict && !is_array_of_tables(value)) continue;
        std::string sub_path = path;
        if (!sub_path.empty()) sub_path += '.';
        // Each part is quoted on its own before joining, so key `x.y` under `a` gives `a."x.y"`
        // and remains one part.
        TRY(append_key_text(sub_path, key));
        if (dict) {
            const DictRecord& sub = value.as_dict();
            // A table holding nothing but tables needs no header, as theirs imply it: {a: {b: {c:
            // 1}}} starts with `[a.b]`. An empty table gets one, or it would vanish from the
            // output.
            bool only_tables = !sub.empty();
            sub.for_each([&](const Value&, const Value& item) {
                if (!item.is(Value::Dict) && !is_array_of_tables(item)) only_tables = false;
            });
            if (!only_tables) {
                // The 4 covers two brackets, the newline after them and the blank line before.
                TRY(text_room(out, sub_path.size() + 4));
                if (!out.empty()) out += '\n';
                out += '[' + sub_path + "]\n";
            }
            TRY(write_table(out, sub, sub_path));
            continue;
        }
        // Each element's content follows its own header directly, since sub-table headers attach
        // to the latest element. Empty elements get a header too.
        for (const Value& element : value.as_list().items) {
            TRY(text_room(out, sub_path.size() + 6));
            if (!out.empty()) out += '\n';
            out += "[[" + sub_path + "]]\n";
            TRY(write_table(out, element.as_dict(), sub_path));
        }
    }
    return Flow::ok();
}

}  // namespace

Result<std::string> toml_dumps(Interpreter& interp, const Value& value) {
    Value normalised = TRY(Normaliser(interp).normalise(value));
    // Tested after normalising, so an object is accepted at the top, and a set is named as a list
    // in the message.
    if (!normalised.is(Value::Dict))
        return runtime_error_new(
            "TipXətası",
            format_message("`toml.yaz` lüğət gözləyir, `{}` gəlib", {value_type_text(normalised)}),
            "SRV-T001");
    std::string out;
    TRY(write_table(out, normalised.as_dict(), ""));
    // An empty dictionary gives a single newline, not an empty text.
    if (out.empty()) out.push_back('\n');
    TRY(text_room(out));
    return out;
}

}  // namespace sirav
