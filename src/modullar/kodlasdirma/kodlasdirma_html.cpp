// HTML escaping of the five markup characters and one-pass unescaping of
// character references.
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

struct Entity {
    std::string_view name;
    char32_t character;
};

// Searched from the front with exact comparison, so "ouml" and "Ouml" are separate entries. A name
// may hold only ASCII letters and digits: `read_reference` ends a name at the first other
// character and could not match it.
constexpr Entity kEntities[] = {
    {"amp", 0x26},      {"lt", 0x3C},       {"gt", 0x3E},       {"quot", 0x22},
    {"apos", 0x27},     {"nbsp", 0xA0},     {"copy", 0xA9},     {"reg", 0xAE},
    {"trade", 0x2122},  {"euro", 0x20AC},   {"hellip", 0x2026}, {"mdash", 0x2014},
    {"ndash", 0x2013},  {"laquo", 0xAB},    {"raquo", 0xBB},    {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bull", 0x2022},
    {"middot", 0xB7},   {"deg", 0xB0},      {"plusmn", 0xB1},   {"times", 0xD7},
    {"divide", 0xF7},   {"sect", 0xA7},     {"para", 0xB6},     {"cent", 0xA2},
    {"pound", 0xA3},    {"yen", 0xA5},      {"larr", 0x2190},   {"rarr", 0x2192},
    {"uarr", 0x2191},   {"darr", 0x2193},   {"harr", 0x2194},   {"iexcl", 0xA1},
    {"iquest", 0xBF},   {"shy", 0xAD},      {"frac12", 0xBD},   {"frac14", 0xBC},
    {"frac34", 0xBE},   {"ouml", 0xF6},     {"Ouml", 0xD6},     {"uuml", 0xFC},
    {"Uuml", 0xDC},     {"ccedil", 0xE7},   {"Ccedil", 0xC7},   {"auml", 0xE4},
    {"Auml", 0xC4},     {"eacute", 0xE9},   {"Eacute", 0xC9},   {"egrave", 0xE8},
    {"aacute", 0xE1},   {"szlig", 0xDF},    {"ensp", 0x2002},   {"emsp", 0x2003},
    {"thinsp", 0x2009}, {"hearts", 0x2665}, {"check", 0x2713},  {"infin", 0x221E},
    {"ne", 0x2260},     {"le", 0x2264},     {"ge", 0x2265},
};
static_assert(std::size(kEntities) == 63);

// The Windows-1252 reading of the references 0x80–0x9F; 0 where the code
// point stays as it is.
constexpr char32_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// -1 marks a character that is no digit of the base, which ends the digit loop in
// `read_reference`: "a" gives 10 with `hex` and -1 without it.
int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Zero, surrogates and numbers past 0x10FFFF become U+FFFD, so `utf8::append` gets only characters
// that UTF-8 can encode. 128 reads index 0 of the table and gives U+20AC; 129 finds 0 there and
// stays U+0081.
char32_t numeric_reference_character(uint64_t number, bool overflow) {
    if (overflow || number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF))
        return 0xFFFD;
    if (number >= 0x80 && number <= 0x9F && kC1Replacements[number - 0x80])
        return kC1Replacements[number - 0x80];
    return static_cast<char32_t>(number);
}

// Reads the reference that follows the "&" at `amp`; on success appends
// its character and returns the offset after it, otherwise returns 0.
size_t read_reference(std::string_view text, size_t amp, std::string& out) {
    // A reference takes at least three bytes, as in "&lt", so a success never returns 0 and 0 is
    // free to mean failure.
    size_t i = amp + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        size_t digits_start = i;
        uint64_t number = 0;
        bool overflow = false;
        for (int d; i < text.size() && (d = digit_value(text[i], hex)) >= 0; ++i) {
            number = number * (hex ? 16 : 10) + static_cast<uint64_t>(d);
            if (number > 0xFFFFFFFFu) {
                // Kept just past the 32-bit range, so more digits cannot
                // overflow the 64-bit accumulator.
                overflow = true;
                number = uint64_t{1} << 32;
            }
        }
        // "&#;" and "&#x;" have no digits. Nothing has been appended to `out` yet, so the caller
        // can copy the "&" as plain text.
        if (i == digits_start) return 0;
        utf8::append(out, numeric_reference_character(number, overflow));
    } else {
        size_t start = i;
        // The whole run of letters and digits is the name, not its longest known prefix: "&ampx"
        // looks up "ampx", finds nothing and stays as written.
        while (i < text.size() && is_ascii_alnum(text[i]))
            ++i;
        std::string_view name = text.substr(start, i - start);
        const Entity* found = nullptr;
        for (const Entity& entity : kEntities)
            if (entity.name == name) {
                found = &entity;
                break;
            }
        if (!found) return 0;
        utf8::append(out, found->character);
    }
    if (i < text.size() && text[i] == ';') ++i;
    return i;
}

}  // namespace

// Works byte by byte: the five characters are ASCII and never occur inside a multi-byte UTF-8
// sequence, so a piece of a text can be escaped on its own. A second pass escapes again, "&lt;"
// becoming "&amp;lt;".
std::string html_escape_text(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += quotes ? "&quot;" : "\"";
                break;
            case '\'':
                out += quotes ? "&#x27;" : "'";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string html_unescape(std::string_view text) {
    size_t amp = text.find('&');
    if (amp == std::string_view::npos) return std::string(text);
    std::string out;
    // No reference is shorter than the UTF-8 form of its character ("&ne" and U+2260 both take
    // three bytes), so the result fits this reserve.
    out.reserve(text.size());
    size_t copied = 0;
    while (amp != std::string_view::npos) {
        out.append(text.substr(copied, amp - copied));
        size_t next = read_reference(text, amp, out);
        if (next == 0) {
            out.push_back('&');
            next = amp + 1;
        }
        copied = next;
        // The search resumes after the reference, so a decoded "&" is not read again: "&amp;lt;"
        // gives "&lt;", not "<".
        amp = text.find('&', copied);
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace sirav
