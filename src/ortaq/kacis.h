// Quoted texts with escapes: the one loop behind every display that puts a
// text or a byte string between quotes (the library's repr of texts and
// bytes, byte literals in the syntax-tree printout, the listings' quoted
// texts). Pure text work: no values, no failures.
#pragma once

#include <string>
#include <string_view>

namespace sirav {

// How the bytes without a short escape are written.
enum class QuoteEscapes {
    // Bytes below 0x20 and 0x7F as \xHH; everything else copied, so UTF-8
    // passes through.
    ControlsAsHex,
    // Every byte outside 0x20–0x7E as \xHH: byte strings.
    NonPrintableAsHex,
    // Bytes below 0x20 and 0x7F as \u{h}.
    ControlsAsUnicode,
};

// The quote a repr picks: the apostrophe, unless the text holds one and no
// double quote.
char repr_quote(std::string_view text);

// `quote`, the text with \t \n \r \\ and `quote` escaped and the other bytes
// as `escapes` says, `quote`.
void append_quoted(std::string& out, std::string_view text, char quote, QuoteEscapes escapes);

// \xHH, lower-case digits.
void append_hex_escape(std::string& out, unsigned char byte);
// \u{h}, lower-case digits, no leading zeros.
void append_unicode_escape(std::string& out, char32_t c);

}  // namespace sirav
