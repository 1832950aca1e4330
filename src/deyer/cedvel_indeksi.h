// `CompactIndex` and `TaggedIndex`: the open-addressing indexes over an
// entries vector that the insertion-ordered tables share (name tables and
// environments the compact one, dictionaries and sets the tagged one).
//
// The entries keep insertion order in their own vector; the index maps a
// hash to an entry position. A slot holds 0 (never used), 1 (deleted) or the
// position plus 2. Probing is linear from the top bits of the hash, which
// the Fx multiply mixes best. The index never owns entries and never calls
// anything but the `match` callback its user gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "deyer/cedvel_yaddasi.h"

namespace sirav {

// The slots of an open-addressing index and their geometry, the same for
// both slot widths: a power-of-two count of slots, at most half of them used
// (deleted slots count), probing linear from the hash's top bits. The slots
// are table storage, so a large index starts as fresh zero pages.
template <typename Slot>
class IndexSlots {
public:
    IndexSlots() = default;
    IndexSlots(const IndexSlots&) = delete;
    IndexSlots& operator=(const IndexSlots&) = delete;
    IndexSlots(IndexSlots&& other) noexcept
        : m_slots(std::exchange(other.m_slots, nullptr)),
          m_mask(std::exchange(other.m_mask, 0)),
          m_shift(std::exchange(other.m_shift, 64)),
          m_used(std::exchange(other.m_used, 0)) {}
    IndexSlots& operator=(IndexSlots&& other) noexcept {
        IndexSlots moved(std::move(other));
        std::swap(m_slots, moved.m_slots);
        std::swap(m_mask, moved.m_mask);
        std::swap(m_shift, moved.m_shift);
        std::swap(m_used, moved.m_used);
        return *this;
    }
    ~IndexSlots() { release(); }

    bool built() const noexcept { return m_slots != nullptr; }
    size_t capacity() const noexcept { return m_mask + 1; }

    // An empty index with room for `count` entries at half load.
    void reset(size_t count) {
        size_t cap = 16;
        unsigned bits = 4;
        while (cap < count * 2) {
            cap *= 2;
            ++bits;
        }
        auto* slots = static_cast<Slot*>(table_storage_zeroed(cap * sizeof(Slot)));
        release();
        m_slots = slots;
        m_mask = cap - 1;
        m_shift = 64 - bits;
        m_used = 0;
    }
    void drop() noexcept {
        release();
        m_slots = nullptr;
        m_mask = 0;
        m_used = 0;
    }

    // Whether one more insertion would pass half load.
    bool full() const noexcept { return (m_used + 1) * 2 > capacity(); }

protected:
    size_t home(uint64_t hash) const noexcept { return hash >> m_shift; }
    size_t next(size_t i) const noexcept { return (i + 1) & m_mask; }

    Slot* m_slots = nullptr;
    size_t m_mask = 0;
    unsigned m_shift = 64;
    size_t m_used = 0;

private:
    void release() noexcept {
        if (m_slots) table_storage_free(m_slots, capacity() * sizeof(Slot));
    }
};

class CompactIndex : public IndexSlots<uint32_t> {
public:
    // The slot of the entry for which `match(position)` holds, or nullptr.
    template <typename Match>
    uint32_t* find(uint64_t hash, Match&& match) const {
        size_t i = home(hash);
        for (;;) {
            uint32_t s = m_slots[i];
            if (s == kEmpty) return nullptr;
            if (s != kDeleted && match(s - 2)) return &m_slots[i];
            i = next(i);
        }
    }

    // Records `position` under `hash`; the caller has checked `full()`.
    void insert(uint64_t hash, uint32_t position) noexcept {
        size_t i = home(hash);
        while (m_slots[i] >= 2)
            i = next(i);
        if (m_slots[i] == kEmpty) ++m_used;
        m_slots[i] = position + 2;
    }

    static void erase(uint32_t* slot) noexcept { *slot = kDeleted; }
    static uint32_t position(const uint32_t* slot) noexcept { return *slot - 2; }

private:
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kDeleted = 1;
};

// `TaggedIndex`: the same open-addressing index with the low 32 bits of
// each entry's hash kept beside its position, so a probe passes slots of
// other hashes without reading their entries (dictionaries and sets, whose
// entries are large and far apart). A slot is 0 (never used), 1 (deleted)
// or the hash bits above the position plus 2.
class TaggedIndex : public IndexSlots<uint64_t> {
public:
    // The slot of the entry with `hash` for which `match(position)` holds,
    // or nullptr.
    template <typename Match>
    [[gnu::always_inline]] uint64_t* find(uint64_t hash, Match&& match) const {
        const uint32_t tag = static_cast<uint32_t>(hash);
        size_t i = home(hash);
        for (;;) {
            uint64_t s = m_slots[i];
            if (s == kEmpty) return nullptr;
            if (static_cast<uint32_t>(s >> 32) == tag && static_cast<uint32_t>(s) >= 2 &&
                match(static_cast<uint32_t>(s) - 2))
                return &m_slots[i];
            i = next(i);
        }
    }

    // Records `position` under `hash`; the caller has checked `full()`.
    void insert(uint64_t hash, uint32_t position) noexcept {
        size_t i = home(hash);
        while (static_cast<uint32_t>(m_slots[i]) >= 2)
            i = next(i);
        if (m_slots[i] == kEmpty) ++m_used;
        m_slots[i] = (hash << 32) | (uint64_t(position) + 2);
    }

    static void erase(uint64_t* slot) noexcept { *slot = kDeleted; }
    static uint32_t position(const uint64_t* slot) noexcept {
        return static_cast<uint32_t>(*slot) - 2;
    }

private:
    static constexpr uint64_t kEmpty = 0;
    static constexpr uint64_t kDeleted = 1;
};

}  // namespace sirav
