// The scanning loop of the lexer: dispatch by the first character, blanks and
// the mixed-indentation warning, comments and directives, operators, the
// layout stack and the statement ends.
#include "lekser/lekser.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "ortaq/elifba.h"
#include "ortaq/unikod.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// `?\?=` is written with an escape because older language standards read the plain spelling as a
// trigraph.
constexpr std::array<std::u32string_view, 9> kThreeCharOps = {
    U"**=", U"~/=", U"<<=", U">>=", U">>>", U"..<", U"...", U"?\?=", U"<=>"};
constexpr std::array<std::u32string_view, 27> kTwoCharOps = {
    U"+=", U"-=", U"*=", U"/=", U"%=", U"&=", U"|=", U"^=", U"==",
    U"!=", U"<=", U">=", U"&&", U"||", U"<<", U">>", U"**", U"~/",
    U"??", U"?.", U"?=", U"..", U"->", U"=>", U"|>", U"++", U"--"};
// The single characters that form an operator by themselves. `→` is the one entry outside ASCII
// and therefore misses the tables below, which have 128 rows.
constexpr std::u32string_view kOneCharOps = U"+-*/%=<>!&|^~?.,;:@#()[]{}→";

// The operators of two and three characters, three-character ones first.
// They are all ASCII.
constexpr std::u32string_view operator_at(size_t index) {
    return index < kThreeCharOps.size() ? kThreeCharOps[index]
                                        : kTwoCharOps[index - kThreeCharOps.size()];
}
// The ASCII one-character operators, by character.
constexpr auto kOneCharAscii = [] {
    std::array<bool, 128> table{};
    for (char32_t c : kOneCharOps)
        if (c < 0x80) table[c] = true;
    return table;
}();
constexpr size_t kOperatorCount = kThreeCharOps.size() + kTwoCharOps.size();
// Marks an unused place in a row; the real indexes end at 35, so it can't be mistaken for one.
constexpr uint8_t kNoOperator = 0xFF;
// For each ASCII first character, the indexes of the operators of two or
// three characters that start with it, in table order (so longest first).
constexpr size_t kMaxOperatorsPerFirst = 5;
constexpr auto kOperatorsByFirst = [] {
    std::array<std::array<uint8_t, kMaxOperatorsPerFirst>, 128> table{};
    for (auto& row : table)
        row.fill(kNoOperator);
    for (size_t index = 0; index < kOperatorCount; ++index) {
        auto& row = table[operator_at(index)[0]];
        size_t k = 0;
        while (row[k] != kNoOperator)
            ++k;
        row[k] = static_cast<uint8_t>(index);  // out of range fails to compile
    }
    return table;
}();

// Keywords that open a block which `son` closes. `layout_keyword` compares whole texts, so
// sequences stand here in joined form, such as `cəhd et`.
constexpr std::array<std::string_view, 25> kBlockOpeningKeywords = {
    "funksiya", "silinsin", "struktur", "sadalama", "blok",        "interfeys", "komponent",
    "metod",    "sinif",    "modul",    "qarışıq",  "genişlət",    "obyekt",    "mağaza",
    "əgər",     "varsa",    "yoxdursa", "seç",      "nə qədər ki", "həmişə",    "təkrarla",
    "hər",      "cəhd et",  "təmin",    "istifadə"};

// A line that ends in one of these is unfinished, so `emit_line_end` adds no statement end after
// it.
constexpr std::array<std::string_view, 19> kContinuationKeywords = {
    "və",      "ver",   "hal",    "deyil", "iddia", "miras", "və ya", "gətir", "addım", "içindədir",
    "tipidir", "gözlə", "tətbiq", "üçün",  "kimi",  "yeni",  "ilə",   "onda",  "at"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Narrows the view without copying, so the result is valid as long as the characters behind it. A
// text of blanks alone becomes empty.
std::u32string_view trim(std::u32string_view s) {
    while (!s.empty() && unicode_is_white_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && unicode_is_white_space(s.back()))
        s.remove_suffix(1);
    return s;
}

std::u32string_view trim_end(std::u32string_view s) {
    while (!s.empty() && unicode_is_white_space(s.back()))
        s.remove_suffix(1);
    return s;
}

}  // namespace

Lexer::Lexer(SourceRef source, Diagnostics& diagnostics)
    : m_source(std::move(source)), m_diagnostics(diagnostics) {
    // Reads through `m_source`, since the parameter has been moved from by now.
    m_chars = m_source->characters();
    m_end = m_chars.size();
    // A source that isn't in the registry gets index 0, so its spans would name whichever source
    // holds that index. Register it before lexing.
    m_source_index = source_registry_find(*m_source).value_or(0);
}

std::vector<Token> tokenize(const SourceRef& source, Diagnostics& diagnostics) {
    Lexer lexer(source, diagnostics);
    return lexer.tokenize();
}

// Looks past documentation and directive tokens, so that such a comment doesn't hide how the code
// before it ended. Returns null when nothing else has been read; the pointer is lost once the
// vector grows.
const Token* Lexer::last_significant(const std::vector<Token>& tokens) {
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
        if (it->kind != TokenKind::SENED && it->kind != TokenKind::DIREKTIV) return &*it;
    return nullptr;
}

// The third field is a length, not an end offset. An end at or before the start gives length 0,
// which marks a place between characters.
Yer Lexer::span(size_t start, size_t end) const {
    return Yer{m_source_index, static_cast<uint32_t>(start),
               static_cast<uint32_t>(end > start ? end - start : 0)};
}

// Sets kind and span and leaves the texts for the caller to fill. The reference must be used
// before the next token is added, because growth moves the tokens.
Token& Lexer::push_token(std::vector<Token>& tokens, TokenKind kind, size_t start, size_t end) {
    Token& token = tokens.emplace_back();
    token.kind = kind;
    token.yer = span(start, end);
    return token;
}

std::string Lexer::chars_to_string(size_t from, size_t to) const {
    // An end past the scanned range is cut back and an empty or reversed range gives an empty
    // string, so callers needn't check.
    to = std::min(to, m_end);
    if (from >= to) return {};
    // ASCII characters are written in place; from the first other one on,
    // the rest is appended.
    std::string out(to - from, '\0');
    size_t i = from;
    for (; i < to && m_chars[i] < 0x80; ++i)
        out[i - from] = static_cast<char>(m_chars[i]);
    if (i == to) return out;
    // Cuts off the bytes that were reserved but not written. For `açıq` only `a` is in place at
    // this point; the string shrinks to one byte and the rest is appended as UTF-8.
    out.resize(i - from);
    for (; i < to; ++i) {
        char32_t c = m_chars[i];
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            utf8::append(out, c);
    }
    return out;
}

// Runs the scanner to the end and closes the list with FAYL_SONU, which is added even when the
// error limit stops the loop early.
std::vector<Token> Lexer::tokenize() {
    std::vector<Token> tokens;
    tokens.reserve(m_end / 3 + 8);
    // A `#!` line counts only at the very start of the source. It is skipped with its newline, as
    // `#` and `!` would otherwise become operators.
    if (m_end >= 2 && m_chars[0] == U'#' && m_chars[1] == U'!') {
        size_t newline = m_chars.find(U'\n');
        m_pos = newline == std::u32string_view::npos ? m_end : newline + 1;
    }
    while (m_pos < m_end) {
        // Keeps a badly broken source from flooding the output. The test comes before each step,
        // so the step that reaches 100 is still completed.
        if (m_diagnostics.error_total() >= 100) break;
        next_token(tokens, false);
    }
    // Ends the last statement when the source has no final newline; after one that already
    // produced an end, this adds nothing.
    emit_line_end(tokens);
    tokens.push_back(make_token(TokenKind::FAYL_SONU, {}, {},
                                Yer{m_source_index, static_cast<uint32_t>(m_chars.size()), 0}));
    return tokens;
}

// Performs one scanning step, which may add no token at all, as for blanks and block comments. The
// order of the tests matters, because several token forms share a first character. With
// `newline_as_blank` set, line breaks are skipped like spaces and end no statement.
void Lexer::next_token(std::vector<Token>& tokens, bool newline_as_blank) {
    if (m_pos >= m_end) return;
    char32_t c = m_chars[m_pos];
    // Most tokens follow no blank; only a blank start needs the scan.
    if ((c == U' ' || c == U'\t' || (c == U'\n' && newline_as_blank)) &&
        check_indentation(newline_as_blank))
        return;
    char32_t c2 = at(m_pos + 1);
    bool has_c2 = m_pos + 1 < m_end;

    if (c == U'\n') {
        // Moves past the newline first, because `emit_line_end` looks ahead from `m_pos` and must
        // start on the next line.
        ++m_pos;
        if (!newline_as_blank) emit_line_end(tokens);
        return;
    }
    // Must come before the operators, where `/` would match.
    if (c == U'/' && has_c2 && (c2 == U'/' || c2 == U'*')) {
        lex_comment(tokens);
        return;
    }
    if (c == U'"' || c == U'\'') {
        lex_string(tokens, m_pos, false, false);
        return;
    }
    // Tested before identifiers, or the prefix would be read as a name. `start` keeps the prefix
    // inside the token's span while `m_pos` moves on to the quote.
    if ((c == U'x' || c == U'b') && has_c2 && c2 == U'"') {
        size_t start = m_pos++;
        lex_string(tokens, start, c == U'x', c == U'b');
        return;
    }
    if (c == U'`') {
        lex_char_literal(tokens);
        return;
    }
    if (c >= U'0' && c <= U'9') {
        lex_number(tokens);
        return;
    }
    if (c == U'_' || is_alphabet_letter(c)) {
        lex_identifier(tokens);
        return;
    }
    // `<` is also an operator, so the tokens read so far decide whether markup can begin here.
    if (c == U'<' && markup_may_start(tokens)) {
        lex_jsx(tokens);
        return;
    }
    // On failure `lex_operator` has consumed nothing, so the unknown character is still at `m_pos`
    // for the report.
    if (lex_operator(tokens)) return;
    report_unrecognised();
}

// Skips a run of blanks and reports whether it moved. Blanks in the middle of a line are skipped
// too but can't cause the warning.
bool Lexer::check_indentation(bool newline_as_blank) {
    size_t start = m_pos;
    bool at_line_start = m_pos == 0 || at(m_pos - 1) == U'\n';
    bool space = false, tab = false;
    while (m_pos < m_end) {
        char32_t c = m_chars[m_pos];
        if (c == U' ') {
            space = true;
        } else if (c == U'\t') {
            tab = true;
        } else if (!(c == U'\n' && newline_as_blank)) {
            break;
        }
        ++m_pos;
    }
    // The flag limits the warning to one per lexer. With `newline_as_blank` the run may cover
    // several lines, and a space on one and a tab on another count as mixed.
    if (at_line_start && space && tab && !m_mixed_indent_warned) {
        m_mixed_indent_warned = true;
        m_diagnostics.push_warning("SRV-L012", "Girintidə boşluq və tab qarışıq işlənib",
                                   span(start, m_pos), "girintidə hər ikisi işlənib",
                                   {"Sirav standartı: 4 boşluq, tabulyasiya yox"});
    }
    return m_pos > start;
}

void Lexer::lex_comment(std::vector<Token>& tokens) {
    size_t start = m_pos;
    if (m_chars[m_pos + 1] == U'*') {
        m_pos += 2;
        size_t depth = 1;
        while (m_pos < m_end && depth > 0) {
            char32_t c = m_chars[m_pos];
            char32_t next = at(m_pos + 1);
            bool has_next = m_pos + 1 < m_end;
            if (c == U'*' && has_next && next == U'/') {
                --depth;
                m_pos += 2;
            } else if (c == U'/' && has_next && next == U'*') {
                ++depth;
                m_pos += 2;
            } else {
                ++m_pos;
            }
        }
        // The error marks just the two opening characters. Since no end is known, the rest of the
        // source is taken as comment.
        if (depth > 0) {
            m_diagnostics.push_error("SRV-L004", "Bağlanmamış şərh bloku", span(start, start + 2),
                                     "burada açılıb, heç yerdə bağlanmayıb", {"`*/` əlavə edin"});
            m_pos = m_end;
        }
        // Newlines inside the comment are consumed with it, so it can span lines without ending a
        // statement.
        return;
    }

    size_t line_end = m_chars.find(U'\n', m_pos);
    // The search runs over all the characters, so its result is held to the range being scanned.
    if (line_end == std::u32string_view::npos || line_end > m_end) line_end = m_end;
    char32_t third = at(m_pos + 2);
    if (m_pos + 2 < m_end && (third == U'/' || third == U'!')) {
        std::u32string_view body = m_chars.substr(m_pos + 3, line_end - (m_pos + 3));
        // Drops a single space, which keeps deeper indentation: three spaces after `///` leave two
        // in the text.
        if (!body.empty() && body.front() == U' ') body.remove_prefix(1);
        body = trim_end(body);
        tokens.push_back(make_token(TokenKind::SENED, utf8::encode(body),
                                    chars_to_string(start, line_end), span(start, line_end)));
    } else {
        std::u32string_view body = trim(m_chars.substr(m_pos + 2, line_end - (m_pos + 2)));
        if (body.substr(0, 6) == U"sirav:") lex_directive(tokens, start, line_end, body.substr(6));
    }
    // Stops on the newline, not after it, so that the next step still sees it and can end the
    // statement before the comment.
    m_pos = line_end;
}

// Acts on the directives it knows and records any directive as a token, known or not. The token's
// text begins after `sirav:`, while its span covers the comment from its slashes.
void Lexer::lex_directive(std::vector<Token>& tokens, size_t start, size_t line_end,
                          std::u32string_view body) {
    std::u32string_view rest = trim(body);
    std::string rest_text = utf8::encode(rest);
    // Comparison is done on the transliterated text, so a directive may be written with or without
    // the special letters.
    std::string key = transliterate_to_ascii(rest_text);
    if (key.size() >= 17 && key.compare(0, 17, "ascii-xeberdarliq") == 0 &&
        key.find("sondur") != std::string::npos) {
        m_ascii_warnings = false;
    } else if (key.compare(0, 11, "xeta-sondur") == 0) {
        size_t word_end = rest.size();
        size_t word_start = word_end;
        // Walks back to the last blank to find the final word: `xəta-söndür SRV-L012` suppresses
        // `SRV-L012`. It is taken from the original text, not from the transliterated key.
        while (word_start > 0 && !unicode_is_white_space(rest[word_start - 1]))
            --word_start;
        if (word_start < word_end)
            m_diagnostics.suppress_code(
                utf8::encode(rest.substr(word_start, word_end - word_start)));
    }
    tokens.push_back(
        make_token(TokenKind::DIREKTIV, std::move(rest_text), {}, span(start, line_end)));
}

// Takes the longest operator that fits, or returns false with the position and the layout
// untouched.
bool Lexer::lex_operator(std::vector<Token>& tokens) {
    char32_t c = m_chars[m_pos];
    size_t length = 0;
    if (c < 0x80) {
        // Longest first: the candidates for this first character are in
        // table order, three-character ones before two-character ones.
        for (uint8_t index : kOperatorsByFirst[c]) {
            if (index == kNoOperator) break;
            std::u32string_view candidate = operator_at(index);
            // The first character is known from the row, so the second and third remain to be
            // compared, each within the range. On `>>5` the candidates `>>=`, `>>>` and `>=` fail
            // and `>>` gives length 2.
            if (m_pos + 1 < m_end && m_chars[m_pos + 1] == candidate[1] &&
                (candidate.size() == 2 ||
                 (m_pos + 2 < m_end && m_chars[m_pos + 2] == candidate[2]))) {
                length = candidate.size();
                break;
            }
        }
        if (length == 0 && !kOneCharAscii[c]) return false;
    } else if (kOneCharOps.find(c) == std::u32string_view::npos) {
        return false;
    }
    // Length 0 means that no longer operator fitted. Brackets start none of those, so the layout
    // stack needs updating only here.
    if (length == 0) {
        length = 1;
        if (c == U'(' || c == U'[' || c == U'{')
            layout_open();
        else if (c == U')' || c == U']' || c == U'}')
            layout_close();
    }
    size_t start = m_pos;
    m_pos += length;
    Token& token = push_token(tokens, TokenKind::OP, start, m_pos);
    if (c < 0x80) {
        // Every operator but "→" is ASCII.
        char text[3];
        for (size_t i = 0; i < length; ++i)
            text[i] = static_cast<char>(m_chars[start + i]);
        token.text.append(text, length);
        token.lexeme.append(text, length);
    } else {
        utf8::append(token.text, c);
        token.lexeme = token.text;
    }
    return true;
}

// Reports one character and steps over it. The step is what lets the scan go on; without it the
// same character would be met forever.
void Lexer::report_unrecognised() {
    char32_t c = m_chars[m_pos];
    std::string name = unicode_char_name(c);
    char code[16];
    // At least four hex digits, as code points are usually written: `$` gives U+0024, while larger
    // ones keep five or six.
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
    std::string note = "'" + utf8::encode(c) + "' (U+" + code + ", " +
                       (name.empty() ? std::string("adsız simvol") : name) + ")";
    m_diagnostics.push_error(
        "SRV-L002", "Tanınmayan simvol", span(m_pos, m_pos + 1), std::move(note),
        {"bu simvol Sirav kodunda istifadə oluna bilməz",
         "mətn literalı daxilində istifadə etmək istəyirsinizsə dırnaq içinə alın: \"...\""});
    ++m_pos;
}

void Lexer::layout_open() {
    m_layout_stack.push_back(kBracket);
}

// Removes entries down to and including the nearest bracket, so blocks left open inside it go as
// well: block, bracket, block becomes block. The kind of bracket isn't compared, and a closing one
// without a partner empties the stack.
void Lexer::layout_close() {
    while (!m_layout_stack.empty()) {
        uint8_t entry = m_layout_stack.back();
        m_layout_stack.pop_back();
        if (entry == kBracket) return;
    }
}

// `son` removes a block only from the top and never reaches past an open bracket. A block opened
// inside a bracket lies above it, so newlines end statements again until its `son`.
void Lexer::layout_keyword(std::string_view keyword) {
    if (keyword == "son") {
        if (!m_layout_stack.empty() && m_layout_stack.back() == kBlock) m_layout_stack.pop_back();
    } else if (contains(kBlockOpeningKeywords, keyword)) {
        m_layout_stack.push_back(kBlock);
    }
}

// Decides whether a newline ends the statement. It doesn't inside a bracket, before the first real
// token, after a token that needs more, or when the next line goes on with a member access.
void Lexer::emit_line_end(std::vector<Token>& tokens) {
    if (!m_layout_stack.empty() && m_layout_stack.back() == kBracket) return;
    const Token* last = last_significant(tokens);
    if (!last) return;
    switch (last->kind) {
        // A statement end is already there, so blank lines add no further ones.
        case TokenKind::SETIR_SONU:
            return;
        case TokenKind::OP: {
            const std::string& op = last->text;
            // These operators can finish an expression; after others, such as `+` or `,`, the
            // statement goes on.
            if (op == ")" || op == "]" || op == "}" || op == "!" || op == "?" || op == "++" ||
                op == "--")
                break;
            if (op == "*") {
                // «gətir modul.*» ends its statement; «a *» goes on.
                std::vector<const Token*> tail;
                // Three tokens are enough to see what stands before the star: `modul`, `.`, `*`
                // has the dot as its last but one.
                for (size_t k = tokens.size() >= 3 ? tokens.size() - 3 : 0; k < tokens.size(); ++k)
                    if (tokens[k].kind != TokenKind::SETIR_SONU) tail.push_back(&tokens[k]);
                if (tail.size() >= 2 && tail[tail.size() - 2]->is_op(".")) break;
            }
            return;
        }
        case TokenKind::ACAR:
            if (contains(kContinuationKeywords, last->text)) return;
            break;
        default:
            break;
    }
    if (next_line_continues_chain()) return;
    // Zero length, placed where the scan stands, which after a newline is the start of the next
    // line.
    push_token(tokens, TokenKind::SETIR_SONU, m_pos, m_pos);
}

// Tells whether the next code begins with `.name` or `?.name`, which continues the expression
// above.
bool Lexer::next_line_continues_chain() {
    // Between the cached bounds lie only blanks and line comments, so the answer is the same from
    // any newline there. This avoids a new scan for each line of a long gap.
    if (m_pos >= m_lookahead_from && m_pos <= m_lookahead_to) return m_lookahead_continues;
    size_t i = m_pos;
    while (i < m_end) {
        char32_t c = m_chars[i];
        if (c == U' ' || c == U'\t' || c == U'\r' || c == U'\n') {
            ++i;
        } else if (c == U'/' && at(i + 1) == U'/' && i + 1 < m_end) {
            // Line comments are skipped, so one may stand between the links of a chain. A block
            // comment ends the scan and counts as no continuation.
            size_t newline = m_chars.find(U'\n', i);
            i = newline == std::u32string_view::npos || newline >= m_end ? m_end : newline + 1;
        } else {
            break;
        }
    }
    bool continues = false;
    if (i < m_end) {
        // Zero means that no access mark was found; a real position after one is at least 1. A
        // second dot rules out `..` and `...`.
        size_t after = 0;
        if (m_chars[i] == U'?' && at(i + 1) == U'.' && i + 1 < m_end)
            after = i + 2;
        else if (m_chars[i] == U'.' && !(i + 1 < m_end && m_chars[i + 1] == U'.'))
            after = i + 1;
        if (after && after < m_end) {
            char32_t next = m_chars[after];
            // A name must follow the mark, so a line beginning with `.5` doesn't continue the one
            // before.
            continues = next == U'_' || unicode_is_alphabetic(next);
        }
    }
    m_lookahead_from = m_pos;
    m_lookahead_to = i;
    m_lookahead_continues = continues;
    return continues;
}

}  // namespace sirav
