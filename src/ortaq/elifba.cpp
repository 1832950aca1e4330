/*
 * Applies the Azerbaijani alphabet to case changes, ordering and ASCII transliteration.
 * `alphabet_position` is the centre: it maps a character to its index in the 32-letter tables and
 * its case, and both case mapping and collation build on that. Characters outside the alphabet
 * fall back to the general Unicode mapping for case, and to their code point for ordering. The
 * UTF-8 functions decode, work on code points and encode again.
 */
#include "ortaq/elifba.h"

#include <array>

#include "ortaq/unikod.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// The order of this table is the alphabetical order, and `kUpper` must match it slot by slot: case
// mapping takes an index from one letter and reads the other table with it. The indices written
// out in `alphabet_position` depend on the same order.
constexpr std::array<char32_t, 32> kLower = {
    U'a', U'b', U'c', U'ç', U'd', U'e', U'ə', U'f', U'g', U'ğ', U'h', U'x', U'ı', U'i', U'j', U'k',
    U'q', U'l', U'm', U'n', U'o', U'ö', U'p', U'r', U's', U'ş', U't', U'u', U'ü', U'v', U'y', U'z'};
constexpr std::array<char32_t, 32> kUpper = {
    U'A', U'B', U'C', U'Ç', U'D', U'E', U'Ə', U'F', U'G', U'Ğ', U'H', U'X', U'I', U'İ', U'J', U'K',
    U'Q', U'L', U'M', U'N', U'O', U'Ö', U'P', U'R', U'S', U'Ş', U'T', U'U', U'Ü', U'V', U'Y', U'Z'};

constexpr std::u32string_view kVowels = U"aeəıioöuüAEƏIİOÖUÜ";
constexpr std::u32string_view kFrontVowels = U"eəiöüEƏİÖÜ";
constexpr std::u32string_view kBackVowels = U"aıouAIOU";

// Alphabet index of each ASCII lower-case letter (-1 for «w»).
constexpr std::array<int8_t, 26> make_ascii_index() {
    std::array<int8_t, 26> t{};
    // Zero is the index of «a», so a letter missing from the alphabet needs a different mark.
    for (auto& v : t)
        v = -1;
    for (size_t n = 0; n < kLower.size(); ++n)
        if (kLower[n] < 0x80) t[kLower[n] - U'a'] = static_cast<int8_t>(n);
    return t;
}
constexpr std::array<int8_t, 26> kAsciiIndex = make_ascii_index();

}  // namespace

std::optional<AlphabetPosition> alphabet_position(char32_t c) {
    if (c < 0x80) {
        // Setting bit 0x20 folds ASCII capitals onto small letters. Characters next to the letters
        // stay outside the range: «@» becomes a backtick and «[» becomes «{».
        char32_t lower = c | 0x20;
        if (lower < 'a' || lower > 'z') return std::nullopt;
        int8_t n = kAsciiIndex[lower - U'a'];
        if (n < 0) return std::nullopt;
        // The ASCII «I» is the capital of «ı», and «i» has no ASCII capital.
        if (c == U'I') return AlphabetPosition{12, true};
        // Folding gave «I» and «i» the same table entry, so both are answered before the general
        // return, which would make «I» the capital of «i».
        if (c == U'i') return AlphabetPosition{13, false};
        return AlphabetPosition{static_cast<uint8_t>(n), c < U'a'};
    }
    switch (c) {
        case U'ç':
            return AlphabetPosition{3, false};
        case U'Ç':
            return AlphabetPosition{3, true};
        case U'ə':
            return AlphabetPosition{6, false};
        case U'Ə':
            return AlphabetPosition{6, true};
        case U'ğ':
            return AlphabetPosition{9, false};
        case U'Ğ':
            return AlphabetPosition{9, true};
        case U'ı':
            return AlphabetPosition{12, false};
        case U'İ':
            return AlphabetPosition{13, true};
        case U'ö':
            return AlphabetPosition{21, false};
        case U'Ö':
            return AlphabetPosition{21, true};
        case U'ş':
            return AlphabetPosition{25, false};
        case U'Ş':
            return AlphabetPosition{25, true};
        case U'ü':
            return AlphabetPosition{28, false};
        case U'Ü':
            return AlphabetPosition{28, true};
        default:
            return std::nullopt;
    }
}

bool is_vowel(char32_t c) {
    return kVowels.find(c) != std::u32string_view::npos;
}
bool is_front_vowel(char32_t c) {
    return kFrontVowels.find(c) != std::u32string_view::npos;
}
bool is_back_vowel(char32_t c) {
    return kBackVowels.find(c) != std::u32string_view::npos;
}

void append_uppercase_az(std::u32string& out, char32_t c) {
    auto pos = alphabet_position(c);
    // Only a small letter of the alphabet is mapped here, so «i» gives «İ» and «ı» gives «I».
    // Capitals and foreign letters such as «w» go to the Unicode mapping.
    if (pos && !pos->upper) {
        out.push_back(kUpper[pos->index]);
        return;
    }
    unicode_append_upper(out, c);
}

void append_lowercase_az(std::u32string& out, char32_t c) {
    auto pos = alphabet_position(c);
    // The mirror of the upper-case rule: «I» gives «ı» and «İ» gives «i», where the general
    // mapping alone would not separate the pairs this way.
    if (pos && pos->upper) {
        out.push_back(kLower[pos->index]);
        return;
    }
    unicode_append_lower(out, c);
}

std::u32string uppercase_az(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t c : text)
        append_uppercase_az(out, c);
    return out;
}

std::u32string lowercase_az(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t c : text)
        append_lowercase_az(out, c);
    return out;
}

std::string uppercase_az(std::string_view text) {
    return utf8::encode(uppercase_az(utf8::decode_all(text)));
}

std::string lowercase_az(std::string_view text) {
    return utf8::encode(lowercase_az(utf8::decode_all(text)));
}

// Only the first character is raised and the rest are lowered, even after a space: "bAKI ŞƏHƏR"
// becomes "Bakı şəhər". If the text starts with a digit or a quote, no letter is capitalized.
std::string capitalize_az(std::string_view text) {
    std::u32string chars = utf8::decode_all(text);
    std::u32string out;
    out.reserve(chars.size());
    for (size_t k = 0; k < chars.size(); ++k) {
        if (k == 0)
            append_uppercase_az(out, chars[k]);
        else
            append_lowercase_az(out, chars[k]);
    }
    return utf8::encode(out);
}

std::string title_case_az(std::string_view text) {
    std::u32string out;
    bool at_word_start = true;
    for (char32_t c : utf8::decode_all(text)) {
        // Whatever is not an alphabet letter is copied unchanged and makes the next letter a word
        // start, so a hyphen or an apostrophe inside a word also leads to a capital.
        if (is_alphabet_letter(c)) {
            if (at_word_start)
                append_uppercase_az(out, c);
            else
                append_lowercase_az(out, c);
            at_word_start = false;
        } else {
            out.push_back(c);
            at_word_start = true;
        }
    }
    return utf8::encode(out);
}

namespace {

CollationKeyElement key_of(char32_t c) {
    // The leading 1 or 0 puts characters outside the alphabet, «w» included, before its letters.
    // Letters then order by alphabet index, so «ç» falls between «c» and «d», and the others by
    // code point.
    if (auto pos = alphabet_position(c)) return {1, pos->index, pos->upper ? 1u : 0u};
    return {0, static_cast<uint32_t>(c), 0};
}

}  // namespace

std::vector<CollationKeyElement> text_collation_key(std::string_view text) {
    std::vector<CollationKeyElement> keys;
    // `decode` moves `i` past the character it read, which is what advances this loop and the
    // others like it below.
    for (size_t i = 0; i < text.size();)
        keys.push_back(key_of(utf8::decode(text, i)));
    return keys;
}

int compare_alphabetical(std::string_view a, std::string_view b) {
    // Walks both texts at once; the case flags are only needed when the
    // letters tie completely, so the first case difference is remembered.
    size_t i = 0, j = 0;
    int case_order = 0;
    while (i < a.size() && j < b.size()) {
        CollationKeyElement ka = key_of(utf8::decode(a, i));
        CollationKeyElement kb = key_of(utf8::decode(b, j));
        if (ka.letter != kb.letter) return ka.letter < kb.letter ? -1 : 1;
        if (ka.value != kb.value) return ka.value < kb.value ? -1 : 1;
        // Case is kept only as a tie-break: "Ab" against "aB" differs first at the capital «A», so
        // "Ab" goes after.
        if (case_order == 0 && ka.upper != kb.upper) case_order = ka.upper < kb.upper ? -1 : 1;
    }
    // A text that continues the other goes after it, whatever the case: "ab" comes before "Aba".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return case_order;
}

std::string transliterate_to_ascii(std::string_view text) {
    if (utf8::is_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = utf8::decode(text, i);
        char32_t a = ascii_letter(c);
        // Zero from `ascii_letter` means there is no replacement, so the character is kept and the
        // result may still hold bytes beyond ASCII.
        utf8::append(out, a ? a : c);
    }
    return out;
}

std::string transliterate_to_ascii_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = utf8::decode(text, i);
        char32_t a = ascii_letter(c);
        // Here «I» is set to a plain «i», not to the «ı» that `lowercase_az` gives, because the
        // output letter has to be ASCII.
        if (c == U'I') a = U'i';
        if (a) {
            // Bit 0x20 lowers an ASCII capital and leaves a small letter as it is.
            out.push_back(static_cast<char>(a | 0x20));
        } else {
            utf8::append(out, c);
        }
    }
    return out;
}

}  // namespace sirav
