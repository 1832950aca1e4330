/*
 * Recognises reserved words and their ASCII spellings through a hash table that is filled during
 * compilation. The word list is the single source: the ASCII forms are derived from it, and both
 * spellings become keys that point back to the list by index, so a lookup answers with the
 * canonical word whichever spelling came in. Word sequences, synonyms and future words stay
 * outside that table and are matched by comparing whole texts in canonical spelling. The tables
 * are constant static data, so views and pointers into them stay valid while the program runs.
 */
#include "lekser/acar_sozler.h"

#include <array>
#include <cstdint>

#include "ortaq/elifba.h"

namespace sirav {

namespace {

// A word's position here is the index used by `kAsciiForms` and by the hash slots, where it is
// stored in a `uint8_t`. The array size must follow the list: a size too large would leave empty
// words at the end.
constexpr std::array<std::string_view, 90> kReservedWords = {
    "dəyişən",   "sabit",    "dəyişməz", "funksiya",  "sinif",     "struktur",    "interfeys",
    "sadalama",  "modul",    "obyekt",   "qarışıq",   "tip",       "qurucu",      "silinsin",
    "metod",     "xassə",    "genişlət", "komponent", "mağaza",    "açıq",        "gizli",
    "qorunan",   "statik",   "mücərrəd", "son",       "tənbəl",    "global",      "asinxron",
    "generator", "əgər",     "onda",     "yoxsa",     "əks",       "halda",       "varsa",
    "yoxdursa",  "seç",      "hal",      "digər",     "hallarda",  "keç",         "nə",
    "qədər",     "ki",       "həmişə",   "təkrarla",  "dəfə",      "hər",         "üçün",
    "içində",    "addım",    "dayan",    "davam",     "et",        "qaytar",      "ver",
    "gözlə",     "gecikdir", "istifadə", "blok",      "cəhd",      "tut",         "nəhayət",
    "at",        "iddia",    "təmin",    "bərpa",     "özü",       "üst",         "yeni",
    "miras",     "tətbiq",   "ilə",      "əvəz",      "gətir",     "ixrac",       "kimi",
    "standart",  "və",       "ya",       "deyil",     "içindədir", "tipidir",     "boşdur",
    "doğru",     "yanlış",   "boş",      "sonsuz",    "ƏdədDeyil", "dayanNöqtəsi"};

constexpr std::array<std::string_view, 3> kNeQederKi = {"nə", "qədər", "ki"};
constexpr std::array<std::string_view, 2> kDigerHallarda = {"digər", "hallarda"};
constexpr std::array<std::string_view, 2> kYoxsaEger = {"yoxsa", "əgər"};
constexpr std::array<std::string_view, 2> kEksHalda = {"əks", "halda"};
constexpr std::array<std::string_view, 2> kDavamEt = {"davam", "et"};
constexpr std::array<std::string_view, 2> kCehdEt = {"cəhd", "et"};
constexpr std::array<std::string_view, 2> kIxracEt = {"ixrac", "et"};
constexpr std::array<std::string_view, 2> kEvezEt = {"əvəz", "et"};
constexpr std::array<std::string_view, 2> kVeYa = {"və", "ya"};
constexpr std::array<std::string_view, 2> kBosDeyil = {"boş", "deyil"};

// The spans point at the arrays above, which therefore need static storage. No two entries share a
// first word, so `multi_word_keyword_starting` may stop at its first match.
const std::array<MultiWordKeyword, 10> kMultiWord = {{
    {kNeQederKi, "nə qədər ki"},
    {kDigerHallarda, "digər hallarda"},
    {kYoxsaEger, "yoxsa əgər"},
    {kEksHalda, "əks halda"},
    {kDavamEt, "davam et"},
    {kCehdEt, "cəhd et"},
    {kIxracEt, "ixrac et"},
    {kEvezEt, "əvəz et"},
    {kVeYa, "və ya"},
    {kBosDeyil, "boş deyil"},
}};

// The ASCII forms of the reserved words, spelt at compile time (a longer
// word would stop the compilation).
constexpr size_t kLongestWord = 24;
struct AsciiForms {
    char bytes[kReservedWords.size()][kLongestWord] = {};
    uint8_t sizes[kReservedWords.size()] = {};
};

// Walks each word one UTF-8 character at a time. The step is made at the end of the loop body,
// because the length is known only after the lead byte is read.
constexpr AsciiForms make_ascii_forms() {
    AsciiForms forms;
    for (size_t n = 0; n < kReservedWords.size(); ++n) {
        std::string_view word = kReservedWords[n];
        size_t out = 0;
        for (size_t i = 0; i < word.size();) {
            auto lead = static_cast<unsigned char>(word[i]);
            size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // Strips the length bits from the lead byte. For `ə`, bytes C9 99, C9 & 1F leaves 9,
            // and the loop below makes (9 << 6) | 0x19, which is U+0259.
            char32_t c = length == 1 ? lead : lead & (0x7F >> length);
            for (size_t k = 1; k < length; ++k)
                c = (c << 6) | (static_cast<unsigned char>(word[i + k]) & 0x3F);
            // Zero means there is no ASCII letter for the character; its own bytes are then copied
            // unchanged.
            if (char32_t a = ascii_letter(c)) {
                forms.bytes[n][out++] = static_cast<char>(a);
            } else {
                for (size_t k = 0; k < length; ++k)
                    forms.bytes[n][out++] = word[i + k];
            }
            i += length;
        }
        forms.sizes[n] = static_cast<uint8_t>(out);
    }
    return forms;
}

constexpr AsciiForms kAsciiForms = make_ascii_forms();

constexpr std::string_view ascii_form_of(size_t n) {
    return {kAsciiForms.bytes[n], kAsciiForms.sizes[n]};
}

// FNV-1a: cheap for words of a few bytes and usable at compile time.
constexpr uint32_t word_hash(std::string_view s) noexcept {
    uint32_t h = 2166136261u;
    // The cast keeps bytes above 0x7F from being sign-extended, which would make the hash depend
    // on whether `char` is signed.
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// Reserved words and ASCII forms in one open-addressing table built at
// compile time: no reserved word is the ASCII form of another, so one
// lookup answers both questions. Kept at most a quarter full.
constexpr size_t kKeywordSlots = 512;
struct KeywordSlot {
    std::string_view key;  // empty: a free slot
    uint8_t word = 0;      // index into kReservedWords
    bool ascii_form = false;
};

// Linear probing: a taken slot sends the key to the next one, wrapping at the end. An empty key
// marks a free slot, so an empty word can't be stored.
constexpr void place_keyword(std::array<KeywordSlot, kKeywordSlots>& slots, std::string_view key,
                             size_t word, bool ascii_form) {
    size_t i = word_hash(key) % kKeywordSlots;
    while (!slots[i].key.empty())
        i = (i + 1) % kKeywordSlots;
    slots[i] = KeywordSlot{key, static_cast<uint8_t>(word), ascii_form};
}

constexpr std::array<KeywordSlot, kKeywordSlots> kKeywordSlotsTable = [] {
    std::array<KeywordSlot, kKeywordSlots> slots{};
    for (size_t n = 0; n < kReservedWords.size(); ++n) {
        place_keyword(slots, kReservedWords[n], n, false);
        // A word that is its own ASCII form, such as `son`, is placed once; a second copy would
        // never be reached behind the first.
        if (ascii_form_of(n) != kReservedWords[n]) place_keyword(slots, ascii_form_of(n), n, true);
    }
    return slots;
}();

}  // namespace

std::span<const std::string_view> reserved_words() {
    return kReservedWords;
}

std::optional<KeywordMatch> is_keyword(std::string_view word) {
    // Follows the same probe path as `place_keyword`, so hash, table size and step must stay equal
    // in both. Nothing is ever removed, hence the first free slot proves that the word is absent.
    for (size_t i = word_hash(word) % kKeywordSlots;; i = (i + 1) % kKeywordSlots) {
        const KeywordSlot& slot = kKeywordSlotsTable[i];
        if (slot.key.empty()) return std::nullopt;
        if (slot.key == word) return KeywordMatch{kReservedWords[slot.word], slot.ascii_form};
    }
}

// The whole text must match, so `davam et` passes through unchanged and a second call alters
// nothing. In that case the result is the caller's own view and lives no longer than its text.
std::string_view keyword_synonym(std::string_view text) {
    if (text == "əks halda") return "yoxsa";
    if (text == "davam") return "davam et";
    return text;
}

std::span<const MultiWordKeyword> multi_word_keywords() {
    return kMultiWord;
}

// Compares with the canonical spelling, so an ASCII form finds nothing here until it has been
// replaced by the word from `is_keyword`.
const MultiWordKeyword* multi_word_keyword_starting(std::string_view first) {
    for (const auto& m : kMultiWord)
        if (m.words[0] == first) return &m;
    return nullptr;
}

// Neither word is in `kReservedWords`, so `is_keyword` doesn't report them.
bool is_reserved_future_word(std::string_view word) {
    return word == "ömür" || word == "təsir";
}

}  // namespace sirav
