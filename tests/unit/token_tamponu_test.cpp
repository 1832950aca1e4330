// The parser's token buffer against a plain vector: replacements anywhere,
// growing and shrinking, then every index read back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lekser/token_tamponu.h"

using namespace sirav;

namespace {

Token named(const std::string& text) {
    return make_token(TokenKind::AD, text, text, Yer{});
}

std::vector<Token> run_of(const std::string& prefix, size_t n) {
    std::vector<Token> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(named(prefix + std::to_string(i)));
    return out;
}

void expect_same(const TokenBuffer& buffer, const std::vector<Token>& model) {
    ASSERT_EQ(buffer.size(), model.size());
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(buffer[i].text, model[i].text) << "index " << i;
    if (!model.empty()) {
        EXPECT_EQ(buffer.back().text, model.back().text);
    }
}

TEST(TokenBuffer, ReplacementsMatchAVector) {
    std::mt19937 random(7);
    std::vector<Token> model = run_of("t", 50);
    TokenBuffer buffer(model);
    for (int step = 0; step < 2000; ++step) {
        size_t size = model.size();
        // Mostly near the front of what is left, as the parser does; now
        // and then anywhere, the ends included.
        size_t from = step % 5 == 0 ? random() % (size + 1) : std::min<size_t>(step % 7, size);
        size_t to = std::min(size, from + random() % 6);
        std::vector<Token> with = run_of("s" + std::to_string(step) + "_", random() % 9);
        model.erase(model.begin() + static_cast<ptrdiff_t>(from),
                    model.begin() + static_cast<ptrdiff_t>(to));
        model.insert(model.begin() + static_cast<ptrdiff_t>(from), with.begin(), with.end());
        buffer.replace(from, to, std::move(with));
        expect_same(buffer, model);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(TokenBuffer, CopiesAndWritesThroughTheGap) {
    std::vector<Token> model = run_of("t", 10);
    TokenBuffer buffer(model);
    // An empty gap, then one in the middle.
    buffer.replace(3, 3, run_of("yeni", 2));
    model.insert(model.begin() + 3, {named("yeni0"), named("yeni1")});
    expect_same(buffer, model);
    buffer[4] = named("yazıldı");
    model[4] = named("yazıldı");
    buffer[9] = named("sonda");
    model[9] = named("sonda");
    expect_same(buffer, model);
    std::vector<Token> part = buffer.copy(2, 7);
    ASSERT_EQ(part.size(), 5u);
    for (size_t i = 0; i < part.size(); ++i)
        EXPECT_EQ(part[i].text, model[2 + i].text);
    EXPECT_EQ(buffer.copy(8, 100).size(), model.size() - 8);
    EXPECT_TRUE(buffer.copy(5, 5).empty());
    // Everything replaced by nothing.
    buffer.replace(0, buffer.size(), {});
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
