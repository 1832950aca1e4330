// The XML element tree: nodes and their links, the two escapers, the XML
// and HTML writers and text collection. Every walk keeps its own stack, and
// every text it writes stops at the text limit.
#include <algorithm>

#include "modullar/kit/metn_heddi.h"
#include "modullar/xml/xml.h"

namespace sirav {

// --- Attributes ----------------------------------------------------------------------

namespace {
// Below this many names a search is cheaper than an index.
constexpr size_t kIndexedAttributes = 16;
}  // namespace

const std::string* XmlAttributes::find(std::string_view name) const {
    if (m_index) {
        auto it = m_index->find(std::string(name));
        return it == m_index->end() ? nullptr : &m_items[it->second].second;
    }
    for (const Item& item : m_items)
        if (item.first == name) return &item.second;
    return nullptr;
}

void XmlAttributes::set(std::string name, std::string value) {
    if (m_index) {
        auto [it, added] = m_index->try_emplace(name, m_items.size());
        if (!added) {
            m_items[it->second].second = std::move(value);
            return;
        }
        m_items.emplace_back(std::move(name), std::move(value));
        return;
    }
    for (Item& item : m_items) {
        if (item.first == name) {
            item.second = std::move(value);
            return;
        }
    }
    m_items.emplace_back(std::move(name), std::move(value));
    if (m_items.size() > kIndexedAttributes) {
        m_index = std::make_unique<std::unordered_map<std::string, size_t>>();
        for (size_t i = 0; i < m_items.size(); ++i)
            m_index->emplace(m_items[i].first, i);
    }
}

// --- Nodes ---------------------------------------------------------------------------

namespace {

// Moves the element children of `node` into `pending`, emptying the parent
// link of each child that names `node`.
void detach_children(XmlNode& node, std::vector<Rc<XmlNode>>& pending) {
    for (XmlChild& child : node.children) {
        if (!child.element) continue;
        if (child.element->parent == &node) child.element->parent = nullptr;
        pending.push_back(std::move(child.element));
    }
    node.children.clear();
}

}  // namespace

XmlNode::~XmlNode() {
    // A child whose last owner is this node is emptied before it goes, so
    // its destructor finds no children and the release never recurses.
    std::vector<Rc<XmlNode>> pending;
    detach_children(*this, pending);
    while (!pending.empty()) {
        Rc<XmlNode> node = std::move(pending.back());
        pending.pop_back();
        if (node->rc_count() == 1) detach_children(*node, pending);
    }
}

XmlNodeState::XmlNodeState(Rc<XmlNode> n) : node(std::move(n)) {
    node->object = this;
}

XmlNodeState::~XmlNodeState() {
    if (node && node->object == this) node->object = nullptr;
}

Rc<XmlNode> xml_node_new(std::string name, XmlAttributes attributes) {
    return make_rc<XmlNode>(std::move(name), std::move(attributes));
}

void xml_append_element(XmlNode& node, Rc<XmlNode> child) {
    child->parent = &node;
    node.children.push_back({std::move(child), {}});
}

void xml_append_text(XmlNode& node, std::string text) {
    node.children.push_back({{}, std::move(text)});
}

std::vector<Rc<XmlNode>> xml_element_children(const XmlNode& node) {
    std::vector<Rc<XmlNode>> result;
    for (const XmlChild& child : node.children)
        if (child.element) result.push_back(child.element);
    return result;
}

bool xml_subtree_contains(const XmlNode& root, const XmlNode& target) {
    bool found = &root == &target;
    if (!found) {
        xml_walk(root, [&](const XmlChild& child) {
            found = child.element.get() == &target;
            return found ? XmlWalk::Stop : XmlWalk::Descend;
        });
    }
    return found;
}

// --- Escaping ------------------------------------------------------------------------

namespace {

template <bool Attribute>
void append_escaped(std::string& out, std::string_view text) {
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* replacement;
        switch (text[i]) {
            case '&':
                replacement = "&amp;";
                break;
            case '<':
                replacement = "&lt;";
                break;
            case '>':
                replacement = "&gt;";
                break;
            case '"':
                if (!Attribute) continue;
                replacement = "&quot;";
                break;
            default:
                continue;
        }
        out.append(text, run, i - run);
        out += replacement;
        run = i + 1;
    }
    out.append(text, run, text.size() - run);
}

void append_indent(std::string& out, size_t level) {
    out += '\n';
    out.append(2 * level, ' ');
}

bool only_elements(const XmlNode& node) {
    return std::all_of(node.children.begin(), node.children.end(),
                       [](const XmlChild& child) { return child.is_element(); });
}

// One element being written: its next child and how it lays them out.
struct WriteFrame {
    const XmlNode* node;
    size_t next;
    size_t level;
    bool block;  // indented, one child per line
    bool raw;    // HTML text written unescaped
};

}  // namespace

std::string xml_escape_text(std::string_view text) {
    std::string out;
    append_escaped<false>(out, text);
    return out;
}

std::string xml_escape_attr(std::string_view text) {
    std::string out;
    append_escaped<true>(out, text);
    return out;
}

// --- Writers -------------------------------------------------------------------------

namespace {

// The one layout of both forms, over a sink that counts or writes. XML:
// self-closing when childless, and with `indent` one child per line where
// every child is an element. HTML: bare names for empty attribute values,
// always an end tag, the text of "style" and "script" unescaped. False as
// soon as the sink says the text is past the limit.
template <bool Html, typename Sink>
bool lay_out(const XmlNode& root, bool indent, size_t level, Sink& sink) {
    std::vector<WriteFrame> stack;
    auto open = [&](const XmlNode& node, size_t at_level) {
        sink.put('<');
        sink.put(node.name);
        for (const auto& [name, value] : node.attributes.items()) {
            sink.put(' ');
            sink.put(name);
            if (Html && value.empty()) continue;
            sink.put("=\"");
            if (!sink.escaped(value, true)) return false;
            sink.put('"');
        }
        if (!Html && node.children.empty()) {
            sink.put("/>");
            return sink.fits();
        }
        sink.put('>');
        bool block = !Html && indent && only_elements(node);
        bool raw = Html && (node.name == "style" || node.name == "script");
        stack.push_back({&node, 0, at_level, block, raw});
        return sink.fits();
    };
    if (!open(root, level)) return false;
    while (!stack.empty()) {
        WriteFrame& frame = stack.back();
        if (frame.next == frame.node->children.size()) {
            if (frame.block) sink.indent(frame.level);
            sink.put("</");
            sink.put(frame.node->name);
            sink.put('>');
            stack.pop_back();
            if (!sink.fits()) return false;
            continue;
        }
        const XmlChild& child = frame.node->children[frame.next++];
        if (frame.block) sink.indent(frame.level + 1);
        bool fits = child.element ? open(*child.element, frame.level + 1)
                    : frame.raw   ? sink.raw(child.text)
                                  : sink.escaped(child.text, false);
        if (!fits) return false;
    }
    return true;
}

// Counts at least what a layout writes: text runs and attribute values at
// their unescaped lengths, everything else exactly. It stops counting
// once past the limit, so a shared subtree counted many times costs no
// more than the limit allows.
struct SizeSink {
    uint64_t size = 0;

    void put(char) { ++size; }
    void put(std::string_view text) { size += text.size(); }
    void indent(size_t level) { size += 1 + 2 * static_cast<uint64_t>(level); }
    bool escaped(std::string_view text, bool) { return raw(text); }
    bool raw(std::string_view text) {
        size += text.size();
        return fits();
    }
    bool fits() const { return text_fits(size); }
};

// Writes a layout, escaping long runs piece by piece (`append_bounded`).
struct TextSink {
    std::string& out;

    void put(char c) { out += c; }
    void put(std::string_view text) { out += text; }
    void indent(size_t level) { append_indent(out, level); }
    bool escaped(std::string_view text, bool attribute) {
        Flow added = attribute
                         ? append_bounded(out, text,
                                          [](std::string_view piece, std::string& into) {
                                              append_escaped<true>(into, piece);
                                          })
                         : append_bounded(out, text, [](std::string_view piece, std::string& into) {
                               append_escaped<false>(into, piece);
                           });
        return added.is_ok();
    }
    bool raw(std::string_view text) {
        if (!text_fits(out.size(), text.size())) return false;
        out += text;
        return true;
    }
    bool fits() const { return text_fits(out.size()); }
};

template <bool Html>
Flow write_tree(const XmlNode& root, bool indent, size_t level, std::string& out) {
    // The indented form of a deep tree grows with the square of its depth:
    // one that cannot fit fails before any of it is written.
    SizeSink size;
    if (!lay_out<Html>(root, indent, level, size) || !text_fits(out.size(), size.size))
        return text_too_large();
    out.reserve(out.size() + size.size);
    TextSink text{out};
    if (!lay_out<Html>(root, indent, level, text)) return text_too_large();
    return Flow::ok();
}

}  // namespace

Flow xml_serialize(const XmlNode& root, bool indent, size_t level, std::string& out) {
    return write_tree<false>(root, indent, level, out);
}

Flow xml_serialize_html(const XmlNode& root, std::string& out) {
    return write_tree<true>(root, false, 0, out);
}

Flow xml_collect_text(const XmlNode& root, std::string& out) {
    bool fits = true;
    xml_walk(root, [&](const XmlChild& child) {
        if (!child.element) {
            fits = text_fits(out.size(), child.text.size());
            if (!fits) return XmlWalk::Stop;
            out += child.text;
            return XmlWalk::Skip;
        }
        const std::string& name = child.element->name;
        return name == "style" || name == "script" ? XmlWalk::Skip : XmlWalk::Descend;
    });
    return fits ? Flow::ok() : text_too_large();
}

}  // namespace sirav
