// The lexer's markup pieces against a plain reference scan. The lexer
// remembers what failed scans prove so that unclosed markup is not
// rescanned from every "<"; on random markup soup every decision it makes
// (a `JSX` token and its range, or a failed "<") must be the reference's.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lekser/lekser.h"
#include "ortaq/elifba.h"
#include "ortaq/utf8.h"

using namespace sirav;

namespace {

bool name_start(char32_t c) {
    return c == U'_' || is_alphabet_letter(c);
}

// The markup scan written out directly: where the markup that begins at
// `start` ends, or nothing.
class ReferenceScan {
public:
    explicit ReferenceScan(std::u32string_view chars) : c(chars), n(chars.size()) {}

    size_t skip_quoted(size_t i) const {
        char32_t q = c[i];
        if (i + 2 < n && c[i + 1] == q && c[i + 2] == q) {
            for (size_t j = i + 3; j + 2 < n; ++j)
                if (c[j] == q && c[j + 1] == q && c[j + 2] == q) return j + 3;
            return n;
        }
        for (size_t j = i + 1; j < n;) {
            if (c[j] == U'\\') {
                j += 2;
            } else if (c[j] == q) {
                return j + 1;
            } else {
                ++j;
            }
        }
        return n;
    }

    std::optional<size_t> skip_braces(size_t i) const {
        int depth = 0;
        while (i < n) {
            char32_t x = c[i];
            if (x == U'"' || x == U'\'' || x == U'`') {
                i = skip_quoted(i);
                continue;
            }
            if (x == U'(' || x == U'[' || x == U'{') ++depth;
            if (x == U')' || x == U']' || x == U'}') {
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        return std::nullopt;
    }

    std::optional<size_t> end_of(size_t start) const {
        size_t m = start;
        long depth = 0;
        for (;;) {
            if (depth == 0) {
                if (m >= n || c[m] != U'<') return std::nullopt;
            } else {
                while (m < n && c[m] != U'<') {
                    if (c[m] == U'{') {
                        auto after = skip_braces(m);
                        if (!after) return std::nullopt;
                        m = *after;
                    } else {
                        ++m;
                    }
                }
                if (m >= n) return std::nullopt;
            }
            size_t k = m + 1;
            if (k >= n) {
                if (depth == 0) return std::nullopt;
                m = k;
                continue;
            }
            if (c[k] == U'/') {
                size_t gt = m;
                while (gt < n && c[gt] != U'>')
                    ++gt;
                if (gt >= n) return std::nullopt;
                if (--depth == 0) return gt + 1;
                if (depth < 0) return std::nullopt;
                m = gt + 1;
            } else if (c[k] == U'>') {
                ++depth;
                m += 2;
            } else if (name_start(c[k])) {
                size_t i = k;
                for (;;) {
                    if (i >= n) return std::nullopt;
                    char32_t t = c[i];
                    if (t == U'"' || t == U'\'') {
                        i = skip_quoted(i);
                    } else if (t == U'/' && i + 1 < n && c[i + 1] == U'>') {
                        i += 2;
                        if (depth == 0) return i;
                        break;
                    } else if (t == U'>') {
                        ++depth;
                        ++i;
                        break;
                    } else if (t == U'{') {
                        auto after = skip_braces(i);
                        if (!after) return std::nullopt;
                        i = *after;
                    } else {
                        ++i;
                    }
                }
                m = i;
            } else {
                if (depth == 0) return std::nullopt;
                m = k;
            }
        }
    }

private:
    std::u32string_view c;
    size_t n;
};

// Checks every markup decision of the lexer on `text`; returns how many
// markup attempts there were.
size_t check_against_reference(const std::string& text) {
    SourceRef source = source_file_new("soup.srv", "// sirav: xeta-sondur SRV-P031\n" + text);
    Diagnostics diagnostics;
    std::vector<Token> tokens = tokenize(source, diagnostics);
    ReferenceScan reference(source->characters());
    size_t attempts = 0;
    for (const Token& t : tokens) {
        if (t.kind == TokenKind::JSX) {
            ++attempts;
            std::optional<size_t> end = reference.end_of(t.markup_start());
            EXPECT_TRUE(end.has_value()) << text;
            if (end) {
                EXPECT_EQ(*end, t.markup_end()) << text;
            }
        } else if (t.is_op("<") && t.lexeme.empty()) {
            ++attempts;
            EXPECT_FALSE(reference.end_of(t.yer.başlanğıc).has_value()) << text;
        }
    }
    return attempts;
}

}  // namespace

TEST(LexerMarkup, DecisionsMatchTheReferenceScan) {
    // Pieces that open, close and break markup, with the brackets and quotes
    // that the scan skips.
    const std::vector<std::string> pieces = {
        "<a>",     "</a>", "<b/>", "<>",  "</>",  "<c x=\"1\">", "<d y='>'>", "{",   "}",
        "(",       ")",    "[",    "]",   "\"",   "'",           "`",         "'''", "x",
        " ",       "\n",   "<",    ">",   "/",    "/>",          "f(",        "= ",  "<e {",
        "qaytar ", "1 ",   "\\",   "<ə>", "</ə>", "{x}",         "{\"}\"}",   "// "};
    std::mt19937 rng(1111);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 60);
    size_t attempts = 0;
    for (int i = 0; i < 6000; ++i) {
        std::string text;
        for (int j = length(rng); j > 0; --j)
            text += pieces[pick(rng)];
        attempts += check_against_reference(text);
    }
    EXPECT_GT(attempts, 10000u);
}

TEST(LexerMarkup, UnclosedMarkupRepeated) {
    // Each line opens markup that never closes; every "<" fails alike,
    // whether the lexer scans it or knows the answer from an earlier scan.
    for (const char* line : {"f(<a>)\n", "f(</a)\n", "f(<a {)\n", "(<a x='1' <b>\n",
                             "(<> {(} <a/>\n", "x = <a>{<b>}</c>\n"}) {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += line;
        check_against_reference(text);
    }
}
