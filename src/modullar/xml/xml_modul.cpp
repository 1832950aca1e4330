// The `xml` module: reading a text or a file, writing a document, building
// elements, the dictionary conversions, and the `düyün` object with its
// thirteen methods.
//
// Identity: a node remembers the state of the object that wraps it, so
// every road to a node gives the same object while that object lives; the
// object owns the node, never the other way round.
#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/kit/modul_qurma.h"
#include "modullar/xml/xml.h"

namespace sirav {

namespace {

// Exposes the XML tree to scripts through two tables of native functions: kXml for the module and
// kNodeMethods for the object around a node. A builtin turns its arguments into a node by parsing
// or building, then wraps it with xml_node_object; a method gets back to that node through
// node_of. Nodes handed to scripts go through xml_node_object, which reuses a live wrapper, so two
// roads to one node give the same object. TRY passes a failure straight to the caller.
constexpr std::string_view kNotFound = "\"{}\" faylı tapılmadı";
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The cast relies on `self` carrying an XmlNodeState, which holds for functions made from
// kNodeMethods in make_xml_element_object. Do not call it from the module builtins.
XmlNode& node_of(const NativeFunction& self) {
    return *self.state_as<XmlNodeState>().node;
}

// The reader behind `oxu`, `faylOxu` and `lüğətə`: the value must be a text.
Result<Rc<XmlNode>> parse_value(const Value& value) {
    // xml_oxu and xml_lugete come through here. xml_fayl_oxu already holds a text and calls
    // parse_xml_document itself.
    if (!value.is_text())
        return runtime_error_new(
            "TipXətası",
            format_message("`xml.oxu` mətn gözləyir, `{}` gəlib", {value_type_text(value)}),
            "SRV-T001");
    return parse_xml_document(value.text_view());
}

Value objects_of(const std::vector<Rc<XmlNode>>& nodes) {
    std::vector<Value> objects;
    objects.reserve(nodes.size());
    for (const Rc<XmlNode>& node : nodes)
        objects.push_back(xml_node_object(node));
    return list_value_new(std::move(objects));
}

// The declaration line, the element written at level 0, a line feed.
Result<std::string> document_text(const Value& value, bool indent) {
    Rc<XmlNode> node = xml_node_of(value);
    // A value that is not an element is converted under the root name `kök`. Null, for example,
    // becomes an empty `kök` element between the declaration and the final line feed.
    if (!node) node = TRY(value_to_single_xml_node(value, "kök"));
    std::string text(kDeclaration);
    TRY(xml_serialize(*node, indent, 0, text));
    text += '\n';
    // xml_serialize counts the declaration already in `text` towards the limit, but the line feed
    // comes after its check, so the length is checked once more.
    TRY(text_room(text));
    return text;
}

// --- The düyün methods ---------------------------------------------------------------

Flow method_ad(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_str(node_of(self).name);
}

Flow method_atribut(Interpreter&, const NativeFunction& self, std::span<Value> args,
                    std::span<NamedArg>) {
    if (const std::string* value = node_of(self).attributes.find(library_value_text(args[0])))
        return text_value_from_str(*value);
    // Reached only when the attribute is absent; one set to an empty text was returned above. The
    // optional second argument is the default, and without it the result is null.
    return args.size() > 1 ? args[1] : Value();
}

Flow method_atributlar(Interpreter&, const NativeFunction& self, std::span<Value>,
                       std::span<NamedArg>) {
    std::vector<std::pair<std::string, Value>> pairs;
    for (const auto& [name, value] : node_of(self).attributes.items())
        pairs.emplace_back(name, text_value_from_str(value));
    return dict_value_from_string_pairs(std::move(pairs));
}

Flow method_atribut_qoy(Interpreter&, const NativeFunction& self, std::span<Value> args,
                        std::span<NamedArg>) {
    std::string name = library_value_text(args[0]);
    if (!xml_is_attribute_name(name))
        return runtime_error_new("DəyərXətası",
                                 format_message("`{}` XML atribut adı deyil", {name}), "SRV-T001");
    node_of(self).attributes.set(std::move(name), library_value_text(args[1]));
    // Gives back the object the method was called on, so calls can be chained.
    return self.state->owner_value();
}

Flow method_metn(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    std::string text;
    TRY(xml_collect_text(node_of(self), text));
    return text_value_from_string(std::move(text));
}

Flow method_usaqlar(Interpreter&, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    return objects_of(xml_element_children(node_of(self)));
}

Flow method_valideyn(Interpreter&, const NativeFunction& self, std::span<Value>,
                     std::span<NamedArg>) {
    // The link does not own the parent. detach_children clears it when the parent is destroyed, so
    // a node kept after its tree is gone reports null here, as a root does.
    XmlNode* parent = node_of(self).parent;
    return parent ? xml_node_object(Rc<XmlNode>(parent)) : Value();
}

template <bool FirstOnly>
Flow method_tap(Interpreter&, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg>) {
    XmlSelectorList selectors = TRY(parse_css_selector(args[0]));
    std::vector<Rc<XmlNode>> found = xml_select(node_of(self), selectors, FirstOnly);
    if (!FirstOnly) return objects_of(found);
    // The two forms report no match differently: `tap` gives null and `tapHamısı` an empty list.
    return found.empty() ? Value() : xml_node_object(found.front());
}

Flow method_elave_et(Interpreter&, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg>) {
    XmlNode& node = node_of(self);
    // The node itself counts as part of its subtree, so appending a node to itself is refused too.
    // A child that already has a parent is accepted: its link moves here, but the earlier parent's
    // list is not changed.
    if (Rc<XmlNode> child = xml_node_of(args[0])) {
        // Appending a node below itself would make the tree endless for
        // every later walk.
        if (xml_subtree_contains(*child, node))
            return runtime_error_from_str(
                "DəyərXətası", "`əlavəEt`: düyün öz alt ağacına əlavə edilə bilməz", "SRV-T001");
        xml_append_element(node, std::move(child));
    } else {
        // A list is not spread into several children here, as `xml.element` would do; it becomes
        // one text.
        xml_append_text(node, library_value_text(args[0]));
    }
    return self.state->owner_value();
}

constexpr std::string_view kPrettyParameter[] = {"gözəl"};

Flow method_xml(Interpreter&, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("xml", args, named, kPrettyParameter));
    const Value* pretty = slot_given(slots, 0);
    std::string text;
    // Without the argument the output is compact, whereas `yaz` indents by default. No declaration
    // is written, only the element.
    TRY(xml_serialize(node_of(self), pretty && arg_is_truthy(*pretty), 0, text));
    return text_value_from_string(std::move(text));
}

Flow method_html(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    std::string text;
    TRY(xml_serialize_html(node_of(self), text));
    return text_value_from_string(std::move(text));
}

Flow method_lugat(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return xml_element_to_dict(node_of(self));
}

// The two numbers bound the argument count, and the methods rely on them: method_atribut_qoy reads
// args[1] unchecked because its entry demands two. Lowering a minimum needs a check in the method.
constexpr NativeEntry kNodeMethods[] = {
    {"ad", 0, 0, &method_ad},
    {"atribut", 1, 2, &method_atribut},
    {"atributlar", 0, 0, &method_atributlar},
    {"atributQoy", 2, 2, &method_atribut_qoy},
    {"mətn", 0, 0, &method_metn},
    {"uşaqlar", 0, 0, &method_usaqlar},
    {"valideyn", 0, 0, &method_valideyn},
    {"tap", 1, 1, &method_tap<true>},
    {"tapHamısı", 1, 1, &method_tap<false>},
    {"əlavəEt", 1, 1, &method_elave_et},
    {"xml", 0, 1, &method_xml},
    {"html", 0, 0, &method_html},
    {"lüğət", 0, 0, &method_lugat},
};

Value make_xml_element_object(const Rc<XmlNode>& node) {
    // The XmlNodeState constructor records itself in node->object, which is how xml_node_object
    // finds this wrapper later. The destructor clears that link only if it still names the same
    // state, so a newer wrapper's link is left alone.
    Rc<NativeState> state(new XmlNodeState(node));
    Rc<NativeObject> object = native_object_with_methods("düyün", state, kNodeMethods);
    // The object owns the state, which owns the node: the pointer lives as
    // long as the closure.
    const XmlNode* raw = node.get();
    object->describe = [raw] { return "<" + raw->name + ">"; };
    return Value::from(std::move(object));
}

// --- The builtins --------------------------------------------------------------------

Flow xml_oxu(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    return xml_node_object(TRY(parse_value(args[0])));
}

Flow xml_fayl_oxu(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    std::string text = TRY(library_read_text_file(library_value_text(args[0]), kNotFound));
    return xml_node_object(TRY(parse_xml_document(text)));
}

constexpr std::string_view kWriteParameters[] = {"d", "gözəl"};

Flow xml_yaz(Interpreter&, const NativeFunction&, std::span<Value> args,
             std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("yaz", args, named, kWriteParameters));
    const Value* pretty = slot_given(slots, 1);
    // Only an argument that is given and not truthy turns indentation off.
    bool indent = !pretty || arg_is_truthy(*pretty);
    return text_value_from_string(TRY(document_text(slot_or(slots, 0, Value()), indent)));
}

// The document is made before the path is looked at, so a value that
// cannot be written leaves every file untouched.
Flow xml_fayl_yaz(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    std::string text = TRY(document_text(args[1], true));
    TRY(library_write_file(library_value_text(args[0]), text));
    return Value();
}

constexpr std::string_view kElementParameters[] = {"ad", "atributlar", "uşaqlar"};

Flow xml_element(Interpreter&, const NativeFunction&, std::span<Value> args,
                 std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("element", args, named, kElementParameters));
    // Omitted slots arrive as null: missing attributes or children mean none, while a missing name
    // fails the name check.
    Rc<XmlNode> node = TRY(xml_element_from_args(
        slot_or(slots, 0, Value()), slot_or(slots, 1, Value()), slot_or(slots, 2, Value())));
    return xml_node_object(node);
}

Flow xml_lugete(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    // An element is converted directly; any other value must be a text and is parsed first.
    if (Rc<XmlNode> node = xml_node_of(args[0])) return xml_element_to_dict(*node);
    return xml_element_to_dict(*TRY(parse_value(args[0])));
}

constexpr std::string_view kFromDictParameters[] = {"l", "kök"};

Flow xml_lugetden(Interpreter&, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("lüğətdən", args, named, kFromDictParameters));
    const Value* root = slot_given(slots, 1);
    // The name is not checked here. NodeBuilder rejects a bad one when it makes the root node.
    std::string root_name = root ? library_value_text(*root) : "kök";
    return xml_node_object(TRY(value_to_single_xml_node(slot_or(slots, 0, Value()), root_name)));
}

constexpr NativeEntry kXml[] = {
    {"oxu", 1, 1, &xml_oxu},           {"faylOxu", 1, 1, &xml_fayl_oxu},
    {"yaz", 1, 2, &xml_yaz},           {"faylYaz", 2, 2, &xml_fayl_yaz},
    {"element", 1, 3, &xml_element},   {"lüğətə", 1, 1, &xml_lugete},
    {"lüğətdən", 1, 2, &xml_lugetden},
};

}  // namespace

Value xml_node_object(const Rc<XmlNode>& node) {
    // Both tests are needed: the state may exist without an owning object. node->object is a plain
    // pointer that keeps nothing alive, so once the script drops the wrapper the next request
    // makes a new one.
    if (node->object && node->object->owner) return node->object->owner_value();
    return make_xml_element_object(node);
}

Rc<XmlNode> xml_node_of(const Value& value) {
    // An empty result means the value is not an element, and callers use it as that test.
    // Otherwise the returned Rc shares the node, so edits through it are seen by every holder.
    Rc<XmlNodeState> state = native_downcast<XmlNodeState>(value);
    return state ? state->node : Rc<XmlNode>();
}

Value register_xml_module(Interpreter&) {
    return module_from_table("xml", kXml);
}

}  // namespace sirav
