// The parser's cursor helpers that scripts see only through their effects:
// the bracket matching behind the lambda and sentence lookaheads, checked
// against a plain walk on random bracket sequences, also after a macro
// expansion has moved the tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sintaksis/parser.h"

using namespace sirav;

namespace {

// The walk the lookaheads describe: from the opener on, every "(", "[" and
// "{" deepens and every ")", "]" and "}" closes; the closer at the opener's
// own level ends it, a `FAYL_SONU` ends it without one.
size_t plain_walk(const Parser& p, size_t opener) {
    size_t depth = 0;
    for (size_t i = opener + 1; i < p.tokens.size(); ++i) {
        const Token& t = p.tokens[i];
        if (t.kind == TokenKind::FAYL_SONU) return i;
        if (t.kind != TokenKind::OP || t.text.size() != 1) continue;
        char c = t.text[0];
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) return i;
            --depth;
        }
    }
    return p.tokens.size() - 1;
}

std::vector<Token> random_tokens(std::mt19937& rng, size_t count) {
    static const char* const PIECES[] = {"(", ")", "[", "]", "{", "}", "x", "+", ","};
    std::vector<Token> tokens;
    for (size_t i = 0; i < count; ++i) {
        std::string text = PIECES[rng() % std::size(PIECES)];
        TokenKind kind = text == "x" ? TokenKind::AD : TokenKind::OP;
        tokens.push_back(make_token(kind, text, text, Yer{0, static_cast<uint32_t>(i), 1}));
    }
    return tokens;
}

std::vector<size_t> openers(const Parser& p) {
    std::vector<size_t> out;
    for (size_t i = 0; i < p.tokens.size(); ++i) {
        const Token& t = p.tokens[i];
        if (t.is_op("(") || t.is_op("[") || t.is_op("{")) out.push_back(i);
    }
    return out;
}

// Asks for every opener, in an order that varies, so that answers come both
// from walks and from what earlier walks remembered.
void expect_all_match(std::mt19937& rng, const Parser& p) {
    std::vector<size_t> order = openers(p);
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t opener : order)
        ASSERT_EQ(p.matching_closer(opener), plain_walk(p, opener)) << "opener " << opener;
}

}  // namespace

TEST(ParserBrackets, MatchingCloserAgreesWithAPlainWalk) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 200; ++round) {
        Diagnostics diagnostics;
        // Long sequences make long walks, which are the ones remembered.
        size_t count = round % 2 ? 400 : 40;
        Parser p(random_tokens(rng, count), SourceRef(), diagnostics);
        expect_all_match(rng, p);
    }
}

TEST(ParserBrackets, UnclosedBracketsRunToTheEnd) {
    std::vector<Token> tokens;
    for (uint32_t i = 0; i < 100; ++i)
        tokens.push_back(make_token(TokenKind::OP, "(", "(", Yer{0, i, 1}));
    Diagnostics diagnostics;
    Parser p(std::move(tokens), SourceRef(), diagnostics);
    size_t end = p.tokens.size() - 1;
    ASSERT_EQ(p.tokens[end].kind, TokenKind::FAYL_SONU);
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ(p.matching_closer(i), end);
}

TEST(ParserBrackets, AnExpansionForgetsWhatWasRemembered) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        Diagnostics diagnostics;
        Parser p(random_tokens(rng, 400), SourceRef(), diagnostics);
        expect_all_match(rng, p);
        // What a macro expansion does: a stretch of tokens is replaced, and
        // the expansion is counted.
        size_t from = rng() % 300;
        size_t to = from + rng() % 20;
        p.tokens.replace(from, to, random_tokens(rng, rng() % 40));
        ++p.macro_expansions;
        expect_all_match(rng, p);
    }
}
