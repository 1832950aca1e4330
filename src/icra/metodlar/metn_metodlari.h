// What the two files of text methods share: character positions (bytes are
// characters in an ASCII text, so its positions cost nothing; any other
// text counts the bytes that begin a character, one pass, never decoding
// into an array), building texts whose character count is known, the
// searches and walks that hear a stop signal, and the nine splitting,
// joining, formatting and padding methods that metn_bolme.cpp carries out
// for `call_text_method`.
//
// A method that walks its whole text runs for seconds on a text near the
// limit (2 GiB): it asks for a stop signal between two slices of
// `kStopSliceBytes` bytes (`walk_stopping`, emeliyyat/durma.h), or
// between two pieces it makes, so that the first signal ends the run
// within a fraction of a second. Within a slice nothing is added to the
// work.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/metod_adlari.h"
#include "emeliyyat/durma.h"
#include "ortaq/metn.h"
#include "ortaq/utf8.h"

namespace sirav {

class Interpreter;

// The number of characters in the first `byte` bytes of the text (`byte`
// on a character boundary).
inline size_t char_index_at(const Text& text, size_t byte) noexcept {
    return text.is_ascii() ? byte : utf8::count(text.view().substr(0, byte));
}

// The character that starts at byte `pos`; `pos` moves past it.
inline char32_t next_char(std::string_view s, size_t& pos) noexcept {
    auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    return utf8::decode(s, pos);
}

// The start of the character that ends at byte `end` (> 0).
inline size_t previous_char_start(std::string_view s, size_t end) noexcept {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

// The end of `s` once the characters that `strip` accepts are taken off
// its end, back to byte `begin` (a character boundary) at most.
template <typename Strip>
size_t end_without(Interpreter& interp, std::string_view s, size_t begin, Strip strip) {
    return walk_back_stopping(interp, begin, s.size(), [&](size_t end) {
        size_t start = previous_char_start(s, end);
        size_t pos = start;
        return strip(next_char(s, pos)) ? start : kWalkDone;
    });
}

// The byte offset of the first occurrence of a non-empty `needle` in `s`
// from `from`, or npos; a one-byte needle is looked for as that byte.
inline size_t find_bytes(std::string_view s, std::string_view needle, size_t from = 0) noexcept {
    return needle.size() == 1 ? s.find(needle[0], from) : s.find(needle, from);
}

// `find_bytes` over more than a slice, window by window, asking for a stop
// signal between two: each window overlaps the next by the needle's length
// less one, so no occurrence is missed.
size_t find_bytes_in_slices(Interpreter& interp, std::string_view s, std::string_view needle,
                            size_t from);

// `find_bytes` that hears a stop signal in a long text; what is left of a
// short one is searched inline, as `find_bytes` alone would.
[[gnu::always_inline]] inline size_t find_bytes_stopping(Interpreter& interp, std::string_view s,
                                                         std::string_view needle, size_t from = 0) {
    if (s.size() <= from + kStopSliceBytes) [[likely]]
        return find_bytes(s, needle, from);
    return find_bytes_in_slices(interp, s, needle, from);
}

// Calls `hit(byte offset)` for every non-overlapping occurrence of a
// non-empty needle, left to right, while it answers true; a stop signal
// ends the run between two occurrences, and between two slices searched
// without one. A step calls `hit` for each occurrence that starts in the
// slice from its index, in the window that holds them, and goes on past
// the slice or past the last of them, whichever is further.
template <typename Hit>
void for_each_occurrence(Interpreter& interp, std::string_view s, std::string_view needle,
                         Hit hit) {
    if (needle.size() > s.size()) return;
    size_t starts = s.size() - needle.size() + 1;
    walk_stopping(interp, 0, starts, [&](size_t first) {
        size_t slice_end = std::min(first + kStopSliceBytes, starts);
        std::string_view window = s.substr(0, slice_end + needle.size() - 1);
        size_t next = first;
        for (size_t pos = find_bytes(window, needle, next); pos != std::string_view::npos;
             pos = find_bytes(window, needle, next)) {
            if (!hit(pos)) return kWalkDone;
            stop_if_signalled(interp);
            next = pos + needle.size();
        }
        return std::max(next, slice_end);
    });
}

// Appends to `out` (empty) the text `s` with the non-overlapping
// occurrences of a non-empty `from`, left to right (only the first with
// `first_only`), replaced by `to`. False, with `out` left empty, when there
// is none; a failure when the result would be too long for a text.
Result<bool> replace_occurrences(Interpreter& interp, std::string_view s, std::string_view from,
                                 std::string_view to, bool first_only, std::string& out);

// A new `Value::Text` of well-formed UTF-8 with `chars` characters.
inline Value text_value_with_count(std::string_view bytes, size_t chars) {
    return Value::from_text(Text::make(bytes, chars));
}

// `böl`, `sözlər`, `sətirlər`, `birləşdir`, `formatla`, `doldur`,
// `sağDoldur`, `solDoldur`, `mərkəz`.
Flow call_text_layout_method(Interpreter& interp, const Value& receiver, MethodName method,
                             std::span<const Value> args);

// `formatla`: for each argument i in order, its display fills the first
// remaining "{}" and then every "{i}"; placeholders without an argument
// stay. (`mətn.formatla` reaches it through the dispatcher.)
Flow format_text_method(Interpreter& interp, const Text& text, std::span<const Value> args);

}  // namespace sirav
