// The reserved words of the language: the 90 keywords, their ASCII forms, the
// multi-word keywords, the two synonyms and the reserved future words. The
// lookup table is built at compile time.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace sirav {

struct KeywordMatch {
    std::string_view word;  // the reserved word (canonical form)
    bool ascii_form;        // the input was its ASCII form
};

// The 90 reserved words, in table order.
std::span<const std::string_view> reserved_words();
// A reserved word, the ASCII form of one, or nothing. One hash lookup.
std::optional<KeywordMatch> is_keyword(std::string_view word);
// "əks halda" → "yoxsa", "davam" → "davam et"; every other text unchanged.
std::string_view keyword_synonym(std::string_view text);

struct MultiWordKeyword {
    std::span<const std::string_view> words;
    std::string_view joined;
};
std::span<const MultiWordKeyword> multi_word_keywords();
// The sequence whose first word is `first` (there is at most one).
const MultiWordKeyword* multi_word_keyword_starting(std::string_view first);

// «ömür» and «təsir»: identifiers that warn when used as names.
bool is_reserved_future_word(std::string_view word);

}  // namespace sirav
