/*
 * Turns a value into display text by a recursive walk that appends to one string. `write` picks
 * the form by tag, and the container writers call it again for their elements, so nesting in the
 * data becomes nesting of calls. They bracket the elements with `enter` and `leave` on a path
 * shared by the whole walk, which cuts off a record met inside itself. `value_str` differs from
 * `value_repr` only for a text at the top level, which it returns without quotes.
 */
#include "emeliyyat/repr_gosterim.h"

#include <algorithm>
#include <vector>

#include "deyer/gosterim_yolu.h"
#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "emeliyyat/gosterim.h"
#include "ortaq/eded_gosterimi.h"
#include "ortaq/kacis.h"
#include "ortaq/korutin.h"
#include "ortaq/yigin.h"

namespace sirav {

namespace {

class ReprWriter {
public:
    explicit ReprWriter(std::string& out) : m_out(out) {}

    // Nested elements come back through here, so the stack is tested at each level. The test runs
    // before anything is appended, so starting the call again on a fresh stack writes nothing
    // twice.
    void write(const Value& v) {
        // Values nest up to `kValueDepthLimit` deep: past the stack's
        // reserve the walk goes on on a fresh stack.
        if (stack_nearly_exhausted()) [[unlikely]]
            return on_fresh_stack([&] { write(v); });
        switch (v.tag()) {
            case Value::Null:
            case Value::Empty:
                m_out += "None";
                return;
            case Value::Bool:
                m_out += v.as_bool() ? "True" : "False";
                return;
            case Value::Int:
                append_int_text(m_out, v.as_int());
                return;
            case Value::BigInt:
                m_out += bigint_to_text(v.as_bigint());
                return;
            case Value::Float:
                append_float_text(m_out, v.as_float());
                return;
            case Value::Text:
                append_text_repr(m_out, v.text_view());
                return;
            case Value::Bytes:
                // Bytes are quoted with an apostrophe whatever they hold; texts get a quote chosen
                // from their contents.
                m_out += 'b';
                append_quoted(m_out, v.as_bytes().view(), '\'', QuoteEscapes::NonPrintableAsHex);
                return;
            case Value::List:
                write_sequence(v.as_list().items, &v.as_list(), "[", "]", false);
                return;
            case Value::Tuple:
                write_sequence(v.as_tuple().items, &v.as_tuple(), "(", ")", true);
                return;
            case Value::Dict:
                write_dict(v.as_dict());
                return;
            case Value::Set:
                write_set(v.as_set());
                return;
            case Value::EnumValue:
                write_enum_member(v.as<EnumMember>());
                return;
            case Value::Instance: {
                const Instance& inst = v.as<Instance>();
                m_out += '<';
                // With no class or no name the text is just `< nümunəsi>`.
                if (inst.class_def && inst.class_def->name) m_out += inst.class_def->name->view();
                m_out += " nümunəsi>";
                return;
            }
            case Value::HtmlNode: {
                const HtmlNodeRecord& node = v.as<HtmlNodeRecord>();
                m_out += '<';
                if (node.tag && !node.tag->empty())
                    m_out += node.tag->view();
                else
                    m_out += "parça";
                m_out += ' ';
                size_t children =
                    node.children.is(Value::List) ? node.children.as_list().items.size() : 0;
                append_int_text(m_out, static_cast<int64_t>(children));
                m_out += " uşaq>";
                return;
            }
            default:
                m_out += special_value_text(v);
                return;
        }
    }

private:
    // Nothing here runs script code, so the live elements are read directly;
    // the size is read at every step all the same.
    void write_sequence(const std::vector<Value>& items, const void* record, const char* open,
                        const char* close, bool tuple) {
        // A refused record gets the short form and returns without `leave`; only a successful
        // `enter` is paired with one. A list whose only element is itself shows as `[[...]]`.
        if (!m_path.enter(record)) {
            m_out += open;
            m_out += "...";
            m_out += close;
            return;
        }
        m_out += open;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) m_out += ", ";
            write(items[i]);
        }
        // The comma sets a tuple of one apart from a value in parentheses: `(5,)`, while two
        // elements give `(5, 6)`.
        if (tuple && items.size() == 1) m_out += ',';
        m_out += close;
        m_path.leave();
    }

    void write_dict(const DictRecord& dict) {
        if (!m_path.enter(&dict)) {
            m_out += "{...}";
            return;
        }
        m_out += '{';
        bool first = true;
        for (size_t i = 0; i < dict.slot_count(); ++i) {
            const DictEntry& e = dict.slot(i);
            // Slots can be dead, so the separator hangs on `first` and not on `i`: with slot 0
            // dead, the entry in slot 1 still gets no leading comma.
            if (!e.live()) continue;
            if (!first) m_out += ", ";
            first = false;
            write(e.key);
            m_out += ": ";
            write(e.value);
        }
        m_out += '}';
        m_path.leave();
    }

    void write_set(const SetRecord& set) {
        // `{}` is how an empty dict shows, so an empty set needs its own form. It returns before
        // `enter`, so there is nothing to leave.
        if (set.empty()) {
            m_out += "set()";
            return;
        }
        if (!m_path.enter(&set)) {
            m_out += "{...}";
            return;
        }
        std::vector<Value> items = set_items_for_display(set);
        m_out += '{';
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) m_out += ", ";
            write(items[i]);
        }
        m_out += '}';
        m_path.leave();
    }

    // The variant alone, or "Variant(field=repr, …)".
    void write_enum_member(const EnumMember& m) {
        if (m.variant) m_out += m.variant->view();
        // A variant without fields ends here: no parentheses, and no place taken on the path.
        if (m.fields.empty()) return;
        if (!m_path.enter(&m)) {
            m_out += "(...)";
            return;
        }
        m_out += '(';
        bool first = true;
        for (const auto& field : m.fields) {
            if (!first) m_out += ", ";
            first = false;
            m_out += field.name->view();
            m_out += '=';
            write(field.value);
        }
        m_out += ')';
        m_path.leave();
    }

    std::string& m_out;
    // Holds the records whose elements are being written. As each leaves when finished, a list
    // held twice side by side is written in full both times; only one met inside itself is
    // shortened.
    DisplayPath m_path;
};

}  // namespace

void append_value_repr(std::string& out, const Value& value) {
    ReprWriter w(out);
    w.write(value);
}

std::string value_repr(const Value& value) {
    std::string out;
    append_value_repr(out, value);
    return out;
}

std::string value_str(const Value& value) {
    switch (value.tag()) {
        case Value::Null:
            return "None";
        case Value::Bool:
            return value.as_bool() ? "True" : "False";
        case Value::Text:
            // Only this outermost text is bare: a text inside a list goes through `write` and is
            // quoted, as in `['a']`.
            return std::string(value.text_view());
        default:
            return value_repr(value);
    }
}

void append_text_repr(std::string& out, std::string_view text) {
    append_quoted(out, text, repr_quote(text), QuoteEscapes::ControlsAsHex);
}

std::string text_repr(std::string_view text) {
    std::string out;
    append_text_repr(out, text);
    return out;
}

std::string float_repr_text(double value) {
    return float_to_text(value);
}

}  // namespace sirav
