// The text limit of the modules: no text a module builds grows past the
// longest text a script may hold, `kMaxTextBytes` (2^31 bytes), the bound
// every text of the runtime keeps. Past it a module fails with
// `DaşmaXətası` "mətn çox böyükdür" (SRV-R002), the runtime's own error.
//
// A builder checks while its text grows, not after: before each piece it
// appends (`text_room`), and, for an escape or encoding that multiplies its
// input, between pieces of that input (`append_bounded`). A text made in
// one step from bytes, a file or a peer is checked as it becomes a value
// (`text_result`). So a text that would pass the limit fails near it,
// before the memory for the rest is taken. The checks are a comparison
// each; nothing here allocates on success.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "api/deyerler.h"

namespace sirav {

// Past the limit: `text_too_large` (emeliyyat/gosterim.h, through
// api/deyerler.h), the runtime's own builder of the error.

// Whether a text of `size` bytes may still grow by `more` bytes.
inline bool text_fits(size_t size, size_t more = 0) noexcept {
    return size <= kMaxTextBytes && more <= kMaxTextBytes - size;
}

// Ok while `out` may still grow by `more` bytes; `text_too_large` else.
inline Flow text_room(const std::string& out, size_t more = 0) {
    if (text_fits(out.size(), more)) [[likely]]
        return Flow::ok();
    return text_too_large();
}

// The text value of `text`; `text_too_large` past the limit.
Flow text_result(std::string text);
Flow text_result_from(std::string_view text);

// How much of its input an escape takes between two checks of the limit.
inline constexpr size_t kBoundedPiece = size_t{64} << 10;

// Appends `text` through `escape(piece, out)`, which appends the escaped
// form of a piece, checking the limit before each piece of at most
// `kBoundedPiece` bytes: the text passes the limit by at most one piece's
// output. Pieces of UTF-8 are cut at a character's start, so an escape
// that reads whole characters sees whole characters.
template <typename Escape>
Flow append_bounded(std::string& out, std::string_view text, Escape&& escape) {
    while (true) {
        TRY(text_room(out));
        if (text.size() <= kBoundedPiece) {
            escape(text, out);
            return text_room(out);
        }
        size_t cut = kBoundedPiece;
        // A sequence is at most four bytes long.
        for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;
             ++back)
            --cut;
        escape(text.substr(0, cut), out);
        text.remove_prefix(cut);
    }
}

}  // namespace sirav
