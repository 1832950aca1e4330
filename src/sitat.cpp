/*
 * Turns text into a double-quoted form with escapes, for single strings and for lists of them.
 * There are two ways of doing it: quote_text goes byte by byte and leaves all bytes from 0x80 up
 * alone, while quote_token_text decodes code points and also escapes those that aren't printable.
 * The list form is built on quote_text. Each function returns a new string and keeps no state.
 */
#include "sitat.h"

#include <cstdio>

#include "ortaq/utf8.h"
#include "unikod.h"

namespace sirav {

namespace {

void append_unicode_escape(std::string& out, char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
    out += buffer;
}

}  // namespace

std::string quote_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fall under the test for
        // control characters below; the cast keeps UTF-8 sequences whole.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    append_unicode_escape(out, c);
                else
                    out += ch;
        }
    }
    out += '"';
    return out;
}

// An empty list gives «[]», and two texts give «["a", "b"]».
std::string format_bracket_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (size_t k = 0; k < texts.size(); ++k) {
        if (k) out += ", ";
        out += quote_text(texts[k]);
    }
    out += ']';
    return out;
}

std::string quote_token_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();) {
        size_t from = i;
        // decode moves i forward, which is the loop's only step. The range from "from" to i is
        // then the source bytes of this character, copied unchanged when it is printable.
        char32_t c = utf8::decode(text, i);
        switch (c) {
            case U'\t':
                out += "\\t";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'"':
                out += "\\\"";
                break;
            case U'\0':
                out += "\\0";
                break;
            default:
                if (unicode_is_printable(c))
                    out.append(text.substr(from, i - from));
                else
                    append_unicode_escape(out, c);
        }
    }
    out += '"';
    return out;
}

}  // namespace sirav
