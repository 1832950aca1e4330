// The lexer: properties over random input, the keyword table, deep copies of
// tokens and the stop after 100 errors. Token-by-token behaviour is covered
// by the golden tests under tests/tokenler/.
#include <gtest/gtest.h>

#include <random>

#include "lekser/acar_sozler.h"
#include "lekser/lekser.h"
#include "ortaq/elifba.h"

using namespace sirav;

namespace {

// Recurses into the tokens of interpolated code with top_level false, against the same file,
// because nested spans are offsets into the whole source. An ASSERT that fails here leaves only
// this call; the caller carries on with its next token.
void check_tokens(const std::vector<Token>& tokens, const SourceFile& file, bool top_level) {
    for (const Token& t : tokens) {
        // The start is widened to 64 bits before the addition, so a wrong span near the top of a
        // narrower type cannot wrap around and pass.
        ASSERT_LE(uint64_t{t.yer.başlanğıc} + t.yer.uzunluq, file.characters().size());
        EXPECT_EQ(t.yer.mənbə, file.index());
        // A token with an empty lexeme has nothing to compare with the source; the span check
        // above still covers it.
        if (!t.lexeme.empty()) {
            std::string slice = file.slice(t.yer.başlanğıc, t.yer.uzunluq);
            // A name glued to a decimal number is inside the span but not the
            // lexeme.
            if (t.kind == TokenKind::ONLUQ || t.kind == TokenKind::TAM)
                EXPECT_EQ(slice.compare(0, t.lexeme.size(), t.lexeme), 0) << slice;
            else
                EXPECT_EQ(t.lexeme, slice);
        }
        switch (t.kind) {
            case TokenKind::AD:
            case TokenKind::ACAR:
            case TokenKind::OP:
            case TokenKind::METN:
            case TokenKind::SIMVOL:
            case TokenKind::BAYT:
            case TokenKind::SENED:
                // Of the kinds listed here, OP alone may have an empty lexeme: an empty AD fails,
                // an empty OP passes.
                EXPECT_FALSE(t.lexeme.empty() && t.kind != TokenKind::OP);
                break;
            // The end token belongs to the outermost list, so one found inside interpolated code
            // fails.
            case TokenKind::FAYL_SONU:
                EXPECT_TRUE(top_level);
                break;
            default:
                break;
        }
        // Both pointers are null when there is nothing to descend into: a token without parts, or
        // a part that is not code.
        if (const auto* parts = t.parts())
            for (const auto& part : *parts)
                if (const auto* code = part.as_code()) check_tokens(code->tokens, file, false);
    }
}

// Holds for any input, well formed or not: the diagnostics are collected but not looked at, and
// only the shape of the token list is checked.
void lex_and_check(const std::string& raw) {
    SourceRef file = source_file_new("p.srv", raw);
    Diagnostics diagnostics;
    std::vector<Token> tokens = tokenize(file, diagnostics);
    // Must stay an ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().kind, TokenKind::FAYL_SONU);
    // The position counts characters, not bytes, so for non-ASCII input it is smaller than
    // raw.size().
    EXPECT_EQ(tokens.back().yer.başlanğıc, file->characters().size());
    for (size_t k = 0; k + 1 < tokens.size(); ++k)
        EXPECT_NE(tokens[k].kind, TokenKind::FAYL_SONU);
    check_tokens(tokens, *file, true);
}

}  // namespace

TEST(LexerProperty, RandomBytes) {
    // The seed is fixed and mt19937 is fully specified by the standard, so a failing round comes
    // back on the next run. Plain remainders are used because the results of the standard
    // distributions differ between libraries.
    std::mt19937 rng(20240601);
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 0 to 199, so empty input is possible, as are zero bytes and invalid
        // UTF-8.
        std::string raw(rng() % 200, '\0');
        for (char& c : raw)
            c = static_cast<char>(rng() % 256);
        SCOPED_TRACE(round);
        lex_and_check(raw);
    }
}

TEST(LexerProperty, RandomTokenSoup) {
    // Pieces are joined with nothing between them, so they also form new tokens: "1e" followed by
    // "x" gives "1ex". The long number is two above the largest signed 64-bit value. The backslash
    // in "?\?=" keeps the compiler from reading a trigraph.
    static const char* pieces[] = {
        "dəyişən", "deyisen",     "nə",    "qədər",  "ki",
        "əks",     "halda",       "davam", "et",     "boş",
        "deyil",   "funksiya",    "son",   "ömür",   "x",
        "_",       "w",           "$",     "é",      "Д",
        "😀",       " ",           "  ",    "\t",     "\n",
        "\n\n",    "\"",          "'",     "\"\"\"", "'''",
        "x\"",     "b\"",         "`",     "\\",     "\\u{",
        "\\x4",    "\\q",         "{",     "}",      "(",
        ")",       "[",           "]",     ":",      ">8",
        ".",       "..",          "...",   "?.",     "?\?=",
        ">>>=",    "*",           "+",     "-",      "/",
        "//",      "///",         "/*",    "*/",     "// sirav: xeta-sondur SRV-L002",
        "#!",      "0x",          "0b2",   "1_000",  "1.5",
        "1e",      "2.5E-3",      "5.",    "12abc",  "9223372036854775809",
        "1..5",    "t.0.1",       "→",     "\r\n",   "\u00A0",
        "\u200B",  "\xEF\xBB\xBF"};
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string raw;
        size_t n = rng() % 40;
        for (size_t k = 0; k < n; ++k)
            raw += pieces[rng() % std::size(pieces)];
        SCOPED_TRACE(raw);
        lex_and_check(raw);
    }
}

TEST(Lexer, KeywordTable) {
    // The counts here and below are pinned: a new reserved word changes 90, and also 43 if its
    // ASCII spelling differs.
    EXPECT_EQ(reserved_words().size(), 90u);
    size_t ascii_forms = 0;
    for (std::string_view word : reserved_words()) {
        auto match = is_keyword(word);
        ASSERT_TRUE(match);
        EXPECT_FALSE(match->ascii_form);
        std::string ascii = transliterate_to_ascii(word);
        // Words that are already plain ASCII have no second spelling to look up. For the others,
        // such as "dəyişən" and "deyisen", the ASCII form must lead back to the same word, so two
        // reserved words sharing one ASCII form would fail here.
        if (ascii != word) {
            ++ascii_forms;
            auto by_ascii = is_keyword(ascii);
            ASSERT_TRUE(by_ascii) << ascii;
            EXPECT_TRUE(by_ascii->ascii_form);
            EXPECT_EQ(by_ascii->word, word);
        }
    }
    EXPECT_EQ(ascii_forms, 43u);
    // Case is not folded, and "ömür" is no keyword even though using it as a name draws a warning,
    // as a later test shows.
    EXPECT_FALSE(is_keyword("Əgər"));
    EXPECT_FALSE(is_keyword("ömür"));
    EXPECT_EQ(keyword_synonym("əks halda"), "yoxsa");
    EXPECT_EQ(keyword_synonym("davam"), "davam et");
    EXPECT_EQ(keyword_synonym("davam et"), "davam et");
    EXPECT_EQ(multi_word_keywords().size(), 10u);
}

TEST(Lexer, CloneTokenSharesNothing) {
    // Gives four parts: "a", the code b, "c", and the code d with format ">3". The code parts are
    // therefore at indexes 1 and 3.
    SourceRef file = source_file_new("c.srv", "\"a{b}c{d:>3}\"");
    Diagnostics diagnostics;
    std::vector<Token> tokens = tokenize(file, diagnostics);
    ASSERT_EQ(tokens[0].kind, TokenKind::METN);
    Token copy = clone_token(tokens[0]);
    ASSERT_NE(copy.data.get(), tokens[0].data.get());
    ASSERT_EQ(copy.parts()->size(), 4u);
    const auto* code = (*copy.parts())[1].as_code();
    const auto* original = (*tokens[0].parts())[1].as_code();
    ASSERT_TRUE(code && original);
    EXPECT_EQ(code->tokens[0].text, "b");
    // Different addresses for the nested tokens show that the copy goes below the top level.
    EXPECT_NE(&code->tokens[0], &original->tokens[0]);
    EXPECT_EQ((*copy.parts())[3].as_code()->format, ">3");
    // The original keeps "ac", its literal pieces joined without the interpolations.
    copy.text = "changed";
    EXPECT_EQ(tokens[0].text, "ac");
}

TEST(Lexer, StopsAtHundredErrors) {
    // 150 bad characters exceed the limit of 100. The scan ends there, so the x on the second line
    // gives no token and only the end token is left.
    SourceRef file = source_file_new("e.srv", std::string(150, '$') + "\nx");
    Diagnostics diagnostics;
    std::vector<Token> tokens = tokenize(file, diagnostics);
    EXPECT_EQ(diagnostics.error_total(), 100u);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens.back().kind, TokenKind::FAYL_SONU);
}

TEST(Lexer, DeepInterpolationNestingDoesNotOverflow) {
    // Each level is a text inside the interpolation of the one before.
    std::string raw;
    // Lexing one level per call frame could exhaust the stack at this depth. check_tokens also
    // recurses once for each level the lexer keeps, so its own stack use depends on the nesting
    // being cut, as the last test checks.
    for (int k = 0; k < 200000; ++k)
        raw += "\"{";
    lex_and_check(raw);
}

TEST(Lexer, WarningsOfWordsAndIndentation) {
    // In the row with "deyisen" on both sides of the directive, only the first one warns, because
    // the directive acts on what follows it.
    struct Case {
        const char* source;
        std::vector<std::string> codes;  // the warnings, in order
        // Compared only when codes is not empty, so "" in the other rows expects nothing.
        const char* first_note;
    } cases[] = {
        {"eks halda", {"SRV-L020"}, "'eks halda' → 'yoxsa'"},
        {"ne qədər ki", {"SRV-L020"}, "'ne qədər ki' → 'nə qədər ki'"},
        {"nə qeder ki", {"SRV-L020"}, "'nə qeder ki' → 'nə qədər ki'"},
        {"nə qədər ki", {}, ""},
        {"// sirav: ascii-xəbərdarlıq söndür\ndeyisen", {}, ""},
        {"deyisen\n// sirav: ascii-xeberdarliq sondur\ndeyisen",
         {"SRV-L020"},
         "'deyisen' → 'dəyişən'"},
        {"ömür = 5", {"SRV-L016"}, "'ömür' gələcək versiyada açar söz ola bilər"},
        {"obj.ömür a?.təsir", {}, ""},
        {"// sirav: xeta-sondur SRV-L016\nömür", {}, ""},
        {"\t  a\n\t  b\n", {"SRV-L012"}, "girintidə hər ikisi işlənib"},
        {"a  \t b", {}, ""},  // not at a line start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        SourceRef file = source_file_new("w.srv", c.source);
        Diagnostics diagnostics;
        tokenize(file, diagnostics);
        std::vector<std::string> codes;
        for (const auto& d : diagnostics.items()) {
            // An error in any row fails, even if its code were listed.
            EXPECT_EQ(d.severity, Severity::Xəbərdarlıq);
            codes.push_back(d.code);
        }
        EXPECT_EQ(codes, c.codes);
        if (!c.codes.empty()) {
            EXPECT_EQ(diagnostics.items()[0].note, c.first_note);
        }
    }
}

TEST(Lexer, DeepNestingIsCutWithOneError) {
    std::string raw;
    for (int k = 0; k < 5000; ++k)
        raw += "\"{";
    SourceRef file = source_file_new("d.srv", raw);
    Diagnostics diagnostics;
    std::vector<Token> tokens = tokenize(file, diagnostics);
    // Exactly one entry of any severity: neither the deeper levels nor the thousands of unclosed
    // quotes may add their own.
    ASSERT_EQ(diagnostics.items().size(), 1u);
    EXPECT_EQ(diagnostics.items()[0].code, "SRV-L009");
    EXPECT_EQ(tokens.back().kind, TokenKind::FAYL_SONU);
}
