// The parser on hostile input: random bytes, random token soup (through the
// lexer and handed straight to the parser) and absurd nesting. Nothing may
// crash or hang; every parse ends and its tree prints. The inputs come from
// fixed seeds, so a failure reproduces.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sintaksis/agac_cap.h"
#include "sintaksis/parser.h"

using namespace sirav;

namespace {

// Parses a text and prints its tree; returns the diagnostics.
Diagnostics parse_and_print(const std::string& text) {
    // `diagnostics` is local, so the codes found for one text cannot reach the check of the next.
    // The name given here is only a label; no file is opened.
    SourceRef source = source_file_new("fuzz.srv", text);
    Diagnostics diagnostics;
    Program program = parse(source, diagnostics);
    // The tree is printed whether or not the parse reported errors, so that nodes built while
    // recovering from broken input are walked as well.
    std::string tree = print_ast_program(program);
    // `rfind` with a start of 0 can only match at the very front, which makes this a prefix test.
    // It holds for an empty text too, which RandomBytes can draw.
    EXPECT_EQ(tree.rfind("Proqram: [", 0), 0u);
    return diagnostics;
}

// Lexemes from every token family, the constructs the parser cares about
// and their broken halves.
const std::vector<std::string> VOCABULARY = {
    "x", "y", "adlar", "_", "m", "km", "san", "sorğu", "başlanğıc", "bitiş", "tələb", "gözlənilir",
    "makro", "aktyor", "funksiyaTipi", "tam", "siyahı", "0", "1", "2.5", "1e20", "0xff", "\"a\"",
    "\"a{x}b\"", "\"{x:>8}\"", "\"{x y}\"", "'c'", "`ə`", "b\"by\"", "x\"raw\"", "dəyişən", "sabit",
    "funksiya", "metod", "sinif", "son", "əgər", "onda", "yoxsa", "yoxsa əgər", "hal", "seç", "tut",
    "cəhd et", "nəhayət", "hər", "üçün", "içində", "nə qədər ki", "təkrarla", "qaytar", "ver",
    "blok", "doğru", "yanlış", "boş", "sonsuz", "ƏdədDeyil", "özü", "üst", "tip", "yeni", "gözlə",
    "deyil", "və", "və ya", "kimi", "tipidir", "boşdur", "boş deyil", "içindədir", "addım", "qədər",
    "asinxron", "generator", "et", "-", "+", "*", "/", "%", "**", "~/", "==", "!=", "<", ">",
    "<=", ">=", "<=>", "&&", "||", "??", "?.", "?", "!", "~", "&", "|", "^", "<<", ">>", ">>>",
    "..", "..<", "...", "=", "+=", "?\?=", "++", "--", "=>", "->", "|>", "(", ")", "[", "]", "{",
    "}", ",", ";", ":", ".", "@", "#", "\n", "\n", "\n", "-dən", "-a", "-ə", "-nı", "·",
    // statements and declarations
    "varsa", "yoxdursa", "həmişə", "dəfə", "digər hallarda", "→", "keç", "dayan", "davam et", "at",
    "iddia", "təmin", "gecikdir", "global", "dayanNöqtəsi", "istifadə", "sınaq", "xəta", "zəmanət",
    "tipi", "dəyişməz", "xassə", "qurucu", "silinsin", "obyekt", "mağaza", "struktur", "komponent",
    "sadalama", "interfeys", "qarışıq", "genişlət", "modul", "miras", "tətbiq", "ilə", "açıq",
    "gizli", "statik", "mücərrəd", "tənbəl", "əvəz et", "oxu", "yaz", "vəziyyət", "hadisə",
    "hesablanan", "əməl", "göstər", "etiket:", "\n  ", "\nson\n"};

// Scripts are parsed on the run thread, whose stack is 1 GiB; the nesting
// tests run on a thread with a large stack as well, since the sanitizer
// build's frames would not fit the 8 MiB of the test's main thread.
void on_large_stack(const std::function<void()>& body) {
    // POSIX threads are used directly because `std::thread` has no way to ask for a stack size.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 512 << 20 is 536,870,912 bytes, that is 512 MiB, half of what the run thread has.
    pthread_attr_setstacksize(&attr, size_t{512} << 20);
    pthread_t thread;
    // A lambda that captures nothing converts to the plain function pointer `pthread_create`
    // wants, so the body has to travel through the `void*` argument.
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // The const is cast away only to fit `void*`; the lambda puts it back before calling. The
    // pointer to the caller's `body` stays valid because the join below holds this frame until the
    // thread ends. On failure ASSERT returns from here, so a thread that was never started is not
    // joined.
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    // Waiting here makes the whole function behave like a plain call: what the body captured by
    // reference is still alive, and the failures it recorded are in before the test returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Searches the whole list, since a parse may report other findings before or after the wanted one
// and the tests fix neither their order nor their number.
bool has_code(const Diagnostics& diagnostics, std::string_view code) {
    for (const Diagnostic& d : diagnostics.items()) {
        if (d.code == code) return true;
    }
    return false;
}

}  // namespace

// Makes 1500 texts of 0 to 400 bytes in which every byte value may occur, NUL and broken UTF-8
// included. What the parser reports is left open; the test asks only that each call returns and
// that the tree prints with its usual head.
TEST(ParserFuzz, RandomBytes) {
    // The engine's numbers are fixed by the C++ standard, but the way the distributions use them
    // is not, so a seed gives the same texts only with the same standard library.
    std::mt19937 rng(20261214);
    // The draw is over `int` because the standard does not allow character types in this
    // distribution; each value is narrowed when it is appended.
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 400);
    for (int i = 0; i < 1500; ++i) {
        std::string text;
        int n = length(rng);
        for (int j = 0; j < n; ++j)
            text += static_cast<char>(byte(rng));
        parse_and_print(text);
    }
}

// Joins 1 to 120 lexemes at random. Unlike random bytes, such texts get through the lexer mostly
// as real tokens, so the load falls on the parser's choices and its recovery.
TEST(ParserFuzz, RandomTokenSoup) {
    std::mt19937 rng(7);
    // Both ends can be drawn, hence size minus one. An entry listed several times comes up more
    // often: the bare line end stands three times in the list and is three times as likely as a
    // lexeme listed once.
    std::uniform_int_distribution<size_t> pick(0, VOCABULARY.size() - 1);
    std::uniform_int_distribution<int> length(1, 120);
    // About three lexemes in ten are set against the one before without a space, so "x" and "1"
    // reach the lexer as "x1", and "<" and "=>" as "<=>".
    std::bernoulli_distribution glue(0.3);
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        int n = length(rng);
        for (int j = 0; j < n; ++j) {
            if (!glue(rng)) text += ' ';
            text += VOCABULARY[pick(rng)];
        }
        parse_and_print(text);
    }
}

// Tokens the lexer would never make (a bare "_" operator, a middle dot, an
// integer token without a value, line ends in odd places) go straight to
// the parser.
TEST(ParserFuzz, RandomTokenVectors) {
    // One token to draw. The text serves as both text arguments of `make_token`, and its byte
    // length becomes the length in the token's position.
    struct Kind {
        TokenKind kind;
        const char* text;
    };
    const Kind kinds[] = {
        {TokenKind::TAM, ""},        {TokenKind::ONLUQ, ""},      {TokenKind::METN, "t"},
        {TokenKind::SIMVOL, "s"},    {TokenKind::BAYT, ""},       {TokenKind::AD, "a"},
        {TokenKind::AD, "km"},       {TokenKind::AD, "sorğu"},    {TokenKind::ACAR, "hər"},
        {TokenKind::ACAR, "son"},    {TokenKind::ACAR, "əgər"},   {TokenKind::ACAR, "onda"},
        {TokenKind::ACAR, "üçün"},   {TokenKind::ACAR, "içində"}, {TokenKind::ACAR, "blok"},
        {TokenKind::ACAR, "qədər"},  {TokenKind::OP, "_"},        {TokenKind::OP, "·"},
        {TokenKind::OP, "("},        {TokenKind::OP, ")"},        {TokenKind::OP, "["},
        {TokenKind::OP, "]"},        {TokenKind::OP, "{"},        {TokenKind::OP, "}"},
        {TokenKind::OP, "-"},        {TokenKind::OP, "=>"},       {TokenKind::OP, ","},
        {TokenKind::OP, ":"},        {TokenKind::OP, "."},        {TokenKind::OP, "..."},
        {TokenKind::OP, "="},        {TokenKind::OP, "?"},        {TokenKind::JSX, ""},
        {TokenKind::SETIR_SONU, ""}, {TokenKind::SENED, "d"},     {TokenKind::DIREKTIV, "x"},
    };
    std::mt19937 rng(99);
    // The range comes from the array itself, so a row can be added above without touching anything
    // here.
    std::uniform_int_distribution<size_t> pick(0, std::size(kinds) - 1);
    std::uniform_int_distribution<int> length(0, 150);
    // One empty source serves all rounds. The tokens carry their own text, and their offsets soon
    // point past the end of this source, so reporting a finding must cope with a range the source
    // does not hold.
    SourceRef source = source_file_new("tokens.srv", "");
    for (int i = 0; i < 4000; ++i) {
        std::vector<Token> tokens;
        int n = length(rng);
        uint32_t at = 0;
        for (int j = 0; j < n; ++j) {
            const Kind& k = kinds[pick(rng)];
            // Counted in bytes, not characters: "sorğu" has 5 letters and gives 6.
            uint32_t len = static_cast<uint32_t>(std::string_view(k.text).size());
            tokens.push_back(make_token(k.kind, k.text, k.text, Yer{0, at, len}));
            // After tokens 0, 3, 6 and so on the next token follows with no gap; after the others
            // one byte is left free. Three tokens of length 1 start at 0, 1 and 3. Both touching
            // and separated neighbours therefore occur, and an empty token without a gap shares
            // its offset with its successor.
            at += len + (j % 3 == 0 ? 0 : 1);
        }
        // Odd rounds leave out the end mark, and with a drawn length of 0 they hand over an empty
        // list. The parser has to supply the mark itself, as
        // ParserBrackets.UnclosedBracketsRunToTheEnd also expects.
        if (i % 2 == 0) tokens.push_back(make_token(TokenKind::FAYL_SONU, "", "", Yer{0, at, 0}));
        Diagnostics diagnostics;
        Parser p(std::move(tokens), source, diagnostics);
        Program program = parse_program(p);
        // The returned text is dropped; the call is here for the walk over the tree.
        print_ast_program(program);
    }
}

// Repeats each opener 20,000 times around a single "1" and expects the finding SRV-P042. Two
// repeats of the first shape would read ((1)). The closers are added too, so that the bracketed
// shapes are balanced and the depth is what the parser has to object to. Prefix operators and
// lambdas have no closer and nest to the right only.
TEST(ParserFuzz, DeepNestingIsRefused) {
    const std::vector<std::pair<std::string, std::string>> shapes = {{"(", ")"},
                                                                     {"[", "]"},
                                                                     {"{", "}"},
                                                                     {"- ", ""},
                                                                     {"f(", ")"},
                                                                     {"x => ", ""},
                                                                     {"blok\n", "\nson\n"},
                                                                     {"əgər a onda ", " son"},
                                                                     {"deyil ", ""}};
    on_large_stack([&] {
        for (const auto& [open, close] : shapes) {
            std::string text;
            for (int i = 0; i < 20000; ++i)
                text += open;
            text += "1";
            for (int i = 0; i < 20000; ++i)
                text += close;
            // EXPECT lets the remaining shapes run after a failure, and the streamed opener tells
            // which one it was.
            EXPECT_TRUE(has_code(parse_and_print(text), "SRV-P042")) << open;
        }
    });
}

TEST(ParserFuzz, DeepStatementNestingIsRefused) {
    // Class bodies, patterns and bindings recurse without passing through
    // the statement parser; they are held to the same limit.
    struct Shape {
        const char* head;
        const char* open;
        const char* close;
        const char* tail;
    };
    // The text is head, 20,000 openers, "a", 20,000 closers, tail. Head and tail appear once
    // because only the middle nests: with two repeats the third shape reads `seç x`, then `hal
    // ((a))`, then `son`. Putting the head into the opener would nest statements instead of
    // patterns.
    const Shape shapes[] = {{"", "sinif A\n", "son\n", ""},
                            {"", "sadalama S\nmetod m()\nson\nsinif A\n", "son\n", ""},
                            {"seç x\nhal ", "(", ")", "\nson"},
                            {"seç x\nhal ", "[", "]", "\nson"},
                            {"seç x\nhal ", "A{b: ", "}", "\nson"},
                            {"hər ", "(", ")", " üçün xs içində\nson"},
                            {"", "funksiya f()\n", "son\n", ""}};
    on_large_stack([&] {
        for (const Shape& shape : shapes) {
            std::string text = shape.head;
            for (int i = 0; i < 20000; ++i)
                text += shape.open;
            // The core is a name, not a number as in the test above, because the loop shape needs
            // something there that can be bound.
            text += "a";
            for (int i = 0; i < 20000; ++i)
                text += shape.close;
            text += shape.tail;
            EXPECT_TRUE(has_code(parse_and_print(text), "SRV-P042")) << shape.open;
        }
    });
}

// Repeats each link 50,000 times after "x". Two " + 1" links group as ((x + 1) + 1), so every
// further link puts the earlier tree one level lower although the text has no brackets.
TEST(ParserFuzz, LongChainsAreBounded) {
    // Left-deep chains are built by loops, not recursion, yet they nest the
    // tree as deeply; they are held to the same limit.
    const std::vector<std::string> links = {" + 1", ".a", ".f()", "[0]", " ?? x", " ** 2", "!"};
    on_large_stack([&] {
        for (const std::string& link : links) {
            std::string text = "x";
            for (int i = 0; i < 50000; ++i)
                text += link;
            EXPECT_TRUE(has_code(parse_and_print(text + "\n"), "SRV-P042")) << link;
        }
        // A chain well inside the limit parses without a finding.
        std::string text = "x";
        // Guards the other side of the limit. The whole list of findings must be empty, so
        // lowering the limit until 500 additions are refused fails here.
        for (int i = 0; i < 500; ++i)
            text += " + 1";
        EXPECT_TRUE(parse_and_print(text + "\n").empty());
    });
}

// Random programs of macro definitions and calls: wrong argument counts,
// blocks, hygiene, calls inside calls, macros that call themselves.
TEST(ParserFuzz, RandomMacroPrograms) {
    const std::vector<std::string> heads = {"makro m", "makro kv", "makro n",
                                            "makro m", "makro",    "makro 1"};
    const std::vector<std::string> params = {
        "()",     "(x)",           "(x, y)", "(iş: blok)", "(x, iş: blok)", "(x: tam)",
        "(x, x)", "(iş: blok, x)", "(x,",    "(x: blok)",  "(\nx,\ny\n)"};
    // Head, parameters and body are drawn independently, so most definitions do not fit together
    // and some call themselves: "makro kv", "(x)" and " = kv!(kv!(x))" make a macro whose
    // expansion contains itself twice.
    const std::vector<std::string> bodies = {
        " = x * x\n",
        " = m!(x)\n",
        " = kv!(kv!(x))\n",
        " = \"{x} {t}\"\n",
        " =\n",
        " = x.x\n",
        " = f(x: x)\n",
        "\n    dəyişən t = x\n    yaz(t)\nson\n",
        "\n    iş\nson\n",
        "\n    qaytar iş\nson\n",
        "\n    m!(1)\nson\n",
        "\nson\n",
        "\n    n!()\nson\n",
        "\n    hər (a, b) üçün x içində yaz(\"{a}\") son\nson\n",
        "\n    makro m() = 1\nson\n"};
    const std::vector<std::string> calls = {"m!(1)\n",
                                            "m!(a + 1, 2)\n",
                                            "kv!(m!(1))\n",
                                            "n!()\n",
                                            "m!(a,)\n",
                                            "m!(\n1\n)\n",
                                            "m!(1)\n    yaz(1)\nson\n",
                                            "n!()\n    m!(2)\nson\n",
                                            "m!(\n",
                                            "m!(]\n",
                                            "y = kv!(3)\n",
                                            "yaz(\"{m!(1)}\")\n",
                                            "x = <a>{m!(1)}</a>\n",
                                            "kv!(1) + n!()\n",
                                            "m!\n",
                                            "son\n"};
    std::mt19937 rng(2117);
    // The lists differ in length, so a distribution is built for each draw. All draws share one
    // engine, which means that an added list entry changes the later programs too.
    auto pick = [&](const std::vector<std::string>& v) {
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    };
    std::uniform_int_distribution<int> length(1, 12);
    std::bernoulli_distribution definition(0.4);
    on_large_stack([&] {
        for (int i = 0; i < 800; ++i) {
            std::string text;
            // The length is drawn once, in the loop's first clause, so a program has 1 to 12
            // items; about four in ten are definitions. A call may come before the macro it names
            // or without any.
            for (int j = length(rng); j > 0; --j) {
                text += definition(rng) ? pick(heads) + pick(params) + pick(bodies) : pick(calls);
            }
            // Returning at all is the main check here: a macro that calls itself has to be cut off
            // by the parser.
            parse_and_print(text);
        }
    });
}

// Markup soup: elements, fragments, attributes and braces in every state of
// repair, in the places where markup may start.
TEST(ParserFuzz, MarkupSoup) {
    // The pieces are joined without separators, so blanks occur only where a piece brings one. "<c
    // ", "d=", "\"1\"" and "/>" in a row form a complete element, while most other orders leave
    // something open or closed twice.
    const std::vector<std::string> pieces = {"x = ",
                                             "qaytar ",
                                             "(",
                                             ")",
                                             "[",
                                             "]",
                                             "{",
                                             "}",
                                             "<a>",
                                             "</a>",
                                             "<b/>",
                                             "<>",
                                             "</>",
                                             "<c ",
                                             "d=",
                                             "\"1\"",
                                             "'2'",
                                             "{...o}",
                                             "{x + 1}",
                                             "{a b}",
                                             "e",
                                             " ",
                                             "\n",
                                             "\n",
                                             "<",
                                             ">",
                                             "/",
                                             "/>",
                                             "</c>",
                                             "<ə.ş-1>",
                                             "{\"}\"}",
                                             "{ }",
                                             "{",
                                             "//",
                                             "'''",
                                             "\\",
                                             "f(",
                                             ", ",
                                             "<w>",
                                             "{<i/>}",
                                             "<x {",
                                             "=\"{y}\"",
                                             "1",
                                             "sorğu hər x üçün xs içində seç <p>{x}</p> son",
                                             "makro j() = <j/>\n",
                                             "j!()"};
    std::mt19937 rng(2118);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 40);
    on_large_stack([&] {
        for (int i = 0; i < 4000; ++i) {
            std::string text;
            for (int j = length(rng); j > 0; --j)
                text += pieces[pick(rng)];
            parse_and_print(text);
        }
        // Markup nested past the limit is refused, not followed down.
        std::string deep = "x = ";
        // Each repeat opens an element and a brace inside it, 10,000 levels in all. The depth has
        // to be carried across the change from markup to expression and back; a count begun afresh
        // at either border would miss this text.
        for (int i = 0; i < 5000; ++i)
            deep += "<a>{";
        for (int i = 0; i < 5000; ++i)
            deep += "}</a>";
        EXPECT_TRUE(has_code(parse_and_print(deep + "\n"), "SRV-P042"));
        std::string wide = "x = ";
        // In spite of the variable's name this text is deep as well: 5,000 elements directly
        // inside one another, with no brace expression between them, so the limit has to hold
        // within markup alone.
        for (int i = 0; i < 5000; ++i)
            wide += "<a>";
        for (int i = 0; i < 5000; ++i)
            wide += "</a>";
        EXPECT_TRUE(has_code(parse_and_print(wide + "\n"), "SRV-P042"));
    });
}
