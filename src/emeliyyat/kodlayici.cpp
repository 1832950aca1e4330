/*
 * Encodes bytes as Base64 or lower-case hexadecimal. The append forms grow the caller's string
 * first and then write through a raw pointer, so `bytes` must not view `out` itself; the other two
 * run them on an empty string.
 */
#include "emeliyyat/kodlayici.h"

#include <cassert>
#include <cstdint>

namespace sirav {

void append_base64(std::string& out, std::string_view bytes, std::string_view alphabet,
                   bool padding) {
    assert(alphabet.size() == 64);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t start = out.size();
    // Four characters per started group of three, as if padded: 4 bytes reserve 8.
    out.resize(start + (n + 2) / 3 * 4);
    char* o = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *o++ = alphabet[group >> 18];
        *o++ = alphabet[group >> 12 & 63];
        *o++ = alphabet[group >> 6 & 63];
        *o++ = alphabet[group & 63];
    }
    size_t rest = n - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: the lone byte 77 gives indexes 19 and 16, "TQ" in the
        // standard alphabet, then "==" when padded.
        uint32_t group = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        *o++ = alphabet[group >> 18];
        *o++ = alphabet[group >> 12 & 63];
        if (rest == 2) *o++ = alphabet[group >> 6 & 63];
        if (padding) {
            *o++ = '=';
            if (rest == 1) *o++ = '=';
        }
    }
    // Without padding, one or two reserved characters remain unwritten and are cut off here.
    out.resize(static_cast<size_t>(o - out.data()));
}

std::string base64_encode_alphabet(std::string_view bytes, std::string_view alphabet,
                                   bool padding) {
    std::string out;
    append_base64(out, bytes, alphabet, padding);
    return out;
}

void append_hex(std::string& out, std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    size_t start = out.size();
    out.resize(start + bytes.size() * 2);
    char* o = out.data() + start;
    for (unsigned char b : bytes) {
        *o++ = kDigits[b >> 4];
        *o++ = kDigits[b & 15];
    }
}

std::string hex_encode(std::string_view bytes) {
    std::string out;
    append_hex(out, bytes);
    return out;
}

}  // namespace sirav
