// Base64 in both alphabets, with and without padding, and hexadecimal,
// against Python's base64 module and bytes.hex (cedvel/kodlayici_cedveli.inc).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "emeliyyat/kodlayici.h"

using namespace sirav;

namespace {

#include "cedvel/kodlayici_cedveli.inc"

std::string unpadded(std::string s) {
    while (!s.empty() && s.back() == '=')
        s.pop_back();
    return s;
}

}  // namespace

TEST(Encoders, Base64AndHexAgainstPython) {
    for (const EncoderCase& c : kEncoderCases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(base64_encode_alphabet(c.bytes, kBase64Standard, true), c.standard);
        EXPECT_EQ(base64_encode_alphabet(c.bytes, kBase64Standard, false), unpadded(c.standard));
        EXPECT_EQ(base64_encode_alphabet(c.bytes, kBase64Url, true), c.url);
        EXPECT_EQ(base64_encode_alphabet(c.bytes, kBase64Url, false), unpadded(c.url));
        EXPECT_EQ(hex_encode(c.bytes), c.hex);
    }
}

TEST(Encoders, AppendKeepsWhatIsThere) {
    std::string out = "x:";
    append_base64(out, "ab", kBase64Url, false);
    append_hex(out, std::string_view("\x00\xab\x10", 3));
    EXPECT_EQ(out, "x:YWI00ab10");
    // The alphabets differ only in the last two characters.
    EXPECT_EQ(base64_encode_alphabet("\xfb\xff", kBase64Standard, true), "+/8=");
    EXPECT_EQ(base64_encode_alphabet("\xfb\xff", kBase64Url, false), "-_8");
}
