// What the two files of text methods share: character positions (bytes are
// characters in an ASCII text, so its positions cost nothing; any other
// text counts the bytes that begin a character, one pass, never decoding
// into an array), building texts whose character count is known, and the
// nine splitting, joining, formatting and padding methods that
// metn_bolme.cpp carries out for `call_text_method`.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/metod_adlari.h"
#include "ortaq/metn.h"
#include "ortaq/utf8.h"

namespace sirav {

class Interpreter;

// The number of characters in the first `byte` bytes of the text (`byte`
// on a character boundary).
inline size_t char_index_at(const Text& text, size_t byte) noexcept {
    return text.is_ascii() ? byte : utf8::count(text.view().substr(0, byte));
}

// The byte offset of the first occurrence of a non-empty `needle` in `s`
// from `from`, or npos; a one-byte needle is looked for as that byte.
inline size_t find_bytes(std::string_view s, std::string_view needle, size_t from = 0) noexcept {
    return needle.size() == 1 ? s.find(needle[0], from) : s.find(needle, from);
}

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
