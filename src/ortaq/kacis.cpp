/*
 * Writes text between quotes in one pass over its bytes. Short escapes come first, then the quote
 * itself, then the bytes that the chosen mode writes as numbers; the rest are copied. Output is
 * appended, so what `out` already holds stays.
 */
#include "ortaq/kacis.h"

#include <cstdio>

namespace sirav {

char repr_quote(std::string_view text) {
    bool has_apostrophe = text.find('\'') != std::string_view::npos;
    bool has_double = text.find('"') != std::string_view::npos;
    // A text holding both kinds of quote gets the apostrophe, and its own apostrophes are escaped.
    return has_apostrophe && !has_double ? '"' : '\'';
}

void append_hex_escape(std::string& out, unsigned char byte) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    out += "\\x";
    // High four bits first: 0x1f gives 1 and then f.
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
}

void append_unicode_escape(std::string& out, char32_t c) {
    // The longest result, eight digits, takes 12 characters and the terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
    out += buffer;
}

void append_quoted(std::string& out, std::string_view text, char quote, QuoteEscapes escapes) {
    out.reserve(out.size() + text.size() + 2);
    out += quote;
    for (char ch : text) {
        // As a signed char, a byte from 0x80 up would be negative and pass the test for control
        // bytes below.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\t':
                out += "\\t";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            default:
                break;
        }
        if (ch == quote) {
            out += '\\';
            out += quote;
        } else if (c < 0x20 || c == 0x7F ||
                   (escapes == QuoteEscapes::NonPrintableAsHex && c > 0x7E)) {
            if (escapes == QuoteEscapes::ControlsAsUnicode)
                append_unicode_escape(out, c);
            else
                append_hex_escape(out, c);
        } else {
            out += ch;
        }
    }
    out += quote;
}

}  // namespace sirav
