// The tree printer of `aac`: turns a program into the indented text tree.
// The output is an external format, byte for byte. The printer only reads
// the tree; it writes to no stream and cannot fail.
//
// `print_ast_program` is the entry; the other functions are shared by the
// statement half (agac_cap.cpp) and the expression half (agac_cap_ifade.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sintaksis/agac.h"

namespace sirav {

std::string print_ast_program(const Program& program);

struct TreePrinter {
    std::string out;
    uint64_t depth = 0;
};

// One line: the indentation, "label: " when the label is not empty, the text.
void print_ast_indent(TreePrinter& p, std::string_view label, std::string_view text);
// "label: [n]" and then, one level deeper, the statements.
void print_ast_statement_list(TreePrinter& p, std::string_view label,
                              const std::vector<StmtRef>& list);
void print_ast_block(TreePrinter& p, std::string_view label, const Block& block);
void print_ast_statement(TreePrinter& p, const Statement& s);
void print_ast_expression(TreePrinter& p, std::string_view label, const Expression& e);
void print_ast_expression_list(TreePrinter& p, std::string_view label,
                               const std::vector<ExprRef>& list);
void print_ast_function(TreePrinter& p, std::string_view kind, const Funksiya& f);
void print_ast_decorators(TreePrinter& p, const std::vector<Annotasiya>& decorators);
void print_ast_arguments(TreePrinter& p, std::string_view label,
                         const std::vector<Arqument>& arguments);
void print_ast_parameters(TreePrinter& p, const std::vector<Parametr>& parameters);
void print_ast_condition_bindings(TreePrinter& p, const std::vector<ŞərtBağlaması>& pairs);
void print_ast_binding(TreePrinter& p, std::string_view label, const Bağlama& b);
void print_ast_type(TreePrinter& p, std::string_view label, const TypeAnnotation& t);
void print_ast_pattern(TreePrinter& p, std::string_view label, const Pattern& pattern);
void print_ast_markup_children(TreePrinter& p, const std::vector<JsxChild>& children);

// "label: [n]", the header of a list whose items follow one level deeper.
void print_ast_list_header(TreePrinter& p, std::string_view label, size_t count);
// "Head line:column+length", the start of most node lines.
std::string ast_line(std::string_view head, const Yer& yer);

// Value renderings of a line.
std::string ast_location(const Yer& yer);             // "line:column+length"
std::string ast_quoted(const TextRef& text);          // quoted; "" when null
std::string ast_quoted_or_dash(const TextRef& text);  // "-" when absent
std::string ast_quoted_list(const std::vector<TextRef>& texts);
inline const char* ast_bool(bool b) {
    return b ? "true" : "false";
}
// A float as the tree shows it: shortest round-trip digits, "1e16" beyond
// 1e16 and below 1e-4, "1.0" otherwise, "inf", "-inf", "NaN".
std::string ast_float_text(double v);

// Raises the depth for the lifetime of the guard.
class DepthGuard {
public:
    explicit DepthGuard(TreePrinter& p) : m_printer(p) { ++m_printer.depth; }
    ~DepthGuard() { --m_printer.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    TreePrinter& m_printer;
};

// A list: its header "label: [n]", then each item one level deeper, shown by
// `print_item`.
template <typename Items, typename PrintItem>
void print_ast_list(TreePrinter& p, std::string_view label, const Items& items,
                    PrintItem print_item) {
    print_ast_list_header(p, label, items.size());
    DepthGuard g(p);
    for (const auto& item : items)
        print_item(item);
}

}  // namespace sirav
