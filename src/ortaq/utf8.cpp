#include "ortaq/utf8.h"

#include <cstring>

namespace sirav::utf8 {

bool valid(std::string_view s) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t n;
        char32_t cp, min;
        if ((c & 0xE0) == 0xC0) {
            n = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) < n) return false;
        for (size_t i = 1; i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += n;
    }
    return true;
}

namespace {

// The number of continuation bytes (10xxxxxx) among the eight bytes of a
// word: their top bit is set and the next one clear. The flags become one
// 0/1 per byte, summed into the top byte by one multiplication (the
// portable target has no population-count instruction).
inline size_t continuation_bytes(uint64_t word) noexcept {
    uint64_t flags = (word & ~(word << 1) & 0x8080808080808080ull) >> 7;
    return (flags * 0x0101010101010101ull) >> 56;
}

inline uint64_t load_word(const char* p) noexcept {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

}  // namespace

size_t count(std::string_view s) noexcept {
    // Eight bytes at a time: every byte that is not a continuation byte
    // begins a character.
    size_t n = 0, i = 0;
    for (; i + 8 <= s.size(); i += 8)
        n += 8 - continuation_bytes(load_word(s.data() + i));
    for (; i < s.size(); ++i)
        n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return n;
}

char32_t decode(std::string_view s, size_t& pos) noexcept {
    auto c = static_cast<unsigned char>(s[pos]);
    size_t n = sequence_length(c);
    if (n == 1 || pos + n > s.size()) {
        ++pos;
        return c;
    }
    char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < n; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
    pos += n;
    return cp;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode(char32_t cp) {
    std::string out;
    append(out, cp);
    return out;
}

std::string encode(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps)
        append(out, cp);
    return out;
}

std::u32string decode_all(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();)
        out.push_back(decode(s, pos));
    return out;
}

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
}

void append_lossy(std::string& out, std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t len = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            len = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            len = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            len = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        if (len == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            auto c = static_cast<unsigned char>(bytes[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) break;
        }
        if (k == len)
            out.append(bytes.data() + i, len);
        else
            out += kReplacement;
        i += k;
    }
}

void append_lossy_per_byte(std::string& out, std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t n = sequence_length(static_cast<unsigned char>(bytes[i]));
        if (i + n <= bytes.size() && valid(bytes.substr(i, n)) &&
            (n > 1 || static_cast<unsigned char>(bytes[i]) < 0x80)) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += kReplacement;
            ++i;
        }
    }
}

size_t byte_offset(std::string_view s, size_t index) noexcept {
    // Whole words while the characters that begin in them (plus the one
    // that begins right after, when the word ends inside a sequence) stay
    // within the count: a word that starts on a character boundary and
    // holds k starts leaves the walk on the boundary after its k-th
    // character only if the next byte begins one, so the walk checks that.
    size_t pos = 0;
    while (pos + 9 <= s.size()) {
        size_t starts = 8 - continuation_bytes(load_word(s.data() + pos));
        if (starts > index || (static_cast<unsigned char>(s[pos + 8]) & 0xC0) == 0x80) break;
        index -= starts;
        pos += 8;
    }
    for (; pos < s.size() && index > 0; --index)
        pos += sequence_length(static_cast<unsigned char>(s[pos]));
    return pos < s.size() ? pos : s.size();
}

}  // namespace sirav::utf8
