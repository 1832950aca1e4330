// Words: identifiers and keywords, with the multi-word keywords, synonyms,
// the ASCII-form warning and the reserved-future-word warning.
#include "acar_sozler.h"
#include "elifba.h"
#include "lekser.h"

namespace sirav {

// Returns the index just past the run of word characters at `from`, or `from` itself when there is
// none. It leaves `m_pos` alone, so a caller can look ahead without consuming anything. Digits
// count from the first character on.
size_t Lexer::scan_word(size_t from) const {
    size_t i = from;
    while (i < m_end) {
        char32_t c = m_chars[i];
        if (c == U'_' || (c >= U'0' && c <= U'9') || is_alphabet_letter(c))
            ++i;
        else
            break;
    }
    return i;
}

void Lexer::lex_identifier(std::vector<Token>& tokens) {
    size_t start = m_pos;
    m_pos = scan_word(m_pos);
    std::string word = chars_to_string(start, m_pos);
    std::optional<KeywordMatch> match = is_keyword(word);

    if (!match) {
        if (is_reserved_future_word(word)) {
            // A word right after `.` or `?.` gets no warning, since there it follows a member
            // access.
            const Token* previous = last_significant(tokens);
            if (!previous || !(previous->is_op(".") || previous->is_op("?.")))
                m_diagnostics.push_warning("SRV-L016", "Ehtiyat söz identifikator kimi işlənib",
                                           span(start, m_pos),
                                           "'" + word + "' gələcək versiyada açar söz ola bilər",
                                           {"başqa ad seçmək tövsiyə olunur"});
        }
        tokens.push_back(make_token(TokenKind::AD, word, word, span(start, m_pos)));
        return;
    }

    std::string_view keyword = match->word;
    bool ascii = match->ascii_form;
    // The look-ahead moves only the local `p`. If a later word fails to match, `m_pos` still
    // stands after the first word, which then becomes a keyword of its own.
    if (const MultiWordKeyword* multi = multi_word_keyword_starting(keyword)) {
        size_t p = m_pos;
        bool any_ascii = ascii;
        bool matched = true;
        for (size_t w = 1; w < multi->words.size() && matched; ++w) {
            // Only spaces and tabs may separate the words; a line feed between them breaks the
            // match.
            while (p < m_end && (m_chars[p] == U' ' || m_chars[p] == U'\t'))
                ++p;
            size_t word_end = scan_word(p);
            std::optional<KeywordMatch> next;
            if (word_end > p) next = is_keyword(chars_to_string(p, word_end));
            if (!next || next->word != multi->words[w]) {
                matched = false;
            } else {
                // One word in ASCII form is enough to mark the whole joined keyword as ASCII.
                any_ascii = any_ascii || next->ascii_form;
                p = word_end;
            }
        }
        if (matched) {
            keyword = multi->joined;
            ascii = any_ascii;
            m_pos = p;
        }
    }
    // Synonyms are resolved after joining, so a joined keyword can be replaced too. The token's
    // value becomes the result, while its lexeme keeps the spelling of the source.
    keyword = keyword_synonym(keyword);

    // Taken after `m_pos` may have moved, so for a multi-word keyword it includes the blanks
    // between the words.
    std::string lexeme = chars_to_string(start, m_pos);
    if (ascii && m_ascii_warnings) {
        std::string canonical(keyword);
        m_diagnostics.push_warning(
            "SRV-L020", "ASCII açar söz istifadə olunub", span(start, m_pos),
            "'" + lexeme + "' → '" + canonical + "'",
            {"kanonik forma: " + canonical, "hamısını birdən düzəltmək: siravfmt --ascii-düzəlt .",
             "bu xəbərdarlığı söndürmək: // sirav: ascii-xeberdarliq sondur"});
    }
    layout_keyword(keyword);
    tokens.push_back(
        make_token(TokenKind::ACAR, std::string(keyword), std::move(lexeme), span(start, m_pos)));
}

}  // namespace sirav
