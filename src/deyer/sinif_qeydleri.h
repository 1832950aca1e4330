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
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "deyer/ad_cedveli.h"
#include "deyer/deyer.h"
#include "deyer/izlenen_novler.h"
#include "deyer/obyekt_saheleri.h"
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
    // The fields its objects were given, in order, and the room of the next.
    FieldLayout layout;
    RecordSerial serial;
};

// The record behind `Value::Instance`: its class, its fields' values in
// slots after the header (deyer/obyekt_saheleri.h says how they are laid
// out) and a pointer to what few objects have. 48 bytes and 16 per slot,
// in one allocation: a two-field object is an 80-byte block.
struct Instance : Tracked<TrackedKind::Instance> {
    Rc<ClassDef> class_def;

    // A new object of the class, with no fields and room for `room` of them
    // in slots (at most `kLayoutCap`).
    static Rc<Instance> make(Rc<ClassDef> class_def, uint32_t room);
    // An object of the same class with the same fields (the values shared)
    // and the same mailbox; no lazy values.
    static Rc<Instance> copy_of(const Instance& object);

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();
    // Records are made by `make`, in a block sized for their slots, which
    // goes back where `make` takes blocks from.
    static void operator delete(Instance* record, std::destroying_delete_t) noexcept;

    // --- Fields, in the order they were added -----------------------------

    struct Field {
        const TextRef& name;
        const Value& value;
    };
    class FieldCursor;
    struct FieldEnd {};
    // The fields, read by position, so a walk sees the fields added while it
    // runs and never a moved table.
    class Fields;
    Fields fields() const noexcept;

    uint32_t field_count() const noexcept {
        return in_table() ? static_cast<uint32_t>(m_side->table.size()) : m_used;
    }
    // Valid for `i < field_count()`.
    Field field_at(uint32_t i) const noexcept;
    Value* find_field(const Text& name) noexcept {
        if (in_table()) [[unlikely]]
            return m_side->table.find(name);
        const int i = class_def->layout.find(name, m_used);
        return i < 0 ? nullptr : slots() + i;
    }
    const Value* find_field(const Text& name) const noexcept {
        return const_cast<Instance*>(this)->find_field(name);
    }
    bool has_field(const Text& name) const noexcept { return find_field(name) != nullptr; }
    // Replaces the value of a field, or adds the field at the end; true
    // when it is new. The old value goes once the object is whole again.
    bool set_field(const TextRef& name, Value value);

    // --- Slots, for the machine's caches ----------------------------------

    // Fields in slots: slot i holds the field named by the class layout's
    // name i. 0 in the table form.
    uint32_t slots_used() const noexcept { return m_used; }
    Value* slots() noexcept { return reinterpret_cast<Value*>(this + 1); }
    const Value* slots() const noexcept { return reinterpret_cast<const Value*>(this + 1); }
    // Adds the field of the class layout's name `i` in its slot, when the
    // object has exactly the fields before it and room for one more; false
    // (and nothing changed) otherwise.
    [[gnu::always_inline]] bool add_slot(uint32_t i, Value&& value) noexcept {
        if (i != m_used || i >= m_room) return false;
        new (slots() + i) Value(std::move(value));
        m_used = static_cast<uint8_t>(i + 1);
        return true;
    }
    // The field table of the table form, else null.
    const NameTable<Value>* table() const noexcept { return in_table() ? &m_side->table : nullptr; }
    NameTable<Value>* table() noexcept { return in_table() ? &m_side->table : nullptr; }

    // --- Rare parts -----------------------------------------------------------

    bool in_table() const noexcept { return m_flags & kInTable; }
    bool is_actor() const noexcept { return m_flags & kActor; }
    // The `ActorMailbox` of an actor's object, else empty.
    const ErasedRc& mailbox() const noexcept { return is_actor() ? m_side->mailbox : kNoMailbox; }
    // Makes the object an actor's, with this mailbox.
    void set_mailbox(ErasedRc mailbox);
    const Value* lazy_value(const Text& name) const noexcept;
    void set_lazy_value(const TextRef& name, Value value);
    // What the collector follows beyond the class and the slots, or null.
    InstanceSide* side() noexcept { return m_side.get(); }

private:
    static constexpr uint8_t kInTable = 1;
    static constexpr uint8_t kActor = 2;
    static constinit inline const ErasedRc kNoMailbox{};

    Instance(Rc<ClassDef> class_def, uint32_t room) noexcept;
    InstanceSide& side_record();
    // Moves the fields out of the slots into the side table.
    void move_to_table();

    uint8_t m_used = 0;
    uint8_t m_room = 0;  // slots that may be used; 0 in the table form
    uint8_t m_flags = 0;
    uint8_t m_block_room = 0;  // slots the block has room for
    std::unique_ptr<InstanceSide> m_side;
};

static_assert(sizeof(Instance) == 48 && sizeof(Instance) % alignof(Value) == 0,
              "an object's slots follow its header");

class Instance::FieldCursor {
public:
    FieldCursor(const Instance& object, uint32_t i) noexcept : m_object(&object), m_i(i) {}
    Field operator*() const noexcept { return m_object->field_at(m_i); }
    FieldCursor& operator++() noexcept {
        ++m_i;
        return *this;
    }
    bool operator!=(FieldEnd) const noexcept { return m_i < m_object->field_count(); }

private:
    const Instance* m_object;
    uint32_t m_i;
};

class Instance::Fields {
public:
    explicit Fields(const Instance& object) noexcept : m_object(object) {}
    FieldCursor begin() const noexcept { return FieldCursor(m_object, 0); }
    FieldEnd end() const noexcept { return {}; }
    uint32_t size() const noexcept { return m_object.field_count(); }
    bool empty() const noexcept { return size() == 0; }

private:
    const Instance& m_object;
};

inline Instance::Fields Instance::fields() const noexcept {
    return Fields(*this);
}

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
