/*
 * Decides which words the language reserves and how they are spelled. A word goes through one hash
 * lookup that accepts the listed spelling and its ASCII transliteration and gives back the listed
 * one. Phrases of several words are matched separately, by their first word, against a short fixed
 * list. The hash table is built on the first lookup and not changed afterwards.
 */
#include "acar_sozler.h"

#include <array>
#include <string>
#include <unordered_map>

#include "elifba.h"
#include "ortaq/fx_hash.h"

namespace sirav {

namespace {

// The size is written out here and again in `ascii_forms`, so both change together with the list.
// With fewer words than the size, the remaining slots would be empty views and the empty text
// would count as a keyword.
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

// Each part is itself in `kReservedWords`, and the text is the parts joined by single spaces. No
// two phrases begin with the same word, which the search by first word relies on.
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

struct FxViewHash {
    size_t operator()(std::string_view s) const noexcept { return fx_hash_text(s); }
};

struct KeywordTable {
    // Reserved words and ASCII forms in one map: no reserved word is the
    // ASCII form of another, so one lookup answers both questions.
    std::unordered_map<std::string_view, KeywordMatch, FxViewHash> words;
    // Owns the characters that the ASCII keys of `words` view. A short string may keep its
    // characters inside itself, so a copied or moved table could hold keys that point into the old
    // one.
    std::array<std::string, 90> ascii_forms;

    KeywordTable() {
        // Room for two entries per word, 180 for the 90 words, so filling the table does not
        // rehash.
        words.reserve(2 * kReservedWords.size());
        for (size_t n = 0; n < kReservedWords.size(); ++n) {
            std::string_view word = kReservedWords[n];
            words.emplace(word, KeywordMatch{word, false});
            ascii_forms[n] = transliterate_to_ascii(word);
            // The key is taken from the string in its final slot, not from a temporary. A word
            // that transliterates to itself needs no second entry.
            if (ascii_forms[n] != word) words.emplace(ascii_forms[n], KeywordMatch{word, true});
        }
    }
};

const KeywordTable& keyword_table() {
    static const KeywordTable table;
    return table;
}

}  // namespace

std::span<const std::string_view> reserved_words() {
    return kReservedWords;
}

// The match carries the word as listed even when its ASCII form was looked up; the flag tells the
// two apart.
std::optional<KeywordMatch> is_keyword(std::string_view word) {
    const auto& words = keyword_table().words;
    auto it = words.find(word);
    if (it == words.end()) return std::nullopt;
    return it->second;
}

// Replaces once, without looking the result up again. Other text comes back as the same view, so
// the result must not outlive the caller's text.
std::string_view keyword_synonym(std::string_view text) {
    if (text == "əks halda") return "yoxsa";
    if (text == "davam") return "davam et";
    return text;
}

std::span<const MultiWordKeyword> multi_word_keywords() {
    return kMultiWord;
}

// Compares the first word only, in its listed spelling: "nə" finds "nə qədər ki" whatever follows,
// so the caller still has to check the remaining words.
const MultiWordKeyword* multi_word_keyword_starting(std::string_view first) {
    for (const auto& m : kMultiWord)
        if (m.words[0] == first) return &m;
    return nullptr;
}

// These words are not in `kReservedWords`, so `is_keyword` does not find them.
bool is_reserved_future_word(std::string_view word) {
    return word == "ömür" || word == "təsir";
}

}  // namespace sirav
