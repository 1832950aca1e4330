// Unicode character data the front end needs beyond UTF-8: normalisation to
// NFC, character names, the Alphabetic and White_Space properties, general
// category N, the default (language-independent) full case mappings and the
// printable test of listings. A thin layer over ICU so that no other file
// includes ICU headers.
#pragma once

#include <string>
#include <string_view>

namespace sirav {

// Whether the UTF-8 text is in Normalisation Form C.
bool unicode_is_nfc(std::string_view text);
// The NFC form of a UTF-8 text.
std::string unicode_to_nfc(std::string_view text);
// Whether NFC has a boundary before `c` whatever comes before it: nothing
// before it composes with it or reorders across it, so a text cut there is
// normalised as its two parts are.
bool unicode_nfc_boundary_before(char32_t c);

// The standard upper-case name ("LATIN SMALL LETTER W"), or empty when the
// character has none (controls, unassigned code points).
std::string unicode_char_name(char32_t c);

bool unicode_is_alphabetic(char32_t c);
bool unicode_is_white_space(char32_t c);
// General category N: decimal digits (Nd), letter numbers (Nl) and other
// numbers (No).
bool unicode_is_number(char32_t c);
// False for controls, format characters, surrogates, private use,
// unassigned code points and separators other than the space.
bool unicode_is_printable(char32_t c);

// The default full case mappings of one character, without context rules;
// a character without a mapping is appended unchanged.
void unicode_append_upper(std::u32string& out, char32_t c);
void unicode_append_lower(std::u32string& out, char32_t c);
// Default full lower-casing of a UTF-8 text, character by character.
std::string unicode_lowercase(std::string_view text);

}  // namespace sirav
