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

std::optional<Value> join_plain_pieces(std::span<const Value> pieces, const Text* separator) {
    if (pieces.size() == 1 && pieces[0].is_text()) return pieces[0];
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

}  // namespace sirav
