// XML for the `xml` module: the element tree (`XmlNode`), the one-pass
// reader that builds it (`parse_xml_document`), the XML and HTML writers,
// the conversion between elements and dictionaries, the selector search of
// `tap` / `tapHamısı`, and the `düyün` object that wraps a node.
//
// Ownership runs downwards only: a node owns its children through `Rc`, a
// `düyün` object owns its node, and the two links upwards (`parent`,
// `object`) are plain pointers that the owner clears when it goes away, so
// a tree never keeps itself alive. No walk over a tree recurses per level
// (reader, destructor, writers, text collection, search, conversion to a
// dictionary), so a document nested a million deep is read, written,
// searched and freed on a bounded native stack.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/yerli.h"

namespace sirav {

struct XmlNode;

// The attributes of one element: names to value texts in insertion order.
// Setting a present name replaces its value in place; a new one goes last.
// Past a handful of names an index keeps lookups constant-time, so no
// attribute list makes a build quadratic.
class XmlAttributes {
public:
    using Item = std::pair<std::string, std::string>;

    const std::vector<Item>& items() const noexcept { return m_items; }
    size_t size() const noexcept { return m_items.size(); }
    bool empty() const noexcept { return m_items.empty(); }
    const std::string* find(std::string_view name) const;
    void set(std::string name, std::string value);

private:
    std::vector<Item> m_items;
    std::unique_ptr<std::unordered_map<std::string, size_t>> m_index;
};

// One child of an element: an element (`element` set) or a text run.
struct XmlChild {
    Rc<XmlNode> element;
    std::string text;

    bool is_element() const noexcept { return static_cast<bool>(element); }
};

// The state of a `düyün` object: the node it wraps. The node's `object`
// link points back here while this state lives.
struct XmlNodeState : NativeState {
    explicit XmlNodeState(Rc<XmlNode> n);
    ~XmlNodeState() override;
    Rc<XmlNode> node;
};

struct XmlNode : RcBase {
    XmlNode(std::string node_name, XmlAttributes attrs)
        : name(std::move(node_name)), attributes(std::move(attrs)) {}
    // Releases the subtree without recursion, and empties the parent link
    // of every child whose link names this node.
    ~XmlNode();
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    const std::string name;
    XmlAttributes attributes;
    std::vector<XmlChild> children;
    // The node that last received this one as a child; null for a root.
    XmlNode* parent = nullptr;
    // The state of the `düyün` object that wraps this node, if any.
    XmlNodeState* object = nullptr;
};

Rc<XmlNode> xml_node_new(std::string name, XmlAttributes attributes = {});
// Appends an element child (setting its parent link to `node`) or a text run.
void xml_append_element(XmlNode& node, Rc<XmlNode> child);
void xml_append_text(XmlNode& node, std::string text);
std::vector<Rc<XmlNode>> xml_element_children(const XmlNode& node);
// How `xml_walk` goes on after a child.
enum class XmlWalk { Descend, Skip, Stop };

// Visits every child below `root` (text runs too) in document order, each
// element before its own children, on an explicit stack. `visit(child)`
// answers whether to go below an element child, pass it by, or stop.
template <typename Visit>
void xml_walk(const XmlNode& root, Visit&& visit);

// Whether `target` is `root` or lies anywhere in `root`'s subtree (through
// children, not parent links: a node can sit under several parents).
bool xml_subtree_contains(const XmlNode& root, const XmlNode& target);

template <typename Visit>
void xml_walk(const XmlNode& root, Visit&& visit) {
    std::vector<std::pair<const XmlNode*, size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next == node->children.size()) {
            stack.pop_back();
            continue;
        }
        const XmlChild& child = node->children[next++];
        XmlWalk answer = visit(child);
        if (answer == XmlWalk::Stop) return;
        if (answer == XmlWalk::Descend && child.element) stack.push_back({child.element.get(), 0});
    }
}

// --- Reading ---------------------------------------------------------------------

// The root element of a whole document. Malformed text: `XMLXətası`
// "XML pozulub (sətir {}, sütun {}): {}" (SRV-R005) with an English message
// and the character position; any "<!entity" in any letter case is refused
// before reading.
Result<Rc<XmlNode>> parse_xml_document(std::string_view text);

// The reader's character classes: a name starts with a letter (the
// Alphabetic property), "_" or ":", and goes on with those, numbers
// (category N), "-", "." and U+00B7.
bool xml_is_name_start(char32_t c);
bool xml_is_name_char(char32_t c);

// --- Writing ---------------------------------------------------------------------

std::string xml_escape_text(std::string_view text);
std::string xml_escape_attr(std::string_view text);
// The writers append to `out`. A text that would pass the text limit
// fails with `DaşmaXətası` "mətn çox böyükdür" (SRV-R002) and leaves a
// partial text to drop; an output that cannot fit fails before any of it
// is written.
//
// The element as XML: self-closing when childless; with `indent`, an
// element whose children are all elements puts each on its own line, two
// spaces deeper per level, starting at `level`.
Flow xml_serialize(const XmlNode& node, bool indent, size_t level, std::string& out);
// The element as HTML: bare names for empty attribute values, no
// self-closing form, the text of "style" and "script" unescaped.
Flow xml_serialize_html(const XmlNode& node, std::string& out);
// The text runs of the subtree in document order, leaving out the
// subtrees of "style" and "script" children.
Flow xml_collect_text(const XmlNode& node, std::string& out);

// --- Building from values ----------------------------------------------------------

// Whether a text may name an element built from script values: a letter
// or "_" first, then letters, numbers, "_", ".", ":" and "-".
bool xml_is_element_name(std::string_view name);
// Whether a text is an XML name as the reader reads one; attribute names
// set from script values must be one.
bool xml_is_attribute_name(std::string_view name);
// `xml.element`: the name (checked), the attributes (a dictionary or an
// object, anything else ignored) and the children (a list, boş, or one item).
Result<Rc<XmlNode>> xml_element_from_args(const Value& name, const Value& attributes,
                                          const Value& children);

// --- Dictionaries ------------------------------------------------------------------

// "@" keys for attributes, a key per child tag (a list when it repeats),
// "#mətn" for the trimmed direct text; a bare text when there is nothing else.
Value xml_element_to_dict(const XmlNode& node);
// The element built from a value under a root name; an empty list is
// `İndeksXətası` "list index out of range" (SRV-R002).
Result<Rc<XmlNode>> value_to_single_xml_node(const Value& value, std::string_view root_name);

// --- Selectors ---------------------------------------------------------------------

// One step of a selector: a tag ("*" for any), an id, classes and
// attribute tests, and how it relates to the step before it.
struct XmlAttributeTest {
    std::string name;
    std::string op;  // "", "=", "~=", "^=", "$=", "*=" or "|="
    std::string value;
};
struct XmlCompoundSelector {
    std::string tag;  // empty: no tag test
    std::string id;
    bool has_id = false;
    std::vector<std::string> classes;
    std::vector<XmlAttributeTest> attributes;
    bool child = false;  // ">" before this step, otherwise a descendant
};
// The comma-separated selectors; an empty one matches nothing.
using XmlSelectorList = std::vector<std::vector<XmlCompoundSelector>>;

// The parsed selector of `tap` / `tapHamısı`, or `DəyərXətası` (SRV-T001).
Result<XmlSelectorList> parse_css_selector(const Value& selector);
// The descendants of `node` (pre-order, the node itself excluded) that
// match; with `first_only` at most one.
std::vector<Rc<XmlNode>> xml_select(const XmlNode& node, const XmlSelectorList& selectors,
                                    bool first_only);

// --- The `düyün` object and the module -----------------------------------------------

// The `düyün` that wraps the node: the one that already exists, or a new one.
Value xml_node_object(const Rc<XmlNode>& node);
// The node of a `düyün` value; null for any other value.
Rc<XmlNode> xml_node_of(const Value& value);

Value register_xml_module(Interpreter& interp);

}  // namespace sirav
