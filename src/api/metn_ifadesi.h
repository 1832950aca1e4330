// Expressions of the language that arrive as texts while a program runs
// (the tags of a template), and the scopes they are evaluated in, as
// handles a standard module can hold without seeing the syntax tree or the
// scope records.
//
// - `ScopeHandle` shares one `Environment`: a new scope under the globals,
//   a child scope, and plain (not constant) bindings.
// - `ParsedExpression` shares one parsed expression tree.
// - `parse_expression_text` lexes and parses a text as one whole
//   expression. The text is registered as a source once per thread for each
//   distinct (source name, text) pair and reused afterwards, so a page
//   rendered a thousand times does not register its expressions a thousand
//   times.
// - `eval_parsed_expression` runs the tree walker on it in a scope.
//
// Nothing here keeps script values beyond the handles the caller holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"

namespace sirav {

class Interpreter;
class Environment;
struct Expression;
struct ExpressionParse;

class ScopeHandle {
public:
    ScopeHandle() noexcept = default;
    ScopeHandle(const ScopeHandle& other) noexcept;
    ScopeHandle(ScopeHandle&& other) noexcept : m_scope(other.m_scope) { other.m_scope = nullptr; }
    ScopeHandle& operator=(ScopeHandle other) noexcept {
        std::swap(m_scope, other.m_scope);
        return *this;
    }
    ~ScopeHandle();

    // A new, empty scope whose parent is the interpreter's global scope.
    static ScopeHandle under_globals(Interpreter& interp);
    // A new, empty scope whose parent is this one.
    ScopeHandle child() const;
    // Binds `name` (interned here) to `value`, not constant, replacing a
    // binding of the same name in this scope.
    void define(std::string_view name, Value value) const;

    Environment* get() const noexcept { return m_scope; }
    explicit operator bool() const noexcept { return m_scope != nullptr; }

private:
    explicit ScopeHandle(Environment* adopted) noexcept : m_scope(adopted) {}
    Environment* m_scope = nullptr;  // one counted reference
};

class ParsedExpression {
public:
    ParsedExpression() noexcept = default;
    ParsedExpression(const ParsedExpression& other) noexcept;
    ParsedExpression(ParsedExpression&& other) noexcept : m_tree(other.m_tree) {
        other.m_tree = nullptr;
    }
    ParsedExpression& operator=(ParsedExpression other) noexcept {
        std::swap(m_tree, other.m_tree);
        return *this;
    }
    ~ParsedExpression();

    explicit operator bool() const noexcept { return m_tree != nullptr; }
    const Expression* get() const noexcept { return m_tree; }

private:
    friend ExpressionParse parse_expression_text(std::string_view, std::string_view);
    explicit ParsedExpression(Expression* adopted) noexcept : m_tree(adopted) {}
    Expression* m_tree = nullptr;  // one counted reference
};

// A parsed expression, or the first error of the lexer or the parser: its
// message and note ("sintaksis xətası" and no note when none was recorded).
struct ExpressionParse {
    ParsedExpression expression;
    std::string message;
    std::string note;
};

// Lexes and parses `text` (trimmed by the caller) as one expression at the
// lowest precedence. Line ends after it are skipped; any other token that
// is left fails with "Gözlənilməyən token" and the note "`{}` burada
// gözlənilmirdi" (SRV-P001).
ExpressionParse parse_expression_text(std::string_view source_name, std::string_view text);

// `eval_expression` of the tree in `scope`.
Flow eval_parsed_expression(Interpreter& interp, const ParsedExpression& expression,
                            const ScopeHandle& scope);

// How many texts `parse_expression_text` has parsed on this thread (tests).
uint64_t expression_text_parse_count() noexcept;

}  // namespace sirav
