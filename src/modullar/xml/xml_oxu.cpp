// The XML reader: one forward pass over the UTF-8 bytes of the prepared
// text, with the open elements and the namespace prefixes on its own
// stacks. Positions are byte offsets until an error needs one; only then
// are characters counted into a line and a column.
#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "modullar/xml/xml.h"
#include "ortaq/unikod.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// A fault is stored as a bare pointer to one of these literals. They last as long as the program,
// so the pointer stays valid after the reader is gone.
constexpr const char* kNoElement = "no element found";
constexpr const char* kSyntaxError = "syntax error";
constexpr const char* kJunk = "junk after document element";
constexpr const char* kMismatched = "mismatched tag";
constexpr const char* kDuplicate = "duplicate attribute";
constexpr const char* kUnbound = "unbound prefix";
constexpr const char* kUndefinedEntity = "undefined entity";
constexpr const char* kBadCharRef = "reference to invalid character number";
constexpr const char* kUnclosed = "unclosed token";
constexpr const char* kInvalid = "not well-formed (invalid token)";

// ASCII classes: 1 name start, 2 name character only.
constexpr auto kAsciiName = [] {
    // Entries left at 0 cannot appear in a name at all.
    std::array<uint8_t, 128> table{};
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = 1;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = 1;
    // The colon counts as a name start, so a name such as `p:item` is scanned as one token and
    // split later by local_name().
    table['_'] = table[':'] = 1;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = 2;
    table['-'] = table['.'] = 2;
    return table;
}();

// Bytes that end a run of plain character data: markup, references, the
// "]" of a possible "]]>", control bytes and the lead byte of U+FFFE/U+FFFF.
constexpr auto kTextStop = [] {
    std::array<bool, 256> stop{};
    for (int c = 0; c < 0x20; ++c)
        stop[c] = c != '\t' && c != '\n';
    stop['<'] = stop['&'] = stop[']'] = true;
    // 0xEF also leads many ordinary characters, so a stop here is no fault yet: the caller asks
    // is_noncharacter_at() before it decides.
    stop[0xEF] = true;
    return stop;
}();

// The same inside an attribute value, where the quote ends the run and
// tabs and line feeds become spaces.
constexpr auto kValueStop = [] {
    std::array<bool, 256> stop{};
    for (int c = 0; c < 0x20; ++c)
        stop[c] = true;
    // Both quotes stop the run whichever one opened the value; read_attribute_value() then tells
    // the closing quote from an ordinary one.
    stop['<'] = stop['&'] = stop['"'] = stop['\''] = true;
    stop[0xEF] = true;
    return stop;
}();

bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether the three bytes at `pos` encode U+FFFE or U+FFFF (the byte at
// `pos` is 0xEF).
bool is_noncharacter_at(std::string_view text, size_t pos) noexcept {
    // U+FFFE is EF BF BE and U+FFFF is EF BF BF, so masking the lowest bit of the third byte
    // covers both. With fewer than three bytes left the answer is false.
    return pos + 2 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0xBF &&
           (static_cast<unsigned char>(text[pos + 2]) & 0xFE) == 0xBE;
}

// "<!entity" in any letter case. Lower-casing can give these ASCII letters
// only from themselves (U+0130 lower-cases to "i" plus a combining dot,
// which then cannot be followed by "t"), so an ASCII-insensitive search
// finds exactly what a search of the Unicode lower-cased text finds.
bool holds_entity_declaration(std::string_view text) noexcept {
    static constexpr std::string_view kWord = "entity";
    size_t pos = 0;
    while ((pos = text.find("<!", pos)) != std::string_view::npos) {
        pos += 2;
        // A later "<!" would have even fewer bytes after it, so the search can end here.
        if (text.size() - pos < kWord.size()) return false;
        bool same = true;
        // Setting bit 0x20 maps "E" (0x45) to "e" (0x65) and leaves "e" alone; no other byte value
        // gives 0x65. The same holds for the other letters of the word.
        for (size_t i = 0; i < kWord.size() && same; ++i)
            same = (text[pos + i] | 0x20) == kWord[i];
        if (same) return true;
    }
    return false;
}

// The name is kept as written, prefix included, because the end tag is compared with that
// spelling. The node is owned by the tree, through its parent or m_root, so a plain pointer is
// enough here.
struct OpenElement {
    std::string_view qualified_name;
    XmlNode* node;
    size_t namespace_mark;  // size of the prefix stack before this element
};

// The name can be a view of the source, but the value needs its own string: references are decoded
// in it and line feeds and tabs become spaces.
struct RecordedAttribute {
    std::string_view qualified_name;
    std::string value;
};

// AtEnd means that no byte was left where the name should begin. A name that runs up to the end of
// the text is still Ok, so callers must check the position before they read the next byte.
enum class NameScan { Ok, AtEnd, BadStart };
// NotMarkup leaves the position untouched so that the caller can try another reading of the same
// "<".
enum class Markup { Skipped, NotMarkup, Fault };

// Good for one pass: call read() once, then take_root() if it succeeded or the two fault accessors
// if it did not. The text must outlive the reader, since names and prefixes are views into it.
class XmlReader {
public:
    explicit XmlReader(std::string_view text) : m_text(text) {}

    bool read();
    Rc<XmlNode> take_root() { return std::move(m_root); }
    const char* fault_message() const noexcept { return m_fault; }
    size_t fault_position() const noexcept { return m_fault_pos; }

private:
    // Returns false so that a caller can record the fault and leave in one statement.
    bool fail(const char* message, size_t pos) {
        m_fault = message;
        m_fault_pos = pos;
        return false;
    }
    bool at(size_t pos, std::string_view word) const noexcept {
        // The bound keeps substr() from throwing for a position past the end. Near the end
        // substr() gives a shorter piece, which then simply compares unequal.
        return pos <= m_text.size() && m_text.substr(pos, word.size()) == word;
    }
    size_t skip_space(size_t pos) const noexcept {
        while (pos < m_text.size() && is_space(m_text[pos]))
            ++pos;
        return pos;
    }

    NameScan scan_name(size_t& pos) const;
    bool is_name_char_at(size_t pos, size_t& length) const;
    Markup skip_markup();
    bool read_markup_or_tag();
    bool read_start_tag();
    bool read_end_tag();
    bool read_cdata();
    bool decode_reference(size_t& pos, std::string& out);
    bool read_attribute_value(size_t& pos, size_t tag_start, std::string& out);
    bool is_bound(std::string_view prefix) const;
    // The local name, or none when the prefix is unbound.
    std::optional<std::string_view> local_name(std::string_view qualified) const;
    void flush_pending(XmlNode& into);

    std::string_view m_text;
    size_t m_pos = 0;
    Rc<XmlNode> m_root;
    // Character data collected from plain runs, references and CDATA sections until a child starts
    // or the element ends. A comment does not flush it, so `a<!--x-->b` reaches the node as the
    // single text "ab".
    std::string m_pending;
    std::vector<OpenElement> m_open;
    // One entry for each declaration in force, an empty view standing for the default namespace.
    // An inner element may repeat a prefix; cutting the stack back to the element's mark removes
    // just its own entries.
    std::vector<std::string_view> m_prefixes;
    // Scratch space for the tag being read; it is cleared at the start of each tag.
    std::vector<RecordedAttribute> m_attributes;
    std::unordered_set<std::string_view> m_attribute_names;
    const char* m_fault = nullptr;
    size_t m_fault_pos = 0;
};

// On Ok `pos` is just past the name; on the other two results it has not moved, so a caller can
// report it as the place of the fault.
NameScan XmlReader::scan_name(size_t& pos) const {
    if (pos >= m_text.size()) return NameScan::AtEnd;
    unsigned char lead = static_cast<unsigned char>(m_text[pos]);
    size_t length = 1;
    if (lead < 0x80) {
        if (kAsciiName[lead] != 1) return NameScan::BadStart;
    } else {
        size_t next = pos;
        if (!xml_is_name_start(utf8::decode(m_text, next))) return NameScan::BadStart;
        length = next - pos;
    }
    pos += length;
    // `length` is rewritten by each call with the byte length of the character just tested, and
    // that is the step taken when the character belongs to the name.
    while (pos < m_text.size() && is_name_char_at(pos, length))
        pos += length;
    return NameScan::Ok;
}

// `pos` must be inside the text. `length` is set whether or not the character is accepted.
bool XmlReader::is_name_char_at(size_t pos, size_t& length) const {
    unsigned char lead = static_cast<unsigned char>(m_text[pos]);
    if (lead < 0x80) {
        length = 1;
        return kAsciiName[lead] != 0;
    }
    size_t next = pos;
    char32_t c = utf8::decode(m_text, next);
    length = next - pos;
    return xml_is_name_char(c);
}

Markup XmlReader::skip_markup() {
    const size_t start = m_pos;
    if (at(start, "<!--")) {
        // The search starts after the opening "<!--", so its dashes cannot serve as part of the
        // closing "-->".
        size_t pos = start + 4;
        while (true) {
            pos = m_text.find('-', pos);
            if (pos == std::string_view::npos || pos + 1 >= m_text.size()) {
                fail(kUnclosed, start);
                return Markup::Fault;
            }
            if (m_text[pos + 1] == '-') {
                if (pos + 2 < m_text.size() && m_text[pos + 2] == '>') {
                    m_pos = pos + 3;
                    return Markup::Skipped;
                }
                // Two dashes may appear only as part of "-->": `<!-- a--b -->` is refused at the
                // first dash of the pair, and so is a comment that ends in "--->".
                fail(kInvalid, pos);
                return Markup::Fault;
            }
            ++pos;
        }
    }
    if (at(start, "<?")) {
        // Starting two bytes in keeps the "?" of "<?" from closing the instruction, so "<?>" alone
        // counts as unclosed.
        size_t end = m_text.find("?>", start + 2);
        if (end == std::string_view::npos) {
            fail(kUnclosed, start);
            return Markup::Fault;
        }
        m_pos = end + 2;
        return Markup::Skipped;
    }
    if (at(start, "<!DOCTYPE")) {
        // Brackets are counted so that a ">" inside the internal subset does not end the
        // declaration. In `<!DOCTYPE a [<!ELEMENT a ANY>]>` the first ">" is met at depth 1 and
        // passed over; the second is met at depth 0 and ends it.
        long depth = 0;
        for (size_t pos = start; pos < m_text.size(); ++pos) {
            char c = m_text[pos];
            if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth == 0) {
                m_pos = pos + 1;
                return Markup::Skipped;
            }
        }
        fail(kUnclosed, start);
        return Markup::Fault;
    }
    return Markup::NotMarkup;
}

// `pos` is on the "&" and, on success, moves past the ";". On failure neither `pos` nor `out`
// changes. The decoded character is appended directly and not scanned again, so `&amp;lt;` yields
// the text "&lt;" and not "<".
bool XmlReader::decode_reference(size_t& pos, std::string& out) {
    const size_t start = pos;
    const size_t size = m_text.size();
    if (start + 1 < size && m_text[start + 1] == '#') {
        const bool hex = start + 2 < size && m_text[start + 2] == 'x';
        // Digits begin after "&#" or "&#x". For `&#x41;` the loop computes 4 * 16 + 1 = 65, which
        // is "A".
        size_t cursor = start + (hex ? 3 : 2);
        uint64_t number = 0;
        size_t digits = 0;
        while (true) {
            if (cursor >= size) return fail(kUnclosed, start);
            char c = m_text[cursor];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0) break;
            // Past 32 bits the value is out of range anyway: keep it there.
            number = std::min<uint64_t>(number * (hex ? 16 : 10) + digit, uint64_t(1) << 32);
            ++digits;
            ++cursor;
        }
        // The loop breaks only on a byte it has read, so `cursor` is inside the text here. The
        // digit count refuses `&#;` and `&#x;`, which would otherwise pass as number 0.
        if (m_text[cursor] != ';' || digits == 0) return fail(kInvalid, cursor);
        // Refuses values beyond Unicode, surrogates, control characters other than tab, line feed
        // and carriage return, and the two noncharacters that raw text may not hold either.
        // `&#13;` is allowed and still yields a carriage return, since line ends were unified
        // before references are decoded.
        bool allowed = number <= 0x10FFFF && !(number >= 0xD800 && number <= 0xDFFF) &&
                       (number >= 0x20 || number == 9 || number == 10 || number == 13) &&
                       number != 0xFFFE && number != 0xFFFF;
        if (!allowed) return fail(kBadCharRef, start);
        utf8::append(out, static_cast<char32_t>(number));
        pos = cursor + 1;
        return true;
    }
    size_t cursor = start + 1;
    NameScan scan = scan_name(cursor);
    if (scan == NameScan::AtEnd) return fail(kUnclosed, start);
    if (scan == NameScan::BadStart) return fail(kInvalid, start);
    if (cursor >= size) return fail(kUnclosed, start);
    if (m_text[cursor] != ';') return fail(kInvalid, start);
    // For `&lt;` at offset 0 the cursor stands on 3, so the name is the two bytes from offset 1.
    std::string_view name = m_text.substr(start + 1, cursor - start - 1);
    if (name == "lt")
        out += '<';
    else if (name == "gt")
        out += '>';
    else if (name == "amp")
        out += '&';
    else if (name == "quot")
        out += '"';
    else if (name == "apos")
        out += '\'';
    else
        return fail(kUndefinedEntity, start);
    pos = cursor + 1;
    return true;
}

// `pos` is on the opening quote and ends up past the closing one. `tag_start` serves the unclosed
// fault alone, which is reported at the "<" of the tag rather than at the end of the text.
bool XmlReader::read_attribute_value(size_t& pos, size_t tag_start, std::string& out) {
    const char quote = m_text[pos++];
    while (true) {
        size_t run = pos;
        while (pos < m_text.size() && !kValueStop[static_cast<unsigned char>(m_text[pos])])
            ++pos;
        out.append(m_text, run, pos - run);
        if (pos >= m_text.size()) return fail(kUnclosed, tag_start);
        char c = m_text[pos];
        if (c == quote) {
            ++pos;
            return true;
        }
        // This is the quote that did not open the value, so it is plain data, as in `a="it's"`.
        if (c == '"' || c == '\'') {
            out += c;
            ++pos;
        } else if (c == '&') {
            // The result skips the white space rule below: `&#10;` stays a line feed in the value,
            // while a line feed typed directly becomes a space.
            if (!decode_reference(pos, out)) return false;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            out += ' ';
            ++pos;
        } else if (static_cast<unsigned char>(c) == 0xEF && !is_noncharacter_at(m_text, pos)) {
            // The lead byte alone is copied. The continuation bytes after it are not stops, so the
            // next run picks them up.
            out += c;
            ++pos;
        } else {
            // What is left here is "<", a control byte or a noncharacter.
            return fail(kInvalid, pos);
        }
    }
}

bool XmlReader::is_bound(std::string_view prefix) const {
    // The prefix "xml" is bound by the XML standard without any declaration.
    if (prefix == "xml") return true;
    return std::find(m_prefixes.begin(), m_prefixes.end(), prefix) != m_prefixes.end();
}

std::optional<std::string_view> XmlReader::local_name(std::string_view qualified) const {
    size_t colon = qualified.find(':');
    if (colon == std::string_view::npos) return qualified;
    if (!is_bound(qualified.substr(0, colon))) return std::nullopt;
    // The split is at the first colon, so `p:item` gives "item" and a name without a colon is
    // returned whole.
    return qualified.substr(colon + 1);
}

void XmlReader::flush_pending(XmlNode& into) {
    // Without this an element such as `<a></a>` would have an empty text appended to it.
    if (m_pending.empty()) return;
    xml_append_text(into, std::string(m_pending));
    m_pending.clear();
}

// Reads the whole tag before it builds anything. A declaration may stand after the names that use
// it, as in `<p:a xmlns:p="u">`, so attributes are recorded first, prefixes pushed next, and names
// resolved last.
bool XmlReader::read_start_tag() {
    const size_t start = m_pos;
    size_t pos = start + 1;
    NameScan scan = scan_name(pos);
    if (scan == NameScan::AtEnd) return fail(kUnclosed, start);
    if (scan == NameScan::BadStart) return fail(kInvalid, pos);
    std::string_view qualified = m_text.substr(start + 1, pos - start - 1);

    m_attributes.clear();
    m_attribute_names.clear();
    bool empty_tag = false;
    while (true) {
        // Remembered to tell whether white space came before the next attribute. `a="1"b="2"` is
        // refused at the "b", while ">" and "/>" need no space before them and are tested first.
        size_t before = pos;
        pos = skip_space(pos);
        if (pos >= m_text.size()) return fail(kUnclosed, start);
        char c = m_text[pos];
        if (c == '>') {
            ++pos;
            break;
        }
        if (c == '/') {
            if (pos + 1 >= m_text.size()) return fail(kUnclosed, start);
            // A slash is accepted in a tag only directly before ">".
            if (m_text[pos + 1] != '>') return fail(kInvalid, pos);
            pos += 2;
            empty_tag = true;
            break;
        }
        if (pos == before) return fail(kInvalid, pos);
        const size_t name_start = pos;
        // The position is known to be inside the text, so a failure here means a bad first
        // character, and `pos` still points at it.
        if (scan_name(pos) != NameScan::Ok) return fail(kInvalid, pos);
        std::string_view name = m_text.substr(name_start, pos - name_start);
        pos = skip_space(pos);
        if (pos >= m_text.size()) return fail(kUnclosed, start);
        if (m_text[pos] != '=') return fail(kInvalid, pos);
        pos = skip_space(pos + 1);
        if (pos >= m_text.size()) return fail(kUnclosed, start);
        if (m_text[pos] != '"' && m_text[pos] != '\'') return fail(kInvalid, pos);
        std::string value;
        if (!read_attribute_value(pos, start, value)) return false;
        // A short list is searched; a long one goes through the set, so no
        // tag makes the check quadratic.
        bool repeated;
        // Attributes 1 to 16 are checked by search. The 17th is the first to find 16 recorded, so
        // it fills the set and is then inserted itself.
        if (m_attributes.size() < 16) {
            repeated =
                std::any_of(m_attributes.begin(), m_attributes.end(),
                            [&](const RecordedAttribute& a) { return a.qualified_name == name; });
        } else {
            // The set is empty only on the first visit for a tag; afterwards each new name is
            // added by the insert below. Its views point into the source text, so growth of
            // m_attributes does not disturb them.
            if (m_attribute_names.empty())
                for (const RecordedAttribute& a : m_attributes)
                    m_attribute_names.insert(a.qualified_name);
            repeated = !m_attribute_names.insert(name).second;
        }
        // Names are compared as written, prefix included. The value has been read by now, so a
        // fault inside it is reported before the repetition.
        if (repeated) return fail(kDuplicate, name_start);
        m_attributes.push_back({name, std::move(value)});
    }

    // Taken before this tag's own declarations are pushed, so that cutting back to it removes
    // exactly those.
    const size_t namespace_mark = m_prefixes.size();
    for (const RecordedAttribute& a : m_attributes) {
        if (a.qualified_name == "xmlns")
            m_prefixes.push_back({});
        else if (a.qualified_name.size() > 5 && a.qualified_name.starts_with("xmlns:"))
            m_prefixes.push_back(a.qualified_name.substr(6));
    }
    // Must follow the loop above, because the element's own prefix may be declared in this very
    // tag.
    std::optional<std::string_view> local = local_name(qualified);
    if (!local) return fail(kUnbound, start);
    XmlAttributes attributes;
    for (RecordedAttribute& a : m_attributes) {
        // Declarations have done their work on the prefix stack and do not become attributes of
        // the node.
        if (a.qualified_name == "xmlns" || a.qualified_name.starts_with("xmlns:")) continue;
        std::optional<std::string_view> attribute_local = local_name(a.qualified_name);
        if (!attribute_local) return fail(kUnbound, start);
        attributes.set(std::string(*attribute_local), std::move(a.value));
    }
    Rc<XmlNode> node = xml_node_new(std::string(*local), std::move(attributes));
    // Fetched before the move below empties `node`; the open-element stack needs it afterwards.
    XmlNode* raw = node.get();
    if (!m_open.empty()) {
        XmlNode& parent = *m_open.back().node;
        // The pending text stood before this child in the source, so it has to reach the parent
        // before the child is appended.
        flush_pending(parent);
        xml_append_element(parent, std::move(node));
    } else {
        // No element is open, so this is the root. For `<a/>` nothing is pushed below, and read()
        // leaves its content loop at once.
        m_root = std::move(node);
    }
    // An empty tag has no content and no end tag, so its prefixes go out of force here instead of
    // in read_end_tag().
    if (empty_tag)
        m_prefixes.resize(namespace_mark);
    else
        m_open.push_back({qualified, raw, namespace_mark});
    m_pos = pos;
    return true;
}

bool XmlReader::read_end_tag() {
    const size_t start = m_pos;
    // An end tag with nothing open cannot close anything: the "/" is where
    // the document stops making sense.
    if (m_open.empty()) return fail(kInvalid, start + 1);
    const size_t name_start = start + 2;
    size_t pos = name_start;
    NameScan scan = scan_name(pos);
    if (scan == NameScan::AtEnd) return fail(kUnclosed, start);
    if (scan == NameScan::BadStart) return fail(kInvalid, pos);
    std::string_view name = m_text.substr(name_start, pos - name_start);
    pos = skip_space(pos);
    if (pos >= m_text.size()) return fail(kUnclosed, start);
    if (m_text[pos] != '>') return fail(kInvalid, pos);
    OpenElement& open = m_open.back();
    // The spelling in the source is compared, not the local name, so `<p:a>` has to be closed by
    // `</p:a>` even if another prefix is bound.
    if (name != open.qualified_name) return fail(kMismatched, name_start);
    m_pos = pos + 1;
    // The flush and the resize use `open`, a reference into m_open, so both must come before
    // pop_back() destroys that entry.
    flush_pending(*open.node);
    m_prefixes.resize(open.namespace_mark);
    m_open.pop_back();
    return true;
}

bool XmlReader::read_cdata() {
    const size_t start = m_pos;
    // Nine is the length of "<![CDATA[".
    const size_t body = start + 9;
    size_t end = body < m_text.size() ? m_text.find("]]>", body) : std::string_view::npos;
    if (end == std::string_view::npos) return fail(kUnclosed, start);
    // The body is copied as it stands, so "<" and "&" in it are plain characters. It joins the
    // text around it: `a<![CDATA[<]]>b` becomes "a<b".
    m_pending.append(m_text, body, end - body);
    m_pos = end + 3;
    return true;
}

bool XmlReader::read_markup_or_tag() {
    // Has to be tested before the fall through to read_start_tag(), which would refuse the "!" as
    // a bad name start.
    if (at(m_pos, "<![CDATA[")) return read_cdata();
    switch (skip_markup()) {
        case Markup::Skipped:
            return true;
        case Markup::Fault:
            return false;
        case Markup::NotMarkup:
            break;
    }
    if (at(m_pos, "</")) return read_end_tag();
    return read_start_tag();
}

// Runs through prolog, content and epilogue in that order, with m_pos as the shared cursor. On
// false the message and position of the first fault are set and any partly built tree is to be
// ignored.
bool XmlReader::read() {
    const size_t size = m_text.size();
    // Prolog: white space, comments, processing instructions and the
    // document type up to the first other "<".
    while (true) {
        if (m_pos >= size) return fail(kNoElement, size);
        char c = m_text[m_pos];
        if (is_space(c)) {
            ++m_pos;
            continue;
        }
        if (c != '<') return fail(kSyntaxError, m_pos);
        Markup markup = skip_markup();
        if (markup == Markup::Fault) return false;
        // m_pos still stands on the "<", so the content loop reads the same tag again from its
        // beginning.
        if (markup == Markup::NotMarkup) break;
    }
    // Content, from the root's start tag (or a CDATA section before it) to
    // the root's end.
    while (!m_open.empty() || !m_root) {
        if (m_pos >= size) return fail(kNoElement, size);
        unsigned char c = static_cast<unsigned char>(m_text[m_pos]);
        if (c == '<') {
            if (!read_markup_or_tag()) return false;
        } else if (c == '&') {
            if (!decode_reference(m_pos, m_pending)) return false;
        } else if (c == ']') {
            // The sequence "]]>" is not allowed in plain text and is reported at its ">". A "]" in
            // any other place is added by itself, so "a]]b" passes.
            if (at(m_pos + 1, "]>")) return fail(kInvalid, m_pos + 2);
            m_pending += ']';
            ++m_pos;
        } else if (c == 0xEF && !is_noncharacter_at(m_text, m_pos)) {
            m_pending += static_cast<char>(c);
            ++m_pos;
        } else if (kTextStop[c]) {
            // Reached by control bytes and by the two noncharacters.
            return fail(kInvalid, m_pos);
        } else {
            size_t run = m_pos;
            // The first byte is known not to be a stop, so the run has at least one byte and the
            // outer loop always advances.
            while (m_pos < size && !kTextStop[static_cast<unsigned char>(m_text[m_pos])])
                ++m_pos;
            m_pending.append(m_text, run, m_pos - run);
        }
    }
    // Epilogue: only white space and skippable markup may follow the root.
    while (m_pos < size) {
        char c = m_text[m_pos];
        if (is_space(c)) {
            ++m_pos;
            continue;
        }
        if (c != '<') return fail(kJunk, m_pos);
        Markup markup = skip_markup();
        if (markup == Markup::Fault) return false;
        // A second element, as in `<a/><b/>`, ends up here and is reported at its "<".
        if (markup == Markup::NotMarkup) return fail(kJunk, m_pos);
    }
    return true;
}

// The prepared text: leading U+FEFF removed, CR LF and lone CR made LF.
// Without a CR the input is used as it is.
std::string_view prepare(std::string_view text, std::string& storage) {
    while (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (text.find('\r') == std::string_view::npos) return text;
    // Line ends can only shrink the text, so this one allocation is enough.
    storage.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            storage += text[i];
        } else {
            storage += '\n';
            // The line feed of a CR LF pair is skipped because its CR has already produced one.
            // "a\r\n\rb" becomes "a\n\nb".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
    }
    return storage;
}

// `text` must be the prepared text, since `pos` is an offset into it and counting lines by "\n"
// relies on the unified line ends.
Flow syntax_error(std::string_view text, const char* message, size_t pos) {
    pos = std::min(pos, text.size());
    std::string_view before = text.substr(0, pos);
    size_t last_line_feed = before.rfind('\n');
    size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    size_t line_start = last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1;
    size_t column = utf8::count(before.substr(line_start)) + 1;
    return runtime_error_new(
        "XMLXətası",
        format_message("XML pozulub (sətir {}, sütun {}): {}",
                       {std::to_string(line), std::to_string(column), message}),
        "SRV-R005");
}

}  // namespace

bool xml_is_name_start(char32_t c) {
    // The table has 128 entries, so this bound must hold before it is indexed.
    if (c < 0x80) return kAsciiName[c] == 1;
    return unicode_is_alphabetic(c);
}

bool xml_is_name_char(char32_t c) {
    if (c < 0x80) return kAsciiName[c] != 0;
    // U+00B7, the middle dot, may continue a name but not start one.
    return unicode_is_alphabetic(c) || unicode_is_number(c) || c == 0xB7;
}

Result<Rc<XmlNode>> parse_xml_document(std::string_view text) {
    // Checked on the whole text before any parsing, comments and CDATA included. The reader itself
    // therefore knows just the five predefined names and reports others as undefined.
    if (holds_entity_declaration(text))
        return runtime_error_from_str(
            "XMLXətası", "`<!ENTITY>` elanlarına icazə verilmir (təhlükəsizlik)", "SRV-R005");
    // Declared before the reader, which may hold views into it until the function returns.
    std::string storage;
    std::string_view prepared = prepare(text, storage);
    XmlReader reader(prepared);
    if (!reader.read())
        return syntax_error(prepared, reader.fault_message(), reader.fault_position());
    return reader.take_root();
}

}  // namespace sirav
