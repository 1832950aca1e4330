// Selectors of `tap` and `tapHamısı`: a small subset of CSS (tags, "*",
// "#id", ".class", six attribute operators, the descendant and child
// combinators, comma lists), read into `XmlSelectorList` and matched
// against the elements below a node in document order.
//
// Matching walks up parent links. The answers to "does an ancestor of this
// node match the selector up to step i" are remembered per search, so a
// deep tree costs one walk per step, not one per element.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "modullar/xml/xml.h"
#include "ortaq/unikod.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// The same error serves a selector that is not text and one that is blank.
Flow empty_selector() {
    return runtime_error_from_str("DəyərXətası", "seçici boş ola bilməz", "SRV-T001");
}

bool is_word_char(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    return unicode_is_alphabetic(c) || unicode_is_number(c);
}

bool is_tag_char(char32_t c) {
    // The "*" is accepted as a tag character so that the universal selector is read by the same
    // run as an ordinary tag.
    return is_word_char(c) || c == ':' || c == '*' || c == '-';
}
bool is_id_char(char32_t c) {
    return is_word_char(c) || c == '-';
}
bool is_attribute_char(char32_t c) {
    return is_word_char(c) || c == ':' || c == '-';
}

// Lower-cased for the tag test; ASCII without a detour through ICU.
std::string lower(std::string_view text) {
    // For ASCII text the byte length stays the same, a fact same_tag() relies on for its early
    // size test.
    if (utf8::is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return unicode_lowercase(text);
}

// One comma-separated piece, as code points.
class PieceReader {
public:
    explicit PieceReader(std::u32string piece) : m_text(std::move(piece)) {}

    // The steps, or none when some part cannot be read.
    std::optional<std::vector<XmlCompoundSelector>> read() {
        std::vector<XmlCompoundSelector> steps;
        // Set by ">" and handed to the step that follows it. "a > b" gives step "a" without the
        // flag and step "b" with it; in "a b" neither has it, which means any ancestor will do.
        bool child = false;
        while (m_pos < m_text.size()) {
            if (m_text[m_pos] == '>') {
                child = true;
                ++m_pos;
                skip_space();
                continue;
            }
            const size_t start = m_pos;
            XmlCompoundSelector step = read_compound();
            // No progress means an unreadable character, such as the "+" in "a + b". It also
            // catches a broken "#", "." or "[" that read_compound() left in place, and keeps the
            // loop from running forever.
            if (m_pos == start) return std::nullopt;
            step.child = child;
            steps.push_back(std::move(step));
            skip_space();
            child = false;
        }
        return steps;
    }

private:
    void skip_space() {
        while (m_pos < m_text.size() && unicode_is_white_space(m_text[m_pos]))
            ++m_pos;
    }
    template <typename Test>
    std::string run(size_t& pos, Test test) const {
        // `pos` moves past the accepted characters; if there are none it stays put and the result
        // is empty.
        size_t start = pos;
        while (pos < m_text.size() && test(m_text[pos]))
            ++pos;
        return utf8::encode(std::u32string_view(m_text).substr(start, pos - start));
    }

    XmlCompoundSelector read_compound() {
        XmlCompoundSelector step;
        step.tag = run(m_pos, is_tag_char);
        // Lower-cased once here, since same_tag() expects it and lowers just the element's name.
        if (!step.tag.empty() && step.tag != "*") step.tag = lower(step.tag);
        while (m_pos < m_text.size()) {
            char32_t c = m_text[m_pos];
            if (c == '#' || c == '.') {
                // A separate cursor, so that a "#" or "." with no name after it leaves m_pos on
                // the sign for read() to refuse.
                size_t pos = m_pos + 1;
                std::string name = run(pos, is_id_char);
                if (name.empty()) break;
                if (c == '#') {
                    step.id = std::move(name);
                    step.has_id = true;
                } else {
                    step.classes.push_back(std::move(name));
                }
                m_pos = pos;
            } else if (c == '[') {
                // On failure m_pos is still on the "[". The next turn of read() starts there,
                // reads nothing and rejects the piece.
                if (!read_attribute_test(step)) break;
            } else {
                break;
            }
        }
        return step;
    }

    // From the "["; on success the position is past the "]".
    bool read_attribute_test(XmlCompoundSelector& step) {
        // Works on its own cursor and touches m_pos and `step` only when the whole test has been
        // read, so a failed test leaves no trace.
        size_t pos = m_pos + 1;
        auto skip = [&] {
            while (pos < m_text.size() && unicode_is_white_space(m_text[pos]))
                ++pos;
        };
        skip();
        XmlAttributeTest test;
        test.name = run(pos, is_attribute_char);
        if (test.name.empty()) return false;
        skip();
        if (pos >= m_text.size()) return false;
        char32_t c = m_text[pos];
        if (c == ']') {
            // `op` stays empty, which attribute_holds() takes as a test for mere presence.
            step.attributes.push_back(std::move(test));
            m_pos = pos + 1;
            return true;
        }
        if ((c == '~' || c == '^' || c == '$' || c == '*' || c == '|') && pos + 1 < m_text.size() &&
            m_text[pos + 1] == '=') {
            // Builds the two-character operator, for example "^=".
            test.op = {static_cast<char>(c), '='};
            pos += 2;
        } else if (c == '=') {
            test.op = "=";
            ++pos;
        } else {
            return false;
        }
        skip();
        if (pos >= m_text.size()) return false;
        c = m_text[pos];
        if (c == '\'' || c == '"') {
            // The closing quote must be the same character as the opening one, so a quoted value
            // may hold "]", white space or the other quote.
            size_t close = m_text.find(c, pos + 1);
            if (close == std::u32string::npos) return false;
            test.value = utf8::encode(std::u32string_view(m_text).substr(pos + 1, close - pos - 1));
            pos = close + 1;
        } else {
            test.value =
                run(pos, [](char32_t ch) { return ch != ']' && !unicode_is_white_space(ch); });
            // An unquoted value needs at least one character: `[a=]` is refused, while `[a=""]`
            // asks for an empty value.
            if (test.value.empty()) return false;
        }
        skip();
        if (pos >= m_text.size() || m_text[pos] != ']') return false;
        step.attributes.push_back(std::move(test));
        m_pos = pos + 1;
        return true;
    }

    std::u32string m_text;
    size_t m_pos = 0;
};

// The pieces of a text split at runs of white space, empty ones dropped.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    size_t start = 0;
    bool in_word = false;
    while (pos < text.size()) {
        // Kept before decode() moves `pos` past the character, since a word starts or ends at the
        // character's first byte.
        size_t at = pos;
        bool space = unicode_is_white_space(utf8::decode(text, pos));
        if (space && in_word) out.push_back(text.substr(start, at - start));
        if (!space && !in_word) start = at;
        in_word = !space;
    }
    // A word that reaches the end of the text has no space after it to close it in the loop.
    if (in_word) out.push_back(text.substr(start));
    return out;
}

bool attribute_holds(const XmlAttributeTest& test, std::string_view a) {
    std::string_view v = test.value;
    if (test.op.empty()) return true;
    if (test.op == "=") return a == v;
    if (test.op == "~=") {
        // The pieces from words() are not empty, so an empty value could not equal one; this
        // spares the split.
        if (v.empty()) return false;
        for (std::string_view word : words(a))
            if (word == v) return true;
        return false;
    }
    if (test.op == "^=") return a.starts_with(v);
    if (test.op == "$=") return a.ends_with(v);
    if (test.op == "*=") return a.find(v) != std::string_view::npos;
    // "|="
    return a == v || (a.starts_with(v) && a.size() > v.size() && a[v.size()] == '-');
}

// The tag test: `tag` is already lower-cased.
bool same_tag(std::string_view name, std::string_view tag) {
    if (!utf8::is_ascii(name)) return unicode_lowercase(name) == tag;
    // Lowering ASCII keeps the length, so different sizes settle it. The non-ASCII case above is
    // handled first because there the length may change.
    if (name.size() != tag.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tag[i]) return false;
    }
    return true;
}

// Each part the step names must hold, and a part it leaves out asks nothing. Ids, classes and
// attribute names are compared exactly; only the tag ignores letter case.
bool compound_matches(const XmlNode& node, const XmlCompoundSelector& step) {
    if (!step.tag.empty() && step.tag != "*" && !same_tag(node.name, step.tag)) return false;
    if (step.has_id) {
        const std::string* id = node.attributes.find("id");
        if (!id || *id != step.id) return false;
    }
    if (!step.classes.empty()) {
        const std::string* value = node.attributes.find("class");
        if (!value) return false;
        // Split once per element and then searched for each class, so the order of the classes in
        // either place does not matter.
        std::vector<std::string_view> pieces = words(*value);
        for (const std::string& name : step.classes)
            if (std::find(pieces.begin(), pieces.end(), name) == pieces.end()) return false;
    }
    for (const XmlAttributeTest& test : step.attributes) {
        const std::string* value = node.attributes.find(test.name);
        if (!value || !attribute_holds(test, *value)) return false;
    }
    return true;
}

// One selector matched against many elements of one search.
class SelectorMatcher {
public:
    explicit SelectorMatcher(const std::vector<XmlCompoundSelector>& steps)
        : m_steps(steps), m_ancestor_memo(steps.size()) {}

    bool matches(const XmlNode& node) { return matches_up_to(&node, m_steps.size() - 1); }

private:
    // Whether `node` matches steps 0..i, step i tested on `node` itself.
    // Recursion goes down the steps, never up the tree.
    bool matches_up_to(const XmlNode* node, size_t i) {
        if (!compound_matches(*node, m_steps[i])) return false;
        if (i == 0) return true;
        // A child step has a single candidate, the direct parent; a node without one fails.
        if (m_steps[i].child) return node->parent && matches_up_to(node->parent, i - 1);
        return some_ancestor_matches(node->parent, i - 1);
    }

    // Whether `from` or one of its ancestors matches steps 0..i.
    bool some_ancestor_matches(const XmlNode* from, size_t i) {
        // The reference stays good through the recursion: nested calls use the maps of lower
        // steps, and the vector of maps is not resized.
        std::unordered_map<const XmlNode*, bool>& memo = m_ancestor_memo[i];
        std::vector<const XmlNode*> walked;
        bool found = false;
        // The walk follows parent links to the very top, so elements above the node where the
        // search began can also satisfy an earlier step.
        for (const XmlNode* node = from; node; node = node->parent) {
            if (auto it = memo.find(node); it != memo.end()) {
                // Every node walked so far failed by itself, so its answer is the same as that of
                // this ancestor.
                found = it->second;
                break;
            }
            walked.push_back(node);
            if (matches_up_to(node, i)) {
                found = true;
                break;
            }
        }
        // The walked nodes share one answer: each is the match itself or lies below it, or else
        // nothing from there to the top matched.
        for (const XmlNode* node : walked)
            memo[node] = found;
        return found;
    }

    const std::vector<XmlCompoundSelector>& m_steps;
    std::vector<std::unordered_map<const XmlNode*, bool>> m_ancestor_memo;
};

}  // namespace

Result<XmlSelectorList> parse_css_selector(const Value& selector) {
    if (!selector.is_text()) return empty_selector();
    std::string_view text = selector.text_view();
    if (trim_white_space(text).empty()) return empty_selector();
    XmlSelectorList list;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // At the last piece `comma` is npos; the length is then larger than what remains, and
        // substr() cuts it to the rest of the text.
        std::string_view piece = trim_white_space(text.substr(start, comma - start));
        auto steps = PieceReader(utf8::decode_all(piece)).read();
        if (!steps)
            return runtime_error_new("DəyərXətası", "seçici başa düşülmədi: " + text_repr(text),
                                     "SRV-T001");
        // An empty piece, as in "a,,b", gives a list entry with no steps; xml_select() passes over
        // it.
        list.push_back(std::move(*steps));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return list;
}

std::vector<Rc<XmlNode>> xml_select(const XmlNode& root, const XmlSelectorList& selectors,
                                    bool first_only) {
    std::vector<SelectorMatcher> matchers;
    // Entries without steps are left out here because SelectorMatcher needs at least one.
    for (const auto& steps : selectors)
        if (!steps.empty()) matchers.emplace_back(steps);
    std::vector<Rc<XmlNode>> found;
    if (matchers.empty()) return found;
    // A node appended under two parents is met twice; it is listed once.
    std::unordered_set<const XmlNode*> listed;
    xml_walk(root, [&](const XmlChild& child) {
        if (!child.element) return XmlWalk::Skip;
        for (SelectorMatcher& matcher : matchers) {
            if (!matcher.matches(*child.element)) continue;
            // The element is added on its first meeting, so the result follows document order and
            // not the order of the selectors.
            if (listed.insert(child.element.get()).second) found.push_back(child.element);
            if (first_only) return XmlWalk::Stop;
            // One matching selector is enough, so the remaining ones need not be tried for this
            // element.
            break;
        }
        // The walk goes on below a match too, so an element nested in another match is found as
        // well.
        return XmlWalk::Descend;
    });
    return found;
}

}  // namespace sirav
