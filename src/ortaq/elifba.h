// The Azerbaijani alphabet: the 32 letters in two case rows, vowel classes,
// case mapping with the dotted and dotless i, capitalisation, title case,
// alphabetical collation and transliteration to ASCII. Every subsystem that
// changes case, orders texts or transliterates calls these functions, so the
// rules live here only. Pure functions over constant tables; none fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sirav {

inline constexpr std::string_view kAlphabetLower = "abcçdeəfgğhxıijkqlmnoöprsştuüvyz";
inline constexpr std::string_view kAlphabetUpper = "ABCÇDEƏFGĞHXIİJKQLMNOÖPRSŞTUÜVYZ";

// The letter's index in the alphabet (0..31, same for both rows) and whether
// it is from the upper-case row; nothing for every other character.
struct AlphabetPosition {
    uint8_t index;
    bool upper;
};
std::optional<AlphabetPosition> alphabet_position(char32_t c);

bool is_vowel(char32_t c);
bool is_front_vowel(char32_t c);
bool is_back_vowel(char32_t c);
// One of the 64 letters of the two rows (so not «w», «W» or «é»).
inline bool is_alphabet_letter(char32_t c) {
    if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && (c | 0x20) != 'w';
    return alphabet_position(c).has_value();
}

// Case mapping: the alphabet rows first, then the default Unicode full
// mapping (which may give several characters: «ß» becomes «SS»).
std::string uppercase_az(std::string_view text);
std::string lowercase_az(std::string_view text);
std::u32string uppercase_az(std::u32string_view text);
std::u32string lowercase_az(std::u32string_view text);
void append_uppercase_az(std::u32string& out, char32_t c);
void append_lowercase_az(std::u32string& out, char32_t c);

// First character upper case, the rest lower case.
std::string capitalize_az(std::string_view text);
// A word is a run of alphabet letters; its first letter goes to upper case
// and the others to lower case. Other characters are copied unchanged.
std::string title_case_az(std::string_view text);

struct CollationKeyElement {
    uint32_t letter;  // 1 for an alphabet letter
    uint32_t value;   // alphabet index, or the code point of anything else
    uint32_t upper;   // 1 for a letter of the upper-case row
    friend bool operator==(const CollationKeyElement&, const CollationKeyElement&) = default;
};
std::vector<CollationKeyElement> text_collation_key(std::string_view text);
// -1, 0 or 1: letters by alphabet index whatever their case, everything else
// before the letters by code point, case only breaking a complete tie.
int compare_alphabetical(std::string_view a, std::string_view b);

// The ASCII letter of a non-ASCII alphabet letter, in its own case; 0 for
// every other character.
constexpr char32_t ascii_letter(char32_t c) noexcept {
    switch (c) {
        case U'Ç':
            return U'C';
        case U'ç':
            return U'c';
        case U'Ə':
            return U'E';
        case U'ə':
            return U'e';
        case U'Ğ':
            return U'G';
        case U'ğ':
            return U'g';
        case U'İ':
            return U'I';
        case U'ı':
            return U'i';
        case U'Ö':
            return U'O';
        case U'ö':
            return U'o';
        case U'Ş':
            return U'S';
        case U'ş':
            return U's';
        case U'Ü':
            return U'U';
        case U'ü':
            return U'u';
        default:
            return 0;
    }
}

// Ç→C, ə→e, ı→i, İ→I, … keeping case; everything else unchanged.
std::string transliterate_to_ascii(std::string_view text);
// The same, but the letters of the table come out in lower case.
std::string transliterate_to_ascii_lower(std::string_view text);

}  // namespace sirav
