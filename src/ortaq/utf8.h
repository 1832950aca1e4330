// UTF-8 helpers shared by every subsystem: validation, decoding, encoding and
// counting. Code points are `char32_t`; texts are `std::string_view` bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sirav::utf8 {

// Whether `s` is well-formed UTF-8 (no overlongs, surrogates or values past
// U+10FFFF).
bool valid(std::string_view s) noexcept;

// Number of code points in well-formed UTF-8.
size_t count(std::string_view s) noexcept;

inline bool is_ascii(std::string_view s) noexcept {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Length in bytes of the sequence that starts with `lead` (1 for stray bytes).
inline size_t sequence_length(unsigned char lead) noexcept {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Decodes the code point at byte offset `pos` of well-formed UTF-8 and
// advances `pos` past it.
char32_t decode(std::string_view s, size_t& pos) noexcept;

// Appends the encoding of `cp` (must be a valid scalar value).
void append(std::string& out, char32_t cp);
std::string encode(char32_t cp);
std::string encode(std::u32string_view cps);
std::u32string decode_all(std::string_view s);

// Appends `bytes` read as UTF-8, each maximal invalid subpart (the longest
// start of a well-formed sequence that breaks off, or one stray byte)
// replaced by one U+FFFD, as decoders do.
void append_lossy(std::string& out, std::string_view bytes);
// Appends `bytes` with every byte that does not begin a complete well-formed
// sequence replaced by its own U+FFFD.
void append_lossy_per_byte(std::string& out, std::string_view bytes);

// Byte offset of the code point with index `index` (or s.size() past the end).
size_t byte_offset(std::string_view s, size_t index) noexcept;

}  // namespace sirav::utf8
