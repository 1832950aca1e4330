// Source files: normalisation, the homoglyph pragma, line tables and spans.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>

#include <thread>

#include "menbe/menbe.h"
#include "ortaq/utf8.h"

using namespace sirav;

namespace {
// Returns an own std::string rather than a reference, so the result stays valid after the
// temporary source handle is gone.
std::string normalised(std::string_view raw) {
    return source_file_new("t.srv", raw)->text();
}
}  // namespace

TEST(Menbe, NormalisationTable) {
    struct Case {
        const char* raw;
        const char* text;
    } cases[] = {
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBFx", "x"},
        {"a\xEF\xBB\xBF"
         "b",
         "ab"},  // U+FEFF inside is deleted
        {"a\r\r\nb", "a\n\nb"},
        {"a\rb\r\n", "a\nb\n"},
        {"a\u0308", "ə"},  // NFC gives ä, the table ə
        {"Ä ǝ Ә ∂", "Ə ə Ə ə"},
        {"Șș ţț", "Şş tt"},
        {"ɩι", "ıı"},
        {"ΑΒΕΗΙΚΜΝΟΡΤΧ αεορυ", "ABEHIKMNOPTX aeopu"},
        {"ЅІЈАВЕКМНОРСТХ аеорсухѕіјһ", "SIJABEKMHOPCTX aeopcyxsijh"},
        {"ΓДЖ", "ΓДЖ"},
        {"\uFF10\uFF19\uFF21\uFF3A\uFF41\uFF5A", "09AZaz"},
        {"a\u00A0b\u3000c\u2007d", "a b c d"},
        {"a\u000Bb\u000Cc\u0085d\u2028e\u2029f", "a\nb\nc\nd\ne\nf"},
        {"a\u00ADb\u200Bc\u200Fd\u202Ae\u2060f\u2069g", "abcdefg"},
        {"\xFF", "\uFFFD"},
    };
    // The trace names the raw input when a row fails, because several rows differ only in
    // invisible characters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(normalised(c.raw), c.text);
    }
    // The rows above only sample the character table. This total over the whole code point range
    // also notices a mapping added or lost elsewhere, so a change in the number of mappings must
    // change it too.
    size_t mapped = 0;
    for (char32_t c = 0; c < 0x110000; ++c)
        mapped += normalize_source_char(c).has_value();
    EXPECT_EQ(mapped, 155u);
}

TEST(Menbe, HomoglyphPragma) {
    EXPECT_EQ(normalised("// sirav: homoqlif söndür\nа"), "// sirav: homoqlif söndür\nа");
    EXPECT_EQ(normalised("x // sirav: sondur ... homoqlif\nа"),
              "x // sirav: sondur ... homoqlif\nа");
    // Matching is case-sensitive, for `sirav:` and for the words after it.
    EXPECT_EQ(normalised("// SIRAV: HOMOQLIF SÖNDÜR\nа"), "// SIRAV: HOMOQLIF SÖNDÜR\na");
    EXPECT_EQ(normalised("// sirav: HOMOQLIF SÖNDÜR\nа"), "// sirav: HOMOQLIF SÖNDÜR\na");
    // The words must stand on the same line as `sirav:`.
    EXPECT_EQ(normalised("// sirav:\n// homoqlif söndür\nа"), "// sirav:\n// homoqlif söndür\na");
    EXPECT_EQ(normalised("homoqlif sondur sirav:\nа"), "homoqlif sondur sirav:\na");
}

TEST(Menbe, LineTableAndSpans) {
    SourceRef empty = source_file_new("bos.srv", "");
    // An empty text still has one line, starting at 0.
    EXPECT_EQ(empty->line_starts(), std::vector<uint64_t>{0});
    EXPECT_EQ(source_line_text(*empty, 1), "");

    SourceRef file = source_file_new("a.srv", "bir\niki\n\tüç dörd\n", std::string("dir/a.srv"));
    EXPECT_EQ(file->line_starts(), (std::vector<uint64_t>{0, 4, 8, 17}));
    EXPECT_EQ(source_line_text(*file, 1), "bir");
    EXPECT_EQ(source_line_text(*file, 3), "\tüç dörd");
    EXPECT_EQ(source_line_text(*file, 4), "");
    EXPECT_EQ(source_line_text(*file, 0), "");
    EXPECT_EQ(source_line_text(*file, 5), "");
    EXPECT_EQ(file->path(), "dir/a.srv");
    EXPECT_EQ(source_registry_get(file->index()), file.get());
    EXPECT_EQ(source_registry_find(*file), file->index());

    uint32_t m = file->index();
    EXPECT_EQ(span_location_text(Yer{m, 0, 1}), "a.srv:1:1");
    // Columns start at 1 and a tab counts as one: 12 - 8 + 1 = 5.
    EXPECT_EQ(span_location_text(Yer{m, 12, 1}), "a.srv:3:5");
    EXPECT_EQ(span_line(Yer{m, 4, 0}), 2u);
    EXPECT_EQ(span_column(Yer{m, 7, 0}), 4u);
    // A start past the end is clamped to the end of the text.
    EXPECT_EQ(span_location_text(Yer{m, 999, 1}), "a.srv:4:1");
    // An index that is not registered gives "?" and zeros, which cannot be mistaken for real
    // positions counted from 1.
    EXPECT_EQ(span_location_text(Yer{999999, 0, 1}), "?");
    EXPECT_EQ(span_line(Yer{999999, 0, 1}), 0u);
    EXPECT_EQ(span_column(Yer{999999, 0, 1}), 0u);
    EXPECT_EQ(debug_span(Yer{0, 3, 1}), "Yer { mənbə: 0, başlanğıc: 3, uzunluq: 1 }");
    EXPECT_EQ(file->slice(8, 3), "\tüç");
}

// Texts of characters below U+0300 are answered without the normaliser:
// each such character must be NFC on its own with combining class 0, and
// the answer must agree with ICU's on texts around that bound.
TEST(Menbe, NfcBelowCombiningMarks) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (UChar32 c = 0; c < 0x300; ++c) {
        EXPECT_EQ(u_getCombiningClass(c), 0) << c;
        EXPECT_EQ(u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK), int{UNORM_YES}) << c;
    }
    // The pair U+02FF U+0300 straddles the bound. U+212B is a single character that is not NFC,
    // while ä with an acute has a combining mark and still is.
    const char* cases[] = {"salam",        "Əlağa Şükür İlqar çöl ı",
                           "a\u0308",      "\u00e4\u0301",
                           "\u02ff\u0300", "\u212b",
                           "e\u0301x",     "\u00c5"};
    for (const char* text : cases) {
        icu::UnicodeString wide = icu::UnicodeString::fromUTF8(text);
        // ICU calls do nothing when handed a failed status, so each text starts with a fresh one.
        UErrorCode s = U_ZERO_ERROR;
        bool expected = unorm2_isNormalized(nfc, wide.getBuffer(), wide.length(), &s);
        EXPECT_EQ(is_nfc(text), expected) << text;
    }
}

TEST(Menbe, RegistryIsPerThread) {
    SourceRef here = source_file_new("bu.srv", "x");
    // Starts with a value, so the check passes only if the other thread really stored an empty
    // result. The join makes reading it here free of a race.
    std::optional<uint32_t> seen_there = 0;
    std::thread([&] { seen_there = source_registry_find(*here); }).join();
    EXPECT_FALSE(seen_there.has_value());
    EXPECT_TRUE(is_nfc("salam ə"));
    EXPECT_FALSE(is_nfc("a\u0308"));
}
