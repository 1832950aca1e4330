/*
 * Finds or adds a text in a hash table that each thread builds on its first call, so lookups take
 * no lock. Both entry points probe for an equal text or the first empty slot and pass that index
 * on to the insertion, so it holds good only while the table stays unchanged. The table owns one
 * reference to each stored text and drops them when it is destroyed.
 */
#include "ortaq/interner.h"

#include <cstring>
#include <memory>

#include "ortaq/fx_hash.h"

namespace sirav {

namespace {

// Open addressing over owned text pointers, probed linearly from the top
// bits of the cached Fx hash; kept at most half full. Texts are never
// removed.
class Interner {
public:
    Interner() { reset(1024); }
    ~Interner() {
        for (size_t i = 0; i <= m_mask; ++i)
            if (m_slots[i]) TextRef::adopt(m_slots[i]);  // drops the table's reference
    }
    Interner(const Interner&) = delete;
    Interner& operator=(const Interner&) = delete;

    TextRef intern(std::string_view s) {
        uint64_t hash = fx_hash_text(s);
        size_t i = probe(s, hash);
        if (m_slots[i]) return TextRef(m_slots[i]);
        return insert_at(i, Text::make(s));
    }

    TextRef intern(const TextRef& text) {
        if (text->interned()) return text;
        size_t i = probe(text->view(), text->hash());
        if (m_slots[i]) return TextRef(m_slots[i]);
        // The caller's own text becomes the shared one; its bytes are not copied.
        return insert_at(i, text);
    }

    size_t count() const noexcept { return m_count; }

private:
    // Returns the slot of an equal text, or the empty slot where it belongs. The walk ends because
    // at least half the slots are empty.
    size_t probe(std::string_view s, uint64_t hash) const noexcept {
        size_t i = hash >> m_shift;
        for (;;) {
            Text* t = m_slots[i];
            if (!t || (t->hash() == hash && t->view() == s)) return i;
            i = (i + 1) & m_mask;
        }
    }

    TextRef insert_at(size_t i, TextRef text) {
        text->mark_interned();
        // The raw pointer carries the table's own reference; the one in `text` goes to the caller.
        m_slots[i] = TextRef(text).release();
        // With 1024 slots, the 513th text gives 1026 > 1024 and the table doubles.
        if (++m_count * 2 > m_mask + 1) grow();
        return text;
    }

    // `capacity` must be a power of two for the mask to wrap. For 1024 the shift stops at 54, so
    // the top 10 bits pick a slot from 0 to 1023.
    void reset(size_t capacity) {
        m_slots.reset(new Text*[capacity]);
        std::memset(m_slots.get(), 0, capacity * sizeof(Text*));
        m_mask = capacity - 1;
        m_shift = 64;
        while ((size_t(1) << (64 - m_shift)) < capacity)
            --m_shift;
    }

    void grow() {
        std::unique_ptr<Text*[]> old = std::move(m_slots);
        size_t old_capacity = m_mask + 1;
        reset(old_capacity * 2);
        for (size_t j = 0; j < old_capacity; ++j) {
            Text* t = old[j];
            if (!t) continue;
            size_t i = t->hash() >> m_shift;
            // Stored texts all differ, so an empty slot is enough; each pointer moves with its
            // reference.
            while (m_slots[i])
                i = (i + 1) & m_mask;
            m_slots[i] = t;
        }
    }

    std::unique_ptr<Text*[]> m_slots;
    size_t m_mask = 0;
    unsigned m_shift = 64;
    size_t m_count = 0;
};

Interner& interner() {
    thread_local Interner table;
    return table;
}

}  // namespace

TextRef intern_text(std::string_view s) {
    return interner().intern(s);
}

TextRef intern_text(const TextRef& text) {
    return interner().intern(text);
}

size_t interned_text_count() noexcept {
    return interner().count();
}

}  // namespace sirav
