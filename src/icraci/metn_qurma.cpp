#include "icraci/metn_qurma.h"

#include <cstring>

#include "icraci/emeliyyat.h"
#include "ortaq/eded_gosterimi.h"

namespace sirav {

uint64_t plain_piece_size(const Value& v) noexcept {
    if (v.is_text()) return v.as_text().size();
    if (v.is_int()) return int_text_size(v.as_int());
    return 0;
}

namespace {

// Up to this many pieces with no separator are joined in one pass over them.
constexpr size_t kFewPieces = 8;

// Copies `n` bytes; up to 16 with two overlapping moves of a fixed size, as
// the bytes of most pieces are few.
inline void copy_bytes(char* out, const char* from, size_t n) noexcept {
    if (n > 16) {
        std::memcpy(out, from, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + n - 4, &tail, 4);
    } else if (n > 0) {
        out[0] = from[0];
        out[n / 2] = from[n / 2];
        out[n - 1] = from[n - 1];
    }
}

// The join of a few pieces: each piece's bytes found once (an integer's
// digits written into a buffer here), then copied. A piece that is not
// plain is passed over, or with `kPlainOnly` gives none.
template <bool kPlainOnly>
std::optional<Value> join_few_pieces(std::span<const Value> pieces) {
    struct Bytes {
        const char* data;
        size_t size;
    };
    Bytes bytes_of[kFewPieces];
    char digits[kFewPieces][kIntTextRoom];
    uint64_t bytes = 0, chars = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Value& v = pieces[i];
        Bytes& b = bytes_of[i];
        if (v.is_text()) {
            b = {v.as_text().data(), v.as_text().size()};
            chars += v.as_text().char_count();
        } else if (v.is_int()) {
            char* end = digits[i] + kIntTextRoom;
            b.data = write_int_text_backward(end, v.as_int());
            b.size = static_cast<size_t>(end - b.data);
            chars += b.size;
        } else {
            if constexpr (kPlainOnly) return std::nullopt;
            b = {nullptr, 0};
        }
        bytes += b.size;
    }
    if (bytes > kMaxTextBytes) return std::nullopt;
    return Value::from_text(Text::build(bytes, chars, [&](char* out) {
        for (size_t i = 0; i < pieces.size(); ++i) {
            copy_bytes(out, bytes_of[i].data, bytes_of[i].size);
            out += bytes_of[i].size;
        }
    }));
}

}  // namespace

std::optional<Value> join_plain_pieces(std::span<const Value> pieces, const Text* separator) {
    if (pieces.size() == 1 && pieces[0].is_text()) return pieces[0];
    if (!separator && pieces.size() <= kFewPieces) return join_few_pieces<false>(pieces);
    // An integer's text is ASCII: as many characters as bytes.
    uint64_t bytes = 0, chars = 0;
    for (const Value& v : pieces) {
        if (v.is_text()) {
            bytes += v.as_text().size();
            chars += v.as_text().char_count();
        } else if (v.is_int()) {
            uint64_t n = int_text_size(v.as_int());
            bytes += n;
            chars += n;
        }
    }
    if (separator && pieces.size() > 1) {
        bytes += separator->size() * (pieces.size() - 1);
        chars += separator->char_count() * (pieces.size() - 1);
    }
    if (bytes > kMaxTextBytes) return std::nullopt;
    return Value::from_text(Text::build(bytes, chars, [&](char* out) {
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (separator && i) {
                std::memcpy(out, separator->data(), separator->size());
                out += separator->size();
            }
            const Value& v = pieces[i];
            if (v.is_text()) {
                std::memcpy(out, v.as_text().data(), v.as_text().size());
                out += v.as_text().size();
            } else if (v.is_int()) {
                out = write_int_text(out, v.as_int(), int_text_size(v.as_int()));
            }
        }
    }));
}

std::optional<Value> join_if_plain(std::span<const Value> pieces) {
    if (pieces.size() <= kFewPieces) {
        if (pieces.size() == 1 && pieces[0].is_text()) return pieces[0];
        return join_few_pieces<true>(pieces);
    }
    if (!all_plain_pieces(pieces)) return std::nullopt;
    return join_plain_pieces(pieces);
}

}  // namespace sirav
