/*
 * Turns expression text into a shared syntax tree and evaluates that tree in a scope the caller
 * assembles. A text goes through the per-thread source cache, the lexer and the parser, which
 * share one diagnostics list, and comes out as a tree handle or as the first recorded error. The
 * scope and tree handles are raw pointers that stand for one counted reference: copying one
 * increments the count, and destroying one adopts the pointer into a temporary reference that lets
 * go of it.
 */
#include "api/metn_ifadesi.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "icra/icraci/icraci.h"
#include "lekser/lekser.h"
#include "menbe/menbe.h"
#include "menbe/xeta.h"
#include "muhit/muhit.h"
#include "ortaq/interner.h"
#include "sintaksis/parser.h"

namespace sirav {

namespace {

// The sources of expression texts on this thread, by name and text.
std::unordered_map<std::string, SourceRef>& expression_sources() {
    thread_local std::unordered_map<std::string, SourceRef> sources;
    return sources;
}

thread_local uint64_t t_parse_count = 0;

SourceRef expression_source(std::string_view source_name, std::string_view text) {
    std::string key;
    key.reserve(source_name.size() + 1 + text.size());
    // The NUL separates the two parts: without it, name "a" with text "bc" and name "ab" with text
    // "c" would both give the key "abc".
    key.append(source_name).push_back('\0');
    key.append(text);
    auto& sources = expression_sources();
    auto found = sources.find(key);
    if (found != sources.end()) return found->second;
    SourceRef source = source_file_new(source_name, text);
    sources.emplace(std::move(key), source);
    return source;
}

}  // namespace

ScopeHandle::ScopeHandle(const ScopeHandle& other) noexcept : m_scope(other.m_scope) {
    if (m_scope) m_scope->rc_increment();
}

ScopeHandle::~ScopeHandle() {
    EnvRef::adopt(m_scope);
}

ScopeHandle ScopeHandle::under_globals(Interpreter& interp) {
    return ScopeHandle(env_new_child(interp.globals).release());
}

ScopeHandle ScopeHandle::child() const {
    // `EnvRef(m_scope)` takes a reference of its own; adopting here would use up the one this
    // handle still holds.
    return ScopeHandle(env_new_child(EnvRef(m_scope)).release());
}

void ScopeHandle::define(std::string_view name, Value value) const {
    env_define(*m_scope, intern_text(name), std::move(value), false);
}

ParsedExpression::ParsedExpression(const ParsedExpression& other) noexcept : m_tree(other.m_tree) {
    if (m_tree) m_tree->rc_increment();
}

ParsedExpression::~ParsedExpression() {
    ExprRef::adopt(m_tree);
}

ExpressionParse parse_expression_text(std::string_view source_name, std::string_view text) {
    ++t_parse_count;
    SourceRef source = expression_source(source_name, text);
    Diagnostics diagnostics;
    std::vector<Token> tokens = tokenize(source, diagnostics);
    Parser parser(std::move(tokens), source, diagnostics);
    ExprRef tree = parse_expression(parser, 0);
    while (parser.peek().kind == TokenKind::SETIR_SONU && !parser.at_end())
        parser.advance();
    // Without a tree the parse has already failed, so a leftover token is not reported as a second
    // error.
    if (tree && !parser.at_end()) {
        const Token& extra = parser.peek();
        diagnostics.push_error("SRV-P001", "Gözlənilməyən token", extra.yer,
                               format_message("`{}` burada gözlənilmirdi", {token_text(extra)}),
                               {});
    }
    ExpressionParse result;
    std::vector<const Diagnostic*> errors = diagnostics.select_errors();
    // A tree alone is not success: the lexer or the parser may have recorded an error and still
    // produced one, and `tree` then drops it on return.
    if (tree && errors.empty()) {
        result.expression = ParsedExpression(tree.release());
        return result;
    }
    if (errors.empty()) {
        result.message = "sintaksis xətası";
    } else {
        result.message = errors.front()->message;
        result.note = errors.front()->note;
    }
    return result;
}

Flow eval_parsed_expression(Interpreter& interp, const ParsedExpression& expression,
                            const ScopeHandle& scope) {
    // Both handles are dereferenced unchecked, so neither an empty expression nor an empty scope
    // may be passed.
    return eval_expression(interp, *expression.get(), *scope.get());
}

uint64_t expression_text_parse_count() noexcept {
    return t_parse_count;
}

}  // namespace sirav
