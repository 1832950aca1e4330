// The parser core: construction, the cursor helpers, expectations with their
// messages, the location of errors, recovery, the program loop, `parse`, the
// token texts of messages and the small node builders.
#include "sintaksis/parser.h"

#include "lekser/lekser.h"
#include "ortaq/eded_gosterimi.h"
#include "ortaq/interner.h"
#include "ortaq/kacis.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// Keywords that close or split an enclosing block, so they end a statement without a separator.
// The two-word entries match only because such a phrase arrives as the text of one keyword token.
const std::initializer_list<std::string_view> TERMINATOR_KEYWORDS = {
    "son", "hal", "tut", "yoxsa", "nəhayət", "yoxsa əgər", "digər hallarda"};

bool in_set(std::string_view text, std::initializer_list<std::string_view> set) {
    for (std::string_view s : set) {
        if (s == text) return true;
    }
    return false;
}

}  // namespace

// Takes the token list by value and owns it from here on. Other methods rely on what this leaves
// behind: a sequence that is never empty and has FAYL_SONU last.
Parser::Parser(std::vector<Token> all, SourceRef src, Diagnostics& diags)
    : source(std::move(src)), diagnostics(diags) {
    // Comments are dropped in place: the token vector is the largest
    // structure of a parse and is not copied.
    std::erase_if(all, [](const Token& t) {
        return t.kind == TokenKind::SENED || t.kind == TokenKind::DIREKTIV;
    });
    // Every lookahead is defined because the sequence ends in FAYL_SONU;
    // callers that build their own token lists may leave it out.
    if (all.empty() || all.back().kind != TokenKind::FAYL_SONU) {
        // The synthetic end token has zero length and sits just past the last token kept after
        // filtering: a last token at 10 with length 3 puts it at 13. An empty list gets a default
        // position.
        Yer end = all.empty() ? Yer{} : all.back().yer;
        end.başlanğıc += end.uzunluq;
        end.uzunluq = 0;
        all.push_back(make_token(TokenKind::FAYL_SONU, "", "", end));
    }
    tokens = TokenBuffer(std::move(all));
    // Without a source, or with one the registry does not know, source_index keeps its initial
    // value and the end-of-line positions built by error_location carry that value.
    if (source) {
        if (auto index = source_registry_find(*source)) source_index = *index;
    }
}

// ---- cursor ----

bool Parser::at_punct_in_set(size_t k, std::initializer_list<std::string_view> set) const {
    return is_operator_in(peek(k), set);
}

bool Parser::at_keyword_in_set(size_t k, std::initializer_list<std::string_view> set) const {
    return is_keyword_in(peek(k), set);
}

// The optional counterpart of expect_token: a mismatch returns null, reports nothing and leaves
// the cursor where it was.
const Token* Parser::eat_punct(std::string_view text) {
    if (!is_punct(text)) return nullptr;
    return &advance();
}

// A `;` separates statements just as a line end does, so a run such as `;;` followed by blank
// lines goes in one call. FAYL_SONU is neither, which stops the loop at the end of input.
void Parser::skip_newlines() {
    for (;;) {
        const Token& t = peek();
        if (t.kind == TokenKind::SETIR_SONU || t.is_op(";")) {
            advance();
        } else {
            return;
        }
    }
}

// The kind is tested as well as the text, so a string token whose content happens to be an
// operator does not match. is_keyword_in does the same for keywords.
bool is_operator_in(const Token& t, std::initializer_list<std::string_view> set) {
    return t.kind == TokenKind::OP && in_set(t.text, set);
}

bool is_keyword_in(const Token& t, std::initializer_list<std::string_view> set) {
    return t.kind == TokenKind::ACAR && in_set(t.text, set);
}

// ---- expectations ----

const Token* Parser::expect_token(std::string_view text, std::string_view context) {
    // On a mismatch the cursor stays put and null is returned; the caller decides whether to go on
    // or to give up and let recovery run.
    if (is_punct(text)) return &advance();
    std::vector<std::string> helps;
    if (!context.empty()) helps.push_back("kontekst: " + std::string(context));
    parser_error("SRV-P001", backticked(text) + " gözlənilirdi",
                 "burada " + backticked(text) + " olmalıdır", std::move(helps));
    return nullptr;
}

// Returns a null TextRef on failure and consumes nothing. A keyword in the name's place gets its
// own error code and a hint to choose another name, while other tokens get the general "expected"
// message.
TextRef Parser::expect_identifier(std::string_view what) {
    const Token& t = peek();
    if (t.kind == TokenKind::AD) {
        TextRef name = name_text(t.text);
        advance();
        return name;
    }
    if (t.kind == TokenKind::ACAR) {
        parser_error("SRV-L010", "Açar söz identifikator kimi istifadə edilə bilməz",
                     backticked(t.text) + " açar sözdür",
                     {"başqa " + std::string(what) + " seçin"});
    } else {
        parser_error("SRV-P001", std::string(what) + " gözlənilirdi",
                     backticked(token_description(t)) + " gözlənilmirdi");
    }
    return TextRef();
}

// Works for any required keyword, not just `onda`; the word only selects the error code and the
// hints. A missing keyword is reported without moving the cursor.
bool Parser::expect_onda(std::string_view word) {
    if (is_keyword(word)) {
        advance();
        return true;
    }
    std::string message = backticked(word) + " gözlənilirdi";
    std::string note = backticked(word) + " çatışmır";
    if (word == "son") {
        parser_error(
            "SRV-P002", std::move(message), std::move(note),
            {"blok `son` ilə bitməlidir", "girinti bloku bitirmir — Sirav-da `son` lazımdır"});
    } else if (word == "onda") {
        parser_error("SRV-P004", std::move(message), std::move(note),
                     {"şərtdən sonra `onda` yazılmalıdır: `əgər x > 5 onda`"});
    } else {
        parser_error("SRV-P001", std::move(message), std::move(note));
    }
    return false;
}

// Accepts `son` optionally followed by the block's own word. With `word` set to "sinif", both
// `son` and `son sinif` pass quietly, while `son metod` also returns true but adds a warning. An
// empty `word` accepts any listed block word without comment.
bool Parser::expect_block_end(std::string_view word) {
    skip_newlines();
    if (!expect_onda("son")) return false;
    if (!word.empty() && is_keyword(word)) {
        advance();
        return true;
    }
    static const std::initializer_list<std::string_view> BLOCK_WORDS = {
        "seç",      "hər",       "blok",     "sinif",    "metod",      "cəhd",
        "modul",    "əgər",      "qurucu",   "xassə",    "obyekt",     "mağaza",
        "funksiya", "sadalama",  "struktur", "təkrarla", "interfeys",  "həmişə",
        "istifadə", "komponent", "genişlət", "qarışıq",  "nə qədər ki"};
    // No line ends are skipped after `son`, so a block keyword opening the next line is left for
    // the next statement.
    const Token& t = peek();
    if (is_keyword_in(t, BLOCK_WORDS)) {
        if (!word.empty()) {
            diagnostics.push_warning(
                "SRV-P017", "Blok bağlanışı uyğun deyil", t.yer, "`son " + t.text + "` yazılıb",
                {"gözlənilən: `son " + std::string(word) + "` və ya sadəcə `son`"});
        }
        // The mismatched word is consumed too; left in place, it would be read as the start of a
        // new block.
        advance();
    }
    return true;
}

bool Parser::at_terminator() const {
    const Token& t = peek();
    return t.kind == TokenKind::SETIR_SONU || t.kind == TokenKind::FAYL_SONU || t.is_op(";") ||
           is_keyword_in(t, TERMINATOR_KEYWORDS);
}

// Line ends and `;` are consumed here, but a terminating keyword such as `yoxsa` is only seen, not
// taken, because the enclosing block's parser still has to read it.
bool Parser::expect_statement_end() {
    if (at_terminator()) {
        skip_newlines();
        return true;
    }
    parser_error("SRV-P001", "Gözlənilməyən token",
                 backticked(token_description(peek())) + " burada gözlənilmirdi",
                 {"cümlələr yeni sətirdə və ya `;` ilə ayrılır"});
    return false;
}

// Judges the token after the current one. It answers false when that token ends the statement or
// carries on the current word as an ordinary operand: with `=` or `.` next the result is false,
// with a number or a name it is true. Neither `(` nor `-` is listed, so both give true.
bool Parser::lookahead_matches() const {
    const Token& t = peek(1);
    switch (t.kind) {
        case TokenKind::SETIR_SONU:
        case TokenKind::FAYL_SONU:
            return false;
        case TokenKind::ACAR:
            return !in_set(t.text, {"son", "hal", "tut", "yoxsa", "içində", "nəhayət", "yoxsa əgər",
                                    "digər hallarda"});
        case TokenKind::OP:
            return !in_set(t.text, {".",  "?.", "[",   ",",   ":",   ";",   "=",   "++",
                                    "--", "+=", "-=",  "*=",  "/=",  "%=",  "&=",  "|=",
                                    "^=", "?=", "~/=", "**=", "<<=", ">>=", "?\?="});
        default:
            return true;
    }
}

// ---- errors ----

Yer Parser::error_location() const {
    // The index is clamped to the last token, which exists because the constructor guarantees one.
    size_t index = pos < tokens.size() ? pos : tokens.size() - 1;
    const Token& t = tokens[index];
    // At a line or file end the error points one position past the previous token, where the
    // missing text belongs: a previous token at 20 with length 4 gives 24, length 1. The first
    // token has no predecessor, so it keeps its own span.
    if (index > 0 && (t.kind == TokenKind::SETIR_SONU || t.kind == TokenKind::FAYL_SONU)) {
        const Token& prev = tokens[index - 1];
        return Yer{source_index, prev.yer.başlanğıc + prev.yer.uzunluq, 1};
    }
    return t.yer;
}

// The location comes from the cursor, so a caller must report before it advances past the
// offending token.
void Parser::parser_error(std::string code, std::string message, std::string note,
                          std::vector<std::string> helps) {
    diagnostics.push_error(std::move(code), std::move(message), error_location(), std::move(note),
                           std::move(helps));
}

void Parser::report_keyword_not_expression() {
    parser_error("SRV-P005", "İfadə gözlənilirdi",
                 backticked(peek().text) + " açar sözü ifadə ola bilməz");
}

// Skips to a place where parsing can resume: past the next line end outside brackets, or in front
// of a terminating keyword, which stays for the enclosing block. Line ends and keywords inside
// brackets opened during the skip are passed over. A lone `;` does not stop it.
void Parser::recover_from_error() {
    uint64_t depth = 0;
    for (;;) {
        const Token& t = peek();
        if (t.kind == TokenKind::FAYL_SONU) return;
        if (t.kind == TokenKind::OP && t.text.size() == 1) {
            char c = t.text[0];
            if (c == '(' || c == '[' || c == '{') {
                ++depth;
                advance();
                continue;
            }
            if (c == ')' || c == ']' || c == '}') {
                // Depth counts only brackets opened since recovery began, so a closer belonging to
                // an earlier opener is skipped without taking the unsigned count below zero.
                if (depth > 0) --depth;
                advance();
                continue;
            }
        }
        if (depth == 0) {
            if (t.kind == TokenKind::SETIR_SONU) {
                skip_newlines();
                return;
            }
            if (is_keyword_in(t, TERMINATOR_KEYWORDS)) return;
        }
        advance();
    }
}

// ---- brackets ----

namespace {

// Walks shorter than this are not remembered: the brackets inside them are
// shorter still, so walking them again costs little, and ordinary code never
// fills the memo.
constexpr size_t MEMO_MIN_WALK = 32;

}  // namespace

// Returns the index of the token closing the bracket at `opener`, or of the end token when it is
// unclosed. Bracket shapes are not compared, so any closer pops the latest opener. For `( a [ b ]
// )` at indexes 0 to 5, index 4 pops 2, then index 5 pops 0 and is returned.
size_t Parser::matching_closer(size_t opener) const {
    // Each macro expansion changes the stamp, which invalidates the whole memo at once without
    // clearing it. Adding one keeps the stamp above zero even before the first expansion.
    const uint64_t stamp = macro_expansions + 1;
    if (opener < closer_memo.size() && closer_memo[opener].stamp == stamp)
        return closer_memo[opener].closer;
    auto remember = [&](size_t open, size_t closer) {
        // Growing straight to the token count spares a resize for each later opener.
        if (open >= closer_memo.size()) closer_memo.resize(std::max(open + 1, tokens.size()));
        CloserMemoEntry& entry = closer_memo[open];
        // The first answer found stands, as a map's emplace keeps it.
        if (entry.stamp != stamp) entry = CloserMemoEntry{closer, stamp};
    };

    // One walk with a stack of the open brackets: the closer that pops an
    // opener is the one a walk from that opener would stop at. Once the walk
    // is long, the brackets it closes, and at the end those left open, are
    // remembered; long walks therefore never cover the same tokens twice.
    closer_walk.clear();
    closer_walk.push_back(opener);
    size_t i = opener + 1;
    for (; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == TokenKind::FAYL_SONU) break;
        if (t.kind != TokenKind::OP || t.text.size() != 1) continue;
        char c = t.text[0];
        if (c == '(' || c == '[' || c == '{') {
            closer_walk.push_back(i);
        } else if (c == ')' || c == ']' || c == '}') {
            size_t open = closer_walk.back();
            closer_walk.pop_back();
            // Distance is measured from the walk's start, not from the inner bracket: in a walk
            // from 10, a pair closing at 41 is not stored, one closing at 42 is.
            if (i - opener >= MEMO_MIN_WALK) remember(open, i);
            if (closer_walk.empty()) return i;
        }
    }
    if (i >= tokens.size()) i = tokens.size() - 1;
    // Unclosed brackets are remembered with the end index as well, so asking about each of them
    // does not walk to the end of the input again.
    if (i - opener >= MEMO_MIN_WALK) {
        for (size_t open : closer_walk)
            remember(open, i);
    }
    return i;
}

// Exactly MAX_NESTING levels are allowed. The counter rises only when true is returned, so only a
// successful call may be paired with a decrement.
bool Parser::enter_nesting() {
    if (nesting >= MAX_NESTING) {
        parser_error(
            "SRV-P042", "İç-içəlik çox dərindir",
            "ifadələr və bloklar " + std::to_string(MAX_NESTING) + " səviyyədən dərin ola bilməz",
            {"ifadəni hissələrə bölün"});
        return false;
    }
    ++nesting;
    return true;
}

TextRef Parser::name_text(std::string_view s) {
    return intern_text(s);
}

// ---- token texts ----

std::string number_literal_text(double v) {
    return float_to_text(v);
}

std::string byte_literal_text(const std::vector<uint8_t>& bytes) {
    // An empty vector may give a null pointer here, which a view of length zero permits.
    std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out = "b";
    append_quoted(out, view, repr_quote(view), QuoteEscapes::NonPrintableAsHex);
    return out;
}

std::string backticked(std::string_view s) {
    std::string out = "`";
    out += s;
    out += '`';
    return out;
}

std::string token_text(const Token& t) {
    switch (t.kind) {
        case TokenKind::TAM: {
            // An integer token without a stored value yields an empty text instead of
            // dereferencing null.
            const BigInt* value = t.integer();
            return value ? bigint_to_string(*value) : std::string();
        }
        case TokenKind::ONLUQ:
            return number_literal_text(t.float_value);
        case TokenKind::BAYT:
            return byte_literal_text(t.bytes());
        case TokenKind::JSX:
            return "(" + std::to_string(t.markup_start()) + ", " + std::to_string(t.markup_end()) +
                   ")";
        case TokenKind::SETIR_SONU:
        case TokenKind::FAYL_SONU:
            return "None";
        default:
            return t.text;
    }
}

std::string token_description(const Token& t) {
    // Messages need readable words for these two kinds, since token_text renders both as "None".
    if (t.kind == TokenKind::SETIR_SONU) return "sətir sonu";
    if (t.kind == TokenKind::FAYL_SONU) return "fayl sonu";
    return token_text(t);
}

// ---- node builders ----

ExprRef make_expression(LiteralValue value, Yer yer) {
    auto e = make_expr<Expression::Literal>(yer);
    e->dəyər = std::move(value);
    return e;
}

// An empty vector still produces a non-null Block, so an empty body differs from an absent one.
Block make_statement_list(std::vector<StmtRef> statements) {
    return make_rc<StatementList>(std::move(statements));
}

ExprRef make_lambda(Yer yer, Params parameters, LambdaBody body, bool asinxron, bool generator) {
    auto e = make_expr<Expression::Lambda>(yer);
    e->parametrlər = std::move(parameters);
    e->gövdə = std::move(body);
    e->asinxron = asinxron;
    e->generator = generator;
    return e;
}

StmtRef make_expression_statement(Yer yer, ExprRef e) {
    auto s = make_stmt<Statement::İfadə>(yer);
    s->ifadə = std::move(e);
    return s;
}

std::string lossy_text(std::string_view bytes) {
    std::string out;
    // The input length is only a first guess; the string grows if the converted text is longer.
    out.reserve(bytes.size());
    utf8::append_lossy(out, bytes);
    return out;
}

// ---- program ----

Program parse_program(Parser& p) {
    Program program;
    p.skip_newlines();
    while (!p.at_end()) {
        uint64_t errors_before = p.diagnostics.error_total();
        // Parsing stops once 100 errors are counted, including any already in the diagnostics when
        // it began. The cap also ends a loop that keeps failing at the same token, since each such
        // pass adds an error.
        if (errors_before > 99) break;
        size_t start = p.pos;
        StmtRef statement;
        const Token& t = p.peek();
        // These two words are ordinary identifiers, and open a block only when alone on their
        // line; `başlanğıc = 5` still goes to parse_statement.
        if (t.kind == TokenKind::AD && (t.text == "başlanğıc" || t.text == "bitiş") &&
            p.peek_kind_at(1) == TokenKind::SETIR_SONU) {
            bool is_start = t.text == "başlanğıc";
            Yer yer = t.yer;
            p.advance();
            std::vector<StmtRef> body = parse_block(p);
            // If `son` is missing, the statement stays null, the parsed body is dropped and the
            // recovery path below takes over.
            if (p.expect_block_end()) {
                if (is_start) {
                    auto s = make_stmt<Statement::Başlanğıc>(yer);
                    s->gövdə = make_statement_list(std::move(body));
                    statement = s;
                } else {
                    auto s = make_stmt<Statement::Bitiş>(yer);
                    s->gövdə = make_statement_list(std::move(body));
                    statement = s;
                }
            }
        } else if (t.is_keyword("ixrac et")) {
            statement = parse_export(p);
        } else if (t.is_keyword("gətir")) {
            statement = parse_import(p);
        } else {
            statement = parse_statement(p);
        }
        // A null statement is the failure signal shared by all the branches above; only complete
        // statements enter the program.
        if (statement) {
            program.push_back(std::move(statement));
        } else {
            p.recover_from_error();
            // A failure whose report was switched off counts no error; make
            // sure such a loop still moves on.
            if (p.pos == start && p.diagnostics.error_total() == errors_before) p.advance();
        }
        p.skip_newlines();
    }
    return program;
}

// The lexer and the parser report into the same diagnostics. The program returned after errors
// holds just the statements that parsed, so callers must consult the diagnostics to learn whether
// it is complete.
Program parse(const SourceRef& source, Diagnostics& diagnostics) {
    std::vector<Token> tokens = tokenize(source, diagnostics);
    Parser p(std::move(tokens), source, diagnostics);
    return parse_program(p);
}

}  // namespace sirav
