#include "ortaq/unikod.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "ortaq/utf8.h"

namespace sirav {

namespace {

const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

// Maps one character through an ICU full case mapping. The character is
// mapped on its own, so no context rule (final sigma) can apply.
template <typename Mapper>
void append_mapped(std::u32string& out, char32_t c, Mapper mapper) {
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
    UChar dest[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = mapper(dest, 8, src, src_len, "", &status);
    if (U_FAILURE(status) || n <= 0 || n > 8) {
        out.push_back(c);
        return;
    }
    for (int32_t i = 0; i < n;) {
        UChar32 m;
        U16_NEXT(dest, i, n, m);
        out.push_back(static_cast<char32_t>(m));
    }
}

}  // namespace

namespace {

// Whether `text` is made only of well-formed characters below U+0300 (ASCII,
// Latin-1 and the Latin extensions: every letter of the alphabet). None of
// them has a combining class or a quick-check answer other than "yes" in
// NFC, so such a text is already normalised and ICU's normaliser, whose
// first use loads its data, is not needed.
bool below_combining_marks(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
        } else if (c >= 0xC2 && c <= 0xCB && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            p += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool unicode_is_nfc(std::string_view text) {
    if (below_combining_marks(text)) return true;
    const icu::Normalizer2* n = nfc();
    if (!n) return true;
    UErrorCode status = U_ZERO_ERROR;
    UBool ok = n->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                                   status);
    return U_FAILURE(status) || ok;
}

std::string unicode_to_nfc(std::string_view text) {
    const icu::Normalizer2* n = nfc();
    if (!n) return std::string(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    n->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                     nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

bool unicode_nfc_boundary_before(char32_t c) {
    if (c < 0x300) return true;  // as in `below_combining_marks`
    const icu::Normalizer2* n = nfc();
    return !n || n->hasBoundaryBefore(static_cast<UChar32>(c));
}

std::string unicode_char_name(char32_t c) {
    char buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n =
        u_charName(static_cast<UChar32>(c), U_UNICODE_CHAR_NAME, buffer, sizeof buffer, &status);
    if (U_FAILURE(status) || n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

bool unicode_is_alphabetic(char32_t c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool unicode_is_number(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool unicode_is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool unicode_is_printable(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c < 0x7F;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

void unicode_append_upper(std::u32string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(c >= 'a' && c <= 'z' ? c - 0x20 : c);
        return;
    }
    append_mapped(out, c, u_strToUpper);
}

void unicode_append_lower(std::u32string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
        return;
    }
    append_mapped(out, c, u_strToLower);
}

std::string unicode_lowercase(std::string_view text) {
    std::u32string mapped;
    for (char32_t c : utf8::decode_all(text))
        unicode_append_lower(mapped, c);
    return utf8::encode(mapped);
}

}  // namespace sirav
