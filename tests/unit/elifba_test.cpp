// The Azerbaijani alphabet: letters and vowels, case mapping, capitalisation,
// title case, collation and transliteration.
#include <gtest/gtest.h>

#include "ortaq/elifba.h"
#include "ortaq/utf8.h"

using namespace sirav;

// Both rows must list the same letter at the same index, since position and case mapping are
// checked through that pairing. The dotted and dotless i are covered by it: i pairs with İ, and ı
// with I.
TEST(Elifba, RowsPairUpLetterByLetter) {
    std::u32string lower = utf8::decode_all(kAlphabetLower);
    std::u32string upper = utf8::decode_all(kAlphabetUpper);
    ASSERT_EQ(lower.size(), 32u);
    ASSERT_EQ(upper.size(), 32u);
    // This size is in bytes: 25 ASCII letters and seven that take two bytes each in UTF-8 give 25
    // + 14 = 39.
    EXPECT_EQ(kAlphabetLower.size(), 39u);
    for (size_t n = 0; n < 32; ++n) {
        EXPECT_TRUE(is_alphabet_letter(lower[n]));
        EXPECT_TRUE(is_alphabet_letter(upper[n]));
        EXPECT_EQ(alphabet_position(lower[n])->index, n);
        EXPECT_FALSE(alphabet_position(lower[n])->upper);
        EXPECT_EQ(alphabet_position(upper[n])->index, n);
        EXPECT_TRUE(alphabet_position(upper[n])->upper);
        EXPECT_EQ(uppercase_az(std::u32string(1, lower[n])), std::u32string(1, upper[n]));
        EXPECT_EQ(lowercase_az(std::u32string(1, upper[n])), std::u32string(1, lower[n]));
    }
}

// A letter here means a member of the alphabet, so w, é and ä do not count, and é is no vowel
// either. The letter y is a consonant.
TEST(Elifba, LetterAndVowelClasses) {
    struct Case {
        char32_t c;
        bool letter, vowel, front, back;
    } cases[] = {
        {U'a', true, true, false, true},    {U'İ', true, true, true, false},
        {U'I', true, true, false, true},    {U'ı', true, true, false, true},
        {U'i', true, true, true, false},    {U'ə', true, true, true, false},
        {U'Ü', true, true, true, false},    {U'y', true, false, false, false},
        {U'Q', true, false, false, false},  {U'ğ', true, false, false, false},
        {U'w', false, false, false, false}, {U'W', false, false, false, false},
        {U'é', false, false, false, false}, {U'ä', false, false, false, false},
        {U'_', false, false, false, false}, {U'5', false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8::encode(c.c));
        EXPECT_EQ(is_alphabet_letter(c.c), c.letter);
        EXPECT_EQ(is_vowel(c.c), c.vowel);
        EXPECT_EQ(is_front_vowel(c.c), c.front);
        EXPECT_EQ(is_back_vowel(c.c), c.back);
    }
    // Counts over both rows catch a letter that the table above does not name: nine vowels in two
    // cases make 18, of which five are front and four are back.
    int vowels = 0, front = 0, back = 0;
    for (char32_t c : utf8::decode_all(std::string(kAlphabetLower) + std::string(kAlphabetUpper))) {
        vowels += is_vowel(c);
        front += is_front_vowel(c);
        back += is_back_vowel(c);
    }
    EXPECT_EQ(vowels, 18);
    EXPECT_EQ(front, 10);
    EXPECT_EQ(back, 8);
}

TEST(Elifba, CaseMappingTable) {
    struct Case {
        const char* in;
        const char* upper;
        const char* lower;
    } cases[] = {
        {"istanbul", "İSTANBUL", "istanbul"},
        {"ISTANBUL", "ISTANBUL", "ıstanbul"},
        {"İZMİR", "İZMİR", "izmir"},
        {"straße", "STRASSE", "straße"},
        {"w", "W", "w"},
        {"W", "W", "w"},
        {"çəkiş", "ÇƏKİŞ", "çəkiş"},
        {"ΣΑΣ", "ΣΑΣ", "σασ"},  // no final-sigma rule
        {"Éé", "ÉÉ", "éé"},
        {"", "", ""},
        {"123 !?", "123 !?", "123 !?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(uppercase_az(std::string_view(c.in)), c.upper);
        EXPECT_EQ(lowercase_az(std::string_view(c.in)), c.lower);
    }
}

// Capitalising raises the first character and lowers the rest. Title case starts a word after
// anything outside the alphabet and leaves such characters alone: in "wow" the w is foreign, so
// the o begins a word and gives "wOw".
TEST(Elifba, CapitalizeAndTitleCase) {
    struct Case {
        const char* in;
        const char* capitalized;
        const char* titled;
    } cases[] = {
        {"", "", ""},
        {"ılıq", "Ilıq", "Ilıq"},
        {"ƏLİ", "Əli", "Əli"},
        {"iLQAR", "İlqar", "İlqar"},
        {" salam", " salam", " Salam"},
        {"ana dili", "Ana dili", "Ana Dili"},
        {"iki-üç", "İki-üç", "İki-Üç"},
        {"2ci sinif", "2ci sinif", "2Ci Sinif"},
        {"wow", "Wow", "wOw"},
        {"WOW", "Wow", "WOW"},
        {"ÉCOLE", "École", "ÉCole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(capitalize_az(c.in), c.capitalized);
        EXPECT_EQ(title_case_az(c.in), c.titled);
    }
}

// Letters are compared over the whole text first, and case only breaks a tie: "Ab" comes before
// "ac" because b precedes c, while "aB" comes before "Ab" because their letters agree and the
// lower case goes first. Characters outside the alphabet sort ahead of the letters.
TEST(Elifba, CollationTable) {
    // Each pair: a < b.
    const char* less[][2] = {
        {"", "a"},  {"ç", "d"},   {"c", "ç"},   {"ı", "i"},  {"ı", "İ"}, {"I", "i"},
        {"a", "A"}, {"aB", "Ab"}, {"Ab", "ac"}, {"w", "a"},  {"W", "w"}, {"w", "Z"},
        {"1", "a"}, {" ", "1"},   {"é", "a"},   {"e", "ə"},  {"ə", "f"}, {"ab", "abc"},
        {"Ə", "f"}, {"ş", "t"},   {"ü", "v"},   {"z", "zz"},
    };
    for (const auto& pair : less) {
        SCOPED_TRACE(std::string(pair[0]) + " < " + pair[1]);
        EXPECT_EQ(compare_alphabetical(pair[0], pair[1]), -1);
        // The swapped pair must give exactly 1, so the order is checked to be consistent in both
        // directions.
        EXPECT_EQ(compare_alphabetical(pair[1], pair[0]), 1);
    }
    EXPECT_EQ(compare_alphabetical("", ""), 0);
    EXPECT_EQ(compare_alphabetical("Şəki", "Şəki"), 0);

    // Each element holds a group, a position and a case mark. İ is letter 13 counted from zero and
    // upper case, hence {1, 13, 1}; w lies outside the alphabet, so its group is 0 and its code
    // point takes the place of the position.
    auto key = text_collation_key("aİw");
    ASSERT_EQ(key.size(), 3u);
    EXPECT_EQ(key[0], (CollationKeyElement{1, 0, 0}));
    EXPECT_EQ(key[1], (CollationKeyElement{1, 13, 1}));
    EXPECT_EQ(key[2], (CollationKeyElement{0, U'w', 0}));
}

TEST(Elifba, Transliteration) {
    struct Case {
        const char* in;
        const char* ascii;
        const char* ascii_lower;
    } cases[] = {
        {"Şəki İçərişəhər", "Seki Iceriseher", "seki iceriseher"},
        {"IĞDIR", "IGDIR", "igDiR"},
        {"ÇAY", "CAY", "cAY"},
        {"ÇçƏəĞğIİıÖöŞşÜü", "CcEeGgIIiOoSsUu", "cceeggiiioossuu"},
        {"wé ok", "wé ok", "wé ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(transliterate_to_ascii(c.in), c.ascii);
        EXPECT_EQ(transliterate_to_ascii_lower(c.in), c.ascii_lower);
    }
}
