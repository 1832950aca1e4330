// Byte encoders the library shares: Base64 with a caller's alphabet (the
// standard and the URL-safe one of RFC 4648) and lower-case hexadecimal.
// Pure byte work: no values, no failures; one allocation for the result.
#pragma once

#include <string>
#include <string_view>

namespace sirav {

inline constexpr std::string_view kBase64Standard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view kBase64Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Base64 of `bytes` over a 64-character `alphabet`; with `padding` a final
// group of one or two bytes is completed with "==" or "=".
std::string base64_encode_alphabet(std::string_view bytes, std::string_view alphabet, bool padding);
void append_base64(std::string& out, std::string_view bytes, std::string_view alphabet,
                   bool padding);

// Two digits "0123456789abcdef" per byte, in byte order.
std::string hex_encode(std::string_view bytes);
void append_hex(std::string& out, std::string_view bytes);

}  // namespace sirav
