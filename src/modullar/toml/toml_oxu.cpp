// The TOML reader's document layer: statements, table and array-of-tables
// headers, the marks that keep a table from being declared twice or
// changed once closed, arrays and inline tables.
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "modullar/toml/toml.h"
#include "modullar/toml/toml_daxili.h"

namespace sirav {

namespace {

using KeyPath = std::vector<std::string>;

// Bit flags, or-ed together in one byte per node, so a path can carry both. Declared stands for a
// table that a header or a dotted key has named, immutable for an array or inline table that was
// closed when its value ended.
enum Mark : uint8_t { kDeclared = 1, kImmutable = 2 };

// The marks tree: per key part, plain marks (this path only) and recursive
// marks (this path and everything under it).
struct MarkNode {
    uint8_t plain = 0;
    uint8_t recursive = 0;
    std::unordered_map<std::string, std::unique_ptr<MarkNode>> children;
};

// Kept apart from the data, because a dictionary cannot tell how it came about. The reader holds
// one for the whole document, and each inline table uses its own with paths relative to itself.
class NamespaceMarks {
public:
    void set_mark(const KeyPath& path, Mark mark, bool recursive) {
        MarkNode* node = &m_root;
        for (const std::string& part : path) {
            std::unique_ptr<MarkNode>& child = node->children[part];
            if (!child) child = std::make_unique<MarkNode>();
            node = child.get();
        }
        (recursive ? node->recursive : node->plain) |= mark;
    }

    // A recursive mark on any ancestor counts, a plain one just on the last part. With `a.b`
    // recursively immutable, `a.b.c` answers true at `b`, before a missing node for `c` could end
    // the walk, while `a` alone stays false.
    bool has_mark(const KeyPath& path, Mark mark) const {
        // Keys before the first header have an empty parent path, which must never look closed.
        if (path.empty()) return false;
        const MarkNode* node = &m_root;
        for (size_t i = 0; i < path.size(); ++i) {
            auto it = node->children.find(path[i]);
            if (it == node->children.end()) return false;
            node = it->second.get();
            if (i + 1 < path.size() && (node->recursive & mark)) return true;
        }
        return (node->plain | node->recursive) & mark;
    }

    // Drops the node with everything under it. The path must not be empty, since its last part is
    // taken; a missing ancestor means there is nothing to drop.
    void clear_marks(const KeyPath& path) {
        MarkNode* node = &m_root;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            auto it = node->children.find(path[i]);
            if (it == node->children.end()) return;
            node = it->second.get();
        }
        node->children.erase(path.back());
    }

private:
    MarkNode m_root;
};

// ('a',) or ('a', 'b'): a path as the tuple of its parts.
std::string path_repr(const KeyPath& path) {
    std::string out = "(";
    for (size_t i = 0; i < path.size(); ++i) {
        if (i > 0) out += ", ";
        append_text_repr(out, path[i]);
    }
    out += path.size() == 1 ? ",)" : ")";
    return out;
}

// The first `tail_count` parts of `tail` after `head`: header (a) and key (b, c, d) with count 2
// give (a, b, c). The count must not exceed the size of `tail`.
KeyPath joined(const KeyPath& head, const KeyPath& tail, size_t tail_count) {
    KeyPath path = head;
    path.insert(path.end(), tail.begin(), tail.begin() + tail_count);
    return path;
}

// The dictionary under `part` of `table`, made when missing; with
// `through_arrays` a list gives its last element. Null when the value
// there is no table.
DictRecord* step_into(DictRecord& table, const std::string& part, bool through_arrays) {
    Value* value = table.find_text(part);
    if (!value) {
        table.set(text_value_from_str(part), dict_value_new());
        value = table.find_text(part);
    }
    if (through_arrays && value->is(Value::List)) {
        ItemStore& items = value->as_list().items;
        // A list without elements has no last table to enter, so the caller gets null and reports
        // an overwrite.
        if (items.empty()) return nullptr;
        value = &items.back();
    }
    return value->is(Value::Dict) ? &value->as_dict() : nullptr;
}

// Walks `count` parts from `root`, making missing tables on the way, and stops with null at the
// first part that is no table. A count of 0 gives `root` itself, which is how top-level keys are
// placed.
DictRecord* open_table_path(DictRecord& root, const KeyPath& path, size_t count,
                            bool through_arrays) {
    DictRecord* table = &root;
    for (size_t i = 0; i < count && table; ++i)
        table = step_into(*table, path[i], through_arrays);
    return table;
}

bool is_container(const Value& value) {
    return value.is(Value::List) || value.is(Value::Dict);
}

// The parsing methods take a position by value and write the one after what they read to `out`, so
// callers may pass the same variable for both. They return false on failure, and `read` then
// leaves with `error()`.
class TomlReader : public TomlLexer {
public:
    explicit TomlReader(std::string_view source) : TomlLexer(source) {}

    Flow read() {
        Value root = dict_value_new();
        // The statement methods write through this pointer into the dictionary that `root` holds
        // and that is returned at the end.
        m_root = &root.as_dict();
        size_t pos = 0;
        while (true) {
            pos = skip_blanks(pos);
            if (at_end(pos)) break;
            char c = src[pos];
            if (c == '\n') {
                ++pos;
                continue;
            }
            if (c == '"' || c == '\'' || is_key_start(c)) {
                if (!key_value_statement(pos, pos)) return error();
                pos = skip_blanks(pos);
            } else if (c == '[') {
                // Dotted-key marks take effect at the next header. Under one header `a.b = 1` and
                // `a.c = 2` can both extend `a`, but a later `[a]` finds it declared and fails.
                commit_deferred();
                bool ok = at(pos + 1, '[') ? array_table_header(pos, pos) : table_header(pos, pos);
                if (!ok) return error();
                pos = skip_blanks(pos);
            } else if (c != '#') {
                fail("Invalid statement", pos);
                return error();
            }
            // A line that is just a comment also arrives here. After the comment a newline or the
            // end must follow, so `a = 1 b = 2` is refused at `b`.
            if (!skip_comment(pos, pos)) return error();
            if (at_end(pos)) break;
            if (src[pos] != '\n') {
                fail("Expected newline or end of document after a statement", pos);
                return error();
            }
            ++pos;
        }
        return root;
    }

private:
    static bool is_key_start(char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-' || c == '_';
    }

    bool parse_pair(size_t pos, size_t& out, KeyPath& key, Value& value) {
        if (!parse_key(pos, pos, key)) return false;
        if (!at(pos, '=')) return fail("Expected '=' after a key in a key/value pair", pos);
        return parse_value(skip_blanks(pos + 1), out, value);
    }

    bool key_value_statement(size_t pos, size_t& out) {
        KeyPath key;
        Value value;
        if (!parse_pair(pos, pos, key, value)) return false;
        // Looks at each proper prefix of a dotted key, starting at 1 because the header's own
        // table is declared and must still take keys. After `[a.b]`, the line `b.c = 1` under
        // `[a]` fails, as (a, b) already has its own header.
        for (size_t count = 1; count < key.size(); ++count) {
            KeyPath path = joined(m_header, key, count);
            if (m_marks.has_mark(path, kDeclared))
                return fail("Cannot redefine namespace " + path_repr(path), pos);
            defer_declared(std::move(path));
        }
        KeyPath parent = joined(m_header, key, key.size() - 1);
        // Stops additions to a closed value: after `a = {x = 1}`, the key `a.y` has the immutable
        // parent (a).
        if (m_marks.has_mark(parent, kImmutable))
            return fail("Cannot mutate immutable namespace " + path_repr(parent), pos);
        DictRecord* table = open_table_path(*m_root, parent, parent.size(), true);
        // One message serves two cases: the path runs through something that is no table, or the
        // key already exists, as with a second `a = 2`.
        if (!table || table->find_text(key.back())) return fail("Cannot overwrite a value", pos);
        // Must come before the value is moved into the table. The recursive mark also makes later
        // headers below this key fail.
        if (is_container(value)) {
            parent.push_back(key.back());
            m_marks.set_mark(parent, kImmutable, true);
        }
        table->set(text_value_from_str(key.back()), std::move(value));
        out = pos;
        return true;
    }

    bool table_header(size_t pos, size_t& out) {
        KeyPath key;
        if (!parse_key(skip_blanks(pos + 1), pos, key)) return false;
        // Ancestors are not marked by a header, so `[a.b]` followed by `[a]` passes, while a
        // second `[a]` does not.
        if (m_marks.has_mark(key, kDeclared) || m_marks.has_mark(key, kImmutable))
            return fail("Cannot declare " + path_repr(key) + " twice", pos);
        m_marks.set_mark(key, kDeclared, false);
        if (!open_table_path(*m_root, key, key.size(), true))
            return fail("Cannot overwrite a value", pos);
        if (!at(pos, ']')) return fail("Expected ']' at the end of a table declaration", pos);
        // Keys that follow are placed under this path until the next header replaces it.
        m_header = std::move(key);
        out = pos + 1;
        return true;
    }

    bool array_table_header(size_t pos, size_t& out) {
        KeyPath key;
        if (!parse_key(skip_blanks(pos + 2), pos, key)) return false;
        // A declared mark is no obstacle here, since `[[a]]` may repeat. An earlier plain `[a]` is
        // caught in `push_array_table`, which finds a dictionary instead of a list.
        if (m_marks.has_mark(key, kImmutable))
            return fail("Cannot mutate immutable namespace " + path_repr(key), pos);
        // A new element starts with fresh sub-tables, so `[a.b]` may appear again under each
        // `[[a]]`. Clearing has to precede marking, because it erases the node that carries the
        // mark.
        m_marks.clear_marks(key);
        m_marks.set_mark(key, kDeclared, false);
        if (!push_array_table(key)) return fail("Cannot overwrite a value", pos);
        if (src.compare(pos, 2, "]]") != 0)
            return fail("Expected ']]' at the end of an array declaration", pos);
        m_header = std::move(key);
        out = pos + 2;
        return true;
    }

    bool push_array_table(const KeyPath& path) {
        DictRecord* parent = open_table_path(*m_root, path, path.size() - 1, true);
        if (!parent) return false;
        // The first header makes a list with one empty table and later ones append another. Lists
        // written as values do not get this far, because their immutable mark was checked before.
        if (Value* existing = parent->find_text(path.back())) {
            if (!existing->is(Value::List)) return false;
            existing->as_list().items.push_back(dict_value_new());
            return true;
        }
        parent->set(text_value_from_str(path.back()), list_value_new({dict_value_new()}));
        return true;
    }

    void defer_declared(KeyPath path) {
        // Length prefixes keep different paths apart: (a, b) becomes `1:a1:b` and (ab) becomes
        // `2:ab`. The set lets `a.x` and `a.y` queue the path (a) once.
        std::string joined_key;
        for (const std::string& part : path) {
            joined_key += std::to_string(part.size());
            joined_key += ':';
            joined_key += part;
        }
        if (m_deferred_keys.insert(std::move(joined_key)).second)
            m_deferred.push_back(std::move(path));
    }

    void commit_deferred() {
        for (const KeyPath& path : m_deferred)
            m_marks.set_mark(path, kDeclared, false);
        m_deferred.clear();
        m_deferred_keys.clear();
    }

    bool parse_value(size_t pos, size_t& out, Value& value) {
        if (at(pos, '"') || at(pos, '\'')) {
            bool literal = src[pos] == '\'';
            std::string text;
            // Triple quotes are tested first, because their first two characters would otherwise
            // read as an empty string.
            bool ok = src.compare(pos, 3, literal ? "'''" : "\"\"\"") == 0
                          ? parse_multiline_string(pos, literal, out, text)
                      : literal ? parse_literal_string(pos, out, text)
                                : parse_basic_string(pos + 1, false, out, text);
            if (!ok) return false;
            value = text_value_from_string(std::move(text));
            return true;
        }
        if (at(pos, '[') || at(pos, '{')) {
            // Arrays and inline tables share one depth count, which bounds the recursion through
            // this method. It is lowered again whether or not the nested parse succeeds.
            if (m_depth >= kTomlDepthLimit)
                return fail("nesting deeper than " + std::to_string(kTomlDepthLimit) + " levels",
                            pos);
            ++m_depth;
            bool ok = src[pos] == '[' ? parse_array(pos, out, value)
                                      : parse_inline_table(pos, out, value);
            --m_depth;
            return ok;
        }
        // `Failed` is passed on as it is, while `None` falls through to the general message below.
        switch (match_scalar(pos, out, value)) {
            case TomlMatch::Found:
                return true;
            case TomlMatch::Failed:
                return false;
            case TomlMatch::None:
                break;
        }
        return fail("Invalid value", pos);
    }

    bool parse_array(size_t pos, size_t& out, Value& value) {
        std::vector<Value> items;
        if (!skip_gaps(pos + 1, pos)) return false;
        while (!at(pos, ']')) {
            items.emplace_back();
            if (!parse_value(pos, pos, items.back())) return false;
            if (!skip_gaps(pos, pos)) return false;
            if (at(pos, ']')) break;
            if (!at(pos, ',')) return fail("Unclosed array", pos);
            // After a comma the loop condition looks for `]` again, so `[1, 2,]` gives two items.
            if (!skip_gaps(pos + 1, pos)) return false;
        }
        value = list_value_new(std::move(items));
        out = pos + 1;
        return true;
    }

    bool parse_inline_table(size_t pos, size_t& out, Value& value) {
        Value table = dict_value_new();
        NamespaceMarks marks;
        pos = skip_blanks(pos + 1);
        if (at(pos, '}')) {
            value = std::move(table);
            out = pos + 1;
            return true;
        }
        while (true) {
            KeyPath key;
            Value item;
            if (!parse_pair(pos, pos, key, item)) return false;
            // Refuses `{a = {x = 1}, a.y = 2}` but allows `{a.x = 1, a.y = 2}`, because dotted
            // keys leave no mark in here.
            if (marks.has_mark(key, kImmutable))
                return fail("Cannot mutate immutable namespace " + path_repr(key), pos);
            DictRecord* parent = open_table_path(table.as_dict(), key, key.size() - 1, false);
            if (!parent) return fail("Cannot overwrite a value", pos);
            if (parent->find_text(key.back()))
                return fail("Duplicate inline table key " + text_repr(key.back()), pos);
            // Noted before the move. The mark itself is set after a comma, as it matters just when
            // another pair follows.
            bool container = is_container(item);
            parent->set(text_value_from_str(key.back()), std::move(item));
            pos = skip_blanks(pos);
            if (at(pos, '}')) break;
            if (!at(pos, ',')) return fail("Unclosed inline table", pos);
            if (container) marks.set_mark(key, kImmutable, true);
            pos = skip_blanks(pos + 1);
        }
        value = std::move(table);
        out = pos + 1;
        return true;
    }

    DictRecord* m_root = nullptr;
    KeyPath m_header;
    NamespaceMarks m_marks;
    std::vector<KeyPath> m_deferred;
    std::unordered_set<std::string> m_deferred_keys;
    int m_depth = 0;
};

}  // namespace

// Replaces CR LF pairs and keeps a lone CR, so "a\r\nb\rc" becomes "a\nb\rc".
std::string normalize_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (true) {
        size_t cr = text.find("\r\n", start);
        if (cr == std::string_view::npos) break;
        out.append(text.substr(start, cr - start));
        out += '\n';
        start = cr + 2;
    }
    out.append(text.substr(start));
    return out;
}

Flow parse_toml_document(const Value& text) {
    if (!text.is_text())
        return runtime_error_new(
            "TipXətası",
            format_message("`toml.oxu` mətn gözləyir, `{}` gəlib", {value_type_text(text)}),
            "SRV-T001");
    std::string_view view = text.text_view();
    // Strips UTF-8 byte order marks from the front, however many there are.
    while (view.starts_with("\xEF\xBB\xBF"))
        view.remove_prefix(3);
    std::string source = normalize_newlines(view);
    TomlReader reader(source);
    return reader.read();
}

}  // namespace sirav
