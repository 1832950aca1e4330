/*
 * Turns script values into JSON text or into JSON-shaped copies, and moves pairs between
 * dictionaries and host data. Two recursive walks do the main work: one appends text to the
 * caller's string, the other builds new lists and dictionaries. Both keep a path of the containers
 * they are inside of, which refuses cycles and excessive depth, and both move to a fresh stack
 * when the current one runs low. The writing walk also measures the output against the longest
 * permitted text as it goes. Each call uses a new walker, so a failed walk leaves no path behind
 * for the next.
 */
#include "api/deyer_cevirme.h"

#include <cmath>

#include "deyer/gosterim_yolu.h"
#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "emeliyyat/durma.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/kodlayici.h"
#include "emeliyyat/repr_gosterim.h"
#include "ortaq/eded_gosterimi.h"
#include "ortaq/korutin.h"
#include "ortaq/yigin.h"

namespace sirav {

namespace {

// An object key as text: `library_value_text`, except that with
// `json_words` null and the booleans are spelled as JSON spells them.
std::string key_text(const Value& key, bool json_words) {
    if (json_words && key.is_null()) return "null";
    if (json_words && key.is_bool()) return key.as_bool() ? "true" : "false";
    return library_value_text(key);
}

Flow not_serializable(const Value& v) {
    return runtime_error_new(
        "TipXətası",
        format_message("Object of type {} is not JSON serializable", {value_type_text(v)}),
        "SRV-T001");
}

// Whether a text of `size` bytes may still grow by `more` bytes and stay
// within the longest a script may hold.
bool text_fits(uint64_t size, uint64_t more = 0) {
    // Subtracts instead of adding, so a huge `more` cannot wrap around. The first test keeps the
    // subtraction from going below zero. With 10 bytes left, `more` of 10 fits and 11 does not.
    return size <= kMaxTextBytes && more <= kMaxTextBytes - size;
}

// How much of a text is escaped between two checks of the limit.
constexpr size_t kEscapePiece = size_t{64} << 10;

// The writer stops at the text limit while it grows, not after: it checks
// before each value, between pieces of a long text, and, before a
// container, that what its texts and bytes write at least still fits, so a
// list that repeats a long text fails before any of it is written.
class JsonWriter {
public:
    // Keeps references to all three arguments, so they must outlive the writer.
    JsonWriter(Interpreter& interp, const JsonForm& form, std::string& out)
        : m_interp(interp), m_form(form), m_out(out) {}

    // The fresh stack continues with this same writer, so the path and the text written so far
    // carry over. A failure returns at once through each level and leaves the partial text in
    // `m_out`.
    Flow write(const Value& v) {
        // Values nest up to `kValueDepthLimit` deep: past the stack's
        // reserve the walk goes on on a fresh stack.
        if (stack_nearly_exhausted()) [[unlikely]]
            return on_fresh_stack([&] { return write(v); });
        // Counts whatever the caller's string held before the walk too. Null, booleans, plain
        // integers and floats are short and appended without a check of their own; the next
        // value's check or the final one in `value_to_json_text` catches the excess.
        if (!text_fits(m_out.size())) return text_too_large();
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
            case Value::BigInt: {
                // A big integer can have a great many digits, so its text is measured before it is
                // appended.
                std::string digits = bigint_to_text(v.as_bigint());
                if (!text_fits(m_out.size(), digits.size())) return text_too_large();
                m_out += digits;
                return Flow::ok();
            }
            case Value::Float: {
                double d = v.as_float();
                // The JSON grammar has no form for these values; they are written as bare words
                // without quotes.
                if (std::isnan(d))
                    m_out += "NaN";
                else if (std::isinf(d))
                    m_out += d > 0 ? "Infinity" : "-Infinity";
                else
                    append_float_text(m_out, d);
                return Flow::ok();
            }
            case Value::Text:
                return write_text(v.text_view());
            case Value::Bytes:
                if (!m_form.bytes_and_ranges) return not_serializable(v);
                // For bytes the estimate is the exact length, so this refuses an oversized value
                // before encoding any of it.
                if (!text_fits(m_out.size(), least_written(v))) return text_too_large();
                m_out += '"';
                append_base64(m_out, v.as_bytes().view(), kBase64Standard, true);
                m_out += '"';
                return Flow::ok();
            case Value::List:
                // The container goes along with its items because the path is keyed by the
                // container's address, while the items of a set or range come from a separate
                // call.
                return write_array(v, v.as_list().items);
            case Value::Tuple:
                return write_array(v, v.as_tuple().items);
            case Value::Set:
                return write_array(v, set_items_for_display(v.as_set()));
            case Value::Range:
                if (!m_form.bytes_and_ranges) return not_serializable(v);
                return write_array(v, TRY(range_to_values(v.as_range())));
            case Value::Dict:
            case Value::Instance:
                return write_object(v);
            case Value::EnumValue: {
                const EnumMember& m = v.as<EnumMember>();
                // A member without a variant is written as an empty JSON string.
                return write_text(m.variant ? m.variant->view() : std::string_view());
            }
            default:
                return not_serializable(v);
        }
    }

    // What a text or bytes value writes at least, quotes included; 0 for
    // any other value.
    static uint64_t least_written(const Value& v) {
        // Escaping can only lengthen a text, so its size plus two quotes is a lower bound.
        if (v.is_text()) return v.as_text().size() + 2;
        // Padded Base64 writes 4 characters for each started group of 3 bytes: 5 bytes give (5 +
        // 2) / 3 * 4 = 8, and 10 with the quotes.
        if (v.is(Value::Bytes)) return (uint64_t{v.as_bytes().view().size()} + 2) / 3 * 4 + 2;
        return 0;
    }

private:
    // A text escaped piece by piece (cut at a character's start), the limit
    // checked before each piece.
    Flow write_text(std::string_view text) {
        m_out += '"';
        // A text of exactly one piece skips the loop. Inside it the text is longer than `cut`, so
        // reading `text[cut]` stays in range.
        while (text.size() > kEscapePiece) {
            size_t cut = kEscapePiece;
            // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character lies
            // at 65535 and 65536, the cut moves back to 65535 and the whole character goes to the
            // next piece.
            while ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            json_escape_body_into(text.substr(0, cut), m_out);
            text.remove_prefix(cut);
            if (!text_fits(m_out.size())) return text_too_large();
        }
        json_escape_body_into(text, m_out);
        m_out += '"';
        if (!text_fits(m_out.size())) return text_too_large();
        return Flow::ok();
    }

    // Before a container: what its texts and bytes write at least must fit.
    Flow room_for(uint64_t least) {
        if (least > kMaxTextBytes || !text_fits(m_out.size(), least)) return text_too_large();
        return Flow::ok();
    }

    Flow open(const Value& v, char bracket) {
        // Entering fails when the container is already on the path or the nesting is too deep, and
        // `too_deep` selects the error. Nothing has been written for the container at that point.
        if (!m_path.enter(v.payload_address())) return m_form.nesting_error(m_path.too_deep());
        m_out += bracket;
        return Flow::ok();
    }

    void close(char bracket, bool had_items) {
        // Leaving comes before the line break, so the closing bracket is indented like the
        // container's own line and not like its items. It also lets the same list appear twice
        // side by side without counting as circular.
        m_path.leave();
        if (had_items && m_form.indent > 0) new_line();
        m_out += bracket;
    }

    void new_line() {
        m_out += '\n';
        // Both callers check that `indent` is positive, so the cast never sees a negative number.
        m_out.append(static_cast<size_t>(m_form.indent) * m_path.depth(), ' ');
    }

    // Before every element and member: a structure of millions of values
    // takes seconds, and a stop signal ends the run here.
    void separator(bool first) {
        stop_if_signalled(m_interp);
        // The separator is written before a line break as well, so an indented form whose
        // separator ends in a space gets that space at the end of its lines.
        if (!first) m_out += m_form.item_separator;
        if (m_form.indent > 0) new_line();
    }

    // Nothing here runs script code, so the containers are walked in place.
    Flow write_array(const Value& v, const std::vector<Value>& items) {
        // Sums the direct items only; a nested container counts as 0 and makes its own check when
        // its turn comes. A list holding one 1 MiB text 1,000 times counts it 1,000 times, since
        // it would be written that often.
        uint64_t least = 0;
        for (const Value& item : items)
            least += least_written(item);
        TRY(room_for(least));
        TRY(open(v, '['));
        for (size_t i = 0; i < items.size(); ++i) {
            separator(i == 0);
            TRY(write(items[i]));
        }
        close(']', !items.empty());
        return Flow::ok();
    }

    Flow write_member(bool first, std::string_view key, const Value& value) {
        separator(first);
        // The key passes through the same escaping and limit checks as a text value.
        TRY(write_text(key));
        m_out += m_form.key_separator;
        return write(value);
    }

    Flow write_object(const Value& v) {
        uint64_t least = 0;
        if (v.is(Value::Dict)) {
            const DictRecord& dict = v.as_dict();
            // Slots that are not live hold no entry and are skipped, in the sum as in the writing
            // below.
            for (size_t i = 0; i < dict.slot_count(); ++i)
                if (const DictEntry& e = dict.slot(i); e.live())
                    least += least_written(e.key) + least_written(e.value);
        } else {
            // Field names are left out of the sum, which therefore stays a lower bound.
            for (const Instance::Field field : v.as<Instance>().fields())
                least += least_written(field.value);
        }
        TRY(room_for(least));
        TRY(open(v, '{'));
        // A flag and not the slot index, because slot 0 may not be live. After the loop it also
        // tells whether any member was written.
        bool first = true;
        if (v.is(Value::Dict)) {
            const DictRecord& dict = v.as_dict();
            for (size_t i = 0; i < dict.slot_count(); ++i) {
                const DictEntry& e = dict.slot(i);
                if (!e.live()) continue;
                // Text keys are written without a copy. Keys are not compared once turned into
                // text, so the number 1 and the text "1" in one dictionary give two members named
                // "1"; `JsonShaper` merges such a pair.
                if (e.key.is_text())
                    TRY(write_member(first, e.key.text_view(), e.value));
                else
                    TRY(write_member(first, key_text(e.key, m_form.json_word_keys), e.value));
                first = false;
            }
        } else {
            for (const Instance::Field field : v.as<Instance>().fields()) {
                TRY(write_member(first, field.name->view(), field.value));
                first = false;
            }
        }
        close('}', !first);
        return Flow::ok();
    }

    // Needed only for the stop check in `separator`.
    Interpreter& m_interp;
    const JsonForm& m_form;
    std::string& m_out;
    // A failure part way leaves its containers on the path, so a writer that has failed must not
    // be used again.
    DisplayPath m_path;
};

// Rebuilds containers as new lists and dictionaries with text keys and shares the rest. Unlike the
// writer it does not reject values without a JSON form: functions, enum members and the like pass
// through unchanged.
class JsonShaper {
public:
    explicit JsonShaper(const JsonForm& form) : m_form(form) {}

    Result<Value> convert(const Value& v) {
        if (stack_nearly_exhausted()) [[unlikely]]
            return on_fresh_stack([&] { return convert(v); });
        switch (v.tag()) {
            case Value::Bytes:
                // Where the form does not take bytes they are returned as they are, not refused;
                // ranges are treated the same way below.
                if (!m_form.bytes_and_ranges) return v;
                // Measured before the encoding; the count includes the two quotes the value would
                // have in written JSON.
                if (!text_fits(JsonWriter::least_written(v))) return text_too_large();
                return text_value_from_string(
                    base64_encode_alphabet(v.as_bytes().view(), kBase64Standard, true));
            case Value::List:
                return convert_items(v, v.as_list().items);
            case Value::Tuple:
                return convert_items(v, v.as_tuple().items);
            case Value::Set:
                return convert_items(v, set_items_for_display(v.as_set()));
            case Value::Range:
                if (!m_form.bytes_and_ranges) return v;
                return convert_items(v, TRY(range_to_values(v.as_range())));
            case Value::Dict:
            case Value::Instance:
                return convert_entries(v);
            default:
                return v;
        }
    }

private:
    // `items` is the function's own vector, so replacing its elements in place leaves the source
    // container untouched.
    Result<Value> convert_items(const Value& v, std::vector<Value> items) {
        if (!m_path.enter(v.payload_address())) return m_form.nesting_error(m_path.too_deep());
        for (Value& item : items)
            item = TRY(convert(item));
        // Only after the last item: until then an item that leads back to this container has to be
        // found on the path.
        m_path.leave();
        return list_value_new(std::move(items));
    }

    Result<Value> convert_entries(const Value& v) {
        if (!m_path.enter(v.payload_address())) return m_form.nesting_error(m_path.too_deep());
        // The result always holds a value here, because `convert` calls this for dictionaries and
        // objects only.
        std::vector<std::pair<Value, Value>> entries = *dict_or_object_entries(v);
        DictRecord out;
        for (auto& [key, value] : entries) {
            // Passes false whatever the form says, so a null key becomes "None" here, while the
            // writer spells it "null" under `json_word_keys`.
            Value text_key = key.is_text() ? key : text_value_from_string(key_text(key, false));
            // Keys that turn into the same text fall together: the entry keeps its first place and
            // takes the later value.
            out.set(std::move(text_key), TRY(convert(value)));
        }
        m_path.leave();
        return dict_value_new(std::move(out));
    }

    const JsonForm& m_form;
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

Flow value_to_json_text(Interpreter& interp, const Value& value, const JsonForm& form,
                        std::string& out) {
    JsonWriter writer(interp, form, out);
    TRY(writer.write(value));
    // Catches what came after the last check inside the walk, such as a short number or closing
    // brackets.
    if (!text_fits(out.size())) return text_too_large();
    return Flow::ok();
}

Flow value_to_json_text(Interpreter& interp, const Value& value, std::string_view item_separator,
                        std::string_view key_separator, std::string& out) {
    // The other fields keep their defaults, so bytes and ranges are refused and the text is one
    // line.
    JsonForm form;
    form.item_separator = item_separator;
    form.key_separator = key_separator;
    return value_to_json_text(interp, value, form, out);
}

// Appends to `out` without checking the text limit, unlike the writer's own `write_text`.
void json_escape_into(std::string_view text, std::string& out) {
    out += '"';
    json_escape_body_into(text, out);
    out += '"';
}

void json_escape_body_into(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Start of the run not yet copied. For `a"b` the quote at 1 copies `a`, sets this to 2 and
    // adds `\"`; the last append copies `b`.
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where `char` is signed the bytes of non-ASCII characters would be
        // negative and pass for control characters.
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
    // Copies the tail after the last escape, or the whole text if nothing needed one; it adds
    // nothing when the text ended in an escaped byte.
    out.append(text, plain);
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

Result<Value> value_to_json_compatible(const Value& value, const JsonForm& form) {
    JsonShaper shaper(form);
    return shaper.convert(value);
}

std::optional<std::vector<std::pair<Value, Value>>> dict_or_object_entries(const Value& value) {
    // An empty dictionary gives an empty vector, not an absent one, so callers can tell it from a
    // value that has no pairs.
    if (value.is(Value::Dict)) return dict_entries_cloned(value.as_dict());
    if (!value.is(Value::Instance)) return std::nullopt;
    std::vector<std::pair<Value, Value>> entries;
    const Instance::Fields fields = value.as<Instance>().fields();
    entries.reserve(fields.size());
    for (const Instance::Field field : fields)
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

Value dict_value_from_string_pairs(std::vector<std::pair<std::string, Value>> entries) {
    DictRecord dict;
    // An upper bound, since repeated keys share one entry.
    dict.reserve(entries.size());
    for (auto& [key, value] : entries)
        dict.set(text_value_from_string(std::move(key)), std::move(value));
    return dict_value_new(std::move(dict));
}

}  // namespace sirav
