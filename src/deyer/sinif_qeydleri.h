// The records of the language's functions, classes, objects and enums:
// `UserFunction`, `ClassDef`, `Instance`, `EnumDef`, `EnumMember`,
// `VariantCtor`, and the small records that point into them
// (`BoundMethodRecord`, `SuperRecord`, `ConstructorRefRecord`).
//
// Fields only: declaring, binding, calling and looking members up belong to
// the evaluator. Fields that refer to the syntax tree or to scopes are
// `ErasedRc` handles here; the evaluator reads them with the type it stored.
// Records refer to each other in cycles (a class owns its methods, a method
// names its class): those cycles are freed only where the frame or block
// that declared them ends and nothing outside reaches them
// (muhit/cerceve_sonu.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "deyer/ad_cedveli.h"
#include "deyer/deyer.h"
#include "deyer/izlenen_novler.h"
#include "deyer/tutacaq.h"
#include "ortaq/metn.h"
#include "ortaq/rc.h"

namespace sirav {

struct ClassDef;
struct EnumDef;

// A number that names one function or class record for the whole run: the
// machine's call and member sites know a record by it without holding it,
// so a site never keeps alive what a frame declared, and a record made later
// at the same address never passes for it. A copied record takes a new one.
class RecordSerial {
public:
    RecordSerial() noexcept : m_value(next()) {}
    RecordSerial(const RecordSerial&) noexcept : m_value(next()) {}
    RecordSerial& operator=(const RecordSerial&) noexcept { return *this; }

    uint64_t value() const noexcept { return m_value; }

private:
    // Never 0, which names no record; each thread counts in a range of its
    // own.
    static uint64_t next() noexcept {
        if (t_next == 0) [[unlikely]]
            t_next = thread_range();
        return ++t_next;
    }
    static uint64_t thread_range() noexcept;

    static inline thread_local constinit uint64_t t_next = 0;
    uint64_t m_value;
};

// The record behind `Value::Function`.
struct UserFunction : Tracked<TrackedKind::Function> {
    enum BodyKind : uint8_t { Blok, İfadə };

    BodyKind body_kind = Blok;
    ErasedRc body;                      // `Block` (Blok) or `ExprRef` (İfadə) of the syntax tree
    Value bound_self = Value::empty();  // the receiver bound as `özü`, or Empty
    Value forward_to = Value::empty();  // a callable that every call goes to, or Empty
    TextRef name;                       // interned; "<anonim>" for a lambda
    ErasedRc params;                    // the shared parameter list of the syntax tree
    ErasedRc closure;                   // the `Environment` the function was made in
    Rc<ClassDef> owner_class;           // the declaring class, enum, interface or mixin
    ErasedRc memo;                      // the shared memo table, when memoized
    bool is_async = false;
    bool is_generator = false;
    bool memoize = false;
    bool lazy = false;
    bool is_static = false;
    // Every parameter is plain (no type, spread, name-only or property
    // form) and their names differ: a call with one positional argument
    // for each binds them in order without a search.
    bool plain_params = false;
    RecordSerial serial;
};

// The kind word of a class-like declaration.
enum class ClassKind : uint8_t {
    Sinif,
    Obyekt,
    Aktyor,
    Mağaza,
    Struktur,
    Komponent,
    İnterfeys,
    Qarışıq
};

inline std::string_view class_kind_text(ClassKind kind) noexcept {
    switch (kind) {
        case ClassKind::Sinif:
            return "sinif";
        case ClassKind::Obyekt:
            return "obyekt";
        case ClassKind::Aktyor:
            return "aktyor";
        case ClassKind::Mağaza:
            return "mağaza";
        case ClassKind::Struktur:
            return "struktur";
        case ClassKind::Komponent:
            return "komponent";
        case ClassKind::İnterfeys:
            return "interfeys";
        case ClassKind::Qarışıq:
            return "qarışıq";
    }
    return "sinif";
}

// The kind of a `Statement::Sinif` from its declaring word; any other word
// is a plain class.
inline ClassKind class_kind_from_word(std::string_view word) noexcept {
    if (word == "obyekt") return ClassKind::Obyekt;
    if (word == "aktyor") return ClassKind::Aktyor;
    if (word == "mağaza") return ClassKind::Mağaza;
    if (word == "struktur") return ClassKind::Struktur;
    if (word == "komponent") return ClassKind::Komponent;
    return ClassKind::Sinif;
}

// The record behind `Value::Class`.
struct ClassDef : Tracked<TrackedKind::Class> {
    TextRef name;  // interned
    ClassKind kind = ClassKind::Sinif;
    Rc<ClassDef> base;
    std::vector<TextRef> interfaces;  // dotted names, unresolved
    NameTable<Rc<UserFunction>> methods;
    NameTable<Value> statics;
    NameTable<Rc<UserFunction>> constructors;  // the unnamed one under the empty name
    std::vector<ErasedRc> fields;              // shared `Xassə` declarations, in order
    NameTable<Rc<UserFunction>> getters;
    NameTable<Rc<UserFunction>> setters;
    std::vector<TextRef> abstract_methods;
    ErasedRc scope;  // the `Environment` the declaration ran in
    bool is_abstract = false;
    bool is_final = false;
    // How many fields its constructor left in an object (at most 16): room
    // for them is reserved in the next one, so the table does not grow
    // step by step.
    uint32_t field_count_hint = 0;
    RecordSerial serial;
};

// The record behind `Value::Instance`. A record whose last owner goes is
// emptied and kept, with the room of its field table, for the next object
// `instance_state_new` builds (a few hundred per thread; obyekt.cpp).
struct Instance : Tracked<TrackedKind::Instance> {
    Rc<ClassDef> class_def;
    NameTable<Value> fields;       // insertion order
    NameTable<Value> lazy_values;  // cached results of lazy getters
    ErasedRc mailbox;              // the `ActorMailbox` of an actor's instance

    static void operator delete(Instance* record, std::destroying_delete_t) noexcept;
    // Frees the room of a record whose construction failed.
    static void operator delete(void* room) noexcept { ::operator delete(room); }
};

// An object of a `struktur`: stored, passed and assigned as a copy.
inline bool is_struct_instance(const Value& value) noexcept {
    if (!value.is(Value::Instance)) return false;
    const ClassDef* class_def = value.as<Instance>().class_def.get();
    return class_def && class_def->kind == ClassKind::Struktur;
}

// The record behind `Value::Enum`.
struct EnumDef : Tracked<TrackedKind::Enum> {
    TextRef name;              // interned
    NameTable<Value> members;  // EnumValue or VariantConstructor values
    NameTable<Rc<UserFunction>> methods;
    std::vector<TextRef> variant_names;  // declaration order
};

// The record behind `Value::EnumValue`.
struct EnumMember : Tracked<TrackedKind::EnumMember> {
    NameTable<Value> fields;  // the member's payload, insertion order
    Value value;              // explicit, numbered, or `boş`
    Rc<EnumDef> enum_def;
    TextRef variant;  // interned
    uint64_t ordinal = 0;
};

// The record behind `Value::VariantConstructor`.
struct VariantCtor : Tracked<TrackedKind::Variant> {
    std::vector<TextRef> param_names;
    Rc<EnumDef> enum_def;
    TextRef variant;
    uint64_t ordinal = 0;
};

// The record behind `Value::BoundMethod`: an extension method bound to its
// receiver, or (without a function) a built-in method named for dispatch.
struct BoundMethodRecord : Tracked<TrackedKind::BoundMethod> {
    Value receiver;
    TextRef name;  // interned
    Rc<UserFunction> function;
};

// The record behind `Value::Super`: member lookups start at the base of
// `class_def`.
struct SuperRecord : Tracked<TrackedKind::Super> {
    Value receiver;
    Rc<ClassDef> class_def;
};

// The record behind `Value::ConstructorRef`: one named constructor.
struct ConstructorRefRecord : Tracked<TrackedKind::ConstructorRef> {
    Rc<ClassDef> class_def;
    TextRef name;  // interned
};

}  // namespace sirav
