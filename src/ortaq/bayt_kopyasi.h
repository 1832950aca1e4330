// Copies of the few bytes texts are mostly built from: a piece of up to 16
// bytes moves as two overlapping words of a fixed size instead of through a
// call to memcpy; and a piece repeated, which costs one pass over what it
// writes whatever the piece's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sirav {

namespace detail {

// The first and the last `sizeof(Word)` bytes of `n` (at least that many, at
// most twice as many), which together cover them all.
template <class Word>
inline void copy_two_words(char* out, const char* from, size_t n) noexcept {
    Word head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + n - sizeof tail, &tail, sizeof tail);
}

}  // namespace detail

// Copies `n` bytes from `from` to `out` (which do not overlap).
inline void copy_bytes(char* out, const char* from, size_t n) noexcept {
    if (n > 16) {
        std::memcpy(out, from, n);
    } else if (n >= 8) {
        detail::copy_two_words<uint64_t>(out, from, n);
    } else if (n >= 4) {
        detail::copy_two_words<uint32_t>(out, from, n);
    } else if (n > 0) {
        out[0] = from[0];
        out[n / 2] = from[n / 2];
        out[n - 1] = from[n - 1];
    }
}

// Writes `piece` `count` times from `out` on (`count * piece.size()`
// bytes, not overlapping `piece`): a byte is one fill, a longer piece is
// copied once and then doubled, so a short piece costs a few large copies
// rather than one call per repetition.
inline void fill_repeated(char* out, const char* piece, size_t size, size_t count) noexcept {
    if (size == 0 || count == 0) return;
    if (size == 1) {
        std::memset(out, piece[0], count);
        return;
    }
    const size_t total = size * count;
    std::memcpy(out, piece, size);
    for (size_t filled = size; filled < total;) {
        size_t step = filled < total - filled ? filled : total - filled;
        std::memcpy(out + filled, out, step);
        filled += step;
    }
}

}  // namespace sirav
