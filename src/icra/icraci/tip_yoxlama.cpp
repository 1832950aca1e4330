/*
 * Decides whether a value satisfies a type annotation by walking the annotation recursively. A
 * union tries its members in turn; a single name is first looked up among the built-in types and,
 * if it is not one, resolved in the scope to a class, an enum or an alias. An alias restarts the
 * walk on the annotation it stands for, with a depth count that ends circular definitions. The
 * walk itself yields a plain bool, which the public entry point wraps in a `Flow`.
 */
#include "icra/icraci/tip_yoxlama.h"

#include <string_view>

#include "deyer/deyerler.h"
#include "icra/icraci/icraci.h"
#include "icra/sinif/sinifler.h"

namespace sirav {

namespace {

enum class BuiltinType : uint8_t {
    Tam,
    Onluq,
    Mətn,
    Simvol,
    Bayt,
    Məntiq,
    Siyahı,
    Lüğət,
    Dəst,
    Kortej,
    İstənilən,
    Heç,
    None,
};

// Names must match exactly, byte for byte. `None` means "not a built-in name" and sends the caller
// on to scope resolution.
BuiltinType builtin_type(std::string_view name) noexcept {
    struct Entry {
        std::string_view name;
        BuiltinType type;
    };
    static constexpr Entry kTypes[] = {
        {"tam", BuiltinType::Tam},
        {"onluq", BuiltinType::Onluq},
        {"mətn", BuiltinType::Mətn},
        {"simvol", BuiltinType::Simvol},
        {"bayt", BuiltinType::Bayt},
        {"məntiq", BuiltinType::Məntiq},
        {"siyahı", BuiltinType::Siyahı},
        {"lüğət", BuiltinType::Lüğət},
        {"dəst", BuiltinType::Dəst},
        {"kortej", BuiltinType::Kortej},
        {"istənilən", BuiltinType::İstənilən},
        {"heç", BuiltinType::Heç},
    };
    for (const Entry& e : kTypes)
        if (e.name == name) return e.type;
    return BuiltinType::None;
}

// A value other than `boş` against a built-in type name.
bool matches_builtin(const Value& value, BuiltinType type) noexcept {
    switch (type) {
        case BuiltinType::Tam:
            return value.is_int() || value.is(Value::BigInt);
        case BuiltinType::Onluq:
            return value.is_float();
        case BuiltinType::Mətn:
            return value.is_text();
        // Fewer than three characters, the empty text included.
        case BuiltinType::Simvol:
            return value.is_text() && value.as_text().char_count() < 3;
        case BuiltinType::Bayt:
            return value.is(Value::Bytes);
        case BuiltinType::Məntiq:
            return value.is_bool();
        case BuiltinType::Siyahı:
            return value.is(Value::List);
        case BuiltinType::Lüğət:
            return value.is(Value::Dict);
        case BuiltinType::Dəst:
            return value.is(Value::Set);
        case BuiltinType::Kortej:
            return value.is(Value::Tuple);
        case BuiltinType::İstənilən:
            return true;
        case BuiltinType::Heç:
        case BuiltinType::None:
            return false;
    }
    return false;
}

// An object of the class or of a class below it; failing that, an object
// whose own class lists the named class as an interface.
bool instance_of_class(const Value& value, const ClassDef& named) {
    if (!value.is(Value::Instance)) return false;
    const Instance& instance = value.as<Instance>();
    // Classes are compared by address, so two classes that merely share a name stay distinct.
    for (const ClassDef* c = instance.class_def.get(); c; c = c->base.get())
        if (c == &named) return true;
    if (!instance.class_def || !named.name) return false;
    // Interfaces are compared by name text, because the class stores only their names. Only the
    // object's own class is consulted here, not its bases.
    for (const TextRef& interface : instance.class_def->interfaces)
        if (interface && interface->view() == named.name->view()) return true;
    return false;
}

bool matches(Interpreter& interp, const Value& value, const TypeAnnotation& type,
             Environment& scope, int depth) {
    if (type.kind == TypeAnnotation::Birləşmə) {
        // Members are tried in the order written and the first match stops the search. The depth
        // is passed on unchanged, since only alias steps count towards the limit.
        for (const TypeAnnotation& member : type.elementlər)
            if (matches(interp, value, member, scope, depth)) return true;
        return false;
    }
    if (type.kind != TypeAnnotation::Ad) return false;
    // Built-in names and `heç`/`boş` are single words; a dotted path is
    // always resolved.
    std::string_view name = type.yol.size() == 1 ? type.yol[0]->view() : std::string_view();
    // Looked up before the scope is consulted, so a declaration that reuses a built-in name cannot
    // change what that name tests.
    BuiltinType builtin = builtin_type(name);
    if (value.is_null()) {
        if (name == "heç" || name == "boş" || type.ixtiyari) return true;
        // `boş` fits no other built-in name, `istənilən` included, unless the annotation is marked
        // `ixtiyari`. A name that is not built in goes on to be resolved, as it may be an alias
        // that admits `boş`.
        if (builtin != BuiltinType::None) return false;
    } else if (builtin != BuiltinType::None) {
        return matches_builtin(value, builtin);
    }
    Flow resolved = resolve_type_name(interp, type, scope);
    if (!resolved.is_ok()) return false;
    const Value& target = resolved.value();
    switch (target.tag()) {
        case Value::TypeValue: {
            const TypeAnnotation* aliased = type_alias_annotation(target);
            // `resolved` stays alive across the recursive call and keeps the aliased annotation
            // valid. An alias that names itself is followed from depth 0 to 99; at depth 100 the
            // answer is no.
            return aliased && depth < kTypeAliasDepthLimit &&
                   matches(interp, value, *aliased, scope, depth + 1);
        }
        case Value::Enum:
            return value.is(Value::EnumValue) &&
                   value.as<EnumMember>().enum_def.get() == &target.as<EnumDef>();
        case Value::Class:
            return instance_of_class(value, target.as<ClassDef>());
        default:
            return false;
    }
}

}  // namespace

Flow value_matches_type(Interpreter& interp, const Value& value, const TypeAnnotation& type,
                        Environment& scope) {
    return Value::from_bool(matches(interp, value, type, scope, 0));
}

const TypeAnnotation* type_alias_annotation(const Value& alias) {
    // The record's type slot is read as a `SharedTypeAnnotation`; when that yields null, so does
    // this function, and callers have to check.
    const auto* shared = alias.as<TypeValueRecord>().type.get<SharedTypeAnnotation>();
    return shared ? &shared->type : nullptr;
}

}  // namespace sirav
