// The lexer: turns the normalised text of one `SourceFile` into tokens. It
// reports into a `Diagnostics` and never stops on a lexical error: it reports,
// skips what it must and goes on, until the collection holds 100 errors. The
// token sequence always ends in one `FAYL_SONU`.
//
// The work is split by concern: lekser.cpp (the scanning loop, blanks,
// comments, operators, the layout stack and statement ends), lekser_soz.cpp
// (words and keywords), lekser_metn.cpp (text, byte and character literals),
// lekser_eded.cpp (numbers) and lekser_jsx.cpp (markup pieces). The lexer
// reads the file's code points in place: positions and spans are plain
// indexes, nothing is decoded while lexing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lekser/token.h"
#include "menbe/menbe.h"
#include "menbe/xeta.h"
#include "ortaq/boyuk_eded.h"

namespace sirav {

class Lexer {
public:
    // Finds the source's index in this thread's registry (0 when the file is
    // not registered here).
    Lexer(SourceRef source, Diagnostics& diagnostics);

    // The whole token sequence of the source, ending in `FAYL_SONU`.
    std::vector<Token> tokenize();
    // Consumes the characters of at most one token and appends zero or more
    // tokens. With `newline_as_blank` line breaks are skipped like spaces and
    // never end a statement (interpolations, braced markup expressions).
    void next_token(std::vector<Token>& tokens, bool newline_as_blank);

    std::u32string_view chars() const { return m_chars; }
    size_t pos() const { return m_pos; }
    void set_pos(size_t pos) { m_pos = pos; }
    // Confines the lexer to the characters before `end`, as if the text
    // ended there (a narrower view; nothing is copied). A nested lexer over
    // one braced markup range reads nothing past it, so a scan that fails
    // there cannot walk the rest of the file once per range.
    void limit_end(size_t end) {
        m_end = std::min(end, m_end);
        m_chars = m_chars.substr(0, m_end);
    }
    size_t end() const { return m_end; }
    uint32_t source_index() const { return m_source_index; }
    const SourceRef& source() const { return m_source; }
    Diagnostics& diagnostics() { return m_diagnostics; }
    const std::vector<uint8_t>& layout_stack() const { return m_layout_stack; }

    // Copies the characters [from, to), clamped to the end, as UTF-8.
    std::string chars_to_string(size_t from, size_t to) const;

private:
    // Layout stack entries.
    static constexpr uint8_t kBracket = 0;
    static constexpr uint8_t kBlock = 1;

    Yer span(size_t start, size_t end) const;
    // Appends a token of this kind spanning [start, end), built in place; the
    // caller appends its texts (appending to an empty string skips the
    // overlap checks an assignment makes).
    Token& push_token(std::vector<Token>& tokens, TokenKind kind, size_t start, size_t end);
    // The last token that is not a comment token, or null.
    static const Token* last_significant(const std::vector<Token>& tokens);
    char32_t at(size_t i) const { return i < m_end ? m_chars[i] : U'\0'; }

    bool check_indentation(bool newline_as_blank);
    void lex_comment(std::vector<Token>& tokens);
    void lex_directive(std::vector<Token>& tokens, size_t start, size_t line_end,
                       std::u32string_view body);
    bool lex_operator(std::vector<Token>& tokens);
    void report_unrecognised();
    void emit_line_end(std::vector<Token>& tokens);
    bool next_line_continues_chain();

    void layout_open();
    void layout_close();
    void layout_keyword(std::string_view keyword);

    size_t scan_word(size_t from) const;
    void lex_identifier(std::vector<Token>& tokens);

    void lex_string(std::vector<Token>& tokens, size_t start, bool raw, bool bytes);
    void lex_interpolation(std::vector<InterpolationPart>& parts, std::string& piece);
    std::string lex_escape();
    void lex_char_literal(std::vector<Token>& tokens);

    // Markup pieces (lekser_jsx.cpp).
    bool markup_may_start(const std::vector<Token>& tokens) const;
    void lex_jsx(std::vector<Token>& tokens);
    std::optional<size_t> markup_skip_braces(size_t open);
    size_t markup_find_gt(size_t from);
    size_t markup_skip_quoted(size_t quote) const;

    void lex_number(std::vector<Token>& tokens);
    bool check_number_suffix(size_t start);
    void report_integer_overflow(const BigInt& value, size_t start);
    // A `TAM` token spanning [start, m_pos).
    void push_integer_token(std::vector<Token>& tokens, BigInt value, std::string lexeme,
                            size_t start);

    SourceRef m_source;
    Diagnostics& m_diagnostics;
    std::u32string_view m_chars;
    std::vector<uint8_t> m_layout_stack;
    size_t m_end = 0;
    size_t m_pos = 0;
    uint32_t m_source_index = 0;
    bool m_ascii_warnings = true;
    bool m_mixed_indent_warned = false;
    // Text literals open around the current position (interpolations nest
    // them). Past the limit the rest of the source is skipped, and the
    // literals being unwound report nothing more.
    uint32_t m_string_depth = 0;
    bool m_abandoned = false;
    // The look-ahead of a statement end skips blanks and comment lines; its
    // answer holds for every start inside the skipped stretch, so it is kept
    // (a file of comment lines after an unfinished chain stays linear).
    size_t m_lookahead_from = 1;
    size_t m_lookahead_to = 0;
    bool m_lookahead_continues = false;
    // What failed markup scans have proven (lekser_jsx.cpp). A failing scan
    // runs to the end of the text; without this a file of unclosed markup
    // would be rescanned from every "<".
    struct MarkupMemo {
        // Starts of markup that cannot close: sorted, disjoint [from, to).
        std::vector<std::pair<size_t, size_t>> dead_starts;
        // Braces that cannot close, sorted.
        std::vector<size_t> dead_braces;
        // A ">" search from any index in [gt_from, gt_at] ends at gt_at
        // (the end of the text when there is none).
        size_t gt_from = 1;
        size_t gt_at = 0;
    };
    MarkupMemo m_markup;
};

// Lexes a registered source from start to end.
std::vector<Token> tokenize(const SourceRef& source, Diagnostics& diagnostics);

}  // namespace sirav
