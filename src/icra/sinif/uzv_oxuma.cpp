// Reading a member of any value (`get_member`), by the value's tag: an
// object's fields, getters, methods and statics; a class's statics and
// named constructors; enums, modules, tuples, markup nodes, `üst`; the
// type methods of every other value. Also the dotted type paths that
// declarations and `yeni` name.
#include <cstdint>
#include <string>

#include "deyer/qeydler.h"
#include "emeliyyat/gosterim.h"
#include "icra/asinxron/aktyor.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/icraci/tip_yoxlama.h"
#include "icra/sinif/sinifler.h"

namespace sirav {

namespace {

Flow missing(std::string_view kind, std::string message, std::string_view code,
             const std::optional<Yer>& span) {
    return runtime_error_with_span(kind, std::move(message), span, code);
}

// The general road: a type method, else the missing-member error.
Flow type_member(Interpreter& interp, const Value& value, const Text& name,
                 const std::optional<Yer>& span) {
    if (std::optional<Value> method = lookup_type_method(interp, value, name)) return *method;
    return member_not_found_error(interp, value, name, span);
}

// An empty name is not a number, and neither is one with a sign or a letter in it, so `-1` and
// `1a` are not taken for positions.
bool all_digits(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (c < '0' || c > '9') return false;
    return true;
}

// A name made of digits is a position counted from 0; any other name takes the general road of
// type methods. Leading zeros do no harm: `01` works out to 1 and reads the second item.
Flow tuple_member(Interpreter& interp, const Value& value, const Text& name,
                  const std::optional<Yer>& span) {
    if (!all_digits(name.view())) return type_member(interp, value, name, span);
    uint64_t index = 0;
    for (char c : name.view()) {
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tested before the multiplication, so `index * 10 + digit` cannot wrap round to a small,
        // valid position. With `index` at 1844674407370955161 a digit 5 still fits and gives
        // exactly UINT64_MAX; for a digit 6 the quotient drops to 1844674407370955160 and the loop
        // stops.
        if (index > (UINT64_MAX - digit) / 10) {
            // The largest value lies beyond the size of the tuple, so an overflowing name ends in
            // the same index error as 99 would, with this number in the message instead of the
            // digits typed.
            index = UINT64_MAX;
            break;
        }
        index = index * 10 + digit;
    }
    const std::vector<Value>& items = value.as_tuple().items;
    if (index < items.size()) return items[index];
    return missing("İndeksXətası",
                   format_message("kortejdə {} indeksi yoxdur", {std::to_string(index)}),
                   "SRV-R002", span);
}

// A getter's value; a lazy one is computed once per object and kept.
Flow read_getter(Interpreter& interp, const Value& object, const UserFunction& getter,
                 const Text& name, const std::optional<Yer>& span) {
    Instance& instance = object.as<Instance>();
    // A kept value is found by the member's name, and when there is one the getter does not run at
    // all.
    if (getter.lazy)
        if (const Value* cached = instance.lazy_value(name)) return *cached;
    Value result = TRY(call_user_method(interp, getter, object, {}, {}, span));
    // Reached after a successful call. A getter that fails has already returned through TRY, so
    // nothing is kept and the next read runs it again.
    if (getter.lazy) instance.set_lazy_value(intern_text(name.view()), result);
    return result;
}

// The order decides what hides what: the object's own field, then a getter, a method, a static,
// and last a method of the type. Changing the order changes which member a script gets when two
// share a name.
Flow instance_member(Interpreter& interp, const Value& object, const Text& name,
                     const std::optional<Yer>& span) {
    const Instance& instance = object.as<Instance>();
    const ClassDef& class_def = *instance.class_def;
    // An idle actor seen from outside: a method is a send, and any other
    // member is read after the queued messages have run.
    if (const ActorMailbox* mailbox = actor_mailbox(object); mailbox && mailbox->depth == 0) {
        // Here a method wins over a field or getter of the same name, the reverse of the order
        // further down, and the queue is not run for it: the caller gets a sender, not the bound
        // method.
        if (Rc<UserFunction> method = class_find_method(class_def, name))
            return actor_method_sender(object, method);
        // Has to come before the field lookup, or the read would show the state from before the
        // queued messages. An error from the processing ends the read.
        TRY(actor_process_messages(interp, object, nullptr));
    }
    if (const Value* field = instance.find_field(name)) return *field;
    // The test for accessors spares classes without any the getter lookup.
    if (class_has_accessors(class_def))
        if (Rc<UserFunction> getter = class_find_getter(class_def, name))
            return read_getter(interp, object, *getter, name, span);
    if (Rc<UserFunction> method = class_find_method(class_def, name))
        return Value::from(bind_method(*method, object));
    if (std::optional<Value> value = class_get_static(class_def, name)) return std::move(*value);
    // Type methods come last, so an extension declared for the class cannot replace a member that
    // the class itself provides.
    if (std::optional<Value> method = lookup_type_method(interp, object, name))
        return std::move(*method);
    return missing(
        "ArqumentXətası",
        format_message("`{}` tipində `{}` üzvü yoxdur", {class_def.name->view(), name.view()}),
        "SRV-T006", span);
}

// Tries a static member, then a named constructor, then an instance method. Type methods are not
// consulted, so a name found in none of the three is an error at once.
Flow class_member(const Value& value, const Text& name, const std::optional<Yer>& span) {
    const ClassDef& class_def = value.as<ClassDef>();
    if (std::optional<Value> member = class_get_static(class_def, name)) return std::move(*member);
    // Reading a named constructor builds no object. It yields a reference record that shares
    // ownership of the class, so the class stays alive as long as the reference does.
    if (class_def.constructors.contains(name)) {
        auto ref = make_rc<ConstructorRefRecord>();
        ref->class_def = value.share<ClassDef>();
        ref->name = intern_text(name.view());
        return Value::from(std::move(ref));
    }
    // An instance method read on its class takes the object as its first
    // argument.
    if (Rc<UserFunction> method = class_find_method(class_def, name))
        return unbound_method_value(std::move(method));
    return missing(
        "ArqumentXətası",
        format_message("`{}` sinfində statik `{}` yoxdur", {class_def.name->view(), name.view()}),
        "SRV-T006", span);
}

// Variants come before methods and methods before the built-in ones, so an enum's own method
// replaces a built-in of the same name.
Flow enum_member(const Value& value, const Text& name, const std::optional<Yer>& span) {
    const EnumDef& enum_def = value.as<EnumDef>();
    if (const Value* member = enum_def.members.find(name)) return *member;
    // Read on the enum itself, the method is handed out without a receiver; `enum_value_member`
    // binds the same method to the variant it is read on.
    if (const Rc<UserFunction>* method = enum_def.methods.find(name)) return Value::from(*method);
    if (std::optional<Value> builtin = enum_class_methods(value, name)) return std::move(*builtin);
    return missing(
        "ArqumentXətası",
        format_message("`{}` sadalamasında `{}` yoxdur", {enum_def.name->view(), name.view()}),
        "SRV-T061", span);
}

// The variant's own fields hide the enum's methods, and these hide the built-in ones. A variant
// record without an enum skips the middle step.
Flow enum_value_member(const Value& value, const Text& name, const std::optional<Yer>& span) {
    const EnumMember& member = value.as<EnumMember>();
    if (const Value* field = member.fields.find(name)) return *field;
    if (member.enum_def)
        if (const Rc<UserFunction>* method = member.enum_def->methods.find(name))
            return Value::from(bind_method(**method, value));
    if (std::optional<Value> builtin = enum_member_methods(value, name)) return std::move(*builtin);
    return missing(
        "ArqumentXətası",
        format_message("`{}` variantında `{}` yoxdur", {member.variant->view(), name.view()}),
        "SRV-T006", span);
}

// The search starts at the base of the class in the record, not at the receiver's class. With a
// record for B, where B extends A, a receiver of a further subclass C still gets A's method, bound
// to that C object. Fields, getters and statics are not looked for on this road.
Flow super_member(const Value& value, const Text& name, const std::optional<Yer>& span) {
    const SuperRecord& super = value.as<SuperRecord>();
    const ClassDef* base = super.class_def ? super.class_def->base.get() : nullptr;
    if (!base) return missing("TipXətası", "baza sinif yoxdur", "SRV-T012", span);
    if (Rc<UserFunction> method = class_find_method(*base, name))
        return Value::from(bind_method(*method, super.receiver));
    return missing("ArqumentXətası",
                   format_message("baza sinifdə `{}` metodu yoxdur", {name.view()}), "SRV-T006",
                   span);
}

Flow html_member(Interpreter& interp, const Value& value, const Text& name,
                 const std::optional<Yer>& span) {
    const HtmlNodeRecord& node = value.as<HtmlNodeRecord>();
    std::string_view n = name.view();
    // A node without a tag gives an empty text, not `boş`. The three names tested here come before
    // the type methods, so an extension with one of these names is not reached.
    if (n == "ad") return node.tag ? Value::from_text(node.tag) : text_value_from_string({});
    if (n == "uşaqlar") return node.children;
    if (n == "atributlar") return node.attributes;
    return type_member(interp, value, name, span);
}

// Takes the three callable tags that `get_member` groups together. Every other tag falls into the
// default branch and is read as a bound method, so a tag added to that group needs its own case
// here.
TextRef callable_name(const Value& value) {
    switch (value.tag()) {
        case Value::Function:
            return value.as<UserFunction>().name;
        case Value::NativeFunction:
            return value.as<NativeFunction>().name;
        default:
            return value.as<BoundMethodRecord>().name;
    }
}

}  // namespace

// `read_member` deals with `boş` before calling this; a `boş` passed in directly takes the default
// road and is looked up among the type methods.
Flow get_member(Interpreter& interp, const Value& value, const Text& name,
                const std::optional<Yer>& span) {
    switch (value.tag()) {
        case Value::Instance:
            return instance_member(interp, value, name, span);
        case Value::Module: {
            const ModuleRecord& module = ready_module(interp, value);
            // A module answers from its member table alone; there is no fallback to type methods.
            if (const Value* member = module.members.find(name)) return *member;
            return missing("ArqumentXətası",
                           format_message("`{}` modulunda `{}` yoxdur",
                                          {module_name(module)->view(), name.view()}),
                           "SRV-M002", span);
        }
        case Value::Class:
            return class_member(value, name, span);
        case Value::Enum:
            return enum_member(value, name, span);
        case Value::EnumValue:
            return enum_value_member(value, name, span);
        case Value::Tuple:
            return tuple_member(interp, value, name, span);
        case Value::Function:
        case Value::NativeFunction:
        case Value::BoundMethod:
            // `ad` is answered before the type methods, and a callable without a name gives an
            // empty text.
            if (name.view() == "ad") {
                TextRef callable = callable_name(value);
                return callable ? Value::from_text(std::move(callable))
                                : text_value_from_string({});
            }
            return type_member(interp, value, name, span);
        case Value::HtmlNode:
            return html_member(interp, value, name, span);
        case Value::Super:
            return super_member(value, name, span);
        case Value::NativeObject:
            if (const Value* method = value.as<NativeObject>().methods.find(name)) return *method;
            return member_not_found_error(interp, value, name, span);
        default:
            return type_member(interp, value, name, span);
    }
}

// Finds the method without making a bound value. A null result does not mean the member is
// missing: it also covers an object without a class, an actor, and a name held by a field or a
// getter, which `instance_member` treats in its own way. The pointer leads into the class's method
// table and holds no reference.
const Rc<UserFunction>* instance_plain_method(const Value& object, const Text& name) {
    const Instance& instance = object.as<Instance>();
    if (!instance.class_def || actor_mailbox(object) || instance.find_field(name)) return nullptr;
    const ClassDef& class_def = *instance.class_def;
    if (class_has_accessors(class_def) && class_find_getter(class_def, name)) return nullptr;
    // Goes from the object's class towards its bases, so the nearest definition, the override, is
    // found first.
    for (const ClassDef* c = &class_def; c; c = c->base.get())
        if (const Rc<UserFunction>* m = c->methods.find(name)) return m;
    return nullptr;
}

// `optional_chain` forgives a `boş` receiver and nothing else: a member missing on any other value
// is still an error.
Flow read_member(Interpreter& interp, const Value& value, const Text& name, bool optional_chain,
                 const std::optional<Yer>& span) {
    if (!value.is_null()) [[likely]]
        return get_member(interp, value, name, span);
    if (optional_chain) return Value();
    return null_member_error(name, span);
}

Flow null_member_error(const Text& name, std::optional<Yer> span) {
    return runtime_error_with_span("BoşDəyərXətası",
                                   format_message("`boş` dəyərdə `{}` üzvü yoxdur", {name.view()}),
                                   span, "SRV-R004");
}

// Takes the first part of the path from the scope and each later part as a member of the value
// before it: for `a.b.C`, `a` is looked up, then `b` in it, then `C` in that. Whether the result
// is a type at all is left to the caller.
Flow resolve_type_name(Interpreter& interp, const TypeAnnotation& type, Environment& scope) {
    if (type.kind != TypeAnnotation::Ad || type.yol.empty())
        return runtime_error_str_with_span("TipXətası", "sadə tip adı gözlənilirdi", type.yer,
                                           "SRV-T002");
    Value value = TRY(env_lookup(scope, *type.yol[0]));
    for (size_t i = 1; i < type.yol.size(); ++i)
        value = TRY(get_member(interp, value, *type.yol[i], type.yer));
    return value;
}

Flow resolve_type_path(Interpreter& interp, const TypeAnnotation& type, Environment& scope) {
    const TypeAnnotation* current = &type;
    Value alias_holder;  // keeps the annotation `current` points into alive
    // An alias of an alias is followed; one that names itself (directly or
    // through others) would never end, so the walk is bounded.
    for (int depth = 0;; ++depth) {
        Value value = TRY(resolve_type_name(interp, *current, scope));
        // Any value that is not a type value ends the walk and is returned as it is.
        if (!value.is(Value::TypeValue)) return value;
        const TypeAnnotation* aliased = type_alias_annotation(value);
        // With a limit of 2, two aliases are followed and a third one in the chain is the error.
        // The same error answers a type value that has no annotation to follow.
        if (!aliased || depth >= kTypeAliasDepthLimit)
            return runtime_error_str_with_span("TipXətası", "sadə tip adı gözlənilirdi",
                                               current->yer, "SRV-T002");
        current = aliased;
        // Done after `current` has moved on, because this assignment lets go of the previous
        // alias, whose annotation `current` pointed into until now.
        alias_holder = std::move(value);
    }
}

}  // namespace sirav
