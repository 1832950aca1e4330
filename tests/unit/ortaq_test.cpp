// Shared support types: UTF-8 handling, texts, reference counts, big integers,
// quoted texts.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ortaq/boyuk_eded.h"
#include "ortaq/kacis.h"
#include "ortaq/metn.h"
#include "ortaq/rc.h"
#include "ortaq/utf8.h"

using namespace sirav;

TEST(Utf8, ValidityTable) {
    struct Case {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"salam", true},
        {"\xC9\x99", true},           // ə
        {"\xF0\x9F\x98\x80", true},   // 😀
        {"\xC0\xAF", false},          // overlong '/'
        {"\xED\xA0\x80", false},      // surrogate D800
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xC9", false},              // truncated
        {"\x80", false},              // stray continuation
        {"a\xFF"
         "b",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8::valid(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, DecodeEncodeRoundTrip) {
    std::string s = "şəki 😀 İ";
    std::u32string cps = utf8::decode_all(s);
    EXPECT_EQ(cps.size(), 8u);
    EXPECT_EQ(cps[1], U'ə');
    EXPECT_EQ(utf8::encode(cps), s);
    EXPECT_EQ(utf8::byte_offset(s, 2), 4u);  // after "şə"
    EXPECT_EQ(utf8::byte_offset(s, 99), s.size());
}

// Counting and offsets go eight bytes at a time; every index of texts
// that mix sequence lengths across word boundaries lands where a walk
// character by character lands.
TEST(Utf8, CountAndOffsetsAgreeWithAWalk) {
    const std::string texts[] = {"",
                                 "abc",
                                 "abcdefghijklmnopq",
                                 "şəki 😀 İğüöç ə😀😀abcdefghə",
                                 "😀😀😀😀😀😀",
                                 "a😀bcdefg😀hijklmn",
                                 "ııııııııııııııııı"};
    for (const std::string& s : texts) {
        std::vector<size_t> starts;
        for (size_t i = 0; i < s.size(); ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
        EXPECT_EQ(utf8::count(s), starts.size()) << s;
        for (size_t index = 0; index <= starts.size() + 1; ++index)
            EXPECT_EQ(utf8::byte_offset(s, index), index < starts.size() ? starts[index] : s.size())
                << s << " @" << index;
    }
}

TEST(Utf8, LossyPerByteReplacesEveryStrayByte) {
    const std::string R = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"\xe2\x82x", R + R + "x"},
        {"a\xc9\x99\xff", "a\xc9\x99" + R},
        {"\xc0\xaf", R + R},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& [bytes, text] : cases) {
        std::string out;
        utf8::append_lossy_per_byte(out, bytes);
        EXPECT_EQ(out, text);
    }
}

TEST(Text, CountsAndFlags) {
    TextRef ascii = Text::make("salam");
    EXPECT_EQ(ascii->size(), 5u);
    EXPECT_EQ(ascii->char_count(), 5u);
    EXPECT_TRUE(ascii->is_ascii());
    EXPECT_EQ(ascii->byte_offset(3), 3u);
    EXPECT_EQ(ascii->c_str()[5], '\0');

    TextRef az = Text::make("şəki");
    EXPECT_EQ(az->size(), 6u);
    EXPECT_EQ(az->char_count(), 4u);
    EXPECT_FALSE(az->is_ascii());
    EXPECT_EQ(az->byte_offset(2), 4u);

    TextRef empty = Text::make("");
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(empty->hash(), fx_hash_text(""));
}

TEST(Text, FxHashOfEmptyTextIsOneMixOfFF) {
    // From state 0: (rotl(0, 5) ^ 0xff) * seed.
    EXPECT_EQ(fx_hash_text(""), 0xffULL * FxHasher::kSeed);
}

TEST(Text, EqualityComparesLengthIdentityBytes) {
    TextRef a = Text::make("ad"), b = Text::make("ad"), c = Text::make("at");
    EXPECT_TRUE(text_equal(a, a));
    EXPECT_TRUE(text_equal(a, b));
    EXPECT_FALSE(text_equal(a, c));
    EXPECT_FALSE(text_equal(a, Text::make("ad ")));
}

// Small texts' blocks are recycled across threads: made on one thread,
// freed on another, and drawn on again after the thread that made them has
// ended; enough of them that fresh blocks come from huge-page chunks too.
TEST(Text, SmallBlocksOutliveTheirThreadAndKeepEveryByte) {
    auto word = [](size_t i) {
        return std::string(i % 230, char('a' + i % 26)) + std::to_string(i);
    };
    auto check = [&](const std::vector<TextRef>& texts, size_t from) {
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i]->view() != word(from + i) || texts[i]->c_str()[texts[i]->size()] != 0)
                return false;
        return true;
    };
    constexpr size_t kCount = 120000;  // ~17 MB of blocks
    std::vector<TextRef> made;
    std::thread([&] {
        for (size_t i = 0; i < kCount; ++i) made.push_back(Text::make(word(i)));
        std::vector<TextRef> dying;
        for (size_t i = 0; i < 1000; ++i) dying.push_back(Text::make(word(i)));
    }).join();
    ASSERT_TRUE(check(made, 0));
    made.resize(kCount / 2);  // freed here, made on the ended thread
    std::vector<TextRef> again;
    std::thread([&] {
        for (size_t i = 0; i < kCount; ++i) again.push_back(Text::make(word(kCount + i)));
        ASSERT_TRUE(check(made, 0));
        made.clear();
    }).join();
    EXPECT_TRUE(check(again, kCount));
    for (size_t i = 0; i < 5000; ++i) again[i] = Text::make(word(i));
    again.resize(5000);
    EXPECT_TRUE(check(again, 0));
}

namespace {
struct Counted : RcBase {
    int* alive;
    explicit Counted(int* a) : alive(a) { ++*alive; }
    ~Counted() { --*alive; }
};
}  // namespace

TEST(Rc, SharesAndReleases) {
    int alive = 0;
    {
        Rc<Counted> a = make_rc<Counted>(&alive);
        EXPECT_EQ(a->rc_count(), 1u);
        Rc<Counted> b = a;
        EXPECT_EQ(a->rc_count(), 2u);
        Rc<Counted> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(a->rc_count(), 2u);
        c = nullptr;
        EXPECT_EQ(a->rc_count(), 1u);
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

TEST(BigInt, Int64BoundariesAndRadix) {
    BigInt min = bigint_from_i64(INT64_MIN);
    EXPECT_TRUE(bigint_fits_i64(min));
    EXPECT_EQ(bigint_to_i64(min), INT64_MIN);
    BigInt past = min - 1;
    EXPECT_FALSE(bigint_fits_i64(past));
    EXPECT_EQ(bigint_to_string(past), "-9223372036854775809");
    EXPECT_EQ(bigint_to_string(bigint_from_u64(255), 16), "ff");
    EXPECT_EQ(bigint_parse_digits("zz", 36), BigInt(1295));
    EXPECT_FALSE(bigint_parse_digits("12", 2));
    EXPECT_FALSE(bigint_parse_digits("", 10));
    EXPECT_FALSE(bigint_parse_digits("-1", 10));
}

TEST(Quoted, EscapesByMode) {
    struct Case {
        std::string text;
        char quote;
        QuoteEscapes escapes;
        const char* quoted;
    } cases[] = {
        {"a\tb\nc\rd\\", '\'', QuoteEscapes::ControlsAsHex, "'a\\tb\\nc\\rd\\\\'"},
        {std::string("'\"\0\x7f\xc9\x99", 6), '\'', QuoteEscapes::ControlsAsHex,
         "'\\'\"\\x00\\x7f\xc9\x99'"},
        {std::string("'\"\0\x7f\xc9\x99", 6), '"', QuoteEscapes::NonPrintableAsHex,
         "\"'\\\"\\x00\\x7f\\xc9\\x99\""},
        {std::string("'\"\x1b\x7f\xc9\x99", 6), '"', QuoteEscapes::ControlsAsUnicode,
         "\"'\\\"\\u{1b}\\u{7f}\xc9\x99\""},
    };
    for (const auto& c : cases) {
        std::string out = "b";
        append_quoted(out, c.text, c.quote, c.escapes);
        EXPECT_EQ(out, std::string("b") + c.quoted) << c.quoted;
    }
    EXPECT_EQ(repr_quote("it's"), '"');
    EXPECT_EQ(repr_quote("'\""), '\'');
    EXPECT_EQ(repr_quote("abc"), '\'');
}
