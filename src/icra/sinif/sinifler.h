// The class system: declaring classes (every kind word), interfaces, mixins,
// extensions and enums; building objects; reading a member of any value;
// the lookups through a class and its bases; the type methods of values and
// the error for a missing member with its suggestion.
//
// Records are in sinif_qeydleri.h; writing a member is uzv_yazma.h; the
// decorators of declarations are applied by icraci.cpp. Lookups hold no
// reference into a table while script code runs: a getter, setter or
// constructor may change the object and its class freely.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/yerli.h"
#include "muhit/muhit.h"
#include "ortaq/metn.h"
#include "ortaq/yer.h"
#include "sintaksis/agac.h"

namespace sirav {

class Interpreter;

// --- Declarations ------------------------------------------------------------------

// `Statement::Sinif`: base and mixins resolved, members built, the abstract
// check, then the name bound (an `obyekt` to its one instance). Outside
// hoisting the class's decorators are applied at once.
Flow declare_class(Interpreter& interp, const SinifE& declaration, Environment& scope);
Flow declare_interface(Interpreter& interp, const TextRef& name,
                       const std::vector<StmtRef>& members, Environment& scope);
Flow declare_mixin(Interpreter& interp, const TextRef& name, const std::vector<StmtRef>& members,
                   Environment& scope);
// Adds the methods to `Interpreter.extensions` under the type's name.
Flow declare_extension(Interpreter& interp, const TypeAnnotation& type,
                       const std::vector<StmtRef>& members, Environment& scope);
// `Statement::Sadalama`; nothing is bound when a variant's value fails.
Flow declare_enum(Interpreter& interp, const Statement::Sadalama& declaration, Environment& scope);

// --- Lookups through the base chain ---------------------------------------------------

// Whether the class or a base declares a getter or a setter.
bool class_has_accessors(const ClassDef& class_def) noexcept;
Rc<UserFunction> class_find_getter(const ClassDef& class_def, const Text& name);
Rc<UserFunction> class_find_setter(const ClassDef& class_def, const Text& name);
// A constructor by name (the empty name: the unnamed one).
Rc<UserFunction> class_find_member_entry(const ClassDef& class_def, const Text& name);
// A static value, or a method flagged static as a function value.
std::optional<Value> class_get_static(const ClassDef& class_def, const Text& name);
// The field declarations (`Xassə`), the root-most base's first.
std::vector<const Xassə*> class_collect_fields(const ClassDef& class_def);
// Whether the class or a base declares a field: else its objects start empty.
bool class_declares_fields(const ClassDef& class_def) noexcept;

// --- Objects ---------------------------------------------------------------------------

// Empty fields; an actor's instance gets its empty mailbox.
Rc<Instance> instance_state_new(Rc<ClassDef> class_def);
// A clone of the field's value, or none.
std::optional<Value> instance_get_field(const Instance& instance, const Text& name);
// The object of the class before its constructor runs, its declared fields
// set to their defaults; abstract classes fail with SRV-T052.
Flow instance_prepare(Interpreter& interp, const Rc<ClassDef>& class_def,
                      const std::optional<Yer>& span);
// After its constructor ran (or the object was made without one): the
// class's next objects get slots for the fields its layout has learned.
void instance_constructed(const Instance& object);
// A new object of the class: field defaults, then the constructor (`name`
// null or empty: the unnamed one). Abstract classes fail with SRV-T052,
// arguments without a constructor with SRV-T003.
Flow instantiate_class(Interpreter& interp, const Rc<ClassDef>& class_def, const Text* name,
                       std::span<Value> args, std::span<NamedArg> named,
                       const std::optional<Yer>& span);

// --- Members ---------------------------------------------------------------------------

// The member `name` of a value that is not `boş`.
Flow get_member(Interpreter& interp, const Value& value, const Text& name,
                const std::optional<Yer>& span);
// `a.b` as the member expression and assignments read it: `boş` has no
// members (`BoşDəyərXətası`, SRV-R004) except through `?.`, which gives
// `boş`.
Flow read_member(Interpreter& interp, const Value& value, const Text& name, bool optional_chain,
                 const std::optional<Yer>& span);
// The method of the object's class that reading `name` on the object
// would give bound to it (no field, getter or actor's send comes first),
// or null.
const Rc<UserFunction>* instance_plain_method(const Value& object, const Text& name);
// `BoşDəyərXətası` "`boş` dəyərdə `{}` üzvü yoxdur" (SRV-R004): a member of
// `boş` read without `?.`. Both engines raise it from here.
Flow null_member_error(const Text& name, std::optional<Yer> span);
// The value a dotted type name names, aliases followed.
Flow resolve_type_path(Interpreter& interp, const TypeAnnotation& type, Environment& scope);
// The same without following aliases: a `Value::TypeValue` comes back as
// it is. Not a plain name: `TipXətası` "sadə tip adı gözlənilirdi"
// (SRV-T002).
Flow resolve_type_name(Interpreter& interp, const TypeAnnotation& type, Environment& scope);

// An extension method of the value's type, or a built-in one, as a bound
// method; none when the type has neither.
std::optional<Value> lookup_type_method(Interpreter& interp, const Value& value, const Text& name);
// `ArqumentXətası` "`{}` tipində `{}` üzvü yoxdur" (SRV-T006), with a hint
// drawn from the names the type has.
Flow member_not_found_error(Interpreter& interp, const Value& value, const Text& name,
                            const std::optional<Yer>& span);
// The built-in methods themselves, their per-type name rows included, are
// the method dispatcher's (metodlar/metodlar.h).

// The built-in members of an enum and of its members: `hamısı`, `sayı`,
// `adla`, `dəyərlə`; `adı`, `sıra`, `dəyər`, `mətnƏt`. None for another
// name.
std::optional<Value> enum_class_methods(const Value& enum_value, const Text& name);
std::optional<Value> enum_member_methods(const Value& member, const Text& name);

}  // namespace sirav
