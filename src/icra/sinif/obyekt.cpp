// Objects: the lookups through a class and its bases, and building an
// object with `instantiate_class` (field defaults, then the constructor).
#include <algorithm>
#include <cmath>

#include "emeliyyat/gosterim.h"
#include "icra/asinxron/aktyor.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/cagiris_komekci.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/sinif/sinifler.h"

namespace sirav {

namespace {

// The walk goes from the class towards its root and stops at the first hit, so an entry of a
// derived class hides a base's entry of the same name. The table comes in as a pointer to member,
// which lets one loop serve getters, setters and constructors. The caller gets its own counted
// reference instead of a pointer into the table, and a null one when no class of the chain has the
// name.
Rc<UserFunction> find_in_chain(const ClassDef& class_def,
                               NameTable<Rc<UserFunction>> ClassDef::*table, const Text& name) {
    for (const ClassDef* c = &class_def; c; c = c->base.get())
        if (const Rc<UserFunction>* f = (c->*table).find(name)) return *f;
    return {};
}

}  // namespace

bool class_has_accessors(const ClassDef& class_def) noexcept {
    for (const ClassDef* c = &class_def; c; c = c->base.get())
        if (!c->getters.empty() || !c->setters.empty()) return true;
    return false;
}

Rc<UserFunction> class_find_getter(const ClassDef& class_def, const Text& name) {
    return find_in_chain(class_def, &ClassDef::getters, name);
}

Rc<UserFunction> class_find_setter(const ClassDef& class_def, const Text& name) {
    return find_in_chain(class_def, &ClassDef::setters, name);
}

// Constructors are inherited like accessors: a class without one of this name answers with the
// nearest base's. Names are looked up separately, so declaring an unnamed constructor does not
// hide a base's named ones.
Rc<UserFunction> class_find_member_entry(const ClassDef& class_def, const Text& name) {
    return find_in_chain(class_def, &ClassDef::constructors, name);
}

std::optional<Value> class_get_static(const ClassDef& class_def, const Text& name) {
    // Each class is searched completely before its base, so a static method of a derived class
    // hides a base's static value of the same name.
    for (const ClassDef* c = &class_def; c; c = c->base.get()) {
        if (const Value* v = c->statics.find(name)) return *v;
        // An instance method of this name does not end the search: without the static flag the
        // walk goes on to the base.
        if (const Rc<UserFunction>* m = c->methods.find(name))
            if ((*m)->is_static) return Value::from(*m);
    }
    return std::nullopt;
}

namespace {

// Calls `visit` with every field declaration of the chain, the root-most
// base's first, without collecting them.
template <typename Visit>
Flow for_each_field(const ClassDef& class_def, Visit&& visit) {
    // Recursing before visiting the class's own fields gives the root-first order: for C over B
    // over A the visits run A, B, C. The first failing visit ends the whole walk, since `TRY`
    // passes it up through every level.
    if (class_def.base) TRY(for_each_field(*class_def.base, visit));
    for (const ErasedRc& field : class_def.fields)
        TRY(visit(*field.get<Xassə>()));
    return Flow::ok();
}

}  // namespace

bool class_declares_fields(const ClassDef& class_def) noexcept {
    for (const ClassDef* c = &class_def; c; c = c->base.get())
        if (!c->fields.empty()) return true;
    return false;
}

std::vector<const Xassə*> class_collect_fields(const ClassDef& class_def) {
    // The pointers are borrowed from the declarations the classes own, so they must not outlive
    // the chain. A name declared in both a base and a derived class appears twice.
    std::vector<const Xassə*> out;
    (void)for_each_field(class_def, [&](const Xassə& field) {
        out.push_back(&field);
        return Flow::ok();
    });
    return out;
}

Rc<Instance> instance_state_new(Rc<ClassDef> class_def) {
    // Room and kind are read first because the move into `Instance::make` gives `class_def` away.
    const uint32_t room = class_def->layout.object_room();
    const bool actor = class_def->kind == ClassKind::Aktyor;
    Rc<Instance> instance = Instance::make(std::move(class_def), room);
    if (actor) [[unlikely]]
        instance->set_mailbox(actor_mailbox_new());
    return instance;
}

std::optional<Value> instance_get_field(const Instance& instance, const Text& name) {
    if (const Value* v = instance.find_field(name)) return *v;
    return std::nullopt;
}

namespace {

// Every declared field of the chain, base fields first; a later declaration
// of a name replaces the value in the first one's place.
Flow initialise_fields(Interpreter& interp, const ClassDef& class_def, Instance& instance) {
    // Initialisers run in the scope the class was declared in, whatever scope the object is being
    // made from; globals stand in when the class has none.
    Environment* scope = class_def.scope.get<Environment>();
    if (!scope) scope = interp.globals.get();
    return for_each_field(class_def, [&](const Xassə& field) -> Flow {
        Value value;
        if (field.standart) {
            // The initialiser is evaluated again for each new object and is handed only the scope,
            // not the object being filled.
            value = TRY(eval_expression(interp, *field.standart, *scope));
            // An integer default of a field typed `onluq` is stored as a float, so a default of 3
            // becomes 3.0. Values of other types are stored as evaluated.
            if ((value.is_int() || value.is(Value::BigInt)) &&
                is_single_type_name(field.tip, "onluq"))
                value = Value::from_float(*value_to_float(value));
        } else {
            // Without an initialiser the declared type picks the default; a null pointer tells the
            // callee that the field has no annotation.
            value = default_value_for_type(field.tip ? &*field.tip : nullptr);
        }
        instance.set_field(intern_text(field.ad), std::move(value));
        return Flow::ok();
    });
}

}  // namespace

Flow instance_prepare(Interpreter& interp, const Rc<ClassDef>& class_def,
                      const std::optional<Yer>& span) {
    // The abstract check comes before any state is made or any initialiser runs, so a refused
    // class causes no side effects.
    if (class_def->is_abstract)
        return runtime_error_with_span(
            "TipXətası",
            format_message("`{}` mücərrəd sinifdir — ondan obyekt yaradıla bilməz",
                           {class_def->name->view()}),
            span, "SRV-T052");
    Rc<Instance> state = instance_state_new(class_def);
    if (class_declares_fields(*class_def)) TRY(initialise_fields(interp, *class_def, *state));
    return Value::from(std::move(state));
}

void instance_constructed(const Instance& object) {
    object.class_def->layout.learned();
}

Flow instantiate_class(Interpreter& interp, const Rc<ClassDef>& class_def, const Text* name,
                       std::span<Value> args, std::span<NamedArg> named,
                       const std::optional<Yer>& span) {
    // From here an object arises in three ways: through a constructor of the chain, with no
    // arguments at all, or as a struct given only named arguments. Anything else ends in the error
    // at the bottom.
    Value object = TRY(instance_prepare(interp, class_def, span));
    Instance& state = object.as<Instance>();

    const Text& constructor_name = name ? *name : *evaluator_names().boş;
    if (Rc<UserFunction> constructor = class_find_member_entry(*class_def, constructor_name)) {
        // An actor's own method runs: it sees itself as a plain object.
        ActorMailbox* mailbox = actor_mailbox(object);
        // The depth is raised only for the duration of the call. The result is held in
        // `constructed` and not tested until the depth is lowered again, so a failing constructor
        // leaves the count balanced.
        if (mailbox) ++mailbox->depth;
        Flow constructed = call_user_method(interp, *constructor, object, args, named, span);
        if (mailbox) --mailbox->depth;
        // A failure returns here, before `instance_constructed`, so the layout learns only from
        // objects whose constructor finished. On success the constructor's own result is dropped
        // and the object is returned.
        TRY(std::move(constructed));
        instance_constructed(state);
        return object;
    }
    if (args.empty() && named.empty()) {
        instance_constructed(state);
        return object;
    }
    // Named arguments overwrite the defaults already set: with defaults x = 0 and y = 0, passing y
    // = 5 gives x = 0 and y = 5. A single positional argument is enough to miss this branch.
    if (class_def->kind == ClassKind::Struktur && args.empty()) {
        for (NamedArg& arg : named)
            state.set_field(intern_text(arg.name), std::move(arg.value));
        instance_constructed(state);
        return object;
    }
    return runtime_error_with_span(
        "ArqumentXətası",
        format_message("`{}` sinfində qurucu yoxdur, amma arqument verilib",
                       {class_def->name->view()}),
        span, "SRV-T003");
}

}  // namespace sirav
