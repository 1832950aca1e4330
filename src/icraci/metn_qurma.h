// Texts built from many pieces in one allocation of the final size: the
// interpolated texts of both engines and `birləşdir` over plain pieces.
//
// A plain piece is a text or an integer. Its display is settled when the
// value exists (no script code runs to show it and nothing a later piece
// does can change it), so it may wait unconverted until the whole text is
// joined; an integer then costs no text of its own. Every other value is
// turned into its display by the caller first (format.h, gosterim.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "icraci/deyer.h"

namespace sirav {

inline bool is_plain_piece(const Value& v) noexcept {
    return v.is_text() || v.is_int();
}

inline bool all_plain_pieces(std::span<const Value> pieces) noexcept {
    for (const Value& v : pieces)
        if (!is_plain_piece(v)) return false;
    return true;
}

// The number of bytes of a plain piece's display; 0 for any other value,
// which a join passes over.
uint64_t plain_piece_size(const Value& v) noexcept;

// The displays of the plain pieces, `separator` between neighbours when
// given, as one new text (a lone text piece is returned as it is); none when
// the result would be longer than the longest text a script may hold.
std::optional<Value> join_plain_pieces(std::span<const Value> pieces,
                                       const Text* separator = nullptr);

// The same with no separator when every piece is plain; none when one is
// not or the result would be too long.
std::optional<Value> join_if_plain(std::span<const Value> pieces);

}  // namespace sirav
