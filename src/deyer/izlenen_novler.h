// The kinds of records the collector follows, as one table: a row per
// kind, with the value tag that carries it (`Empty` for a record no value
// carries) and its record type.
//
// A kind is here when its records can refer, through counted references,
// to records that can refer back to them: scopes, functions, classes,
// objects and their bound references, the collections, enums, markup
// nodes, modules, builtins and native objects, tasks, generators, and the
// records of higher layers that hold values (deyer/deyer_saxlayan.h).
// Records that refer to nothing (texts, numbers, bytes, ranges) are not
// tracked; what a tracked record holds and does not show looks held from
// outside, which keeps it, never frees it too early.
//
// A record type derives from `Tracked<kind>`; `make_rc` links it into the
// chain (ortaq/izlenen.h) once it is whole, except a scope, which is
// linked when a function or class is first made over it (muhit/muhit.h):
// a scope nothing was made over is held only by its frame and the scopes
// inside it, and can be in no cycle. Each kind's edges are written once,
// in muhit/izleme_kenarlari.h.
#pragma once

#include <cstdint>

#include "deyer/deyer.h"
#include "ortaq/izlenen.h"

namespace sirav {

class Environment;
struct Task;
struct ValueHolder;

// kind, value tag, record type
#define SIRAV_TRACKED_KINDS(X)                                                              \
    /* a scope: its slots and its parent */                                                 \
    X(Scope, Empty, Environment)                                                            \
    /* a function: its closure, class, bound receiver and forwarded callable */             \
    X(Function, Function, UserFunction)                                                     \
    /* a class: its base, its tables of functions and statics, its scope */                 \
    X(Class, Class, ClassDef)                                                               \
    /* an object: its class, its fields and its lazy values */                              \
    X(Instance, Instance, Instance)                                                         \
    /* a bound method: its receiver and function */                                         \
    X(BoundMethod, BoundMethod, BoundMethodRecord)                                          \
    /* `üst`: its receiver and class */                                                     \
    X(Super, Super, SuperRecord)                                                            \
    /* a named constructor: its class */                                                    \
    X(ConstructorRef, ConstructorRef, ConstructorRefRecord)                                 \
    /* the collections: their items, keys and values */                                     \
    X(List, List, ListRecord)                                                               \
    X(Tuple, Tuple, TupleRecord)                                                            \
    X(Dict, Dict, DictRecord)                                                               \
    X(Set, Set, SetRecord)                                                                  \
    /* an enum: its members and methods; a member: its fields, value and enum */            \
    X(Enum, Enum, EnumDef)                                                                  \
    X(EnumMember, EnumValue, EnumMember)                                                    \
    /* a variant's constructor: its enum */                                                 \
    X(Variant, VariantConstructor, VariantCtor)                                             \
    /* a markup node: its attributes and children */                                        \
    X(HtmlNode, HtmlNode, HtmlNodeRecord)                                                   \
    /* a module: its members and callable */                                                \
    X(Module, Module, ModuleRecord)                                                         \
    /* a builtin: its state; a native object: its methods and state */                      \
    X(NativeFunction, NativeFunction, NativeFunction)                                       \
    X(NativeObject, NativeObject, NativeObject)                                             \
    /* a record of a higher layer (a builtin's or native object's state, a                  \
       function's memo table): what it shows (`held_values`) */                             \
    X(ValueHolder, Empty, ValueHolder)                                                      \
    /* a task: its job's values, while it waits, and its outcome */                         \
    X(Task, Task, Task)                                                                     \
    /* a generator: its own fields and what its body shows (gorev_qeydleri.h) */            \
    X(Generator, Generator, Generator)

enum class TrackedKind : uint8_t {
#define SIRAV_TRACKED_KIND_ENUM(kind, tag, type) kind,
    SIRAV_TRACKED_KINDS(SIRAV_TRACKED_KIND_ENUM)
#undef SIRAV_TRACKED_KIND_ENUM
        Count
};

// The base of a tracked record type. `kAtBirth`: linked by `make_rc`.
template <TrackedKind K, bool kAtBirth = true>
class Tracked : public TrackedBase {
public:
    static constexpr TrackedKind kKind = K;
    static constexpr bool kTrackedAtBirth = kAtBirth;

    Tracked() noexcept : TrackedBase(static_cast<uint8_t>(K)) {}
    Tracked(const Tracked& other) noexcept : TrackedBase(other) {}
    Tracked& operator=(const Tracked&) noexcept { return *this; }
    ~Tracked() {
        if (tracked()) unlink();
    }
};

namespace detail {
constexpr uint32_t tracked_tag_bits() noexcept {
    uint32_t bits = 0;
#define SIRAV_TRACKED_KIND_TAG(kind, tag, type) \
    if (Value::tag < 32) bits |= uint32_t(1) << (Value::tag & 31);
    SIRAV_TRACKED_KINDS(SIRAV_TRACKED_KIND_TAG)
#undef SIRAV_TRACKED_KIND_TAG
    return bits;
}
}  // namespace detail

// The tags whose records are tracked.
inline constexpr uint32_t kTrackedTags = detail::tracked_tag_bits();

// The tracked record a value carries, or null.
[[gnu::always_inline]] inline TrackedBase* tracked_record(const Value& value) noexcept {
    const uint8_t tag = value.tag();
    if (tag >= 32 || !(kTrackedTags >> tag & 1)) return nullptr;
    return static_cast<TrackedBase*>(value.payload_record());
}

}  // namespace sirav
