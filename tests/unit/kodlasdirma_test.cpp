// The codecs of the encoding module against Python's base64, urllib.parse
// and html (cedvel/kodlasdirma_cedveli.inc), and the rules where the two
// differ on purpose: blank query pairs, CRC-32 continuation, references
// that Python reads otherwise.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "modullar/kodlasdirma/kodlasdirma.h"

using namespace sirav;

namespace {

#include "cedvel/kodlasdirma_cedveli.inc"

// Runs the Base64, percent, query string and HTML codecs over tables of expected results, then
// checks by hand the cases where their rules need spelling out. Most tests loop over a table and
// name the current input with SCOPED_TRACE, so that a failure tells which row broke. Query pairs
// are first flattened into one string, the form in which their table holds them. CRC-32 has no
// table: it is checked against known values and against itself, computed in two parts.
std::string flatten(const QueryPairs& pairs) {
    std::string flat;
    for (const auto& [key, value] : pairs) {
        flat += key;
        // A NUL ends every key and every value, so blanks keep their place: the pair c with no
        // value becomes c, NUL, NUL.
        flat.push_back('\0');
        flat += value;
        flat.push_back('\0');
    }
    return flat;
}

}  // namespace

TEST(Kodlasdirma, Base64AgainstPython) {
    for (const Base64Case& c : kBase64Cases) {
        SCOPED_TRACE(std::string(c.text));
        std::optional<std::string> bytes = base64_decode(c.text, c.url_safe);
        // ASSERT leaves the test here, since the next line dereferences the optional.
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, c.bytes);
    }
    // A count of alphabet characters that leaves 1 modulo 4 fails.
    EXPECT_FALSE(base64_decode("Q", false).has_value());
    // In the URL-safe alphabet + and / do not count, which leaves at most the 8: six bits, too few
    // for a byte.
    EXPECT_FALSE(base64_decode("+/8=", true).has_value());
    // Empty input is a success with no bytes; a failed decode would be an empty optional and
    // compare unequal.
    EXPECT_EQ(base64_decode("", false), std::string());
}

TEST(Kodlasdirma, PercentAgainstPython) {
    for (const PercentCase& c : kPercentCases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(percent_encode(c.text), c.plain);
        EXPECT_EQ(percent_encode(c.text, "/"), c.path);
        EXPECT_EQ(percent_decode_text(c.plain), c.text);
    }
    for (const UnquoteCase& c : kUnquoteCases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(percent_decode_text(c.text), c.decoded);
    }
}

TEST(Kodlasdirma, QueryPairsAgainstPython) {
    for (const QueryCase& c : kQueryCases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(flatten(split_query_pairs(c.text, c.keep_blank)), c.pairs);
    }
}

TEST(Kodlasdirma, QueryMapKeepsOrderAndDropsBlanks) {
    // Keeping blanks gives a, b, c, d and e; dropping them leaves a, b and e. The second a joins
    // the first one's list, and the empty piece between the two & signs adds no entry in either
    // mode.
    std::string_view text = "a=1&b=2&a=3&c&d=&&e=x+y%21";
    QueryMap kept = parse_query_string(text, true);
    QueryMap dropped = parse_query_string(text, false);
    ASSERT_EQ(kept.entries.size(), 5u);
    ASSERT_EQ(dropped.entries.size(), 3u);
    EXPECT_EQ(dropped.entries[0].first, "a");
    EXPECT_EQ(dropped.entries[0].second, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(dropped.entries[1].first, "b");
    EXPECT_EQ(dropped.entries[2].first, "e");
    EXPECT_EQ(*dropped.find("e"), std::vector<std::string>{"x y!"});
    EXPECT_EQ(dropped.find("c"), nullptr);
    ASSERT_NE(kept.find("c"), nullptr);
    EXPECT_EQ(*kept.find("d"), std::vector<std::string>{""});
    // An empty key survives in both modes.
    EXPECT_EQ(parse_query_string("=x", false).entries.size(), 1u);
}

TEST(Kodlasdirma, HtmlAgainstPython) {
    for (const HtmlCase& c : kHtmlCases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(html_escape_text(c.text), c.escaped);
        EXPECT_EQ(html_unescape(c.text), c.unescaped);
        // The round trip needs & itself escaped: the text "&lt;" becomes "&amp;lt;" and comes back
        // as "&lt;", not as "<".
        EXPECT_EQ(html_unescape(html_escape_text(c.text)), c.text);
    }
    // Where the rules differ from Python's: no prefix matching, names only
    // from the table, control characters kept.
    EXPECT_EQ(html_unescape("&ampx &notin; &#1;"), "&ampx &notin; \x01");
}

TEST(Kodlasdirma, Crc32AndContinuation) {
    EXPECT_EQ(crc32_compute("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32_compute(""), 0u);
    std::string long_text(1000, 'x');
    // The cast keeps the low eight bits of i * 7, and as 7 is odd, every byte value appears within
    // the first 256 positions.
    for (size_t i = 0; i < long_text.size(); ++i)
        long_text[i] = static_cast<char>(i * 7);
    uint32_t whole = crc32_compute(long_text);
    // Cut 0 continues from the checksum of an empty part, 1 and 999 leave a single byte on one
    // side, and 7, 8 and 9 surround an eight-byte boundary.
    for (size_t cut : {0, 1, 7, 8, 9, 500, 999}) {
        std::string_view view(long_text);
        EXPECT_EQ(crc32_compute(view.substr(cut), crc32_compute(view.substr(0, cut))), whole);
    }
}
