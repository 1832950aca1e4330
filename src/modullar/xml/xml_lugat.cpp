// Elements from script values and back: the element builder of
// `xml.element`, the name rules, the text of a value as XML content, and
// the dictionary convention ("@" keys for attributes, a key per child tag,
// "#mətn" for text) of `lüğətə`, `lüğət` and `lüğətdən`.
#include <unordered_map>

#include "modullar/kit/kit.h"
#include "modullar/xml/xml.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

// Turns script values into XmlNode trees and trees back into dictionaries. Going in, NodeBuilder
// recurses through lists, dictionaries and instances and makes its nodes with
// xml_element_from_args, so names taken from keys pass the same check as names given to
// `xml.element`. Going out, xml_element_to_dict walks the tree with a stack of DictBuilder frames,
// and a finished frame hands its value to the one below it. The dictionary does not record where
// text stood between child elements, so a round trip need not give the same tree.
constexpr std::string_view kTextKey = "#mətn";

Flow bad_element_name(const Value& name) {
    return runtime_error_new(
        "DəyərXətası", format_message("`{}` XML element adı deyil", {library_value_text(name)}),
        "SRV-T001");
}

Flow bad_attribute_name(std::string_view name) {
    return runtime_error_new("DəyərXətası", format_message("`{}` XML atribut adı deyil", {name}),
                             "SRV-T001");
}

// Sets an attribute from script values; the name must be an XML name, so
// no name can carry markup into the writers.
Flow set_attribute_checked(XmlNode& node, std::string name, std::string value) {
    if (!xml_is_attribute_name(name)) return bad_attribute_name(name);
    // The value needs no check, because the writers escape values but write names as they are.
    // Setting a name again replaces its value and keeps its first position.
    node.attributes.set(std::move(name), std::move(value));
    return Flow::ok();
}

// Items of a list, or the one value.
std::vector<Value> items_of(const Value& value) {
    if (value.is(Value::List)) return value.as_list().items;
    return {value};
}

}  // namespace

bool xml_is_element_name(std::string_view name) {
    if (name.empty()) return false;
    size_t pos = 0;
    char32_t first = utf8::decode(name, pos);
    // The first character has a stricter rule than the rest: `a-1` passes, while `1a` and `-a`
    // fail, because digits, `.`, `:` and `-` may only follow it.
    if (first != '_' && !unicode_is_alphabetic(first)) return false;
    while (pos < name.size()) {
        char32_t c = utf8::decode(name, pos);
        bool allowed = c == '_' || c == '.' || c == ':' || c == '-' || unicode_is_alphabetic(c) ||
                       unicode_is_number(c);
        if (!allowed) return false;
    }
    return true;
}

bool xml_is_attribute_name(std::string_view name) {
    if (name.empty()) return false;
    size_t pos = 0;
    if (!xml_is_name_start(utf8::decode(name, pos))) return false;
    while (pos < name.size())
        if (!xml_is_name_char(utf8::decode(name, pos))) return false;
    return true;
}

Result<Rc<XmlNode>> xml_element_from_args(const Value& name, const Value& attributes,
                                          const Value& children) {
    if (!name.is_text() || !xml_is_element_name(name.text_view())) return bad_element_name(name);
    Rc<XmlNode> node = xml_node_new(std::string(name.text_view()));
    // A value that gives no entries, such as null, is passed over without an error.
    if (auto entries = dict_or_object_entries(attributes)) {
        for (const auto& [key, item] : *entries)
            TRY(set_attribute_checked(*node, library_value_text(key), library_field_text(item)));
    }
    if (children.is_null()) return node;
    for (const Value& item : items_of(children)) {
        // An element is shared, not copied: its parent link now names this node, even if an
        // earlier parent still lists it. Anything else becomes text, including a list inside the
        // list, which NodeBuilder would flatten.
        if (Rc<XmlNode> child = xml_node_of(item))
            xml_append_element(*node, std::move(child));
        else
            xml_append_text(*node, library_field_text(item));
    }
    return node;
}

// --- Element to dictionary -----------------------------------------------------------

namespace {

// The keys of one element's dictionary, in order. A key met again gathers
// its values into a list at its first position.
class DictBuilder {
public:
    explicit DictBuilder(const XmlNode& n) : node(&n) {
        for (const auto& [attribute, value] : n.attributes.items())
            m_entries.push_back({"@" + attribute, text_value_from_str(value), false});
    }

    // For children b, c, b with values 1, 2, 3, the first b is stored bare, the second turns that
    // entry into a list, and the result is b: [1, 3], c: 2. A tag met once therefore gives a bare
    // value, not a list of one.
    void add(const std::string& key, Value value) {
        if (Entry* entry = find(key)) {
            if (!entry->is_list) {
                entry->value = list_value_new({std::move(entry->value), std::move(value)});
                entry->is_list = true;
            } else {
                entry->value.as_list().items.push_back(std::move(value));
            }
            return;
        }
        m_entries.push_back({key, std::move(value), false});
        if (m_index) m_index->emplace(key, m_entries.size() - 1);
    }

    Value finish() {
        std::string_view trimmed = trim_white_space(text);
        // Without attributes or child elements the result is the trimmed text itself: an element
        // holding " hi " gives "hi", and a childless one gives an empty text, not an empty
        // dictionary.
        if (m_entries.empty()) return text_value_from_str(trimmed);
        std::vector<std::pair<std::string, Value>> pairs;
        pairs.reserve(m_entries.size() + 1);
        for (Entry& entry : m_entries)
            pairs.emplace_back(std::move(entry.key), std::move(entry.value));
        if (!trimmed.empty())
            pairs.emplace_back(std::string(kTextKey), text_value_from_str(trimmed));
        return dict_value_from_string_pairs(std::move(pairs));
    }

    const XmlNode* node;
    size_t next = 0;
    std::string text;

private:
    struct Entry {
        std::string key;
        Value value;
        bool is_list;
    };

    Entry* find(const std::string& key) {
        // Built on the first search after the entries pass 16; from then on add must keep it in
        // step. It holds positions, not pointers, so it stays right when m_entries grows or the
        // stack vector moves the builder.
        if (!m_index && m_entries.size() > 16) {
            m_index = std::make_unique<std::unordered_map<std::string, size_t>>();
            for (size_t i = 0; i < m_entries.size(); ++i)
                m_index->emplace(m_entries[i].key, i);
        }
        if (m_index) {
            auto it = m_index->find(key);
            return it == m_index->end() ? nullptr : &m_entries[it->second];
        }
        for (Entry& entry : m_entries)
            if (entry.key == key) return &entry;
        return nullptr;
    }

    std::vector<Entry> m_entries;
    std::unique_ptr<std::unordered_map<std::string, size_t>> m_index;
};

}  // namespace

Value xml_element_to_dict(const XmlNode& root) {
    std::vector<DictBuilder> stack;
    stack.emplace_back(root);
    while (true) {
        // Fetched again on every turn, because emplace_back may move the frames and leave an older
        // reference dangling.
        DictBuilder& top = stack.back();
        if (top.next < top.node->children.size()) {
            const XmlChild& child = top.node->children[top.next++];
            if (child.element)
                stack.emplace_back(*child.element);
            else
                top.text += child.text;
            continue;
        }
        Value value = top.finish();
        // Saved because pop_back destroys `top`; it points into the tree, not the frame. The root
        // has no frame below it, so its own name does not appear in the result.
        const XmlNode* node = top.node;
        stack.pop_back();
        if (stack.empty()) return value;
        stack.back().add(node->name, std::move(value));
    }
}

// --- Value to element ----------------------------------------------------------------

namespace {

class NodeBuilder {
public:
    // The nodes of `value` under `name`: one per list item (flattened), or one.
    Flow build(std::string_view name, const Value& value, std::vector<Rc<XmlNode>>& out) {
        // Each visit makes a temporary dictionary with its own address, so an instance that holds
        // itself is stopped by the depth limit in enter, not by the address check.
        if (value.is(Value::Instance)) {
            auto entries = dict_or_object_entries(value);
            std::vector<std::pair<std::string, Value>> pairs;
            for (auto& [key, item] : *entries)
                pairs.emplace_back(library_value_text(key), std::move(item));
            return build(name, dict_value_from_string_pairs(std::move(pairs)), out);
        }
        if (value.is(Value::List)) {
            TRY(enter(value));
            // The copy keeps the loop independent of the list's own storage. Every item is built
            // under the same name: [p, [q, r]] under `a` gives three `a` nodes, and an empty list
            // gives none.
            std::vector<Value> items = value.as_list().items;
            for (const Value& item : items) {
                Flow flow = build(name, item, out);
                if (!flow.is_ok()) return flow;
            }
            // Only containers on the current path stay listed, so one list used twice side by side
            // does not count as a cycle.
            m_active.pop_back();
            return Flow::ok();
        }
        Rc<XmlNode> node = TRY(xml_element_from_args(text_value_from_str(name), Value(), Value()));
        if (value.is(Value::Dict)) {
            TRY(enter(value));
            auto entries = dict_or_object_entries(value);
            for (const auto& [key, item] : *entries) {
                std::string key_text = library_value_text(key);
                if (key_text.starts_with('@')) {
                    TRY(set_attribute_checked(*node, key_text.substr(1), library_field_text(item)));
                } else if (key_text == kTextKey) {
                    xml_append_text(*node, library_field_text(item));
                } else {
                    // Gathered apart first, since one key may give several children, or none for
                    // an empty list.
                    std::vector<Rc<XmlNode>> children;
                    TRY(build(key_text, item, children));
                    for (Rc<XmlNode>& child : children)
                        xml_append_element(*node, std::move(child));
                }
            }
            m_active.pop_back();
        } else if (!value.is_null()) {
            xml_append_text(*node, library_field_text(value));
        }
        out.push_back(std::move(node));
        return Flow::ok();
    }

private:
    // A container already being converted (a value that holds itself), or
    // nesting past the value depth limit, stops the conversion.
    Flow enter(const Value& container) {
        const void* record = container.payload_address();
        if (m_active.size() >= static_cast<size_t>(kValueDepthLimit))
            return runtime_error_from_str("DəyərXətası", "maximum recursion depth exceeded",
                                          "SRV-R005");
        for (const void* active : m_active)
            if (active == record)
                return runtime_error_from_str("DəyərXətası", "Circular reference detected",
                                              "SRV-R005");
        m_active.push_back(record);
        return Flow::ok();
    }

    std::vector<const void*> m_active;
};

}  // namespace

Result<Rc<XmlNode>> value_to_single_xml_node(const Value& value, std::string_view root_name) {
    std::vector<Rc<XmlNode>> nodes;
    NodeBuilder builder;
    TRY(builder.build(root_name, value, nodes));
    // Reached when the value is an empty list or holds nothing but empty lists. A list of several
    // items builds several nodes, of which the first is returned.
    if (nodes.empty())
        return runtime_error_from_str("İndeksXətası", "list index out of range", "SRV-R002");
    return std::move(nodes.front());
}

}  // namespace sirav
