// `ChunkedBytes`: bytes gathered in pieces and joined once into one
// `std::string`, for a large result whose size is not known in advance
// (decompressed data, a response body) without holding it twice.
//
// A string that grows copies its contents into a block twice as large, so
// building n bytes that way briefly needs about 1.5 n, and copying the
// finished buffer into the result needs 2 n. Here the first piece is a
// string that starts at the room the caller expects and grows up to
// `kPieceBytes`; a result that fits in it is that string itself, moved out
// without a copy. Past it, the bytes go into pieces of `kPieceBytes`
// mapped straight from the system. `take` reserves the result at its exact
// size (its pages are committed only as they are written) and copies the
// pieces in order, unmapping each right after its copy: the memory in use
// never exceeds the result and about one piece (the address space briefly
// holds both).
//
// `move_into` copies the pieces the same way into a buffer of the
// caller's (a text's bytes), with the same bound on the memory in use.
//
// No limit is kept here: a caller that bounds its result asks for room no
// larger than what is left. Failed allocations throw `std::bad_alloc`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sirav {

class ChunkedBytes {
public:
    static constexpr size_t kPieceBytes = size_t{8} << 20;

    // `first` is the room the first piece starts with, zero-filled: the
    // caller bounds it by what its input can really give.
    explicit ChunkedBytes(size_t first = 4096);
    // The first piece is the caller's `fixed` buffer, which does not grow:
    // bytes that fit in it are written where the caller wants them (into
    // a text's own bytes); the rest go into mapped pieces.
    explicit ChunkedBytes(std::span<char> fixed) noexcept;
    ~ChunkedBytes();
    ChunkedBytes(const ChunkedBytes&) = delete;
    ChunkedBytes& operator=(const ChunkedBytes&) = delete;

    size_t size() const noexcept { return m_size; }

    // Writable room after the bytes, at least one byte and at most `most`
    // (which must be at least 1); `commit` then counts what was written.
    std::span<char> room(size_t most = SIZE_MAX);
    void commit(size_t count) noexcept;

    void append(std::string_view bytes);

    // Calls `visit(std::string_view)` with each piece's bytes, in order.
    template <class Visit>
    void each_piece(Visit&& visit) const {
        if (m_first_used) visit(std::string_view(first_data(), m_first_used));
        for (const Mapped& piece : m_pieces)
            visit(std::string_view(piece.data, piece.used));
    }

    // The bytes as one string; the buffer is left empty.
    std::string take();
    // Copies the bytes in order to `out`, which has room for `size()` of
    // them, giving each piece back right after its copy; the buffer is left
    // empty. For a result of another form (a text), held once.
    void move_into(char* out) noexcept;
    void clear() noexcept;

private:
    struct Mapped {
        char* data;
        size_t used;
    };

    const char* first_data() const noexcept { return m_fixed ? m_fixed : m_first.data(); }

    std::string m_first;      // sized to its room; the first `m_first_used` bytes are data
    char* m_fixed = nullptr;  // the caller's first piece instead, of `m_fixed_room` bytes
    size_t m_fixed_room = 0;
    size_t m_first_used = 0;
    std::vector<Mapped> m_pieces;
    size_t m_size = 0;
};

}  // namespace sirav
