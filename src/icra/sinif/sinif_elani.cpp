// Class-like declarations: classes of every kind word, interfaces, mixins
// and extensions. Each builds a `ClassDef` from the member statements of
// its body and binds it; a decorated method is wrapped so that the object
// reaches the decorated value as its first argument.
#include <algorithm>
#include <string>
#include <vector>

#include "emeliyyat/dilim.h"
#include "emeliyyat/gosterim.h"
#include "icra/icraci/cagiris_komekci.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/sinif/sinifler.h"

namespace sirav {

namespace {

Rc<ClassDef> new_class(const TextRef& name, ClassKind kind, Environment& scope) {
    auto class_def = make_rc<ClassDef>();
    class_def->name = intern_text(name);
    class_def->kind = kind;
    // The class keeps this scope after the declaration has finished, because `initialise_fields`
    // evaluates field defaults in it whenever an object is made. It is therefore marked as
    // captured before the reference is stored.
    scope.mark_captured();
    class_def->scope = EnvRef(&scope);
    return class_def;
}

// A decorated instance method: the decorators receive a builtin that takes
// the object first, and the method forwards every call to what they made.
Flow decorated_instance_method(Interpreter& interp, const Rc<ClassDef>& class_def,
                               const Funksiya& declaration, Rc<UserFunction> method,
                               std::span<const Value> decorators, Environment& scope) {
    // The flags are copied out before `method` is moved into the decorator call, so that the
    // forwarding method behaves like the original as to memoizing, laziness and being static.
    FunctionFlags flags{method->memoize, method->lazy, method->is_static};
    Value decorated =
        TRY(apply_decorator(interp, unbound_method_value(std::move(method)), decorators));
    // The forwarder keeps the declared name and parameters but has an empty body; the work is done
    // by the value in `forward_to`. It enters the table only once the decorators have succeeded.
    Rc<UserFunction> forward =
        make_user_function(declaration.ad, Block(), declaration.parametrlər, EnvRef(&scope),
                           false, false, class_def, flags);
    forward->forward_to = std::move(decorated);
    class_def->methods.set(intern_text(declaration.ad), std::move(forward));
    return Flow::ok();
}

Flow build_method(Interpreter& interp, const Rc<ClassDef>& class_def, const Funksiya& f,
                  Environment& scope) {
    // An abstract method leaves only its name, for `check_abstract_methods` to look for; no
    // function is made and its decorators are not evaluated.
    if (f.mücərrəd) {
        class_def->abstract_methods.push_back(intern_text(f.ad));
        return Flow::ok();
    }
    FunctionFlags flags = declaration_flags(f);
    // The static flag can come from the declaration's flags or from `statik`, but only `statik`
    // sends the method to `statics` below. One that is static by flag alone stays in `methods`,
    // where `class_get_static` finds it by its `is_static`.
    flags.is_static = flags.is_static || f.statik;
    Rc<UserFunction> method =
        make_user_function(f.ad, f.gövdə, f.parametrlər, EnvRef(&scope), f.asinxron,
                           f.generator, class_def, flags);
    std::vector<Value> decorators;
    // Decorator expressions are evaluated before anything is stored, so if one fails the class
    // does not get the method.
    TRY(collect_decorators(interp, f.bəzəyicilər, scope, decorators));
    if (f.statik) {
        // A static method has no object to pass, so the decorators receive the function itself and
        // whatever they return becomes the static value, even if it is not a function.
        Value value = TRY(apply_decorator(interp, Value::from(std::move(method)), decorators));
        class_def->statics.set(intern_text(f.ad), std::move(value));
        return Flow::ok();
    }
    // Without decorators the method goes in directly, which spares each call the detour through a
    // forwarder.
    if (decorators.empty()) {
        class_def->methods.set(intern_text(f.ad), std::move(method));
        return Flow::ok();
    }
    return decorated_instance_method(interp, class_def, f, std::move(method), decorators, scope);
}

Flow build_property(Interpreter& interp, ClassDef& class_def, const Rc<Xassə>& property,
                    Environment& scope) {
    const Xassə& x = *property;
    // A property without a getter body is plain storage: an instance field or a static value. With
    // one it becomes a getter, perhaps joined by a setter, and adds nothing to `fields`.
    if (!x.oxu) {
        if (!x.statik) {
            // Only the declaration is kept, shared with the syntax tree; its initialiser waits
            // until an object is made.
            class_def.fields.push_back(ErasedRc(property));
            return Flow::ok();
        }
        Value value;
        // A static initialiser runs once, here, in contrast to a field's. Without one the static
        // is an empty `Value`, whatever type was declared.
        if (x.standart) value = TRY(eval_expression(interp, *x.standart, scope));
        class_def.statics.set(intern_text(x.ad), std::move(value));
        return Flow::ok();
    }
    FunctionFlags flags = method_attribute_flags(x.annotasiyalar, {});
    // Laziness may be asked for by an annotation or by the property's own `tənbəl` mark; either is
    // enough.
    flags.lazy = flags.lazy || x.tənbəl;
    class_def.getters.set(
        intern_text(x.ad),
        make_user_function(x.ad, x.oxu, Params(), EnvRef(&scope), false, false, {}, flags));
    // A lazy property gets no setter even if it declares one, because this test returns before the
    // setter is built.
    if (x.tənbəl || !x.yaz) return Flow::ok();
    // The setter body is made into a function of one parameter, which receives the assigned value.
    // When the declaration does not name that parameter, the body reads it as `dəyər`.
    Parametr parameter;
    parameter.yer = x.yer;
    parameter.ad = x.yaz_parametri ? x.yaz_parametri : intern_text("dəyər");
    std::vector<Parametr> parameters;
    parameters.push_back(std::move(parameter));
    class_def.setters.set(
        intern_text(x.ad),
        make_user_function(x.ad, x.yaz, make_rc<ParameterList>(std::move(parameters)),
                           EnvRef(&scope), false, false, {}, FunctionFlags{}));
    return Flow::ok();
}

// Fills the class's tables from the member statements, in order; a later
// member replaces an earlier one of the same name.
Flow build_class_members(Interpreter& interp, const Rc<ClassDef>& class_def,
                         const std::vector<StmtRef>& members, Environment& scope) {
    // The first failing member ends the loop. Members before it have already taken effect on
    // `class_def`, but the callers bind the name only after success, so the half-filled class does
    // not become reachable under it.
    for (const StmtRef& member : members) {
        switch (member->kind) {
            case StmtKind::Metod:
                TRY(build_method(interp, class_def, *member->as<Statement::Metod>().funksiya,
                                 scope));
                break;
            case StmtKind::Xassə:
                TRY(build_property(interp, *class_def, member->as<Statement::Xassə>().xassə,
                                   scope));
                break;
            case StmtKind::Qurucu: {
                const Qurucu& q = *member->as<Statement::Qurucu>().qurucu;
                bool named = q.ad && !q.ad->empty();
                Rc<UserFunction> constructor =
                    make_user_function(named ? q.ad : intern_text("<qurucu>"), q.gövdə, q.parametrlər,
                                       EnvRef(&scope), false, false, class_def, FunctionFlags{});
                // An unnamed constructor is stored under the same shared name that
                // `instantiate_class` looks up when it is given none, so the two places must
                // agree. `<qurucu>` is only the function's own name, not its key.
                class_def->constructors.set(named ? intern_text(q.ad) : evaluator_names().boş,
                                            std::move(constructor));
                break;
            }
            case StmtKind::Dağıdıcı:
                break;
            default:
                // Any other statement runs at once in the declaring scope, in its place among the
                // members, so a static initialiser further down can already see its effects.
                TRY(exec_statement(interp, *member, scope));
                break;
        }
    }
    return Flow::ok();
}

// The base of a class; an error when it is not a class or is final.
Flow resolve_base(Interpreter& interp, const SinifE& declaration, Environment& scope) {
    // The resolved value is returned whole, not as a reference to its class, so that
    // `declare_class` can take a shared reference to the base from it.
    Value base = TRY(resolve_type_path(interp, *declaration.baza, scope));
    if (!base.is(Value::Class))
        return runtime_error_with_span(
            "TipXətası",
            format_message("`{}` sinif deyil", {type_annotation_name(*declaration.baza)}),
            declaration.yer, "SRV-T002");
    const ClassDef& base_class = base.as<ClassDef>();
    if (base_class.is_final)
        return runtime_error_with_span(
            "TipXətası",
            format_message("`{}` `son` sinifdir, miras alına bilməz", {base_class.name->view()}),
            declaration.yer, "SRV-T055");
    return base;
}

// The mixins' own methods, statics and fields, in declaration order; a name
// that is not a class is passed over.
Flow copy_mixins(Interpreter& interp, ClassDef& class_def, const SinifE& declaration,
                 Environment& scope) {
    for (const TypeAnnotation& annotation : declaration.qarışıqlar) {
        Value mixin = TRY(resolve_type_path(interp, annotation, scope));
        if (!mixin.is(Value::Class)) continue;
        const ClassDef& source = mixin.as<ClassDef>();
        // Members are copied into the class's own tables, so a mixin does not become part of the
        // base chain and lookups need no extra step for it. Where two mixins share a method name,
        // the later one's stays.
        for (const auto& entry : source.methods)
            class_def.methods.set(entry.name, entry.value);
        for (const auto& entry : source.statics)
            class_def.statics.set(entry.name, entry.value);
        // Mixin fields land ahead of the class's own, since the members are built afterwards.
        // Objects set their fields in this order, so when both declare a name, the class's own
        // default is the one that remains.
        class_def.fields.insert(class_def.fields.end(), source.fields.begin(), source.fields.end());
    }
    return Flow::ok();
}

// A class that is not abstract must implement every abstract method of its
// chain.
Flow check_abstract_methods(const ClassDef& class_def, const std::optional<Yer>& span) {
    // The class's own abstract names are gathered along with those of its bases, so a class that
    // declares an abstract method without being abstract itself is caught as well.
    std::vector<TextRef> inherited;
    for (const ClassDef* c = &class_def; c; c = c->base.get())
        inherited.insert(inherited.end(), c->abstract_methods.begin(), c->abstract_methods.end());
    std::vector<TextRef> missing = collect_abstract_method_names(inherited, class_def);
    if (missing.empty()) return Flow::ok();
    std::vector<std::string_view> names;
    for (const TextRef& n : missing)
        names.push_back(n->view());
    // Several classes of the chain may declare the same name, and `std::unique` removes only
    // neighbouring repeats, so the sort has to come first: `b, a, b` is reported as `a, b`. The
    // views point into `missing`, which must stay unchanged until the message is built.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) joined += ", ";
        joined += names[i];
    }
    return runtime_error_with_span("TipXətası",
                                   format_message("`{}` mücərrəd metodları tətbiq etmir: {}",
                                                  {class_def.name->view(), joined}),
                                   span, "SRV-T053");
}

}  // namespace

Flow declare_class(Interpreter& interp, const SinifE& declaration, Environment& scope) {
    // Stays an empty `Value` when no base is declared, so the later test for a class also covers
    // that case.
    Value base;
    if (declaration.baza) base = TRY(resolve_base(interp, declaration, scope));
    ClassKind kind =
        class_kind_from_word(declaration.quruluş ? declaration.quruluş->view() : "sinif");
    Rc<ClassDef> class_def = new_class(declaration.ad, kind, scope);
    for (const std::string& name : annotation_type_names(declaration.interfeyslər))
        class_def->interfaces.push_back(intern_text(name));
    if (base.is(Value::Class)) class_def->base = base.share<ClassDef>();
    class_def->is_abstract = declaration.mücərrəd;
    class_def->is_final = declaration.son;
    // Mixins go in before the class's own members, so that a method or static written in the body
    // replaces a mixin's of the same name.
    TRY(copy_mixins(interp, *class_def, declaration, scope));
    TRY(build_class_members(interp, class_def, declaration.üzvlər, scope));
    // The check has to wait until mixins and members are in place, since either may supply an
    // implementation. An abstract class may leave methods open; they are then demanded of the
    // first class below it that is not abstract.
    if (!class_def->is_abstract) TRY(check_abstract_methods(*class_def, declaration.yer));

    // An `obyekt` is built on the spot through its unnamed constructor, without arguments, and the
    // name is bound to the instance instead of the class. If the construction fails, nothing is
    // bound.
    if (kind == ClassKind::Obyekt) {
        Value object = TRY(instantiate_class(interp, class_def, nullptr, {}, {}, declaration.yer));
        env_define(scope, declaration.ad, std::move(object), false);
        return Flow::ok();
    }
    env_define(scope, declaration.ad, Value::from(std::move(class_def)), false);
    // Decorators are applied by name, so the class must be bound before this step. During hoisting
    // the declaration ends with the plain binding.
    if (interp.hoisting || declaration.bəzəyicilər.empty()) return Flow::ok();
    return apply_attributes(interp, declaration.ad, declaration.bəzəyicilər, scope);
}

Flow declare_interface(Interpreter& interp, const TextRef& name,
                       const std::vector<StmtRef>& members, Environment& scope) {
    (void)interp;
    Rc<ClassDef> class_def = new_class(name, ClassKind::İnterfeys, scope);
    // Marking the interface abstract makes `instance_prepare` refuse to build an object of it.
    class_def->is_abstract = true;
    for (const StmtRef& member : members) {
        if (member->kind != StmtKind::Metod) continue;
        const Funksiya& f = *member->as<Statement::Metod>().funksiya;
        // A method without a body counts as abstract even when it is not marked so. One with a
        // body is kept as an ordinary method that classes deriving from the interface can inherit.
        if (f.mücərrəd || !f.gövdə) {
            class_def->abstract_methods.push_back(intern_text(f.ad));
            continue;
        }
        class_def->methods.set(
            intern_text(f.ad),
            make_user_function(f.ad, f.gövdə, f.parametrlər, EnvRef(&scope), false, false,
                               class_def, FunctionFlags{}));
    }
    env_define(scope, name, Value::from(std::move(class_def)), false);
    return Flow::ok();
}

Flow declare_mixin(Interpreter& interp, const TextRef& name, const std::vector<StmtRef>& members,
                   Environment& scope) {
    Rc<ClassDef> class_def = new_class(name, ClassKind::Qarışıq, scope);
    // Uses the same builder as a class, so static initialisers and decorators run once, when the
    // mixin is declared; the classes that take it in copy the finished results.
    TRY(build_class_members(interp, class_def, members, scope));
    env_define(scope, name, Value::from(std::move(class_def)), false);
    return Flow::ok();
}

Flow declare_extension(Interpreter& interp, const TypeAnnotation& type,
                       const std::vector<StmtRef>& members, Environment& scope) {
    // Extensions are filed under the written name of the type, which is not resolved here, so the
    // type need not exist yet in this scope.
    std::string type_name = type_annotation_name(type);
    for (const StmtRef& member : members) {
        if (member->kind != StmtKind::Metod) continue;
        const Funksiya& f = *member->as<Statement::Metod>().funksiya;
        if (!f.gövdə) continue;
        // Methods are added one at a time, and one of the same name for the same type replaces the
        // earlier one. A body without any usable method leaves both the table and the stamp
        // untouched.
        interp.extensions[type_name].set(
            intern_text(f.ad),
            make_user_function(f.ad, f.gövdə, f.parametrlər, EnvRef(&scope), false, false,
                               {}, FunctionFlags{}));
        // The stamp is renewed after every added method, so whatever remembers an older stamp can
        // tell that the extensions have changed since.
        interp.extension_stamp = next_extension_stamp();
    }
    return Flow::ok();
}

}  // namespace sirav
