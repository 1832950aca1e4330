// Compiling a template text: finding the tags, cutting output tags into an
// expression and filters, and building the block tree from control tags.
// Purely textual: no file is read and nothing is evaluated.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modullar/veb/sablon.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// Turns template text into a tree of nodes in one left-to-right scan. The scan cuts the text into
// literal stretches, output tags, control tags and comment tags; output tags are cut further into
// an expression and filters, while control tags open, switch or close blocks. A stack of open
// blocks decides where each new node lands, so nodes must be appended in source order. The first
// error stops the scan and is returned in place of the compiled template.
std::string trimmed(std::string_view text) {
    return std::string(trim_white_space(text));
}

// Where parsing stands: the innermost open block's current body, or the
// top level.
void template_block_append(std::vector<Rc<TemplateBlock>>& open, TemplateNodes& top,
                           TemplateNode node) {
    // The top level receives nodes only while no block is open. Otherwise the innermost block
    // does, in its else body once that exists and in its main body before that.
    if (open.empty()) {
        top.push_back(std::move(node));
        return;
    }
    TemplateBlock& block = *open.back();
    (block.else_body ? *block.else_body : block.body).push_back(std::move(node));
}

// Expects a piece already trimmed by output_node. For "kes(10, 'x')" the name is "kes" and the
// text between the first "(" and the last ")" is "10, 'x'", giving the arguments "10" and "x".
// Without a ")" everything after the "(" is taken as arguments.
TemplateFilter parse_filter(std::string_view piece) {
    TemplateFilter filter;
    size_t open = piece.find('(');
    if (open == std::string_view::npos) {
        filter.name = std::string(piece);
        return filter;
    }
    filter.name = trimmed(piece.substr(0, open));
    std::string_view rest = piece.substr(open + 1);
    size_t close = rest.rfind(')');
    std::string_view args = close == std::string_view::npos ? rest : rest.substr(0, close);
    // Without this return, "kes()" would get one empty argument from the loop below instead of
    // none.
    if (trim_white_space(args).empty()) return filter;
    size_t start = 0;
    for (;;) {
        size_t comma = args.find(',', start);
        filter.args.push_back(strip_template_quotes(args.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return filter;
}

// Cuts the content of an output tag at the pipes that separate filters:
// outside quotes, at bracket depth 0, and not part of "||".
std::vector<std::string_view> split_output_pieces(std::string_view content) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    char quote = 0;
    int64_t depth = 0;
    for (size_t i = 0; i < content.size(); ++i) {
        char c = content[i];
        if (quote) {
            // A backslash inside quotes skips the next character, so an escaped quote does not end
            // the quoted text.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        switch (c) {
            case '\'':
            case '"':
                quote = c;
                break;
            case '(':
            case '[':
            case '{':
                ++depth;
                break;
            case ')':
            case ']':
            case '}':
                --depth;
                break;
            case '|': {
                // Looking both ways keeps either half of "||" from splitting: "a || b | c" gives
                // "a || b " and " c".
                bool doubled = (i > 0 && content[i - 1] == '|') ||
                               (i + 1 < content.size() && content[i + 1] == '|');
                if (depth == 0 && !doubled) {
                    pieces.push_back(content.substr(start, i - start));
                    start = i + 1;
                }
                break;
            }
            default:
                break;
        }
    }
    // The remainder is pushed even when empty, so the result has at least one piece and
    // output_node can read pieces[0] without a check.
    pieces.push_back(content.substr(start));
    return pieces;
}

TemplateNode output_node(std::string_view content, std::string_view source_name, uint32_t line) {
    TemplateNode node;
    node.kind = TemplateNode::Output;
    node.source_name = std::string(source_name);
    node.line = line;
    std::vector<std::string_view> pieces = split_output_pieces(content);
    node.text = trimmed(pieces[0]);
    for (size_t i = 1; i < pieces.size(); ++i) {
        std::string_view piece = trim_white_space(pieces[i]);
        // "xam" is a flag rather than a filter: it sets raw wherever it stands in the chain and
        // leaves no entry in filters. Empty pieces are dropped.
        if (piece == "xam") {
            node.raw = true;
        } else if (!piece.empty()) {
            node.filters.push_back(parse_filter(piece));
        }
    }
    return node;
}

// The keyword (up to the first white-space character) and the trimmed rest.
std::pair<std::string_view, std::string_view> split_keyword(std::string_view content) {
    // Walks by whole characters because keywords such as "hər" hold multi-byte letters and white
    // space may be multi-byte too. The returned views point into content. Leading white space
    // would give an empty keyword, so control_tag trims first.
    size_t i = 0;
    while (i < content.size()) {
        size_t next = i;
        char32_t c = utf8::decode(content, next);
        if (is_white_space(c))
            return {content.substr(0, i), trim_white_space(content.substr(next))};
        i = next;
    }
    return {content, {}};
}

// Parser for a single run: m_open carries the blocks still waiting for their closing tag. The text
// and source name are held as views and must outlive the parser. After an error the output may be
// partly filled.
class TemplateParser {
public:
    TemplateParser(std::string_view text, std::string_view source_name)
        : m_text(text), m_source_name(source_name) {}

    std::optional<TemplateError> run(CompiledTemplate& out) {
        size_t literal_start = 0;
        size_t line_counted_to = 0;
        uint32_t line = 1;
        size_t i = 0;
        while (i + 1 < m_text.size()) {
            if (m_text[i] != '{') {
                ++i;
                continue;
            }
            char opener = m_text[i + 1];
            std::string_view closer = opener == '{'   ? "}}"
                                      : opener == '%' ? "%}"
                                      : opener == '#' ? "#}"
                                                      : "";
            // The search starts after the two opening characters, so "{{}}" is a tag with empty
            // content, while "{%}" does not close itself. A "{" without a known opener or a closer
            // stays literal text, and the scan moves on by one character, so a later tag is still
            // found.
            size_t close = closer.empty() ? std::string_view::npos : m_text.find(closer, i + 2);
            if (close == std::string_view::npos) {
                ++i;
                continue;
            }
            append_text(out.nodes, m_text.substr(literal_start, i - literal_start));
            for (; line_counted_to < i; ++line_counted_to)
                if (m_text[line_counted_to] == '\n') ++line;
            std::string_view content = m_text.substr(i + 2, close - i - 2);
            if (opener == '{') {
                template_block_append(m_open, out.nodes, output_node(content, m_source_name, line));
            } else if (opener == '%') {
                if (auto error = control_tag(out, content, line)) return error;
            }
            // Comment tags reach this point without making a node, so their content vanishes from
            // the output.
            i = close + 2;
            literal_start = i;
        }
        // The innermost unclosed block is reported, with the line of its opening tag. The check
        // precedes the final append, which therefore always writes to the top level.
        if (!m_open.empty()) {
            const TemplateBlock& block = *m_open.back();
            return fail("`{% " + block.tag + " %}` bağlanmayıb — `{% son %}` lazımdır", block.line);
        }
        append_text(out.nodes, m_text.substr(literal_start));
        return std::nullopt;
    }

private:
    TemplateError fail(std::string message, uint32_t line) const {
        return TemplateError{std::move(message), std::string(m_source_name), line};
    }

    void append_text(TemplateNodes& top, std::string_view text) {
        // Adjacent tags have no text between them; skipping it avoids empty nodes.
        if (text.empty()) return;
        TemplateNode node;
        node.text = std::string(text);
        template_block_append(m_open, top, std::move(node));
    }

    std::optional<TemplateError> control_tag(CompiledTemplate& out, std::string_view raw_content,
                                             uint32_t line) {
        std::string_view content = trim_white_space(raw_content);
        auto [keyword, argument] = split_keyword(content);
        // The ASCII spellings are folded first, so a block's tag holds one of just three texts:
        // "əgər", "hər" or "blok".
        if (keyword == "her") keyword = "hər";
        if (keyword == "eger") keyword = "əgər";
        if (keyword == "əgər" || keyword == "hər" || keyword == "blok") {
            auto block = make_rc<TemplateBlock>();
            block->tag = std::string(keyword);
            block->argument = std::string(argument);
            block->source_name = std::string(m_source_name);
            block->line = line;
            TemplateNode node;
            node.kind = TemplateNode::Block;
            node.block = block;
            // The node goes into the enclosing body before the block is pushed; the other order
            // would put the block inside itself. Node and stack share the same block, so content
            // appended later through the stack shows up in the tree.
            template_block_append(m_open, out.nodes, std::move(node));
            m_open.push_back(std::move(block));
            return std::nullopt;
        }
        // "əks halda" contains a space, so split_keyword yields only "əks"; the whole content is
        // compared instead.
        if (keyword == "yoxsa" || keyword == "eks" || content == "əks halda" ||
            content == "eks halda") {
            if (m_open.empty()) return fail("`{% yoxsa %}` uyğun bloku yoxdur", line);
            // Creating the else body is what redirects the following nodes, since
            // template_block_append prefers it as soon as it exists.
            m_open.back()->else_body.emplace();
            return std::nullopt;
        }
        if (keyword == "son") {
            if (m_open.empty()) return fail("`{% son %}` uyğun bloku yoxdur", line);
            Rc<TemplateBlock> block = std::move(m_open.back());
            m_open.pop_back();
            // A "blok" is registered by name only on closing, when its body is complete. A later
            // block with the same name replaces the earlier entry, while both stay in the tree at
            // their own places.
            if (block->tag == "blok")
                out.blocks.insert_or_assign(trimmed(block->argument), block->body);
            return std::nullopt;
        }
        // Only the name is recorded, with the source and line of the tag; nothing is loaded here.
        if (keyword == "daxilEt" || keyword == "daxilet") {
            TemplateNode node;
            node.kind = TemplateNode::Include;
            node.text = strip_template_quotes(argument);
            node.source_name = std::string(m_source_name);
            node.line = line;
            template_block_append(m_open, out.nodes, std::move(node));
            return std::nullopt;
        }
        if (keyword == "genişlət" || keyword == "genislet") {
            // Leaves no node in the tree, and a later tag of this kind overwrites the name.
            out.extends = strip_template_quotes(argument);
            return std::nullopt;
        }
        return fail("Naməlum şablon əmri: `" + std::string(keyword) + "`", line);
    }

    std::string_view m_text;
    std::string_view m_source_name;
    std::vector<Rc<TemplateBlock>> m_open;
};

}  // namespace

std::string strip_template_quotes(std::string_view text) {
    std::string_view t = trim_white_space(text);
    // The size test keeps a lone quote character from counting as both ends. Only one matching
    // pair is removed, and spaces inside it are kept.
    if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front())
        return std::string(t.substr(1, t.size() - 2));
    return std::string(t);
}

TemplateLoad compile_template_source(std::string_view text, std::string_view source_name,
                                     std::optional<std::string> folder) {
    auto compiled = make_rc<CompiledTemplate>();
    compiled->source_name = std::string(source_name);
    compiled->folder = std::move(folder);
    if (auto error = TemplateParser(text, source_name).run(*compiled)) return std::move(*error);
    return compiled;
}

std::string template_error_display(const TemplateError& error) {
    // An error without a source name has no position to show, as with those built by loader_error.
    // Otherwise the result looks like "message (ana.html:3)".
    if (error.source_name.empty()) return error.message;
    return error.message + " (" + error.source_name + ":" + std::to_string(error.line) + ")";
}

}  // namespace sirav
