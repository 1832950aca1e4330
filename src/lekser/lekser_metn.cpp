// Quoted literals: texts in double or single quotes, single-line or tripled,
// with escapes and interpolations; raw texts (x"…"), byte texts (b"…") and
// character literals between backticks.
#include "lekser/lekser.h"
#include "ortaq/unikod.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// Texts nested inside interpolations deeper than this are not lexed: every
// later stage (parser, printer, evaluator, even the destructors) recurses
// once per level, and each unclosed level keeps the rest of the source as
// its lexeme. No real script comes anywhere near it.
constexpr uint32_t kMaxStringNesting = 100;

bool is_hex_digit(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

// Expects a character accepted by `is_hex_digit`. Digits sort before letters in ASCII, and bit
// 0x20 folds the case: `F` becomes `f`, which gives 5 + 10 = 15.
uint32_t hex_value(char32_t c) {
    if (c <= U'9') return c - U'0';
    return (c | 0x20) - U'a' + 10;
}

// Lets a character literal hold a base letter together with the marks that follow it, such as `e`
// with U+0301.
bool is_combining_mark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

// An empty stretch counts as white space, so closing quotes at the very start of a line give an
// empty indentation and nothing is removed.
bool is_white_space_only(std::u32string_view s) {
    for (char32_t c : s)
        if (!unicode_is_white_space(c)) return false;
    return true;
}

// Removes `indent` from the front of every line of `text` that begins with
// it; the first line is left alone when `keep_first` (it continues a line
// begun before an interpolation).
std::string remove_indent(const std::string& text, const std::string& indent, bool keep_first) {
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    bool first = true;
    while (true) {
        // The last line has no line break after it, and the loop ends there. A text ending in a
        // break has an empty last line, so that break is kept.
        size_t newline = text.find('\n', from);
        size_t to = newline == std::string::npos ? text.size() : newline;
        std::string_view line(text.data() + from, to - from);
        // The prefix must match character for character. A line shorter than `indent`, or one
        // indented with tabs where `indent` has spaces, stays as it is.
        if (!(first && keep_first) && line.substr(0, indent.size()) == indent)
            line.remove_prefix(indent.size());
        out += line;
        if (newline == std::string::npos) break;
        out += '\n';
        from = newline + 1;
        first = false;
    }
    return out;
}

}  // namespace

// Expects `m_pos` on the opening quote; `start` may lie before it when the literal has a prefix.
// Characters gather in `piece`, and an interpolation flushes it into `parts`, which keeps the
// source order. A token is pushed even for an unclosed literal.
void Lexer::lex_string(std::vector<Token>& tokens, size_t start, bool raw, bool bytes) {
    // `lex_interpolation` compares this count with the nesting limit, so it has to cover the whole
    // body of the literal.
    ++m_string_depth;
    char32_t quote = m_chars[m_pos];
    // Two quotes followed by something else give a delimiter of 1, so `""` opens and closes at
    // once as an empty text.
    size_t delimiter =
        at(m_pos + 1) == quote && at(m_pos + 2) == quote && m_pos + 2 < m_end ? 3 : 1;
    m_pos += delimiter;

    std::vector<InterpolationPart> parts;
    std::string piece;
    bool closed = false;
    while (m_pos < m_end) {
        // In a tripled literal one or two quotes are ordinary text; three in a row are needed to
        // end it.
        if (m_chars[m_pos] == quote &&
            (delimiter == 1 ||
             (at(m_pos + 1) == quote && at(m_pos + 2) == quote && m_pos + 2 < m_end))) {
            m_pos += delimiter;
            closed = true;
            break;
        }
        char32_t c = m_chars[m_pos];
        // The line break is left unread, so a single-line text without its closing quote does not
        // swallow the next line.
        if (c == U'\n' && delimiter == 1) break;
        // Plain ASCII is copied directly. A backslash and `{` are held back because their meaning
        // depends on the kind: a raw text takes both literally, and a byte text takes `{`
        // literally but still reads escapes.
        if (c < 0x80 && c != U'\\' && c != U'{') {
            piece.push_back(static_cast<char>(c));
            ++m_pos;
        } else if (raw) {
            utf8::append(piece, c);
            ++m_pos;
        } else if (c == U'\\') {
            piece += lex_escape();
        } else if (c == U'{' && !bytes) {
            lex_interpolation(parts, piece);
        } else {
            utf8::append(piece, c);
            ++m_pos;
        }
    }
    // Text after the last interpolation has not been flushed yet. An empty piece is not stored, so
    // `"{a}"` has a single part.
    if (!piece.empty())
        parts.push_back(InterpolationPart{InterpolationPart::Mətn{std::move(piece)}});

    // After the nesting limit was hit the enclosing literals are unwound without closing, and
    // reporting each of them would bury the real error.
    if (!closed && !m_abandoned) {
        std::string delimiter_text = utf8::encode(std::u32string(delimiter, quote));
        std::vector<std::string> helps = {"sonda `" + delimiter_text + "` əlavə edin"};
        if (delimiter == 1) helps.push_back("çoxsətirli mətn üçün `\"\"\"` istifadə edin");
        m_diagnostics.push_error("SRV-L003", "Bağlanmamış mətn literalı",
                                 span(start, start + std::min(delimiter, m_pos - start)),
                                 "bu mətn bağlanmayıb", std::move(helps));
    }

    if (delimiter == 3) {
        // The indentation is what stands between the last line break inside
        // the literal and its closing quotes, when that is only white space.
        size_t close = m_pos >= 3 ? m_pos - 3 : 0;
        std::string indent;
        // The search goes backwards from the closing quotes to the nearest line break. If anything
        // but white space stands between them, the indentation stays empty.
        for (size_t i = close; i > start + 1; --i) {
            if (m_chars[i - 1] == U'\n') {
                std::u32string_view between = m_chars.substr(i, close - i);
                if (is_white_space_only(between)) indent = utf8::encode(between);
                break;
            }
        }
        // Take a literal whose lines are `"""`, four spaces and `a{x}b`, then four spaces and
        // `"""`. The first part loses its leading break and indentation and becomes `a`. The part
        // after the code keeps its first line `b` and loses the four spaces of the last one, so
        // the joined text is `ab` and a line break.
        for (size_t k = 0; k < parts.size(); ++k) {
            auto* text = std::get_if<InterpolationPart::Mətn>(&parts[k].value);
            if (!text) continue;
            if (k == 0 && !text->text.empty() && text->text.front() == '\n') text->text.erase(0, 1);
            if (!indent.empty()) text->text = remove_indent(text->text, indent, k > 0);
        }
    }

    --m_string_depth;
    std::string value;
    for (const auto& part : parts)
        if (const auto* text = part.as_text()) value += text->text;
    // The reference points into `tokens`, so nothing may be appended to that vector until the
    // fields below are filled.
    Token& token = push_token(tokens, bytes ? TokenKind::BAYT : TokenKind::METN, start, m_pos);
    token.lexeme = chars_to_string(start, m_pos);
    auto data = make_rc<TokenData>();
    if (bytes) {
        // Byte texts take no interpolations, so the joined value is the whole content; a non-ASCII
        // character stands there as its UTF-8 bytes.
        data->bytes.assign(value.begin(), value.end());
    } else {
        // The joined text leaves out the interpolated code; `parts` holds both in order.
        token.text = std::move(value);
        data->parts = std::move(parts);
    }
    token.data = std::move(data);
}

// Expects `m_pos` on the `{`. The code is lexed by `next_token`, which can meet another text and
// so come back here through `lex_string`; the depth check below bounds that recursion.
void Lexer::lex_interpolation(std::vector<InterpolationPart>& parts, std::string& piece) {
    size_t open = m_pos;
    if (!piece.empty()) {
        parts.push_back(InterpolationPart{InterpolationPart::Mətn{std::move(piece)}});
        // A moved-from string has no specified content, so it is cleared before the caller gathers
        // the next piece in it.
        piece.clear();
    }
    ++m_pos;
    InterpolationPart::Kod code;
    // Brackets are counted from the tokens and not from the characters, so a `}` inside a nested
    // text does not end the interpolation.
    long depth = 0;
    bool closed = false;
    while (m_pos < m_end) {
        check_indentation(true);
        // The call above can move `m_pos`, so the bound is tested again before the character is
        // read.
        if (m_pos >= m_end) break;
        char32_t c = m_chars[m_pos];
        if (c == U'}' && depth == 0) {
            ++m_pos;
            closed = true;
            break;
        }
        // A colon outside brackets starts the format: `{x:.2f}` stores `.2f`, while the colon in
        // `{f(a: 1)}` is met at depth 1 and lexed as code. The format must end in `}` on the same
        // line; otherwise it is dropped and the interpolation is reported as unclosed.
        if (c == U':' && depth == 0) {
            ++m_pos;
            size_t from = m_pos;
            while (m_pos < m_end && m_chars[m_pos] != U'\n' && m_chars[m_pos] != U'}')
                ++m_pos;
            std::string format = chars_to_string(from, m_pos);
            if (m_pos < m_end && m_chars[m_pos] == U'}') {
                ++m_pos;
                code.format = std::move(format);
                closed = true;
            }
            break;
        }
        if (m_string_depth >= kMaxStringNesting) {
            m_diagnostics.push_error("SRV-L009", "İç-içə yerləşmə çox dərindir",
                                     span(open, open + 1),
                                     "mətnlər interpolyasiyanın içində həddən artıq dərin yerləşib",
                                     {"iç-içə mətnləri ayrı dəyişənlərə çıxarın"});
            // Moving to the end stops the loops of all enclosing literals, and the flag silences
            // their own errors, so the nesting error stands alone.
            m_abandoned = true;
            m_pos = m_end;
            break;
        }
        size_t before = m_pos;
        size_t first_new = code.tokens.size();
        next_token(code.tokens, true);
        // Guarantees progress: without it a call that consumes nothing would repeat forever at the
        // same position.
        if (m_pos == before) ++m_pos;
        // One call may append no token or several, so just those added since `first_new` are
        // counted; going over older ones again would count their brackets twice.
        for (size_t k = first_new; k < code.tokens.size(); ++k) {
            const Token& t = code.tokens[k];
            if (t.kind != TokenKind::OP || t.text.size() != 1) continue;
            char c0 = t.text[0];
            if (c0 == '(' || c0 == '[' || c0 == '{') ++depth;
            if (c0 == ')' || c0 == ']' || c0 == '}') --depth;
        }
    }
    if (!closed && !m_abandoned) {
        m_diagnostics.push_error(
            "SRV-L011", "Bağlanmamış interpolyasiya", span(open, open + 1),
            "burada açılıb, `}` ilə bağlanmayıb",
            {"nümunə: \"Salam, {ad}!\"", "fiqurlu mötərizənin özü üçün: \\{ və \\}"});
    }
    // An unclosed interpolation is kept too, with the tokens lexed so far.
    parts.push_back(InterpolationPart{std::move(code)});
}

// Expects `m_pos` on the backslash and returns the UTF-8 text the escape stands for. Errors are
// reported here, and the caller simply appends what comes back.
std::string Lexer::lex_escape() {
    size_t p = m_pos;
    ++m_pos;
    // A backslash as the last character needs no error of its own: both callers then find their
    // literal unclosed and report that.
    if (m_pos >= m_end) return {};
    char32_t e = m_chars[m_pos++];
    switch (e) {
        case U'n':
            return "\n";
        case U'r':
            return "\r";
        case U't':
            return "\t";
        case U'\\':
            return "\\";
        case U'"':
            return "\"";
        case U'\'':
            return "'";
        case U'`':
            return "`";
        case U'0':
            // Built with a length because a plain `"\0"` converted to a string would be empty.
            return std::string(1, '\0');
        case U'e':
            return "\x1b";
        case U'{':
            return "{";
        case U'}':
            return "}";
        case U'u': {
            if (at(m_pos) != U'{' || m_pos >= m_end) {
                m_diagnostics.push_error("SRV-L005", "Yanlış qaçış ardıcıllığı", span(p, p + 2),
                                         "`\\u` ardınca `{` gəlməlidir", {"nümunə: \\u{259} → ə"});
                return {};
            }
            ++m_pos;
            uint64_t value = 0;
            size_t digits = 0;
            bool too_big = false;
            while (m_pos < m_end && is_hex_digit(m_chars[m_pos])) {
                value = value * 16 + hex_value(m_chars[m_pos]);
                if (value > 0xFFFFFFFFu) {
                    too_big = true;
                    value = 0xFFFFFFFFu;
                }
                ++digits;
                ++m_pos;
            }
            if (m_pos < m_end && m_chars[m_pos] == U'}') ++m_pos;
            if (digits == 0 || too_big || value > 0x10FFFF ||
                (value >= 0xD800 && value <= 0xDFFF)) {
                m_diagnostics.push_error("SRV-L008", "Yanlış Unicode kod nöqtəsi", span(p, m_pos),
                                         "etibarlı Unicode deyil");
                return {};
            }
            return utf8::encode(static_cast<char32_t>(value));
        }
        case U'x': {
            uint32_t value = 0;
            size_t digits = 0;
            // At most two digits are taken, so `\x414` is `A` followed by an ordinary `4`.
            while (digits < 2 && m_pos < m_end && is_hex_digit(m_chars[m_pos])) {
                value = value * 16 + hex_value(m_chars[m_pos]);
                ++digits;
                ++m_pos;
            }
            if (digits < 2) {
                m_diagnostics.push_error("SRV-L005", "Yanlış qaçış ardıcıllığı", span(p, m_pos),
                                         "`\\x` ardınca iki onaltılıq rəqəm gəlməlidir");
                return {};
            }
            return utf8::encode(static_cast<char32_t>(value));
        }
        default: {
            std::string character = utf8::encode(e);
            m_diagnostics.push_error(
                "SRV-L005", "Yanlış qaçış ardıcıllığı", span(p, p + 2),
                "`\\" + character + "` tanınmayan qaçışdır",
                {"icazəli: \\n \\r \\t \\\\ \\\" \\' \\0 \\e \\{ \\} \\u{...} \\xHH",
                 "tərs kəsiyin özü üçün: \\\\"});
            // An unknown escape yields its character without the backslash, so `\q` leaves `q` in
            // the text after the error.
            return character;
        }
    }
}

// Expects `m_pos` on the opening backtick. A token is pushed only when the closing one is found;
// otherwise the error is reported and lexing resumes after the characters already read.
void Lexer::lex_char_literal(std::vector<Token>& tokens) {
    size_t start = m_pos++;
    auto report = [&] {
        m_diagnostics.push_error(
            "SRV-L017", "Bağlanmamış simvol literalı", span(start, std::max(m_pos, start + 1)),
            "simvol literalı ` ilə bağlanmalıdır", {"nümunə: `ə`  `\\n`  `A`"});
    };
    if (m_pos >= m_end) {
        report();
        return;
    }
    std::string value;
    if (m_chars[m_pos] == U'\\') {
        value = lex_escape();
    } else {
        utf8::append(value, m_chars[m_pos++]);
        // The marks join the base character in one value: `e` with U+0301 is a single symbol of
        // three bytes.
        while (m_pos < m_end && is_combining_mark(m_chars[m_pos]))
            utf8::append(value, m_chars[m_pos++]);
    }
    // Anything but a backtick here means the literal is unclosed or too long: for `ab` between
    // backticks the error covers the opening backtick and `a`, and `b` is left unread.
    if (m_pos < m_end && m_chars[m_pos] == U'`') {
        ++m_pos;
        tokens.push_back(make_token(TokenKind::SIMVOL, std::move(value),
                                    chars_to_string(start, m_pos), span(start, m_pos)));
        return;
    }
    report();
}

}  // namespace sirav
