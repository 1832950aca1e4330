/*
 * Renders markup nodes as HTML and collects their inner text, in both cases by appending to one
 * string. In HtmlWriter, node writes the tag, the attributes and the children, child picks a form
 * for one child, and nested flattens a list or tuple by way of child again. Values without a form
 * here go through value_to_text, which may run a mətnƏt and may come back with a new writer for a
 * node inside them. Nodes and lists share the writer's path, which stops a record met again inside
 * itself. Inner text has its own walk, append_inner_text, with a path handed down by reference.
 */
#include "emeliyyat/html_gosterim.h"

#include <array>
#include <utility>
#include <vector>

#include "deyer/gosterim_yolu.h"
#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "deyer/yerli.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "ortaq/eded_gosterimi.h"
#include "ortaq/korutin.h"
#include "ortaq/unikod.h"
#include "ortaq/utf8.h"
#include "ortaq/yigin.h"

namespace sirav {

namespace {

// Rendered without children and without a closing tag; case-sensitive.
constexpr std::array<std::string_view, 13> kVoidElements = {
    "br",   "hr",   "img",   "col",   "wbr",   "meta",  "link",
    "area", "base", "input", "embed", "track", "source"};

// Handlers written in the language; never rendered.
constexpr std::array<std::string_view, 15> kEventAttributes = {
    "klik",       "ikiKlik",    "dəyişdi",    "basıldı",      "fokus",
    "fokusGetdi", "göndərildi", "düyməBasma", "düyməBuraxma", "siçanÜstdə",
    "siçanÇıxdı", "sürükləndi", "buraxıldı",  "sürüşdü",      "quraşdırıldı"};

struct AttributeName {
    std::string_view language;
    std::string_view html;
};
constexpr std::array<AttributeName, 21> kAttributeNames = {{
    {"ad", "name"},
    {"id", "id"},
    {"en", "width"},
    {"alt", "alt"},
    {"növ", "type"},
    {"sinif", "class"},
    {"açar", "key"},
    {"üslub", "style"},
    {"ünvan", "href"},
    {"oxunan", "readonly"},
    {"dəyər", "value"},
    {"mənbə", "src"},
    {"hədəf", "target"},
    {"minimum", "min"},
    {"başlıq", "title"},
    {"seçilib", "checked"},
    {"maksimum", "max"},
    {"yerTutucu", "placeholder"},
    {"hündürlük", "height"},
    {"tələbolunan", "required"},
    {"söndürülüb", "disabled"},
}};

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

// Functions, classes, variant constructors and error kinds as attribute
// values are handlers or components, not data.
bool is_callable_attribute(const Value& v) {
    // Such a value drops its attribute whatever the key is, so a function under "sinif" is left
    // out just as one under "klik" is.
    switch (v.tag()) {
        case Value::Function:
        case Value::NativeFunction:
        case Value::BoundMethod:
        case Value::Class:
        case Value::VariantConstructor:
        case Value::ErrorKind:
            return true;
        default:
            return false;
    }
}

class HtmlWriter {
public:
    HtmlWriter(Interpreter& interp, std::string& out) : m_interp(interp), m_out(out) {}

    Flow node(const HtmlNodeRecord& n) {
        // Nodes nest as deep as scripts build them: past the stack's
        // reserve the walk goes on on a fresh stack.
        if (stack_nearly_exhausted()) [[unlikely]]
            return on_fresh_stack([&] { return node(n); });
        if (m_out.size() > kMaxTextBytes) return text_too_large();
        if (!m_path.enter(&n)) {
            m_out += "...";
            return Flow::ok();
        }
        std::vector<Value> children = list_items_or_empty(n.children);
        if (!n.tag || n.tag->empty()) {
            TRY(child_list(children));
            m_path.leave();
            return Flow::ok();
        }
        std::string_view tag = n.tag->view();
        m_out += '<';
        m_out += tag;
        if (n.attributes.is(Value::Dict)) TRY(attributes(n.attributes.as_dict().items()));
        m_out += '>';
        // The children of a void element are not visited at all, so no mətnƏt among them is run.
        if (!listed(kVoidElements, tag)) {
            TRY(child_list(children));
            m_out += "</";
            m_out += tag;
            m_out += '>';
        }
        m_path.leave();
        return Flow::ok();
    }

    Flow child(const Value& v) {
        // Children shared many times can multiply the output far beyond
        // the size of the structure.
        if (m_out.size() > kMaxTextBytes) return text_too_large();
        // A list adds nothing between its elements: a list of 1 and an inner list of "a" and null
        // gives "1a". The null and a false leave no trace, while a true is written out.
        switch (v.tag()) {
            case Value::Null:
                return Flow::ok();
            case Value::Bool:
                if (v.as_bool()) m_out += "doğru";
                return Flow::ok();
            case Value::Text:
                append_html_escaped(m_out, v.text_view());
                return Flow::ok();
            case Value::List:
                return nested(&v.as_list(), v.as_list().items);
            case Value::Tuple:
                return nested(&v.as_tuple(), v.as_tuple().items);
            case Value::HtmlNode:
                return node(v.as<HtmlNodeRecord>());
            default:
                return escaped_display(v);
        }
    }

private:
    Flow attributes(const std::vector<std::pair<Value, Value>>& entries) {
        // Declared outside the loop because key_text, and through it name, may view this string
        // until the attribute is written.
        std::string key_display;
        for (const auto& [key, value] : entries) {
            std::string_view key_text;
            if (key.is_text()) {
                key_text = key.text_view();
            } else {
                key_display = TRY(value_to_text(m_interp, key));
                key_text = key_display;
            }
            // Tested before the name is mapped, as kEventAttributes holds the names of the
            // language.
            if (listed(kEventAttributes, key_text) || is_callable_attribute(value)) continue;
            std::string_view name = html_attribute_name(key_text);
            // The mapped name is tested, since that is what gets written. Nothing has been added
            // to m_out yet, so a dropped attribute leaves no stray space: sinif "a b", söndürülüb
            // true and id null give class="a b" disabled.
            if (!html_attribute_name_valid(name) || value.is_null()) continue;
            if (value.is_bool()) {
                if (!value.as_bool()) continue;
                m_out += ' ';
                m_out += name;
                continue;
            }
            m_out += ' ';
            m_out += name;
            m_out += "=\"";
            // A double quote in the value is escaped, so the value ends at the quote written after
            // it. A list shows with its brackets here, as only children are flattened.
            TRY(escaped_display(value));
            m_out += '"';
        }
        return Flow::ok();
    }

    // The display of a value, escaped; a text is its own display.
    Flow escaped_display(const Value& v) {
        if (v.is_text()) {
            append_html_escaped(m_out, v.text_view());
            return Flow::ok();
        }
        // Digits and a minus sign need no escaping, so an integer skips the temporary string.
        if (v.is_int()) {
            append_int_text(m_out, v.as_int());
            return Flow::ok();
        }
        std::string shown = TRY(value_to_text(m_interp, v));
        append_html_escaped(m_out, shown);
        return Flow::ok();
    }

    // Showing a child can run a mətnƏt that changes the list the child came from, so callers pass
    // a copy of their own, as node and nested do.
    Flow child_list(const std::vector<Value>& children) {
        for (const Value& c : children)
            TRY(child(c));
        return Flow::ok();
    }

    // A list or tuple child; one that holds itself stops at "...".
    Flow nested(const void* record, const std::vector<Value>& live) {
        if (stack_nearly_exhausted()) [[unlikely]]
            return on_fresh_stack([&] { return nested(record, live); });
        // This is the path that node uses too, so a list is also caught when it comes back through
        // a node inside it.
        if (!m_path.enter(record)) {
            m_out += "...";
            return Flow::ok();
        }
        std::vector<Value> items = live;
        TRY(child_list(items));
        m_path.leave();
        return Flow::ok();
    }

    Interpreter& m_interp;
    std::string& m_out;
    DisplayPath m_path;
};

Flow append_inner_text(Interpreter& interp, const HtmlNodeRecord& node, std::string& out,
                       DisplayPath& path) {
    if (stack_nearly_exhausted()) [[unlikely]]
        return on_fresh_stack([&] { return append_inner_text(interp, node, out, path); });
    if (!path.enter(&node)) {
        out += "...";
        return Flow::ok();
    }
    // Unlike in HtmlWriter, texts stay unescaped and a null shows as "boş": the children "a<" and
    // 5 give "a<5". Only nested nodes go on with this path; other values are shown by a display of
    // their own.
    for (const Value& c : list_items_or_empty(node.children)) {
        if (c.is_text())
            out += c.text_view();
        else if (c.is(Value::HtmlNode))
            TRY(append_inner_text(interp, c.as<HtmlNodeRecord>(), out, path));
        else
            TRY(append_value_text(interp, c, out));
    }
    path.leave();
    return Flow::ok();
}

}  // namespace

Flow append_node_html(Interpreter& interp, const HtmlNodeRecord& node, std::string& out) {
    HtmlWriter writer(interp, out);
    return writer.node(node);
}

Result<std::string> value_to_html(Interpreter& interp, const HtmlNodeRecord& node) {
    std::string out;
    TRY(append_node_html(interp, node, out));
    return out;
}

Result<std::string> html_children_to_html(Interpreter& interp, const Value& child) {
    std::string out;
    HtmlWriter writer(interp, out);
    TRY(writer.child(child));
    return out;
}

void append_html_escaped(std::string& out, std::string_view text) {
    // Start of the run not copied yet; runs without special characters are appended whole. For
    // "a<b" the loop stops at index 1, appends "a" and the entity and sets plain to 2, and the
    // last append adds "b". The text must not be a view into out, since appending may move the
    // buffer. Text that is already escaped is escaped again, as its & is replaced too.
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            case '\'':
                entity = "&#39;";
                break;
            default:
                continue;
        }
        out.append(text, plain, i - plain);
        out += entity;
        plain = i + 1;
    }
    out.append(text, plain);
}

std::string html_escape(std::string_view text) {
    std::string out;
    // Escaping never shortens a text, so this is the least the result needs.
    out.reserve(text.size());
    append_html_escaped(out, text);
    return out;
}

Result<std::string> html_node_inner_text(Interpreter& interp, const HtmlNodeRecord& node) {
    std::string out;
    DisplayPath path;
    TRY(append_inner_text(interp, node, out, path));
    return out;
}

// The result views either the table or the argument itself, so it must not outlive the text behind
// name.
std::string_view html_attribute_name(std::string_view name) {
    for (const AttributeName& a : kAttributeNames)
        if (a.language == name) return a.html;
    return name;
}

bool html_attribute_name_valid(std::string_view name) {
    // Validity is settled first because the loop decodes without a check of its own. It also has
    // no step of its own: decode moves pos past the character it has read.
    if (name.empty() || !utf8::valid(name)) return false;
    for (size_t pos = 0; pos < name.size();) {
        char32_t c = utf8::decode(name, pos);
        switch (c) {
            case '"':
            case '\'':
            case '>':
            case '/':
            case '=':
                return false;
            default:
                break;
        }
        // Adds the control characters to those refused above, and the space as white space:
        // "data-x" passes, "a b" does not, and letters such as ə are accepted.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || unicode_is_white_space(c)) return false;
    }
    return true;
}

}  // namespace sirav
