/*
 * Turns raw bytes into a normalised, registered text and answers questions about positions in it.
 * `source_file_new` cleans the text step by step, maps look-alike characters through
 * `normalize_source_char`, records where the lines start and appends the finished file to a
 * per-thread registry. A `Yer` carries a registry index and code-point offsets, so the line,
 * column and location functions fetch the file by that index and search its line table. They
 * therefore have to run on the thread that created the file.
 */
#include "menbe/menbe.h"

#include <algorithm>
#include <array>

#include "ortaq/unikod.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// A file's index is its position here, so entries must not be removed or reordered. The references
// held here also keep the raw pointers from `source_registry_get` valid while the thread lives,
// even when the vector grows.
thread_local std::vector<SourceRef> t_registry;

// Every ASCII code point as a one-character view target for replacements.
constexpr std::array<char32_t, 128> make_ascii_table() {
    std::array<char32_t, 128> t{};
    for (char32_t c = 0; c < 128; ++c)
        t[c] = c;
    return t;
}
constexpr std::array<char32_t, 128> kAscii = make_ascii_table();

// The view points into the static table, so it outlives the call. `c` must be below 128, the size
// of that table.
std::u32string_view ascii(char c) {
    return {&kAscii[static_cast<unsigned char>(c)], 1};
}

constexpr char32_t kSchwaUpper[] = {U'Ə'};
constexpr char32_t kSchwaLower[] = {U'ə'};
constexpr char32_t kShUpper[] = {U'Ş'};
constexpr char32_t kShLower[] = {U'ş'};
constexpr char32_t kDotlessI[] = {U'ı'};

// Replaces bytes that are not UTF-8 by U+FFFD so the rest of the pipeline
// only ever sees well-formed text.
std::string lossy_utf8(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    utf8::append_lossy_per_byte(out, raw);
    return out;
}

// The homoglyph pragma: a line whose part from its first "sirav:" on holds
// "homoqlif" and "sondur" once ə, ö, ü and ğ are written as e, o, u and g.
bool has_homoglyph_pragma(std::string_view text) {
    size_t from = 0;
    while (true) {
        size_t at = text.find("sirav:", from);
        if (at == std::string_view::npos) return false;
        size_t line_end = text.find('\n', at);
        if (line_end == std::string_view::npos) line_end = text.size();
        std::string part;
        std::string_view rest = text.substr(at, line_end - at);
        part.reserve(rest.size());
        for (size_t i = 0; i < rest.size();) {
            // Each of the four letters takes two bytes in UTF-8, so a two-byte window recognises
            // it: "söndür" becomes "sondur". At the last byte the window shrinks to one byte and
            // matches none of them.
            std::string_view two = rest.substr(i, 2);
            if (two == "ə") {
                part += 'e';
            } else if (two == "ö") {
                part += 'o';
            } else if (two == "ü") {
                part += 'u';
            } else if (two == "ğ") {
                part += 'g';
            } else {
                part += rest[i];
                ++i;
                continue;
            }
            i += 2;
        }
        if (part.find("homoqlif") != std::string::npos && part.find("sondur") != std::string::npos)
            return true;
        // Later "sirav:" marks on the same line were already inside `part`, so the search resumes
        // at the line end.
        from = line_end;
    }
}

}  // namespace

// Callers must tell the two empty-looking results apart: `nullopt` keeps the character, while an
// empty view deletes it.
std::optional<std::u32string_view> normalize_source_char(char32_t c) {
    // Full-width digits and letters lie in the same order as ASCII, so the offset carries over:
    // U+FF13 gives '0' + 3, which is '3'.
    if (c >= 0xFF10 && c <= 0xFF19) return ascii(static_cast<char>('0' + (c - 0xFF10)));
    if (c >= 0xFF21 && c <= 0xFF3A) return ascii(static_cast<char>('A' + (c - 0xFF21)));
    if (c >= 0xFF41 && c <= 0xFF5A) return ascii(static_cast<char>('a' + (c - 0xFF41)));
    if ((c >= 0x2000 && c <= 0x200A)) return ascii(' ');
    // Zero-width characters and the marks that control text direction are deleted, as they would
    // be invisible inside a word.
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069))
        return std::u32string_view();
    switch (c) {
        case 0x000B:
        case 0x000C:
        case 0x0085:
        case 0x2028:
        case 0x2029:
            // These become real line feeds, so they also open new lines in the line table.
            return ascii('\n');
        case 0x00A0:
        case 0x1680:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return ascii(' ');
        case 0x00AD:
        case 0x2060:
        case 0xFEFF:
            return std::u32string_view();
        case 0x00C4:
        case 0x018E:
        case 0x04D8:
            // Ä, Ǝ and the Cyrillic Ә all end up as the one letter Ə; the next group does the same
            // for the small letter.
            return std::u32string_view(kSchwaUpper, 1);
        case 0x00E4:
        case 0x01DD:
        case 0x04D9:
        case 0x2202:
            return std::u32string_view(kSchwaLower, 1);
        case 0x0218:
            return std::u32string_view(kShUpper, 1);
        case 0x0219:
            return std::u32string_view(kShLower, 1);
        case 0x0163:
        case 0x021B:
            return ascii('t');
        case 0x0269:
        case 0x03B9:
            return std::u32string_view(kDotlessI, 1);
        // Greek capitals
        case 0x0391:
            return ascii('A');
        case 0x0392:
            return ascii('B');
        case 0x0395:
            return ascii('E');
        case 0x0397:
            return ascii('H');
        case 0x0399:
            return ascii('I');
        case 0x039A:
            return ascii('K');
        case 0x039C:
            return ascii('M');
        case 0x039D:
            return ascii('N');
        case 0x039F:
            return ascii('O');
        case 0x03A1:
            return ascii('P');
        case 0x03A4:
            return ascii('T');
        case 0x03A7:
            return ascii('X');
        // Greek small letters
        case 0x03B1:
            return ascii('a');
        case 0x03B5:
            return ascii('e');
        case 0x03BF:
            return ascii('o');
        case 0x03C1:
            return ascii('p');
        case 0x03C5:
            return ascii('u');
        // Cyrillic capitals
        case 0x0405:
            return ascii('S');
        case 0x0406:
            return ascii('I');
        case 0x0408:
            return ascii('J');
        case 0x0410:
            return ascii('A');
        case 0x0412:
            return ascii('B');
        case 0x0415:
            return ascii('E');
        case 0x041A:
            return ascii('K');
        case 0x041C:
            return ascii('M');
        case 0x041D:
            // The mapping follows shape, not sound: this Cyrillic letter is pronounced like N but
            // drawn like H.
            return ascii('H');
        case 0x041E:
            return ascii('O');
        case 0x0420:
            return ascii('P');
        case 0x0421:
            return ascii('C');
        case 0x0422:
            return ascii('T');
        case 0x0425:
            return ascii('X');
        // Cyrillic small letters
        case 0x0430:
            return ascii('a');
        case 0x0435:
            return ascii('e');
        case 0x043E:
            return ascii('o');
        case 0x0440:
            return ascii('p');
        case 0x0441:
            return ascii('c');
        case 0x0443:
            return ascii('y');
        case 0x0445:
            return ascii('x');
        case 0x0455:
            return ascii('s');
        case 0x0456:
            return ascii('i');
        case 0x0458:
            return ascii('j');
        case 0x04BB:
            return ascii('h');
        default:
            return std::nullopt;
    }
}

bool is_nfc(std::string_view text) {
    return unicode_is_nfc(text);
}

SourceRef source_file_new(std::string_view name, std::string_view raw,
                          std::optional<std::string> path) {
    std::string text = utf8::valid(raw) ? std::string(raw) : lossy_utf8(raw);

    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    // Composing first lets later steps compare single code points: "A" followed by a combining
    // diaeresis becomes Ä, which the look-alike table then knows.
    if (!unicode_is_nfc(text)) text = unicode_to_nfc(text);
    if (text.find('\r') != std::string::npos) {
        std::string unified;
        unified.reserve(text.size());
        // Both CR LF and a lone CR become one line feed: "a\r\nb\rc" turns into "a\nb\nc".
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                unified += '\n';
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                unified += text[i];
            }
        }
        text = std::move(unified);
    }
    bool map_lookalikes = !has_homoglyph_pragma(text);

    auto file = make_rc<SourceFile>();
    std::u32string& chars = file->m_characters;
    // The byte count is an upper bound: a code point takes at least one byte, and a replacement is
    // at most one character long.
    chars.reserve(text.size());
    bool replaced = false;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        char32_t c;
        if (byte < 0x80) {
            c = byte;
            ++i;
        } else {
            c = utf8::decode(text, i);
        }
        // Below 0x80 only vertical tab and form feed have a replacement, so other ASCII characters
        // skip the lookup.
        if (map_lookalikes && (c >= 0x80 || c == 0x0B || c == 0x0C)) {
            if (auto replacement = normalize_source_char(c)) {
                chars.append(*replacement);
                // Set for deletions too, because the stored UTF-8 must then be encoded anew to
                // match the characters.
                replaced = true;
                continue;
            }
        }
        chars.push_back(c);
    }

    // Built from the final characters, since replacements can add line feeds. "a\nb\n" gives 0, 2,
    // 4, where the last entry is an empty line.
    file->m_line_starts.push_back(0);
    for (size_t k = 0; k < chars.size(); ++k)
        if (chars[k] == U'\n') file->m_line_starts.push_back(k + 1);

    // Unless a look-alike was replaced, the characters spell the text.
    file->m_text = replaced ? utf8::encode(chars) : std::move(text);
    file->m_name = std::string(name);
    file->m_path = std::move(path);
    // The size before the append is the position the file is about to take.
    file->m_index = static_cast<uint32_t>(t_registry.size());
    t_registry.push_back(file);
    return file;
}

std::string SourceFile::slice(uint64_t start, uint64_t length) const {
    uint64_t size = m_characters.size();
    // Clamping `start` first keeps `size - start` from wrapping below zero, and `start + length`
    // is never computed, so it cannot overflow. With 10 characters, (8, 5) gives the last two and
    // (12, 5) gives an empty text.
    start = std::min(start, size);
    length = std::min(length, size - start);
    return utf8::encode(std::u32string_view(m_characters).substr(start, length));
}

const SourceFile* source_registry_get(uint32_t index) {
    return index < t_registry.size() ? t_registry[index].get() : nullptr;
}

std::optional<uint32_t> source_registry_find(const SourceFile& file) {
    // Addresses are compared because a file made on another thread can carry an index that names a
    // different file here. The scan runs only when the file is not found at its own index.
    if (file.index() < t_registry.size() && t_registry[file.index()].get() == &file)
        return file.index();
    for (size_t i = 0; i < t_registry.size(); ++i)
        if (t_registry[i].get() == &file) return static_cast<uint32_t>(i);
    return std::nullopt;
}

std::string source_line_text(const SourceFile& file, uint64_t line) {
    const auto& starts = file.line_starts();
    if (line == 0 || line > starts.size()) return {};
    uint64_t from = starts[line - 1];
    // The last line has no following start, so it runs to the end of the text.
    uint64_t to = line < starts.size() ? starts[line] : file.characters().size();
    std::u32string_view view = std::u32string_view(file.characters()).substr(from, to - from);
    while (!view.empty() && view.back() == U'\n')
        view.remove_suffix(1);
    return utf8::encode(view);
}

namespace {

// Zero in both fields means that the file is not registered, as real positions start at 1.
struct LineColumn {
    uint64_t line = 0;
    uint64_t column = 0;
};

LineColumn locate(const Yer& yer) {
    const SourceFile* file = source_registry_get(yer.mənbə);
    if (!file) return {};
    // An offset past the end is reported as the position just after the last character.
    uint64_t c = std::min<uint64_t>(yer.başlanğıc, file->characters().size());
    const auto& starts = file->line_starts();
    auto it = std::upper_bound(starts.begin(), starts.end(), c);
    size_t i = static_cast<size_t>(it - starts.begin()) - 1;
    return {i + 1, c - starts[i] + 1};
}

}  // namespace

uint64_t span_line(const Yer& yer) {
    return locate(yer).line;
}
uint64_t span_column(const Yer& yer) {
    return locate(yer).column;
}

std::string span_location_text(const Yer& yer) {
    const SourceFile* file = source_registry_get(yer.mənbə);
    if (!file) return "?";
    LineColumn lc = locate(yer);
    return file->name() + ":" + std::to_string(lc.line) + ":" + std::to_string(lc.column);
}

std::string debug_span(const Yer& yer) {
    return "Yer { mənbə: " + std::to_string(yer.mənbə) +
           ", başlanğıc: " + std::to_string(yer.başlanğıc) +
           ", uzunluq: " + std::to_string(yer.uzunluq) + " }";
}

}  // namespace sirav
