// The markup parser: turns the character range of a `JSX` token into
// `JSXElement` and `JSXParça` nodes with attributes and children. Text
// children fold their white space; every braced expression and quoted
// attribute value is lexed and parsed by a nested lexer and parser over the
// same source.
//
// Everything works on a view of the source's one normalised text: the parse
// state, the nested lexers and their tokens never copy the source, so a file
// full of markup stays linear.
#include <optional>

#include "lekser/lekser.h"
#include "ortaq/elifba.h"
#include "ortaq/utf8.h"
#include "sintaksis/parser.h"

namespace sirav {

namespace {

// A nested lexer stops after this many scans of one braced range.
constexpr size_t MAX_BRACED_SCANS = 100000;

// Cursor over the markup's part of the source. Positions count characters of the whole source
// rather than of the markup, so they can go straight into spans and nested lexers without
// conversion.
struct JsxParseState {
    Parser& parser;
    SourceRef source;
    uint32_t source_index;
    std::u32string_view chars;  // the whole normalised source
    size_t start;               // the markup's first character
    size_t pos;
    size_t end;  // nothing at or after it is read

    bool at_end() const { return pos >= end; }
    // Gives NUL past the end, so one character of lookahead needs no separate bounds test. Loops
    // that index `chars` directly have to check against `end` themselves.
    char32_t at(size_t i) const { return i < end ? chars[i] : U'\0'; }
    char32_t current() const { return at(pos); }

    // A one-character span, clamped to the markup's last character.
    Yer span_at(size_t i) const {
        // Errors about a missing closer are raised at `end`, which is no markup character. With
        // start 10 and end 20, index 20 becomes 19; an empty markup falls back to its start.
        if (i >= end) i = end > start ? end - 1 : start;
        return Yer{source_index, static_cast<uint32_t>(i), 1};
    }
    void error(size_t at_index, std::string code, std::string message, std::string note = {},
               std::vector<std::string> helps = {}) {
        parser.diagnostics.push_error(std::move(code), std::move(message), span_at(at_index),
                                      std::move(note), std::move(helps));
    }
    std::string text(size_t from, size_t to) const {
        return utf8::encode(chars.substr(from, to - from));
    }
};

bool is_name_start(char32_t c) {
    return c == U'_' || is_alphabet_letter(c);
}

// Digits, `-` and `.` may continue a name but not begin it, so `nax.Düymə` and `data-id` are each
// read as one name.
bool is_name_char(char32_t c) {
    return is_name_start(c) || (c >= U'0' && c <= U'9') || c == U'-' || c == U'.';
}

// The narrow set allowed between the parts of a tag. Text children are trimmed by is_white_space,
// which knows many more characters; a no-break space inside a tag is therefore an unexpected
// character.
bool is_tag_space(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_quote_mark(char32_t c) {
    return c == U'"' || c == U'\'' || c == U'`';
}

void skip_tag_space(JsxParseState& st) {
    while (!st.at_end() && is_tag_space(st.current()))
        ++st.pos;
}

// Returns a narrower view of the same characters, so callers may measure offsets in the original
// but must not outlive it.
std::u32string_view jsx_trim_whitespace(std::u32string_view run) {
    while (!run.empty() && is_white_space(run.front()))
        run.remove_prefix(1);
    while (!run.empty() && is_white_space(run.back()))
        run.remove_suffix(1);
    return run;
}

ExprRef jsx_parse_element(JsxParseState& st);

// Reads element names, closing names and attribute names alike. It does not skip blanks first, so
// `< div>` is an error. On success the cursor stands right after the name; on failure it has not
// moved.
std::optional<std::string> jsx_parse_tag_name(JsxParseState& st) {
    if (st.at_end() || !is_name_start(st.current())) {
        st.error(st.pos, "SRV-P031", "Element adı gözlənilirdi",
                 "`<` işarəsindən sonra ad olmalıdır",
                 {"nümunə: <div>, <Sayğac />, <nax.Düymə />"});
        return std::nullopt;
    }
    size_t from = st.pos;
    while (!st.at_end() && is_name_char(st.current()))
        ++st.pos;
    return st.text(from, st.pos);
}

// Adds at most one text child. Blank text vanishes if it contains a line break and becomes one
// space if not. Text on a single line keeps its outer blanks, so `Ad: {x}` retains the space
// before the brace.
void jsx_parse_text(std::u32string_view run, std::vector<JsxChild>& children) {
    if (run.empty()) return;
    bool has_newline = run.find(U'\n') != std::u32string_view::npos;
    std::string text;
    if (jsx_trim_whitespace(run).empty()) {
        if (has_newline) return;
        text = " ";
    } else if (!has_newline) {
        text = utf8::encode(run);
    } else {
        // Text over several lines folds into one: every line trimmed, empty
        // lines dropped, the rest joined by single spaces.
        size_t from = 0;
        // The bound is inclusive because a run that ends in a line break has one last, empty line
        // at its very end. For "  Salam,\n  dünya\n" the lines are "Salam,", "dünya" and "", which
        // join to "Salam, dünya".
        while (from <= run.size()) {
            size_t newline = run.find(U'\n', from);
            if (newline == std::u32string_view::npos) newline = run.size();
            std::u32string_view line = jsx_trim_whitespace(run.substr(from, newline - from));
            if (!line.empty()) {
                if (!text.empty()) text += ' ';
                text += utf8::encode(line);
            }
            from = newline + 1;
        }
    }
    JsxChild child;
    child.kind = JsxChild::Mətn;
    child.mətn = Parser::text(text);
    children.push_back(std::move(child));
}

// The bracket that closes the "{" at `open`; brackets of any kind count,
// quoted texts and "//" comments are skipped.
std::optional<size_t> jsx_find_closing_brace(JsxParseState& st, size_t open) {
    // Counts the "{" at `open`. In `{f(a[0])}` the depth goes 1, 2, 3, 2, 1, and the bracket met
    // at depth 1 is the result. Bracket kinds are not paired with one another; the nested parser
    // judges that.
    uint64_t depth = 1;
    size_t i = open + 1;
    while (i < st.end) {
        char32_t c = st.chars[i];
        if (is_quote_mark(c)) {
            size_t j;
            // Three equal marks open a long text that runs to the next three. An empty `""`
            // followed by something else fails this test and is closed by the single-mark branch.
            if (i + 2 < st.end && st.chars[i + 1] == c && st.chars[i + 2] == c) {
                j = i + 3;
                while (j + 2 < st.end &&
                       !(st.chars[j] == c && st.chars[j + 1] == c && st.chars[j + 2] == c))
                    ++j;
                j = j + 2 < st.end ? j + 3 : st.end;
            } else {
                j = i + 1;
                // A backslash takes the next character with it, so the escaped mark in `"a\"}"`
                // does not end the text early and the brace inside stays uncounted.
                while (j < st.end && st.chars[j] != c)
                    j += st.chars[j] == U'\\' ? 2 : 1;
                // The two-character step can carry j past the end, so the result is brought back
                // to `end`.
                j = j < st.end ? j + 1 : st.end;
            }
            // Either the text never closed or it used up the markup's last character; in both
            // cases no room is left for the closing bracket.
            if (j >= st.end) break;
            i = j;
            continue;
        }
        if (c == U'/' && i + 1 < st.end && st.chars[i + 1] == U'/') {
            size_t newline = st.chars.find(U'\n', i);
            // The search runs over the whole source, so a line break found beyond the markup has
            // to count as none.
            if (newline == std::u32string_view::npos || newline >= st.end) break;
            i = newline + 1;
            continue;
        }
        if (c == U'(' || c == U'[' || c == U'{') {
            ++depth;
        } else if (c == U')' || c == U']' || c == U'}') {
            if (depth == 1) return i;
            --depth;
        }
        ++i;
    }
    // Puts the cursor back on the unclosed brace, whatever it was before the call.
    st.pos = open;
    st.error(open, "SRV-P031", "`{` bağlanmayıb", "JSX daxilindəki ifadə `}` ilə bitməlidir",
             {"fiqurlu mötərizənin özü üçün mətn literalı işlədin"});
    return std::nullopt;
}

// The expression in the characters [from, to) of the markup's source, read
// by a lexer and a parser of their own. Always gives an expression: a failed
// parse has reported why and gives `boş`.
ExprRef jsx_parse_braced_expr(Parser& p, const SourceRef& source, uint32_t source_index,
                              size_t from, size_t to) {
    // The lexer works on the full source limited to the range, not on a cut-out copy. Token
    // positions are therefore real source positions, and errors inside braces point at the right
    // place.
    Lexer lexer(source, p.diagnostics);
    lexer.limit_end(to);
    lexer.set_pos(from);
    std::vector<Token> tokens;
    for (size_t scans = 0; lexer.pos() < to && scans < MAX_BRACED_SCANS; ++scans) {
        // If a scan consumes nothing, one character is skipped by force; otherwise the same
        // position would be scanned again until the cap is reached.
        size_t before = lexer.pos();
        lexer.next_token(tokens, true);
        if (lexer.pos() == before) lexer.set_pos(before + 1);
    }
    // Line breaks carry no meaning inside braces, so an expression may span lines. Removing them
    // before the emptiness test makes a range of blank lines count as empty.
    std::erase_if(tokens, [](const Token& t) { return t.kind == TokenKind::SETIR_SONU; });
    Yer empty{source_index, static_cast<uint32_t>(from), 0};
    if (tokens.empty()) return make_expression(LiteralValue::make_null(), empty);
    // The parser needs an end token to stop at. It has zero length and sits at `to`, so an error
    // about a missing operand is placed at the end of the braced range.
    tokens.push_back(
        make_token(TokenKind::FAYL_SONU, "", "", Yer{source_index, static_cast<uint32_t>(to), 0}));

    Parser sub(std::move(tokens), source, p.diagnostics);
    // Continues from the depth already reached. Markup can hold braces that hold markup again, and
    // a count restarting at zero in each nested parser would leave that recursion unbounded.
    sub.nesting = p.nesting;
    ExprRef e = parse_expression(sub, 0);
    if (!e) return make_expression(LiteralValue::make_null(), empty);
    // One expression was read but tokens remain, as in `{a b}`. The leftover is reported, and the
    // expression already read is still returned.
    if (!sub.at_end()) {
        const Token& t = sub.peek();
        p.diagnostics.push_error("SRV-P001", "Gözlənilməyən token", t.yer,
                                 backticked(token_text(t)) + " burada gözlənilmirdi",
                                 {"`{…}` daxilində tək ifadə olmalıdır"});
    }
    return e;
}

ExprRef braced(JsxParseState& st, size_t from, size_t to) {
    return jsx_parse_braced_expr(st.parser, st.source, st.source_index, from, to);
}

// The children up to the closing tag, which must name `expected` (empty
// for a fragment). A wrong name is reported, yet the children stand.
std::optional<std::vector<JsxChild>> jsx_parse_children(JsxParseState& st,
                                                        const std::string& expected) {
    std::vector<JsxChild> children;
    // Text is not collected character by character: it is the stretch from here to the cursor, cut
    // out by `flush` when something else begins. Each branch that continues the loop must move
    // this mark past what it consumed, or the markup would reappear as text.
    size_t text_start = st.pos;
    auto flush = [&] {
        jsx_parse_text(st.chars.substr(text_start, st.pos - text_start), children);
    };
    for (;;) {
        if (st.at_end()) {
            st.error(st.pos, "SRV-P031", "`<" + expected + ">` bağlanmayıb", "fayl bitdi",
                     {"`</" + expected + ">` əlavə edin"});
            return std::nullopt;
        }
        char32_t c = st.current();
        if (c == U'{') {
            // Has to run before the cursor moves, because the text ends at the current position.
            flush();
            size_t open = st.pos;
            std::optional<size_t> close = jsx_find_closing_brace(st, open);
            if (!close) return std::nullopt;
            std::u32string_view content = st.chars.substr(open + 1, *close - open - 1);
            // Blank braces add no child at all. Handing them to jsx_parse_braced_expr would
            // instead produce a `boş` child.
            if (!jsx_trim_whitespace(content).empty()) {
                JsxChild child;
                child.kind = JsxChild::İfadə;
                child.ifadə = braced(st, open + 1, *close);
                children.push_back(std::move(child));
            }
            st.pos = *close + 1;
            text_start = st.pos;
            continue;
        }
        // A `<` opens markup only when `/`, `>` or a name start follows at once. In `a < b` it is
        // followed by a blank and stays part of the text.
        if (c == U'<' && st.pos + 1 < st.end) {
            char32_t next = st.at(st.pos + 1);
            if (next == U'/') {
                flush();
                st.pos += 2;
                std::string closing;
                // `</>` skips the name and leaves `closing` empty, which is what a fragment
                // expects.
                if (st.current() != U'>' || st.at_end()) {
                    std::optional<std::string> name = jsx_parse_tag_name(st);
                    if (!name) return std::nullopt;
                    closing = std::move(*name);
                }
                skip_tag_space(st);
                if (st.at_end() || st.current() != U'>') {
                    st.error(st.pos, "SRV-P031", "`>` gözlənilirdi",
                             "`</" + closing + "` bağlanmayıb");
                    return std::nullopt;
                }
                size_t gt = st.pos;
                ++st.pos;
                if (closing != expected) {
                    // Counted in characters, since positions are characters and letters such as ğ
                    // take more than one byte. For `</div>` starting at 20, the `>` is at 25 and
                    // the span begins at 25 - 3 - 2 = 20 with length 6, covering the whole tag.
                    size_t length = utf8::count(closing);
                    Yer yer{st.source_index, static_cast<uint32_t>(gt - length - 2),
                            static_cast<uint32_t>(length + 3)};
                    st.parser.diagnostics.push_error(
                        "SRV-P032", "Bağlayan teq uyğun gəlmir", yer,
                        "`<" + expected + ">` açılıb, `</" + closing + ">` bağlanıb",
                        {"düzgün forma: `</" + expected + ">`"});
                }
                return children;
            }
            if (next == U'>' || is_name_start(next)) {
                flush();
                // Called with the cursor on the `<`, it leaves it just after the element, where
                // the next text begins.
                ExprRef element = jsx_parse_element(st);
                if (!element) return std::nullopt;
                JsxChild child;
                child.kind = JsxChild::İfadə;
                child.ifadə = std::move(element);
                children.push_back(std::move(child));
                text_start = st.pos;
                continue;
            }
        }
        // Anything not recognised above becomes text, including a lone `<` or a `}`.
        ++st.pos;
    }
}

// One attribute that begins with a name; false after an error.
bool jsx_parse_named_attribute(JsxParseState& st, std::vector<JSXAtribut>& attributes) {
    // Accepts `name`, `name="text"`, `name='text'` and `name={expr}`. Blanks around `=` are
    // allowed. The attribute is added to the list only after its value has been read completely.
    JSXAtribut a;
    std::optional<std::string> name = jsx_parse_tag_name(st);
    if (!name) return false;
    a.ad = st.parser.name_text(*name);
    skip_tag_space(st);
    // Without a `=` the value is left unset, which distinguishes a bare `name` from `name={}`.
    if (!st.at_end() && st.current() == U'=') {
        ++st.pos;
        skip_tag_space(st);
        char32_t c = st.current();
        if (!st.at_end() && (c == U'"' || c == U'\'')) {
            size_t open = st.pos;
            size_t j = open + 1;
            // Finds the closing mark with the same escape rule as jsx_find_closing_brace. The
            // marks themselves stay in the range given to the lexer, so that it sees a complete
            // literal.
            while (j < st.end && st.chars[j] != c)
                j += st.chars[j] == U'\\' ? 2 : 1;
            if (j >= st.end) {
                st.error(
                    st.end, "SRV-P031", "Atribut dəyəri bağlanmayıb",
                    backticked(*name + "=") + " dəyəri " + utf8::encode(c) + " ilə bağlanmalıdır");
                return false;
            }
            // The quoted text is lexed as a literal of the language, escapes
            // and interpolation included.
            a.dəyər = braced(st, open, j + 1);
            st.pos = j + 1;
        } else if (!st.at_end() && c == U'{') {
            std::optional<size_t> close = jsx_find_closing_brace(st, st.pos);
            if (!close) return false;
            // Empty braces are accepted here and yield `boş`, unlike among children, where they
            // are dropped.
            a.dəyər = braced(st, st.pos + 1, *close);
            st.pos = *close + 1;
        } else {
            st.error(st.pos, "SRV-P031", backticked(*name) + " atributunun dəyəri gözlənilirdi",
                     "dəyər `\"mətn\"` və ya `{ifadə}` formasında olur");
            return false;
        }
    }
    attributes.push_back(std::move(a));
    return true;
}

// Reads one element or fragment, starting on its `<` and ending just after its last `>`. It and
// jsx_parse_children call each other for nested elements. An empty reference means an error ended
// the markup.
ExprRef jsx_parse_element(JsxParseState& st) {
    if (st.at_end() || st.current() != U'<') {
        st.error(st.pos, "SRV-P031", "`<` gözlənilirdi");
        return ExprRef();
    }
    // Takes part in the parser's own depth limit, so deeply nested tags are refused before they
    // exhaust the stack.
    NestingGuard guard(st.parser);
    if (!guard.ok()) return ExprRef();
    Yer yer{st.source_index, static_cast<uint32_t>(st.pos), 1};
    ++st.pos;
    // A fragment requires `<>` without a blank between; `< >` goes on to the tag name and fails
    // there.
    if (!st.at_end() && st.current() == U'>') {
        ++st.pos;
        std::optional<std::vector<JsxChild>> children = jsx_parse_children(st, "");
        if (!children) return ExprRef();
        auto fragment = make_expr<Expression::JSXParça>(yer);
        fragment->uşaqlar = std::move(*children);
        return fragment;
    }
    std::optional<std::string> tag = jsx_parse_tag_name(st);
    if (!tag) return ExprRef();
    auto element = make_expr<Expression::JSXElement>(yer);
    element->ad = st.parser.name_text(*tag);

    // Collects attributes until `/`, `>` or the end of the markup. The checks after the loop tell
    // these three endings apart.
    for (;;) {
        skip_tag_space(st);
        if (st.at_end()) break;
        char32_t c = st.current();
        if (c == U'/' || c == U'>') break;
        if (c == U'{') {
            size_t open = st.pos;
            std::optional<size_t> close = jsx_find_closing_brace(st, open);
            if (!close) return ExprRef();
            std::u32string_view content = st.chars.substr(open + 1, *close - open - 1);
            // In the attribute area braces are valid only as a spread. Trimming first permits
            // blanks before the dots.
            if (jsx_trim_whitespace(content).substr(0, 3) != U"...") {
                st.error(open, "SRV-P031", "Atribut adı gözlənilirdi",
                         "`{...obyekt}` yayma sintaksisi istisna olmaqla, atributlar adla yazılır");
                return ExprRef();
            }
            // Locates the dots in the untrimmed content, because source positions are needed. For
            // `{ ...x }` with the brace at 5 the content starts at 6, the dots at 7, and the
            // expression is read from 10.
            size_t dots = open + 1 + content.find(U"...");
            JSXAtribut a;
            a.ad = st.parser.name_text("");
            a.dəyər = braced(st, dots + 3, *close);
            // Spreads share one list with the named attributes, so their order in the source is
            // kept; this flag marks which entries they are.
            a.yayma = true;
            element->atributlar.push_back(std::move(a));
            st.pos = *close + 1;
            continue;
        }
        if (is_name_start(c)) {
            if (!jsx_parse_named_attribute(st, element->atributlar)) return ExprRef();
            continue;
        }
        st.error(st.pos, "SRV-P031",
                 "`<" + *tag + "` daxilində gözlənilməyən simvol: `" + utf8::encode(c) + "`",
                 "atribut adı, `/>` və ya `>` gözlənilirdi");
        return ExprRef();
    }
    if (st.at_end()) {
        st.error(st.pos, "SRV-P031", "`>` gözlənilirdi", "`<" + *tag + "` açılışı bağlanmayıb");
        return ExprRef();
    }
    if (st.current() == U'>') {
        ++st.pos;
        // The opening name is passed along so that the closing tag can be compared with it.
        std::optional<std::vector<JsxChild>> children = jsx_parse_children(st, *tag);
        if (!children) return ExprRef();
        element->uşaqlar = std::move(*children);
        return element;
    }
    // The `>` must follow the slash directly; `/ >` is an error.
    ++st.pos;  // the "/"
    if (!st.at_end() && st.current() == U'>') {
        ++st.pos;
        return element;
    }
    st.error(st.pos, "SRV-P031", "`/>` gözlənilirdi", "öz-bağlanan element belə bitir: `/>`");
    return ExprRef();
}

}  // namespace

// Entry from the expression parser, with the cursor on a markup token. The token supplies only a
// character range, which is scanned afresh here.
ExprRef parse_markup(Parser& p) {
    const Token& token = p.peek();
    // The range belongs to the source the token was lexed from; a macro
    // defined in a pre-read file brings its markup tokens along.
    SourceRef source = p.source;
    uint32_t source_index = p.source_index;
    const SourceFile* own = source_registry_get(token.yer.mənbə);
    // Source and index must be switched together: the first supplies the characters for scanning
    // and nested lexing, the second goes into the spans.
    if (own && own != p.source.get()) {
        source = SourceRef(const_cast<SourceFile*>(own));
        source_index = token.yer.mənbə;
    }
    // With no source the text is empty, both bounds below become 0, and jsx_parse_element reports
    // a missing `<` instead of reading anything.
    std::u32string_view chars = source ? std::u32string_view(source->characters()) : U"";
    // Clamping the end to the text and then the start to the end guarantees start <= end <= size,
    // which the unchecked indexing in the scan relies on.
    size_t end = std::min<size_t>(token.markup_end(), chars.size());
    size_t start = std::min<size_t>(token.markup_start(), end);
    // The outer parser steps over the whole markup as one token before the scan, so its cursor
    // moves on even when the markup fails.
    p.advance();
    JsxParseState st{p, source, source_index, chars, start, start, end};
    return jsx_parse_element(st);
}

}  // namespace sirav
