/*
 * Gathers bytes by handing out writable room and counting what was written there. A writer
 * alternates `room` and `commit`, as `append` does, filling the first piece before any mapped one,
 * so only the last piece can have free room. `take` and `move_into` drain the pieces in that order
 * and end in `clear`, which the destructor also runs.
 */
#include "ortaq/parcali_bayt.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "ortaq/sehife_xeritesi.h"

namespace sirav {

ChunkedBytes::ChunkedBytes(size_t first) {
    m_first.resize(std::max<size_t>(first, 1));
}

ChunkedBytes::ChunkedBytes(std::span<char> fixed) noexcept
    : m_fixed(fixed.data()), m_fixed_room(fixed.size()) {}

ChunkedBytes::~ChunkedBytes() {
    clear();
}

std::span<char> ChunkedBytes::room(size_t most) {
    if (m_pieces.empty()) {
        if (m_fixed) {
            if (m_first_used < m_fixed_room)
                return {m_fixed + m_first_used, std::min(m_fixed_room - m_first_used, most)};
        } else {
            // Grows only when full, to at least 4096 and at most `kPieceBytes`: a room of 1
            // becomes 4096, then 8192, while 5 MiB becomes 8 MiB, not 10.
            if (m_first_used == m_first.size() && m_first.size() < kPieceBytes)
                m_first.resize(std::min(std::max<size_t>(m_first.size() * 2, 4096), kPieceBytes));
            if (m_first_used < m_first.size())
                return {m_first.data() + m_first_used,
                        std::min(m_first.size() - m_first_used, most)};
        }
    }
    if (m_pieces.empty() || m_pieces.back().used == kPieceBytes) {
        // Reserving first means the push cannot throw once the pages are mapped, which would leave
        // them with no owner to unmap them.
        m_pieces.reserve(m_pieces.size() + 1);
        m_pieces.push_back({static_cast<char*>(map_fresh_pages(kPieceBytes)), 0});
    }
    Mapped& last = m_pieces.back();
    return {last.data + last.used, std::min(kPieceBytes - last.used, most)};
}

void ChunkedBytes::commit(size_t count) noexcept {
    // Counts towards the piece the latest `room` call chose, so `count` must not exceed the span
    // it returned.
    if (m_pieces.empty())
        m_first_used += count;
    else
        m_pieces.back().used += count;
    m_size += count;
}

void ChunkedBytes::append(std::string_view bytes) {
    while (!bytes.empty()) {
        std::span<char> free = room(bytes.size());
        std::memcpy(free.data(), bytes.data(), free.size());
        commit(free.size());
        bytes.remove_prefix(free.size());
    }
}

std::string ChunkedBytes::take() {
    std::string out;
    if (m_pieces.empty() && !m_fixed) {
        m_first.resize(m_first_used);
        // A first piece much larger than what it holds is not kept as the
        // result's block.
        if (m_first.capacity() > 2 * m_first.size() + 256) m_first.shrink_to_fit();
        out = std::move(m_first);
    } else {
        out.reserve(m_size);
        out.append(first_data(), m_first_used);
        std::string().swap(m_first);
        for (Mapped& piece : m_pieces) {
            out.append(piece.data, piece.used);
            munmap(piece.data, kPieceBytes);
            // Marks the piece as given back, so that `clear` does not unmap it again.
            piece.data = nullptr;
        }
    }
    clear();
    return out;
}

void ChunkedBytes::move_into(char* out) noexcept {
    std::memcpy(out, first_data(), m_first_used);
    out += m_first_used;
    std::string().swap(m_first);
    for (Mapped& piece : m_pieces) {
        std::memcpy(out, piece.data, piece.used);
        out += piece.used;
        munmap(piece.data, kPieceBytes);
        piece.data = nullptr;
    }
    clear();
}

void ChunkedBytes::clear() noexcept {
    for (const Mapped& piece : m_pieces)
        if (piece.data) munmap(piece.data, kPieceBytes);
    m_pieces.clear();
    std::string().swap(m_first);
    // From here on a buffer that used a caller's piece grows its own string instead.
    m_fixed = nullptr;
    m_fixed_room = 0;
    m_first_used = 0;
    m_size = 0;
}

}  // namespace sirav
