// Objects: the lookups through a class and its bases, and building an
// object with `instantiate_class` (field defaults, then the constructor).
#include <cmath>

#include "icraci/cagiris.h"
#include "icraci/cagiris_komekci.h"
#include "icraci/funksiya_qeydi.h"
#include "icraci/gosterim.h"
#include "icraci/icraci.h"
#include "icraci/icraci_daxili.h"
#include "icraci/sinifler.h"

namespace sirav {

namespace {

// Searches from the class towards its bases, so the most derived entry wins. `table` selects which
// of the class's tables is read; the result is empty when no class in the chain has the name.
Rc<UserFunction> find_in_chain(const ClassDef& class_def,
                               NameTable<Rc<UserFunction>> ClassDef::*table, const Text& name) {
    for (const ClassDef* c = &class_def; c; c = c->base.get())
        if (const Rc<UserFunction>* f = (c->*table).find(name)) return *f;
    return {};
}

}  // namespace

Rc<UserFunction> class_find_getter(const ClassDef& class_def, const Text& name) {
    return find_in_chain(class_def, &ClassDef::getters, name);
}

Rc<UserFunction> class_find_setter(const ClassDef& class_def, const Text& name) {
    return find_in_chain(class_def, &ClassDef::setters, name);
}

// Reads the constructors table, so a class that defines no constructor of this name gets the one
// of its nearest base.
Rc<UserFunction> class_find_member_entry(const ClassDef& class_def, const Text& name) {
    return find_in_chain(class_def, &ClassDef::constructors, name);
}

// Within one class a static value comes before a static method, and both come before anything in a
// base. A method that is not static does not end the search: if the derived class has an ordinary
// `x` and its base a static `x`, the base's is returned.
std::optional<Value> class_get_static(const ClassDef& class_def, const Text& name) {
    for (const ClassDef* c = &class_def; c; c = c->base.get()) {
        if (const Value* v = c->statics.find(name)) return *v;
        if (const Rc<UserFunction>* m = c->methods.find(name))
            if ((*m)->is_static) return Value::from(*m);
    }
    return std::nullopt;
}

// The pointers refer to fields owned by the classes of the chain, so they must not outlive
// `class_def`.
std::vector<const Xassə*> class_collect_fields(const ClassDef& class_def) {
    std::vector<const ClassDef*> chain;
    for (const ClassDef* c = &class_def; c; c = c->base.get())
        chain.push_back(c);
    std::vector<const Xassə*> out;
    // The chain was gathered from derived to base and is read backwards to put base fields first.
    // The test decrements before the body runs, so three classes are visited as 2, 1, 0 and the
    // unsigned index never wraps inside the loop.
    for (size_t i = chain.size(); i-- > 0;)
        for (const ErasedRc& field : chain[i]->fields)
            out.push_back(field.get<Xassə>());
    return out;
}

Rc<Instance> instance_state_new(Rc<ClassDef> class_def) {
    auto instance = make_rc<Instance>();
    instance->class_def = std::move(class_def);
    return instance;
}

std::optional<Value> instance_get_field(const Instance& instance, const Text& name) {
    if (const Value* v = instance.fields.find(name)) return *v;
    return std::nullopt;
}

namespace {

// Matches only the bare, one-part name `onluq`; a missing annotation, another kind of type or a
// longer path gives false.
bool is_plain_float_type(const std::optional<TypeAnnotation>& type) {
    return type && type->kind == TypeAnnotation::Ad && type->yol.size() == 1 &&
           type->yol[0]->view() == "onluq";
}

// Every declared field of the chain, base fields first; a later declaration
// of a name replaces the value in the first one's place.
Flow initialise_fields(Interpreter& interp, const ClassDef& class_def, Instance& instance) {
    // A class that carries no scope of its own has its defaults evaluated among the globals.
    Environment* scope = class_def.scope.get<Environment>();
    if (!scope) scope = interp.globals.get();
    for (const Xassə* field : class_collect_fields(class_def)) {
        Value value;
        if (field->standart) {
            value = TRY(eval_expression(interp, *field->standart, *scope));
            // An integer default is converted to suit the declared type, so a field of type
            // `onluq` with default 5 starts as the float 5.0. Other values are stored as
            // evaluated.
            if ((value.is_int() || value.is(Value::BigInt)) && is_plain_float_type(field->tip))
                value = Value::from_float(*value_to_float(value));
        } else {
            value = default_value_for_type(field->tip ? &*field->tip : nullptr);
        }
        instance.fields.set(intern_text(field->ad), std::move(value));
    }
    return Flow::ok();
}

}  // namespace

// Refuses abstract and actor classes before anything is evaluated, then fills in the fields, then
// runs the constructor, which therefore finds every default in place. An error at either step
// leaves through `TRY`, and no object is returned.
Flow instantiate_class(Interpreter& interp, const Rc<ClassDef>& class_def, const Text* name,
                       std::span<Value> args, std::span<NamedArg> named,
                       const std::optional<Yer>& span) {
    if (class_def->is_abstract)
        return runtime_error_with_span(
            "TipXətası",
            format_message("`{}` mücərrəd sinifdir — ondan obyekt yaradıla bilməz",
                           {class_def->name->view()}),
            span, "SRV-T052");
    // An actor's object needs its mailbox, and its method calls become
    // messages: both belong to the actor machinery.
    if (class_def->kind == ClassKind::Aktyor) return not_built_yet("aktyor obyektləri", span);
    Rc<Instance> state = instance_state_new(class_def);
    TRY(initialise_fields(interp, *class_def, *state));
    // `object` and `state` refer to the same instance, so fields written through `state` further
    // down show in the returned object.
    Value object = Value::from(state);

    // With no name given, the constructor stored under `boş` is looked up.
    const Text& constructor_name = name ? *name : *evaluator_names().boş;
    if (Rc<UserFunction> constructor = class_find_member_entry(*class_def, constructor_name)) {
        Rc<UserFunction> bound = bind_method(*constructor, object);
        // The constructor's own result is dropped; the caller receives the object.
        TRY(call_user_function(interp, *bound, args, named, span));
        return object;
    }
    if (args.empty() && named.empty()) return object;
    // A struct without a constructor takes named arguments as field values, replacing the defaults
    // set above. Their values are moved out of the caller's `named`. A single positional argument
    // rules this path out and leads to the error below.
    if (class_def->kind == ClassKind::Struktur && args.empty()) {
        for (NamedArg& arg : named)
            state->fields.set(intern_text(arg.name), std::move(arg.value));
        return object;
    }
    return runtime_error_with_span(
        "ArqumentXətası",
        format_message("`{}` sinfində qurucu yoxdur, amma arqument verilib",
                       {class_def->name->view()}),
        span, "SRV-T003");
}

}  // namespace sirav
