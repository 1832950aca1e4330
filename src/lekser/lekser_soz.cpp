// Words: identifiers and keywords, with the multi-word keywords, synonyms,
// the ASCII-form warning and the reserved-future-word warning.
#include "lekser/acar_sozler.h"
#include "lekser/lekser.h"
#include "ortaq/elifba.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// A character a word may hold: a letter of the alphabet, a digit or "_".
bool is_word_char(char32_t c) {
    return c == U'_' || (c >= U'0' && c <= U'9') || is_alphabet_letter(c);
}

}  // namespace

size_t Lexer::scan_word(size_t from) const {
    size_t i = from;
    while (i < m_end && is_word_char(m_chars[i]))
        ++i;
    return i;
}

namespace {

// A word's UTF-8 without an allocation: a word holds letters of the alphabet
// (two bytes each at most), digits and "_", so a word of up to 32 characters
// is written into the bytes on the stack; a longer one goes to `spill`.
struct WordText {
    static constexpr size_t kBytes = 64;
    char bytes[kBytes];
    std::string spill;
};

// Scans the word that starts at `from` (the characters `scan_word` takes)
// and writes its UTF-8 while it goes, so a word is read once. Gives where
// the word ends and sets `text` to its UTF-8.
size_t scan_word_utf8(std::u32string_view chars, size_t from, WordText& out,
                      std::string_view& text) {
    size_t i = from;
    size_t used = 0;
    bool fits = true;
    for (; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (!is_word_char(c)) break;
        if (c < 0x80 && used < WordText::kBytes) {
            out.bytes[used++] = static_cast<char>(c);
        } else if (c >= 0x80 && c < 0x800 && used + 2 <= WordText::kBytes) {
            out.bytes[used++] = static_cast<char>(0xC0 | (c >> 6));
            out.bytes[used++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            fits = false;
        }
    }
    if (fits) {
        text = {out.bytes, used};
    } else {
        out.spill = utf8::encode(chars.substr(from, i - from));
        text = out.spill;
    }
    return i;
}

}  // namespace

void Lexer::lex_identifier(std::vector<Token>& tokens) {
    size_t start = m_pos;
    WordText word_text;
    std::string_view word;
    m_pos = scan_word_utf8(m_chars.substr(0, m_end), m_pos, word_text, word);
    std::optional<KeywordMatch> match = is_keyword(word);

    if (!match) {
        if (is_reserved_future_word(word)) {
            const Token* previous = last_significant(tokens);
            if (!previous || !(previous->is_op(".") || previous->is_op("?.")))
                m_diagnostics.push_warning(
                    "SRV-L016", "Ehtiyat söz identifikator kimi işlənib", span(start, m_pos),
                    "'" + std::string(word) + "' gələcək versiyada açar söz ola bilər",
                    {"başqa ad seçmək tövsiyə olunur"});
        }
        Token& token = push_token(tokens, TokenKind::AD, start, m_pos);
        token.text.append(word);
        token.lexeme.append(word);
        return;
    }

    std::string_view keyword = match->word;
    bool ascii = match->ascii_form;
    size_t word_end = m_pos;
    if (const MultiWordKeyword* multi = multi_word_keyword_starting(keyword)) {
        size_t p = m_pos;
        bool any_ascii = ascii;
        bool matched = true;
        for (size_t w = 1; w < multi->words.size() && matched; ++w) {
            while (p < m_end && (m_chars[p] == U' ' || m_chars[p] == U'\t'))
                ++p;
            WordText next_text;
            std::string_view next_word;
            size_t next_end = scan_word_utf8(m_chars.substr(0, m_end), p, next_text, next_word);
            std::optional<KeywordMatch> next;
            if (next_end > p) next = is_keyword(next_word);
            if (!next || next->word != multi->words[w]) {
                matched = false;
            } else {
                any_ascii = any_ascii || next->ascii_form;
                p = next_end;
            }
        }
        if (matched) {
            keyword = multi->joined;
            ascii = any_ascii;
            m_pos = p;
        }
    }
    keyword = keyword_synonym(keyword);

    // The lexeme is the word itself unless more words joined it.
    std::string lexeme = m_pos == word_end ? std::string(word) : chars_to_string(start, m_pos);
    if (ascii && m_ascii_warnings) {
        std::string canonical(keyword);
        m_diagnostics.push_warning(
            "SRV-L020", "ASCII açar söz istifadə olunub", span(start, m_pos),
            "'" + lexeme + "' → '" + canonical + "'",
            {"kanonik forma: " + canonical, "hamısını birdən düzəltmək: siravfmt --ascii-düzəlt .",
             "bu xəbərdarlığı söndürmək: // sirav: ascii-xeberdarliq sondur"});
    }
    layout_keyword(keyword);
    Token& token = push_token(tokens, TokenKind::ACAR, start, m_pos);
    token.text.append(keyword);
    token.lexeme = std::move(lexeme);
}

}  // namespace sirav
