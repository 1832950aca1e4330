// Byte-level codecs: the lenient Base64 core, hexadecimal decoding and
// CRC-32.
#include <array>

#include "modullar/kit/kit.h"
#include "modullar/kodlasdirma/kodlasdirma.h"

namespace sirav {

namespace {

// Has the two top bits set, which no alphabet value (0-63) has; the group test in `base64_decode`
// relies on that.
constexpr uint8_t kNotInAlphabet = 0xFF;

using DecodeTable = std::array<uint8_t, 256>;

constexpr DecodeTable make_decode_table(std::string_view alphabet) {
    DecodeTable table{};
    // Zero is the value of the first alphabet character, so it cannot mark an unused byte.
    for (uint8_t& entry : table)
        entry = kNotInAlphabet;
    for (size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
    return table;
}

constexpr DecodeTable kStandardDecode = make_decode_table(kBase64Standard);
constexpr DecodeTable kUrlDecode = make_decode_table(kBase64Url);

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Eight tables for slicing by eight: table 0 is the classic reflected
// table of 0xEDB88320, table k advances a byte through k more zero bytes.
// Each input byte still costs one lookup.
struct Crc32Tables {
    uint32_t t[8][256];

    Crc32Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        // Table k is built from table k - 1 and from any entry of table 0, so table 0 must be
        // complete before this loop starts.
        for (uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

const Crc32Tables& crc32_tables() {
    // Each thread builds its own 8 KiB copy on its first call, so the reference must not outlive
    // the thread.
    thread_local const Crc32Tables tables;
    return tables;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view input, bool url_safe) {
    const DecodeTable& table = url_safe ? kUrlDecode : kStandardDecode;
    // Never more than three bytes per four characters; cut to size at the end.
    std::string out(input.size() / 4 * 3 + 3, '\0');
    size_t written = 0;
    uint32_t bits = 0;
    int held = 0;
    size_t count = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(input.data());
    const unsigned char* end = p + input.size();
    // Whole groups of four alphabet characters, the common case, three
    // bytes at a time; anything else goes through the byte loop below.
    while (held == 0 && end - p >= 4) {
        uint32_t a = table[p[0]], b = table[p[1]], c = table[p[2]], d = table[p[3]];
        // One byte outside the alphabet sets a high bit and ends this loop before the group is
        // consumed; the byte loop then reads the same four bytes again.
        if ((a | b | c | d) & 0xC0) break;
        uint32_t group = a << 18 | b << 12 | c << 6 | d;
        out[written] = static_cast<char>(group >> 16);
        out[written + 1] = static_cast<char>(group >> 8);
        out[written + 2] = static_cast<char>(group);
        written += 3;
        count += 4;
        p += 4;
    }
    for (; p < end; ++p) {
        uint8_t value = table[*p];
        if (value == kNotInAlphabet) continue;
        ++count;
        bits = (bits << 6) | value;
        // At most six bits wait between rounds, and those shifted out of the top of `bits` are
        // already written. "QQ" is 16 twice, twelve bits: the first eight give 0x41, the last four
        // are dropped.
        held += 6;
        if (held >= 8) {
            held -= 8;
            out[written++] = static_cast<char>((bits >> held) & 0xFF);
        }
    }
    // A single character left over holds six bits, too few for a byte; two or three left over give
    // one or two bytes.
    if (count % 4 == 1) return std::nullopt;
    out.resize(written);
    return out;
}

std::string base64_pad_text(std::string_view text) {
    std::string padded(text);
    // The outer modulo turns 4 into 0 when nothing is missing: 6 bytes get two "=", 5 get three, 8
    // get none.
    padded.append((4 - padded.size() % 4) % 4, '=');
    return padded;
}

std::optional<std::string> hex_decode(std::string_view text) {
    std::string digits = remove_white_space(text);
    if (digits.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        int high = hex_digit(static_cast<unsigned char>(digits[i]));
        int low = hex_digit(static_cast<unsigned char>(digits[i + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high << 4 | low));
    }
    return out;
}

uint32_t crc32_compute(std::string_view bytes, uint32_t previous) {
    const Crc32Tables& tables = crc32_tables();
    const auto& t = tables.t;
    // Undoes the final inversion of the earlier call, so the checksum goes on as if the bytes were
    // joined. Empty input returns `previous`.
    uint32_t crc = previous ^ 0xFFFFFFFFu;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    while (n >= 8) {
        // The bytes are joined low byte first whatever the host's byte order. The first of the
        // eight has seven bytes after it and takes table 7; the last takes table 0.
        uint32_t low = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    for (; n > 0; --n, ++p)
        crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace sirav
