// `CompactIndex`: the open-addressing index over an entries vector that the
// insertion-ordered tables (dictionaries, sets, name tables) share.
//
// The entries keep insertion order in their own vector; the index maps a
// hash to an entry position. A slot holds 0 (never used), 1 (deleted) or the
// position plus 2. Probing is linear from the top bits of the hash, which
// the Fx multiply mixes best. The index never owns entries and never calls
// anything but the `match` callback its user gives.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace sirav {

class CompactIndex {
public:
    bool built() const noexcept { return m_slots != nullptr; }
    size_t capacity() const noexcept { return m_mask + 1; }

    // An empty index with room for `count` entries at half load.
    void reset(size_t count) {
        size_t cap = 16;
        while (cap < count * 2)
            cap *= 2;
        m_slots.reset(new uint32_t[cap]);
        std::memset(m_slots.get(), 0, cap * sizeof(uint32_t));
        m_mask = cap - 1;
        m_shift = 64 - log2(cap);
        m_used = 0;
    }
    void drop() noexcept {
        m_slots.reset();
        m_mask = 0;
        m_used = 0;
    }

    // Whether one more insertion would pass half load (deleted slots count).
    bool full() const noexcept { return (m_used + 1) * 2 > capacity(); }

    // The slot of the entry for which `match(position)` holds, or nullptr.
    template <typename Match>
    uint32_t* find(uint64_t hash, Match&& match) const {
        size_t i = hash >> m_shift;
        for (;;) {
            uint32_t s = m_slots[i];
            if (s == kEmpty) return nullptr;
            if (s != kDeleted && match(s - 2)) return &m_slots[i];
            i = (i + 1) & m_mask;
        }
    }

    // Records `position` under `hash`; the caller has checked `full()`.
    void insert(uint64_t hash, uint32_t position) noexcept {
        size_t i = hash >> m_shift;
        while (m_slots[i] >= 2)
            i = (i + 1) & m_mask;
        if (m_slots[i] == kEmpty) ++m_used;
        m_slots[i] = position + 2;
    }

    static void erase(uint32_t* slot) noexcept { *slot = kDeleted; }
    static uint32_t position(const uint32_t* slot) noexcept { return *slot - 2; }

private:
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kDeleted = 1;

    static unsigned log2(size_t cap) noexcept {
        unsigned n = 0;
        while ((size_t(1) << n) < cap)
            ++n;
        return n;
    }

    std::unique_ptr<uint32_t[]> m_slots;
    size_t m_mask = 0;
    unsigned m_shift = 64;
    size_t m_used = 0;
};

}  // namespace sirav
