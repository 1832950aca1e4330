// The JSON writer of the `json` module: compact or indented, into one
// growing text. Nothing it does runs script code, so lists, tuples,
// dictionaries and objects are walked in place.
#include <cmath>

#include "api/icra.h"
#include "modullar/json/json.h"

namespace sirav {

namespace {

class Writer {
public:
    Writer(Interpreter& interp, bool pretty, std::string& out)
        : m_interp(interp), m_pretty(pretty), m_out(out) {}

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
            case Value::Bytes:
                m_out += '"';
                append_base64(m_out, v.as_bytes().view(), kBase64Standard, true);
                m_out += '"';
                return Flow::ok();
            case Value::List:
                return write_items(v.as_list().items);
            case Value::Tuple:
                return write_items(v.as_tuple().items);
            case Value::Set:
            case Value::Range: {
                std::vector<Value> items = TRY(collect_iterable(m_interp, v, std::nullopt));
                return write_items(items);
            }
            case Value::Dict:
                return write_dict(v.as_dict());
            case Value::Instance:
                return write_fields(v.as<Instance>());
            case Value::EnumValue:
                json_escape_into(v.as<EnumMember>().variant->view(), m_out);
                return Flow::ok();
            default:
                return runtime_error_new(
                    "TipXətası",
                    format_message("Object of type {} is not JSON serializable",
                                   {value_type_text(v)}),
                    "SRV-T001");
        }
    }

private:
    // Also what stops a value that holds itself.
    Flow enter(char open) {
        if (m_depth >= kValueDepthLimit)
            return runtime_error_from_str(
                "StekDaşmaXətası", "JSON dərinliyi 10000 həddini aşdı — özünü saxlayan kolleksiya?",
                "SRV-R010");
        ++m_depth;
        m_out += open;
        return Flow::ok();
    }

    void leave(char close, bool had_items) {
        --m_depth;
        if (had_items && m_pretty) new_line();
        m_out += close;
    }

    void new_line() {
        m_out += '\n';
        m_out.append(2 * static_cast<size_t>(m_depth), ' ');
    }

    void separator(bool first) {
        if (!first) m_out += m_pretty ? "," : ", ";
        if (m_pretty) new_line();
    }

    Flow write_items(const std::vector<Value>& items) {
        TRY(enter('['));
        for (size_t i = 0; i < items.size(); ++i) {
            separator(i == 0);
            TRY(write(items[i]));
        }
        leave(']', !items.empty());
        return Flow::ok();
    }

    Flow write_member(bool first, const Value& key, const Value& value) {
        separator(first);
        if (key.is_text())
            json_escape_into(key.text_view(), m_out);
        else
            json_escape_into(value_str(key), m_out);
        m_out += ": ";
        return write(value);
    }

    Flow write_dict(const DictRecord& dict) {
        TRY(enter('{'));
        bool first = true;
        for (size_t i = 0; i < dict.slot_count(); ++i) {
            const DictEntry& e = dict.slot(i);
            if (!e.live()) continue;
            TRY(write_member(first, e.key, e.value));
            first = false;
        }
        leave('}', !first);
        return Flow::ok();
    }

    Flow write_fields(const Instance& object) {
        TRY(enter('{'));
        bool first = true;
        for (const auto& field : object.fields) {
            separator(first);
            first = false;
            json_escape_into(field.name->view(), m_out);
            m_out += ": ";
            TRY(write(field.value));
        }
        leave('}', !first);
        return Flow::ok();
    }

    Interpreter& m_interp;
    bool m_pretty;
    std::string& m_out;
    int m_depth = 0;
};

}  // namespace

Result<std::string> json_write_value(Interpreter& interp, const Value& value, bool pretty) {
    std::string out;
    Writer writer(interp, pretty, out);
    TRY(writer.write(value));
    return out;
}

}  // namespace sirav
