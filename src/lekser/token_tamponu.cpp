#include "lekser/token_tamponu.h"

#include <algorithm>
#include <iterator>

namespace sirav {

std::vector<Token> TokenBuffer::copy(size_t from, size_t to) const {
    to = std::min(to, size());
    std::vector<Token> out;
    if (from >= to) return out;
    out.reserve(to - from);
    for (size_t i = from; i < to; ++i)
        out.push_back((*this)[i]);
    return out;
}

void TokenBuffer::move_gap(size_t at) {
    auto slot_at = [&](size_t i) { return m_slots.begin() + static_cast<ptrdiff_t>(i); };
    if (gap_size() == 0) {
        // Nothing to move past (and no token may be moved onto itself).
        m_gap_start = m_gap_end = at;
    } else if (at < m_gap_start) {
        // The tokens [at, gap start) go to the far side of the gap.
        std::move_backward(slot_at(at), slot_at(m_gap_start), slot_at(m_gap_end));
        m_gap_end -= m_gap_start - at;
        m_gap_start = at;
    } else if (at > m_gap_start) {
        size_t n = at - m_gap_start;
        std::move(slot_at(m_gap_end), slot_at(m_gap_end + n), slot_at(m_gap_start));
        m_gap_start += n;
        m_gap_end += n;
    }
    // The slots moved from hold empty tokens (moved-from texts are empty,
    // the rare-field record is released), so the gap owns no memory.
}

void TokenBuffer::widen_gap(size_t n) {
    if (gap_size() >= n) return;
    // Growing by at least the whole size keeps the moves of the tail, which
    // this insertion makes, to a constant share per token over a parse.
    size_t extra = std::max(n - gap_size(), size());
    m_slots.insert(m_slots.begin() + static_cast<ptrdiff_t>(m_gap_end), extra, Token());
    m_gap_end += extra;
}

void TokenBuffer::replace(size_t from, size_t to, std::vector<Token>&& with) {
    to = std::min(to, size());
    from = std::min(from, to);
    move_gap(to);
    // The replaced tokens now sit right before the gap: they join it.
    for (size_t i = from; i < to; ++i)
        m_slots[i] = Token();
    m_gap_start = from;
    widen_gap(with.size());
    std::move(with.begin(), with.end(), m_slots.begin() + static_cast<ptrdiff_t>(m_gap_start));
    m_gap_start += with.size();
}

}  // namespace sirav
