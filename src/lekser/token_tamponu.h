// `TokenBuffer`: the parser's token sequence. It reads like a vector (index,
// size, last token), and a macro expansion replaces a range of it in place.
//
// The storage keeps a gap of spare slots where the last replacement ended.
// Expansions happen where parsing stands, so the gap rarely has far to move,
// and a replacement costs about the size of the expansion instead of the
// size of everything after it: a file with many macro calls, or a macro
// that calls itself, parses in linear time. Indexes are logical positions;
// they never see the gap.
#pragma once

#include <cstddef>
#include <vector>

#include "lekser/token.h"

namespace sirav {

class TokenBuffer {
public:
    TokenBuffer() = default;
    explicit TokenBuffer(std::vector<Token> tokens)
        : m_slots(std::move(tokens)), m_gap_start(m_slots.size()), m_gap_end(m_slots.size()) {}

    size_t size() const noexcept { return m_slots.size() - gap_size(); }
    bool empty() const noexcept { return size() == 0; }
    const Token& operator[](size_t i) const noexcept { return m_slots[slot(i)]; }
    Token& operator[](size_t i) noexcept { return m_slots[slot(i)]; }
    const Token& back() const noexcept { return (*this)[size() - 1]; }

    // Copies of the tokens [from, to), `to` clamped to the size.
    std::vector<Token> copy(size_t from, size_t to) const;
    // Replaces the tokens [from, to) by `with`.
    void replace(size_t from, size_t to, std::vector<Token>&& with);

private:
    size_t gap_size() const noexcept { return m_gap_end - m_gap_start; }
    // Branch-free: the parser reads every token through here.
    size_t slot(size_t i) const noexcept { return i + (i >= m_gap_start ? gap_size() : 0); }
    // Moves the gap so that it starts at logical position `at`.
    void move_gap(size_t at);
    // Makes the gap at least `n` slots wide.
    void widen_gap(size_t n);

    std::vector<Token> m_slots;  // the gap's slots hold empty tokens
    size_t m_gap_start = 0;
    size_t m_gap_end = 0;
};

}  // namespace sirav
