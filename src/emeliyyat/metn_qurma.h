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
#include <vector>

#include "deyer/deyer.h"
#include "ortaq/metn.h"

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
// the result would be longer than the longest text a script may hold. With
// `stop_for`, a join of millions of pieces (`birləşdir`) hears a stop
// signal between two slices of them.
std::optional<Value> join_plain_pieces(std::span<const Value> pieces,
                                       const Text* separator = nullptr,
                                       Interpreter* stop_for = nullptr);

// The literal texts of an interpolated text around its embedded values: one
// before each value and one after the last (empty where the source has
// none), with their byte and character sums.
struct TextTemplate {
    std::vector<TextRef> literals;
    uint64_t literal_bytes = 0;
    uint64_t literal_chars = 0;
};

// The pieces of `parts` (texts, and none for each embedded value in turn)
// as a template: neighbouring texts joined.
TextTemplate make_text_template(std::span<const TextRef> parts);

// The template's text with the `count` values from `values` in their
// places, left in `values[0]` (made there when `count` is 0) and the other
// values dropped. False, with nothing changed, when a value is not plain,
// there are many values, the text would be too long or memory runs out.
bool fill_text_template(const TextTemplate& t, Value* values, uint32_t count) noexcept;

// Every piece of the template's text in order: the literals that are not
// empty and the values moved from `values`.
std::vector<Value> text_template_pieces(const TextTemplate& t, Value* values, uint32_t count);

}  // namespace sirav
