// `Text`: the shared immutable UTF-8 text of the whole interpreter: names in
// the syntax tree, token texts, and the payload of `Value::Text`.
//
// One allocation holds the header and the bytes. The header caches what the
// hot paths ask for: the number of code points (so `uzunluq` is O(1)), whether
// every byte is ASCII (then a character index is a byte index), and the Fx
// hash of the text (computed on first use). The bytes are always followed by
// a NUL so `c_str()` is free. A `Text` is never changed after it is made.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "ortaq/fx_hash.h"
#include "ortaq/rc.h"

namespace sirav {

class Text;
using TextRef = Rc<Text>;

class Text : public RcBase {
public:
    // `utf8` must be well-formed UTF-8; callers validate outside input first.
    static TextRef make(std::string_view utf8);
    // When the caller already knows the code-point count.
    static TextRef make(std::string_view utf8, size_t char_count);
    // A text of `size` bytes and `char_count` code points written in place:
    // `fill(char* bytes)` writes exactly `size` bytes before the text is
    // shared, so a text built from pieces takes one allocation and no copy.
    template <class Fill>
    static TextRef build(size_t size, size_t char_count, Fill&& fill) {
        Text* t = allocate(size, char_count);
        TextRef owned(t);
        fill(t->m_data);
        return owned;
    }

    std::string_view view() const noexcept { return {m_data, m_size}; }
    const char* data() const noexcept { return m_data; }
    const char* c_str() const noexcept { return m_data; }
    size_t size() const noexcept { return m_size; }  // bytes
    bool empty() const noexcept { return m_size == 0; }
    size_t char_count() const noexcept { return m_chars; }
    bool is_ascii() const noexcept { return m_chars == m_size; }
    std::string str() const { return std::string(view()); }

    uint64_t hash() const noexcept {
        if (m_hash == 0) m_hash = fx_hash_text(view());
        return m_hash;
    }

    // Set once by the interner: equal interned texts are the same object.
    bool interned() const noexcept { return m_interned; }
    void mark_interned() noexcept { m_interned = true; }

    // A small number the runtime attaches to an interned name, once per
    // thread, so that a lookup by name is a field read (the built-in
    // method a name names); 0 for none. It sits in the header's padding.
    uint16_t symbol() const noexcept { return m_symbol; }
    void set_symbol(uint16_t symbol) noexcept { m_symbol = symbol; }

    // Byte offset of the code point with index `index` (size() past the end).
    size_t byte_offset(size_t index) const noexcept;

    // Destroys the text and gives its block back: a small one to this
    // thread's free list of its size (texts come and go with every
    // interpolation), a large one to the allocator.
    static void operator delete(Text* p, std::destroying_delete_t) noexcept;

private:
    // The header and room for `size` bytes, the NUL after them written.
    static Text* allocate(size_t size, size_t chars);

    Text(size_t size, size_t chars) noexcept : m_size(size), m_chars(chars) {}

    bool m_interned = false;
    uint16_t m_symbol = 0;
    uint64_t m_size;
    uint64_t m_chars;
    mutable uint64_t m_hash = 0;
    char m_data[1];  // m_size bytes and a NUL follow the header
};

// Name comparison: length, then identity, then bytes.
inline bool text_equal(const Text& a, const Text& b) noexcept {
    if (a.size() != b.size()) return false;
    if (&a == &b) return true;
    return a.view() == b.view();
}
inline bool text_equal(const TextRef& a, const TextRef& b) noexcept {
    return text_equal(*a, *b);
}

}  // namespace sirav
