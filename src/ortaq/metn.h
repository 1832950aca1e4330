// `Text`: the shared immutable UTF-8 text of the whole interpreter: names in
// the syntax tree, token texts, and the payload of `Value::Text`.
//
// One allocation holds the header and the bytes. The header caches what the
// hot paths ask for: the number of code points (so `uzunluq` is O(1)), whether
// every byte is ASCII (then a character index is a byte index), and the Fx
// hash of the text (computed on first use). The bytes are always followed by
// a NUL so `c_str()` is free. A `Text` is never changed after it is made,
// with one exception: a text that has exactly one owner and is not interned
// may be appended to (`append_unique`), since no one else can see it change.
// Such a text moves to a block with room to spare, so building a text by n
// appends costs O(n) in all; the room sits in the block, not the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "ortaq/bayt_kopyasi.h"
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
    // The same when the count is not known before: the code points of what
    // `fill` wrote are counted after it.
    template <class Fill>
    static TextRef build_counted(size_t size, Fill&& fill) {
        Text* t = allocate(size, 0);
        TextRef owned(t);
        fill(t->m_data);
        t->m_chars = count_code_points(t->view());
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

    // Computed once, on first use; the kept hash is read in place.
    uint64_t hash() const noexcept {
        if (m_hash == 0) [[unlikely]]
            return compute_hash();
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

    // Whether `append_unique` may change this text: one owner, not interned.
    bool appendable() const noexcept { return rc_count() == 1 && !m_interned && m_symbol == 0; }
    // Appends `more` (`more_chars` code points) to the text `text` is the
    // only owner of (`appendable()`): in its own block when there is room,
    // else in a larger block with room for as much again, which `text` then
    // holds. `more` may be the text's own bytes. Throws `std::bad_alloc`.
    static void append_unique(TextRef& text, std::string_view more, size_t more_chars);
    // The common case of it, inline: `append_unique` in the text's own
    // block; false, the text unchanged, when the block has no room.
    bool append_in_room(std::string_view more, size_t more_chars) noexcept {
        size_t size = m_size + more.size();
        if (!m_roomy || size > room()) return false;
        copy_bytes(m_data + m_size, more.data(), more.size());
        m_size = size;
        m_chars += more_chars;
        m_hash = 0;
        m_data[size] = '\0';
        return true;
    }

    // Byte offset of the code point with index `index` (size() past the end).
    size_t byte_offset(size_t index) const noexcept;

    // Destroys the text and gives its block back: a small one to this
    // thread's free list of its size (texts come and go with every
    // interpolation), a large one to the allocator.
    static void operator delete(Text* p, std::destroying_delete_t) noexcept;

private:
    // The hash of the bytes, kept for the next reads.
    [[gnu::noinline]] uint64_t compute_hash() const noexcept;
    // The header and room for `size` bytes, the NUL after them written.
    static Text* allocate(size_t size, size_t chars);
    static size_t count_code_points(std::string_view utf8) noexcept;

    // A block of the allocator with room for `room` bytes (and the NUL)
    // whose size is kept just before the header: see `append_unique`.
    static Text* allocate_with_room(size_t size, size_t chars, size_t room);
    static constexpr size_t kRoomPrefix = alignof(std::max_align_t);
    size_t room() const noexcept {
        size_t room;
        std::memcpy(&room, reinterpret_cast<const char*>(this) - kRoomPrefix, sizeof room);
        return room;
    }

    Text(size_t size, size_t chars) noexcept : m_size(size), m_chars(chars) {}

    bool m_interned = false;
    bool m_roomy = false;  // the block is `allocate_with_room`'s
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
