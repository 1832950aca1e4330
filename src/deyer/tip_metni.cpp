#include "deyer/tip_metni.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "deyer/gorev_qeydleri.h"
#include "deyer/gosterim_yolu.h"
#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/yerli.h"
#include "ortaq/korutin.h"
#include "ortaq/yigin.h"

namespace sirav {

namespace {

std::string_view name_of(const TextRef& name) noexcept {
    return name ? name->view() : std::string_view();
}

// The type text of the tags whose text does not depend on the elements.
void append_leaf_type_text(const Value& v, std::string& out) {
    switch (v.tag()) {
        case Value::Null:
        case Value::Empty:
            out += "heç";
            return;
        case Value::Bool:
            out += "məntiq";
            return;
        case Value::Int:
        case Value::BigInt:
            out += "tam";
            return;
        case Value::Float:
            out += "onluq";
            return;
        case Value::Text:
            out += "mətn";
            return;
        case Value::Bytes:
            out += "bayt";
            return;
        case Value::List:
            out += "siyahı";
            return;
        case Value::Dict:
            out += "lüğət";
            return;
        case Value::Set:
            out += "dəst";
            return;
        case Value::Tuple:
            out += "kortej";
            return;
        case Value::Range:
            out += "diapazon";
            return;
        case Value::Function:
        case Value::NativeFunction:
        case Value::BoundMethod:
        case Value::VariantConstructor:
        case Value::ErrorKind:
            out += "funksiya";
            return;
        case Value::Class:
            out += "sinif[";
            out += name_of(v.as<ClassDef>().name);
            out += ']';
            return;
        case Value::Instance: {
            const Instance& inst = v.as<Instance>();
            if (inst.class_def) out += name_of(inst.class_def->name);
            return;
        }
        case Value::Enum:
            out += "sadalama[";
            out += name_of(v.as<EnumDef>().name);
            out += ']';
            return;
        case Value::EnumValue: {
            const EnumMember& m = v.as<EnumMember>();
            if (m.enum_def) out += name_of(m.enum_def->name);
            return;
        }
        case Value::Module:
            out += "modul[";
            out += name_of(v.as<ModuleRecord>().name);
            out += ']';
            return;
        case Value::Generator:
            out += "generator";
            return;
        case Value::Task:
            out += "gələcək";
            return;
        case Value::HtmlNode:
            out += "element";
            return;
        case Value::Super:
        case Value::ConstructorRef:
        case Value::TypeValue:
        case Value::RegexPattern:
            out += "istənilən";
            return;
        case Value::CancelToken:
            out += "ləğvNişanı";
            return;
        case Value::NativeObject:
            out += v.as<NativeObject>().type_name;
            return;
    }
}

bool is_typed_container(const Value& v) noexcept {
    return v.is(Value::List) || v.is(Value::Dict) || v.is(Value::Tuple);
}

// The type texts of lists, dictionaries and tuples, which depend on their
// elements. Each distinct type text is one node, known by its number, so
// element types are compared by number, and a container held in many
// places (a list built by doubling itself holds one list 2^n times) is
// worked out once per walk: time and memory go with the distinct records,
// not with the paths to them. A container met again inside itself is named
// without its elements ("siyahı", "lüğət", "kortej").
class TypeWriter {
public:
    TypeWriter() { std::fill(std::begin(m_tag_leaves), std::end(m_tag_leaves), kNoType); }
    void write(const Value& v, std::string& out) { render(type_of(v), out); }

private:
    using TypeId = uint32_t;
    enum class Shape : uint8_t { Leaf, List, Dict, Tuple };
    struct Node {
        Shape shape;
        std::string text;           // Leaf
        std::vector<TypeId> parts;  // List: element; Dict: key, value; Tuple: elements
    };

    TypeId type_of(const Value& v) {
        if (!is_typed_container(v)) return leaf_of(v);
        // Values nest up to `kValueDepthLimit` deep: past the stack's
        // reserve the walk goes on on a fresh stack.
        if (stack_nearly_exhausted()) [[unlikely]]
            return on_fresh_stack([&] { return type_of(v); });
        // Only a record held in more than one place can be met twice.
        const bool shared = v.payload_refcount() > 1;
        if (shared) {
            auto known = m_known.find(v.payload_address());
            if (known != m_known.end()) return known->second;
        }
        if (is_empty_container(v)) return leaf_of(v);
        if (!m_path.enter(v.payload_address())) {
            // A cut for a cycle makes the texts around it depend on the
            // path; one for depth does not stop them being reused.
            if (!m_path.too_deep()) ++m_cycle_cuts;
            return leaf_of(v);
        }
        const size_t cuts = m_cycle_cuts;
        TypeId id = v.is(Value::List)   ? list_type(v.as_list().items)
                    : v.is(Value::Dict) ? dict_type(v.as_dict())
                                        : tuple_type(v.as_tuple().items);
        m_path.leave();
        if (shared && m_cycle_cuts == cuts) m_known.emplace(v.payload_address(), id);
        return id;
    }

    static bool is_empty_container(const Value& v) noexcept {
        return (v.is(Value::List) && v.as_list().items.empty()) ||
               (v.is(Value::Dict) && v.as_dict().empty());
    }

    // "siyahı[T]" when every element has the first one's type text T,
    // otherwise "siyahı[istənilən]".
    TypeId list_type(const std::vector<Value>& items) {
        TypeId first = type_of(items[0]);
        for (size_t i = 1; i < items.size(); ++i)
            if (type_of(items[i]) != first) return composite(Shape::List, {leaf("istənilən")});
        return composite(Shape::List, {first});
    }

    // "lüğət[K, V]" when every key has the first key's type text and every
    // value the first value's, otherwise plain "lüğət".
    TypeId dict_type(const DictRecord& dict) {
        bool first = true;
        TypeId key = 0, value = 0;
        for (size_t i = 0; i < dict.slot_count(); ++i) {
            const DictEntry& e = dict.slot(i);
            if (!e.live()) continue;
            if (first) {
                key = type_of(e.key);
                value = type_of(e.value);
                first = false;
            } else if (type_of(e.key) != key || type_of(e.value) != value) {
                return leaf("lüğət");
            }
        }
        return composite(Shape::Dict, {key, value});
    }

    TypeId tuple_type(const std::vector<Value>& items) {
        std::vector<TypeId> parts;
        parts.reserve(items.size());
        for (const Value& item : items)
            parts.push_back(type_of(item));
        return composite(Shape::Tuple, std::move(parts));
    }

    TypeId leaf_of(const Value& v) {
        // Most leaves name only the tag: their node is found once per walk.
        const bool by_tag = !names_a_record(v.tag());
        const size_t slot = v.is_empty() ? 0 : v.tag();
        if (by_tag && m_tag_leaves[slot] != kNoType) return m_tag_leaves[slot];
        std::string text;
        append_leaf_type_text(v, text);
        TypeId id = leaf(std::move(text));
        if (by_tag) m_tag_leaves[slot] = id;
        return id;
    }
    // The tags whose type text names their class, enum, module or type.
    static bool names_a_record(Value::Tag tag) noexcept {
        switch (tag) {
            case Value::Class:
            case Value::Instance:
            case Value::Enum:
            case Value::EnumValue:
            case Value::Module:
            case Value::NativeObject:
                return true;
            default:
                return false;
        }
    }

    // Two nodes have the same number exactly when their texts are equal:
    // leaves are keyed by their text, and composites by their shape and
    // parts ("siyahı[istənilən]" is the list of the leaf "istənilən").
    TypeId leaf(std::string text) {
        std::string key = "L";
        key += text;
        return intern(std::move(key), Node{Shape::Leaf, std::move(text), {}});
    }
    TypeId composite(Shape shape, std::vector<TypeId> parts) {
        std::string key(1, static_cast<char>('0' + static_cast<int>(shape)));
        key.append(reinterpret_cast<const char*>(parts.data()), parts.size() * sizeof(TypeId));
        return intern(std::move(key), Node{shape, {}, std::move(parts)});
    }
    TypeId intern(std::string key, Node node) {
        auto [it, added] = m_ids.try_emplace(std::move(key), static_cast<TypeId>(m_nodes.size()));
        if (added) m_nodes.push_back(std::move(node));
        return it->second;
    }

    void render(TypeId id, std::string& out) const {
        if (stack_nearly_exhausted()) [[unlikely]]
            return on_fresh_stack([&] { render(id, out); });
        const Node& n = m_nodes[id];
        switch (n.shape) {
            case Shape::Leaf:
                out += n.text;
                return;
            case Shape::List:
                out += "siyahı[";
                render(n.parts[0], out);
                out += ']';
                return;
            case Shape::Dict:
                out += "lüğət[";
                render(n.parts[0], out);
                out += ", ";
                render(n.parts[1], out);
                out += ']';
                return;
            case Shape::Tuple:
                out += "kortej[";
                for (size_t i = 0; i < n.parts.size(); ++i) {
                    if (i) out += ", ";
                    render(n.parts[i], out);
                }
                out += ']';
                return;
        }
    }

    static constexpr TypeId kNoType = UINT32_MAX;

    DisplayPath m_path;
    TypeId m_tag_leaves[Value::NativeObject + 1];  // by tag; Empty shares Null's
    std::vector<Node> m_nodes;
    std::unordered_map<std::string, TypeId> m_ids;
    // Texts of shared records worked out without a cycle cut: those lie on
    // no cycle, so their text is the same wherever they are met.
    std::unordered_map<const void*, TypeId> m_known;
    size_t m_cycle_cuts = 0;
};

}  // namespace

std::string value_type_text(const Value& value) {
    std::string out;
    if (!is_typed_container(value)) {
        append_leaf_type_text(value, out);
        return out;
    }
    TypeWriter w;
    w.write(value, out);
    return out;
}

std::string value_type_name(const Value& value) {
    switch (value.tag()) {
        case Value::List:
            return "siyahı";
        case Value::Dict:
            return "lüğət";
        case Value::Tuple:
            return "kortej";
        default:
            break;
    }
    std::string text = value_type_text(value);
    size_t bracket = text.find('[');
    if (bracket != std::string::npos) text.resize(bracket);
    return text;
}

}  // namespace sirav
