// JSX markup: an element builds a markup node, or calls the component its
// tag names (a function, a builtin, a bound method or an error kind with
// the attributes as named arguments; a class through its constructor and
// its `göstər` method); a fragment builds a node without a tag. Attributes
// and children are evaluated in source order, the attributes first.
#include <utility>
#include <vector>

#include "deyer/deyerler.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/repr_gosterim.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/sinif/sinifler.h"
#include "ortaq/unikod.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// Interned once per thread and then reused. It has to come from intern_text, because
// call_component compares names by address and not by their characters.
const TextRef& children_name() {
    thread_local const TextRef name = intern_text("uşaqlar");
    return name;
}

// `{...ifadə}`: the entries of a dictionary or the fields of an object.
Flow spread_attributes(Interpreter& interp, const JSXAtribut& attribute, Environment& scope,
                       DictRecord& out) {
    Value source;
    if (attribute.dəyər) source = TRY(eval_expression(interp, *attribute.dəyər, scope));
    if (source.is(Value::Dict)) {
        // Attribute names must be text, as call_component reads each key with text_view(). Other
        // keys are therefore written out first: the key 1 becomes "1".
        for (auto& [key, value] : source.as_dict().items())
            out.set(key.is_text() ? std::move(key) : text_value_from_string(value_str(key)),
                    std::move(value));
        return Flow::ok();
    }
    if (source.is(Value::Instance)) {
        for (const Instance::Field field : source.as<Instance>().fields())
            out.set(Value::from_text(field.name), field.value);
        return Flow::ok();
    }
    std::optional<Yer> span;
    // A spread without an expression leaves `source` null and reaches this error too; it then has
    // no position to report.
    if (attribute.dəyər) span = attribute.dəyər->yer;
    return runtime_error_with_span(
        "TipXətası",
        format_message("`{...}` yayması lüğət və ya obyekt gözləyir, `{}` gəlib",
                       {value_type_text(source)}),
        span, "SRV-T001");
}

Flow eval_attributes(Interpreter& interp, const std::vector<JSXAtribut>& attributes,
                     Environment& scope, DictRecord& out) {
    // Plain attributes and spreads go into the same table in source order, so when a name occurs
    // twice the later one decides.
    for (const JSXAtribut& attribute : attributes) {
        if (attribute.yayma) {
            TRY(spread_attributes(interp, attribute, scope, out));
            continue;
        }
        // An attribute written without a value, such as `disabled`, counts as true.
        Value value = Value::from_bool(true);
        if (attribute.dəyər) value = TRY(eval_expression(interp, *attribute.dəyər, scope));
        out.set(Value::from_text(attribute.ad), std::move(value));
    }
    return Flow::ok();
}

// A tag with a dot, or one that starts with a letter which upper-casing
// leaves alone (Kart, Ə…), names a component.
bool names_component(std::string_view tag) {
    if (tag.empty()) return false;
    if (tag.find('.') != std::string_view::npos) return true;
    size_t pos = 0;
    char32_t first = utf8::decode(tag, pos);
    // Digits and signs are also unchanged by upper-casing, so they have to be ruled out before the
    // comparison below.
    if (!unicode_is_alphabetic(first)) return false;
    std::u32string upper;
    unicode_append_upper(upper, first);
    // "k" turns into "K" and is a plain tag, "K" stays and names a component. "ß" becomes the two
    // letters "SS" and fails on the size. Letters of scripts without case stay as they are and so
    // count as components.
    return upper.size() == 1 && upper[0] == first;
}

// The value a component tag names: its first segment in scope, then each
// further segment as a member.
Flow component_value(Interpreter& interp, const Text& tag, Environment& scope, Yer span) {
    std::string_view text = tag.view();
    size_t dot = text.find('.');
    // For "A.B.C" only "A" is searched in the scope; the loop then reads "B" from it and "C" from
    // the result. A tag without a dot is looked up whole, with no new text made, and skips the
    // loop.
    const Value* found = dot == std::string_view::npos
                             ? env_find_value(scope, tag)
                             : env_find_value(scope, *intern_text(text.substr(0, dot)));
    if (!found)
        return runtime_error_with_span("ArqumentXətası",
                                       format_message("`<{} />` komponenti tapılmadı", {text}),
                                       span, "SRV-T022");
    Value value = *found;
    while (dot != std::string_view::npos) {
        // At the last segment `next` is npos. The length passed to substr is then larger than the
        // rest of the text and is cut at its end, and the loop stops.
        size_t next = text.find('.', dot + 1);
        TextRef member = intern_text(text.substr(dot + 1, next - dot - 1));
        value = TRY(get_member(interp, value, *member, span));
        dot = next;
    }
    return value;
}

// A class component: built with the attributes as named arguments when
// its constructor takes parameters, otherwise built bare with the
// attributes as fields; the children become the field `uşaqlar`; then its
// `göstər` method renders it.
Flow class_component(Interpreter& interp, const Value& component, std::vector<NamedArg> named,
                     std::vector<Value> children, Yer span) {
    Rc<ClassDef> class_def = component.share<ClassDef>();
    // The constructor is stored under the name `boş`. Without one, or with one that takes no
    // parameters, the attributes cannot be passed as arguments and are set as fields after
    // construction.
    Rc<UserFunction> constructor = class_find_member_entry(*class_def, *evaluator_names().boş);
    const ParameterList* params = constructor ? function_params(*constructor) : nullptr;
    Value object;
    if (!params || params->items.empty()) {
        object = TRY(instantiate_class(interp, class_def, nullptr, {}, {}, span));
        if (object.is(Value::Instance))
            for (NamedArg& arg : named)
                object.as<Instance>().set_field(std::move(arg.name), std::move(arg.value));
    } else {
        object = TRY(instantiate_class(interp, class_def, nullptr, {}, named, span));
    }
    // A field `uşaqlar` that is already there, whether from an attribute or from the constructor,
    // wins over the nested children, which are then dropped.
    if (!children.empty() && object.is(Value::Instance) &&
        !object.as<Instance>().has_field(*children_name()))
        object.as<Instance>().set_field(children_name(), list_value_new(std::move(children)));
    // Looked up only after the object is built, so the constructor has already run when a missing
    // `göstər` is reported.
    Rc<UserFunction> render = class_find_method(*class_def, "göstər");
    if (!render)
        return runtime_error_with_span(
            "TipXətası",
            format_message("`{}` komponentində `göstər()` metodu yoxdur",
                           {class_def->name ? class_def->name->view() : std::string_view()}),
            span, "SRV-T053");
    Rc<UserFunction> bound = bind_method(*render, std::move(object));
    return call_user_function(interp, *bound, {}, {}, span);
}

Flow call_component(Interpreter& interp, const Text& tag, const Value& component,
                    DictRecord attributes, std::vector<Value> children, Yer span) {
    std::vector<NamedArg> named;
    // One place more than the attributes, for the children that may be added below.
    named.reserve(attributes.size() + 1);
    bool has_children_argument = false;
    attributes.for_each([&](const Value& key, const Value& value) {
        TextRef name = intern_text(key.text_view());
        // Comparing addresses is enough because both names are interned. The check must come
        // before the move on the next line, which empties `name`.
        has_children_argument = has_children_argument || name.get() == children_name().get();
        named.push_back(NamedArg{std::move(name), value});
    });
    switch (component.tag()) {
        case Value::Function:
        case Value::NativeFunction:
        case Value::BoundMethod:
        case Value::ErrorKind:
            // An explicit `uşaqlar` attribute takes precedence over nested children, so the callee
            // does not get the same named argument twice. Without children the argument is not
            // passed at all.
            if (!children.empty() && !has_children_argument)
                named.push_back(NamedArg{children_name(), list_value_new(std::move(children))});
            return call_value(interp, component, {}, named, span);
        case Value::Class:
            return class_component(interp, component, std::move(named), std::move(children), span);
        default:
            return runtime_error_with_span(
                "TipXətası",
                format_message("`<{} />` sinif və ya funksiya olmalıdır, `{}` gəlib",
                               {tag.view(), value_type_text(component)}),
                span, "SRV-T008");
    }
}

// Attributes and children are always set, as an empty dictionary or list when there are none, so
// readers of a node need no null check for them.
Value markup_node(TextRef tag, DictRecord attributes, std::vector<Value> children) {
    auto node = make_rc<HtmlNodeRecord>();
    node->tag = std::move(tag);
    node->attributes = dict_value_new(std::move(attributes));
    node->children = list_value_new(std::move(children));
    return Value::from(std::move(node));
}

}  // namespace

Result<std::vector<Value>> eval_jsx_children(Interpreter& interp,
                                             const std::vector<JsxChild>& children,
                                             Environment& scope) {
    std::vector<Value> out;
    out.reserve(children.size());
    // Null and false leave no trace in the output, which lets an expression choose to show
    // nothing. True, 0 and empty texts are kept.
    auto dropped = [](const Value& v) { return v.is_null() || (v.is_bool() && !v.as_bool()); };
    for (const JsxChild& child : children) {
        if (child.kind == JsxChild::Mətn) {
            out.push_back(Value::from_text(child.mətn));
            continue;
        }
        Value value = TRY(eval_expression(interp, *child.ifadə, scope));
        if (dropped(value)) continue;
        // Only one level is unpacked: a list holding 1, null and the list (2, 3) adds two
        // children, 1 and the inner list. Null and false are dropped inside the list as well.
        if (value.is(Value::List) || value.is(Value::Tuple)) {
            // The reference points into `value`, which lives until the end of this iteration, so
            // the items are copied out and not moved.
            const std::vector<Value>& items =
                value.is(Value::List) ? value.as_list().items : value.as_tuple().items;
            for (const Value& item : items)
                if (!dropped(item)) out.push_back(item);
            continue;
        }
        out.push_back(std::move(value));
    }
    return out;
}

Flow eval_jsx_element(Interpreter& interp, Yer span, const Text& tag,
                      const std::vector<JSXAtribut>& attributes,
                      const std::vector<JsxChild>& children, Environment& scope) {
    DictRecord attribute_table;
    TRY(eval_attributes(interp, attributes, scope, attribute_table));
    std::vector<Value> child_values = TRY(eval_jsx_children(interp, children, scope));
    if (!names_component(tag.view()))
        return markup_node(intern_text(tag.view()), std::move(attribute_table),
                           std::move(child_values));
    // The component is looked up only after attributes and children have been evaluated. Their
    // effects have therefore taken place, and their errors come first, even when the tag turns out
    // to be unknown.
    Value component = TRY(component_value(interp, tag, scope, span));
    return call_component(interp, tag, component, std::move(attribute_table),
                          std::move(child_values), span);
}

Flow eval_jsx_fragment(Interpreter& interp, const std::vector<JsxChild>& children,
                       Environment& scope) {
    // Children follow the same rules as in an element, including the dropped values and unpacked
    // lists. No component lookup takes place, and the attributes are an empty dictionary.
    std::vector<Value> child_values = TRY(eval_jsx_children(interp, children, scope));
    return markup_node(intern_text(""), DictRecord(), std::move(child_values));
}

}  // namespace sirav
