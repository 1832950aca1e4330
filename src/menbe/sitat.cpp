/*
 * Writes texts as double-quoted literals for listings. `quote_text` and the list built on it leave
 * the escaping to the shared `append_quoted`, while `quote_token_text` decodes and escapes by
 * itself, because it also judges whether each character is printable.
 */
#include "menbe/sitat.h"

#include "ortaq/kacis.h"
#include "ortaq/unikod.h"
#include "ortaq/utf8.h"

namespace sirav {

std::string quote_text(std::string_view text) {
    std::string out;
    append_quoted(out, text, '"', QuoteEscapes::ControlsAsUnicode);
    return out;
}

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
        // `decode` moves `i` past the character, so `from` keeps its first byte and a printable
        // character can be copied as its original bytes.
        size_t from = i;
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
