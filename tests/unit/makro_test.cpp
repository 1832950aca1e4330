// The macro expander on token sequences, the names a body declares, and the
// limit on expansions in one parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lekser/lekser.h"
#include "lekser/makro.h"
#include "sintaksis/parser.h"

using namespace sirav;

namespace {

// The tokens of `code` without the statement end and the file end.
std::vector<Token> tokens_of(const std::string& code) {
    SourceRef source = source_file_new("makro.srv", code);
    Diagnostics diagnostics;
    std::vector<Token> tokens = tokenize(source, diagnostics);
    EXPECT_TRUE(diagnostics.empty()) << code;
    while (!tokens.empty() && (tokens.back().kind == TokenKind::FAYL_SONU ||
                               tokens.back().kind == TokenKind::SETIR_SONU)) {
        tokens.pop_back();
    }
    return tokens;
}

// Token texts joined by single spaces; a line end shows as "⏎", numbers and
// texts as written.
std::string texts(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        if (!out.empty()) out += ' ';
        if (t.kind == TokenKind::SETIR_SONU) {
            out += "⏎";
        } else if (t.kind == TokenKind::TAM || t.kind == TokenKind::METN) {
            out += t.lexeme;
        } else {
            out += t.text;
        }
    }
    return out;
}

MacroDefinition definition(std::vector<std::string> parameters, const std::string& body,
                           bool expression) {
    MacroDefinition m;
    m.name = "m";
    m.parameters = std::move(parameters);
    m.body = tokens_of(body);
    m.bound_names = scan_macro_body(m.body);
    m.expression = expression;
    return m;
}

MacroArguments arguments(std::initializer_list<const char*> list) {
    MacroArguments out;
    for (const char* a : list)
        out.push_back(tokens_of(a));
    return out;
}

const Yer CALL{0, 100, 1};

}  // namespace

TEST(MacroExpansion, ExpressionMacros) {
    struct Case {
        std::vector<std::string> parameters;
        const char* body;
        std::initializer_list<const char*> args;
        const char* expected;
    };
    const Case cases[] = {
        {{"x"}, "x * x", {"a + 1"}, "( ( a + 1 ) * ( a + 1 ) )"},
        {{"x"}, "x * x", {"a"}, "( a * a )"},
        {{"x"}, "x.x", {"b"}, "( b . x )"},
        {{"x"}, "f(x: x)", {"b"}, "( f ( x : b ) )"},
        {{"x"}, "o?.x + x", {"b"}, "( o ?. x + b )"},
        {{}, "1", {}, "( 1 )"},
        {{"x", "y"}, "[y, x]", {"1", "f(2, 3)"}, "( [ ( f ( 2 , 3 ) ) , 1 ] )"},
    };
    for (const Case& c : cases) {
        MacroDefinition m = definition(c.parameters, c.body, true);
        MacroExpansion e = expand_macro(m, arguments(c.args), nullptr, CALL, 1);
        ASSERT_FALSE(e.error) << c.body;
        EXPECT_EQ(texts(e.tokens), c.expected) << c.body;
        // The parentheses of the result stand at the call.
        EXPECT_EQ(e.tokens.front().yer, CALL);
        EXPECT_EQ(e.tokens.back().yer, CALL);
    }
}

TEST(MacroExpansion, ArgumentCount) {
    MacroDefinition m = definition({"a", "b"}, "a", true);
    MacroExpansion e = expand_macro(m, arguments({"1", "2", "3"}), nullptr, CALL, 1);
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->code, "SRV-P033");
    EXPECT_EQ(e.error->message, "Makro arqumentlərinin sayı uyğun deyil");
    EXPECT_EQ(e.error->note, "`m!` 2 arqument gözləyir, 3 verilib");
    EXPECT_EQ(e.error->span, CALL);
    EXPECT_TRUE(e.tokens.empty());
}

TEST(MacroExpansion, TokenBudget) {
    // Every token made counts, those of an interpolation included; a call
    // that would need more than is left fails before its result is built.
    MacroDefinition m = definition({"x"}, "[x, \"{x}\"]", true);
    std::vector<Token> big = tokens_of("1 + 2 + 3");
    uint64_t budget = 100;
    MacroExpansion e = expand_macro(m, {big}, nullptr, CALL, 1, &budget);
    ASSERT_FALSE(e.error);
    uint64_t used = 100 - budget;
    EXPECT_GE(used, e.tokens.size() - 2 + big.size());
    budget = used - 1;
    MacroExpansion f = expand_macro(m, {big}, nullptr, CALL, 2, &budget);
    ASSERT_TRUE(f.error);
    EXPECT_EQ(f.error->code, "SRV-P036");
    EXPECT_EQ(f.error->message, "Makro açılışlarının həcmi həddi aşdı");
    EXPECT_EQ(f.error->note, "1000000 token");
    EXPECT_EQ(f.error->span, CALL);
    EXPECT_TRUE(f.tokens.empty());
}

TEST(MacroExpansion, StatementMacrosAndHygiene) {
    // The body declares t: every t, also inside an interpolation, gets the
    // expansion's fresh name; the parameter and member names do not.
    MacroDefinition m = definition({"n"}, "\ndəyişən t = n\nyaz(\"{t}\", o.t)\n", false);
    EXPECT_EQ(m.bound_names, std::set<std::string>{"t"});
    MacroExpansion e = expand_macro(m, arguments({"5"}), nullptr, CALL, 7);
    ASSERT_FALSE(e.error);
    EXPECT_EQ(texts(e.tokens), "dəyişən t$m7 = 5 ⏎ yaz ( \"{t}\" , o . t )");
    const auto* parts = e.tokens[7].parts();
    ASSERT_TRUE(parts && parts->size() == 1 && (*parts)[0].as_code());
    EXPECT_EQ((*parts)[0].as_code()->tokens.front().text, "t$m7");
    // The definition keeps its own tokens.
    EXPECT_EQ(m.body[1].text, "t");

    // A bound name that is a parameter is substituted, not renamed.
    MacroDefinition p = definition({"t"}, "dəyişən t = 1", false);
    EXPECT_EQ(texts(expand_macro(p, arguments({"a"}), nullptr, CALL, 2).tokens), "dəyişən a = 1");

    // A body of line ends only expands to `keç` at the call.
    MacroDefinition empty = definition({}, "\n\n", false);
    empty.body.push_back(make_token(TokenKind::SETIR_SONU, "", "", CALL));
    MacroExpansion k = expand_macro(empty, {}, nullptr, CALL, 3);
    ASSERT_EQ(k.tokens.size(), 1u);
    EXPECT_TRUE(k.tokens[0].is_keyword("keç"));
    EXPECT_EQ(k.tokens[0].yer, CALL);
}

TEST(MacroExpansion, BlockParameter) {
    std::vector<Token> block = tokens_of("\nyaz(1)");
    MacroDefinition m = definition({}, "əvvəl()\niş\nsonra()", false);
    m.block_parameter = "iş";
    MacroExpansion e = expand_macro(m, {}, &block, CALL, 1);
    ASSERT_FALSE(e.error);
    EXPECT_EQ(texts(e.tokens), "əvvəl ( ) ⏎ yaz ( 1 ) ⏎ sonra ( )");
    // Without a block the parameter's line is left empty.
    EXPECT_EQ(texts(expand_macro(m, {}, nullptr, CALL, 2).tokens), "əvvəl ( ) ⏎ ⏎ sonra ( )");

    MacroDefinition bad = definition({}, "qaytar iş", false);
    bad.block_parameter = "iş";
    MacroExpansion f = expand_macro(bad, {}, &block, CALL, 3);
    ASSERT_TRUE(f.error);
    EXPECT_EQ(f.error->code, "SRV-P035");
    EXPECT_EQ(f.error->note, "`iş` cümlə kimi yazılmalıdır");
    EXPECT_EQ(f.error->span, bad.body[1].yer);
}

TEST(MacroExpansion, BoundNames) {
    struct Case {
        const char* body;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"dəyişən a = 1", {"a"}},
        {"sabit (a, [b, c]) = x", {"a", "b", "c"}},
        {"dəyişməz\nx = 1", {}},
        {"dəyişən = 1", {}},
        {"hər k, v üçün d içində\nson", {"k", "v"}},
        {"hər (i, j) üçün x içində son", {"i", "j"}},
        {"funksiya f(x)\nson", {"f"}},
        {"cəhd et\nson tut (e)\nson", {"e"}},
        {"cəhd et\nson tut xəta\nson", {"xəta"}},
        {"yaz(a, b)", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan_macro_body(tokens_of(c.body)), c.names) << c.body;
}

TEST(MacroParse, TenThousandExpansionsPerParse) {
    // 10,001 calls of a macro that calls nothing: the last one fails, once.
    // (Each expansion is as long as its call, so the token vector keeps its
    // length.)
    std::string script = "makro bir(x) = [x]\n";
    for (int i = 0; i < 10001; ++i)
        script += "bir!(" + std::to_string(i) + ")\n";
    SourceRef source = source_file_new("hedd.srv", script);
    Diagnostics diagnostics;
    Program program = parse(source, diagnostics);
    EXPECT_EQ(program.size(), 10001u);  // the definition and 10,000 calls
    ASSERT_EQ(diagnostics.items().size(), 1u);
    const Diagnostic& d = diagnostics.items()[0];
    EXPECT_EQ(d.code, "SRV-P036");
    EXPECT_EQ(d.message, "Makro açılışlarının sayı həddi aşdı");
    EXPECT_EQ(d.note, "10000 açılış");
    EXPECT_EQ(span_line(*d.location), 10002u);
}
