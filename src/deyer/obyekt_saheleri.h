// Where an object keeps its fields: the layout a class learns from the
// objects it makes (`FieldLayout`), the numbers that bound it, and the side
// record of an object's rare parts (`InstanceSide`). `Instance` itself is
// in deyer/sinif_qeydleri.h; its field operations are in obyekt_saheleri.cpp.
//
// The common object keeps its fields' values in slots laid inline after its
// header, in the order of its class's layout: slot i holds the field named
// by the layout's name i, and an object holds a prefix of the layout, so
// the order of its slots is the order its fields were added in. Objects of
// one class are almost always given the same fields in the same order, so
// a two-field object costs its header and two values and one allocation.
// An object given its fields in another order, or more than its room or
// the layout's cap, moves them into a name table behind its side pointer
// (the table form), as are an actor's: the order shown stays the order of
// addition whatever the form. Fields are never removed from an object.
//
// A layout only grows, and a name never moves in it: a (class, slot) pair
// found once names the same field for the class's whole life, so the
// machine's caches need not confirm the name. Its names are interned.
#pragma once

#include <cstdint>
#include <memory>

#include "deyer/ad_cedveli.h"
#include "deyer/deyer.h"
#include "deyer/tutacaq.h"
#include "ortaq/metn.h"

namespace sirav {

// name, type, value
#define SIRAV_FIELD_LAYOUT_TUNING(X)                                            \
    /* Fields a class lays out, and so slots an object may have: more names are \
       scanned one by one than a name table's index would look at (8), but the  \
       scan compares interned names by address, and an object of more fields is \
       rare enough to pay for a table. */                                       \
    X(kLayoutCap, uint32_t, 16)                                                 \
    /* Slots of an object made before its class saw a construction end: enough  \
       for the fields of most constructors (and of an error object, whose class \
       is its own), few enough that a one-off object wastes little. */          \
    X(kFirstObjectRoom, uint32_t, 4)                                            \
    /* Blocks of each room kept for the next objects once theirs went: about    \
       what a young collection lets go of at once, at most 0.8 MB a thread if   \
       every room is used. */                                                   \
    X(kKeptBlocksPerRoom, uint32_t, 256)

#define SIRAV_FIELD_LAYOUT_ROW(name, type, value) inline constexpr type name = value;
SIRAV_FIELD_LAYOUT_TUNING(SIRAV_FIELD_LAYOUT_ROW)
#undef SIRAV_FIELD_LAYOUT_ROW

// The ordered field names a class's objects were given, learned as they
// are built, and the room a new object gets.
class FieldLayout {
public:
    FieldLayout() = default;
    // Names are handed out by reference for the class's life.
    FieldLayout(const FieldLayout&) = delete;
    FieldLayout& operator=(const FieldLayout&) = delete;

    uint32_t size() const noexcept { return m_size; }
    // Valid for `i < size()`; the reference lives as long as the layout.
    const TextRef& name(uint32_t i) const noexcept { return m_names[i]; }

    // The position of `name` among the first `count` names, or -1.
    [[gnu::always_inline]] int find(const Text& name, uint32_t count) const noexcept {
        const TextRef* names = m_names.get();
        if (name.interned()) {
            for (uint32_t i = 0; i < count; ++i)
                if (names[i].get() == &name) return static_cast<int>(i);
            return -1;
        }
        return find_by_text(name, count);
    }

    // Appends a name (interned here) while under the cap; false at the cap.
    bool append(const TextRef& name);

    // Slots for a new object of the class.
    uint32_t object_room() const noexcept { return m_room; }
    // A construction ended: from now on a new object gets room for the
    // names laid out so far, and for more as they are learned.
    void learned() noexcept {
        if (!m_learned) [[unlikely]] {
            m_learned = true;
            m_room = static_cast<uint8_t>(m_size);
        }
    }

private:
    int find_by_text(const Text& name, uint32_t count) const noexcept;

    // `kLayoutCap` names once the first is learned: never moved.
    std::unique_ptr<TextRef[]> m_names;
    uint8_t m_size = 0;
    uint8_t m_room = kFirstObjectRoom;
    bool m_learned = false;
};

// What few objects have, behind one pointer.
struct InstanceSide {
    NameTable<Value> table;        // every field, in the table form
    NameTable<Value> lazy_values;  // cached results of lazy getters
    ErasedRc mailbox;              // the `ActorMailbox` of an actor's instance
};

}  // namespace sirav
