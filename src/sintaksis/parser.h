// The recursive-descent parser: the `Parser` state with its token cursor,
// expectations, error location and recovery, and the declarations of every
// parsing function. The functions live in one file per concern:
//   parser.cpp             core, program loop, `parse`, token texts
//   parser_ifade.cpp       operators, precedence, ranges
//   parser_birinci.cpp     primary and postfix expressions, calls, lambdas
//   parser_kolleksiya.cpp  list, dictionary and set literals, comprehensions
//   parser_tip.cpp         type annotations and generic parameters
//   parser_cumle.cpp       statement dispatch, blocks, expression statements
//   parser_baglama.cpp     destructuring bindings
//   parser_parametr.cpp    parameter lists
//   parser_idare.cpp       control flow: conditionals, loops, `seç`,
//                          `cəhd et`, jumps
//   parser_muqavile.cpp    contracts, assertions, tests, resources, `global`
//   parser_numune.cpp      match patterns of `hal`
//   parser_elan.cpp        declaration dispatch, modifiers, variables,
//                          functions, methods, annotations (parser_elan.h)
//   parser_sinif.cpp       class-like declarations and their bodies
//   parser_sadalama.cpp    enums, interfaces, modules, mixins, extensions,
//                          type aliases
//   parser_sorgu.cpp       query expressions
//   parser_jsx.cpp         markup, with nested parsers for braced expressions
//   parser_makro.cpp       macro definitions and calls (expansion: makro.h)
//   parser_idxal.cpp       imports, the pre-read of text imports, exports
//
// Every parsing function starts at the first token of its construct and
// returns the node, or nothing (a null `Rc`, an empty optional) after it has
// reported the failure; the statement level then recovers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lekser/makro.h"
#include "lekser/token.h"
#include "lekser/token_tamponu.h"
#include "menbe/menbe.h"
#include "menbe/xeta.h"
#include "sintaksis/agac.h"

namespace sirav {

// How deep expressions, blocks, types and bindings may nest. The parser, the
// printer and the engines recurse once per level, so an absurdly nested
// script gets an error instead of exhausting the stack.
inline constexpr uint32_t MAX_NESTING = 1500;

class Parser {
public:
    Parser(std::vector<Token> tokens, SourceRef source, Diagnostics& diagnostics);

    // ---- cursor ----
    // The token at position + k, clamped to the last token (`FAYL_SONU`).
    const Token& peek(size_t k = 0) const {
        size_t i = pos + k;
        return i < tokens.size() ? tokens[i] : tokens.back();
    }
    TokenKind peek_kind_at(size_t k) const { return peek(k).kind; }
    // The current token; the position moves on unless it is the last one.
    const Token& advance() {
        const Token& t = tokens[pos];
        if (pos + 1 < tokens.size()) ++pos;
        return t;
    }
    bool at_end() const { return peek().kind == TokenKind::FAYL_SONU; }
    bool is_punct(std::string_view text) const { return peek().is_op(text); }
    bool is_punct_at(size_t k, std::string_view text) const { return peek(k).is_op(text); }
    bool at_punct_in_set(size_t k, std::initializer_list<std::string_view> set) const;
    bool is_keyword(std::string_view text) const { return peek().is_keyword(text); }
    bool is_keyword_at(size_t k, std::string_view text) const { return peek(k).is_keyword(text); }
    bool at_keyword_in_set(size_t k, std::initializer_list<std::string_view> set) const;
    // Whether the current token is the identifier `text`.
    bool is_name(std::string_view text) const { return peek().is(TokenKind::AD, text); }
    // Consumes the operator `text` when it is current.
    const Token* eat_punct(std::string_view text);
    // Skips line ends and ";".
    void skip_newlines();

    // ---- expectations: report and return nothing on failure ----
    const Token* expect_token(std::string_view text, std::string_view context);
    TextRef expect_identifier(std::string_view what);
    bool expect_onda(std::string_view word);
    bool expect_block_end(std::string_view word = {});
    bool expect_statement_end();
    bool at_terminator() const;
    // Whether the token after the current one can begin an operand.
    bool lookahead_matches() const;

    // ---- errors ----
    void parser_error(std::string code, std::string message, std::string note,
                      std::vector<std::string> helps = {});
    // Where an error at the current position points: right after the
    // previous token when the current one is a line end or the file end.
    Yer error_location() const;
    void recover_from_error();
    // Reports "İfadə gözlənilirdi" for a keyword that starts nothing here.
    void report_keyword_not_expression();

    // ---- brackets ----
    // The index of the ")", "]" or "}" that closes the bracket opened at
    // `opener`, every kind counting alike, or of the first `FAYL_SONU` when
    // nothing closes it. The lookaheads that skip a bracketed stretch go
    // through here: a long walk remembers the closers of the brackets inside
    // it, so nested openers do not walk the same stretch again and the
    // lookaheads stay linear in the input.
    size_t matching_closer(size_t opener) const;

    // ---- nesting ----
    // Enters one nesting level; false (after reporting) when it is too deep.
    bool enter_nesting();
    void leave_nesting() { --nesting; }

    // ---- texts ----
    // The interned text of a name (`intern_text`), so a name of the tree is
    // the very object the runtime uses for it and names match by identity.
    // Interning is per thread: a tree is parsed on the thread that runs it.
    TextRef name_text(std::string_view text);
    // A shared text that is not a name (literal texts, operators, kinds).
    static TextRef text(std::string_view s) { return Text::make(s); }

    // ---- state ----
    TokenBuffer tokens;  // without SENED and DIREKTIV; ends in FAYL_SONU
    SourceRef source;
    Diagnostics& diagnostics;
    // Macros defined so far (parser_makro.cpp) and the files whose macros a
    // text import has already read (parser_idxal.cpp).
    MacroTable macros;
    std::unordered_set<std::string> imported_files;
    uint64_t macro_expansions = 0;
    // What the expansions of this parse may still make (makro.h).
    uint64_t macro_tokens_left = kMaxMacroTokens;
    size_t pos = 0;
    ExprRef last_suffix_range;
    uint32_t source_index = 0;
    bool contracts_allowed = false;
    bool in_generator = false;
    uint32_t nesting = 0;
    // What `matching_closer` remembers, indexed by the opener's position. An
    // entry holds while `macro_expansions` is what it was when it was found
    // (an expansion moves tokens): its stamp is that count plus one, so a
    // zeroed entry never holds and an expansion drops every entry at once.
    struct CloserMemoEntry {
        size_t closer = 0;
        uint64_t stamp = 0;
    };
    mutable std::vector<CloserMemoEntry> closer_memo;
    mutable std::vector<size_t> closer_walk;
};

// One nesting level for the lifetime of the guard; check `ok()`.
class NestingGuard {
public:
    explicit NestingGuard(Parser& p) : m_parser(p), m_ok(p.enter_nesting()) {}
    ~NestingGuard() {
        if (m_ok) m_parser.leave_nesting();
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool ok() const { return m_ok; }

private:
    Parser& m_parser;
    bool m_ok;
};

// The nesting levels of a chain (binary operators, postfix links): each
// link enters one more level and all are held until the chain ends, so a
// long chain is bounded as deep nesting is.
class NestingChain {
public:
    explicit NestingChain(Parser& p) : m_parser(p) {}
    ~NestingChain() { m_parser.nesting -= m_levels; }
    NestingChain(const NestingChain&) = delete;
    NestingChain& operator=(const NestingChain&) = delete;
    // One more link; false (after reporting) when it is too deep.
    bool enter() {
        if (!m_parser.enter_nesting()) return false;
        ++m_levels;
        return true;
    }

private:
    Parser& m_parser;
    uint32_t m_levels = 0;
};

// The items of a bracketed literal after its first: «, item» while a comma
// follows, statement ends allowed after each comma and item, a trailing
// comma allowed. Stops before `closer`, which the caller expects; false
// when `parse_item` fails.
template <typename ParseItem>
bool parse_items_after_first(Parser& p, std::string_view closer, ParseItem parse_item) {
    while (p.is_punct(",")) {
        p.advance();
        p.skip_newlines();
        if (p.is_punct(closer)) break;
        if (!parse_item()) return false;
        p.skip_newlines();
    }
    return true;
}

// ---- token texts for messages ----
// `s` between backquotes, as messages quote code.
std::string backticked(std::string_view s);
std::string token_text(const Token& t);
std::string token_description(const Token& t);
std::string number_literal_text(double v);
std::string byte_literal_text(const std::vector<uint8_t>& bytes);
bool is_operator_in(const Token& t, std::initializer_list<std::string_view> set);
bool is_keyword_in(const Token& t, std::initializer_list<std::string_view> set);

// ---- node builders ----
ExprRef make_expression(LiteralValue value, Yer yer);
Block make_statement_list(std::vector<StmtRef> statements);
ExprRef make_lambda(Yer yer, Params parameters, LambdaBody body, bool asinxron, bool generator);
StmtRef make_expression_statement(Yer yer, ExprRef e);
// Bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);

// ---- entry ----
Program parse(const SourceRef& source, Diagnostics& diagnostics);
Program parse_program(Parser& p);

// ---- expressions ----
ExprRef parse_expression(Parser& p, int min_precedence = 0);
// Appends one expression to `out`; false after a failure.
bool parse_expression_into(Parser& p, std::vector<ExprRef>& out);
ExprRef parse_unary(Parser& p);
ExprRef parse_primary(Parser& p);
ExprRef parse_postfix(Parser& p, ExprRef object);
std::optional<std::vector<Arqument>> parse_call_arguments(Parser& p);
ExprRef parse_lambda_body(Parser& p, Yer yer, Params parameters);
ExprRef parse_function_literal(Parser& p);
ExprRef parse_if_expression(Parser& p);
ExprRef parse_list_literal(Parser& p);
ExprRef parse_collection_literal(Parser& p);
ExprRef parse_comprehension(Parser& p, Yer yer, std::string_view kind, ExprRef element,
                            ExprRef value, std::string_view closer);
bool is_assignment_operator(const Token& t);

// ---- types ----
struct GenericParam {
    TextRef ad;
    std::optional<TypeAnnotation> bound;
};
std::optional<TypeAnnotation> parse_union_type(Parser& p);
std::optional<TypeAnnotation> parse_type(Parser& p);
std::optional<std::vector<GenericParam>> parse_generic_params(Parser& p);

// ---- statements ----
StmtRef parse_statement(Parser& p);
std::vector<StmtRef> parse_block(Parser& p, std::initializer_list<std::string_view> extra = {});
StmtRef parse_assignment_or_sentence(Parser& p);

// ---- bindings, patterns and parameters ----
std::optional<Bağlama> parse_binding(Parser& p);
std::optional<std::vector<Parametr>> parse_parameters(Parser& p);
// A match pattern; `type_flag` reads a type (the arms of «seç tipi»).
std::optional<Pattern> parse_pattern(Parser& p, bool type_flag);
// The comma-separated patterns after "(", up to the ")" (not consumed).
std::optional<std::vector<Pattern>> parse_pattern_part(Parser& p);

// ---- statements of the keyword table (parser_idare.cpp, parser_muqavile.cpp) ----
StmtRef parse_if(Parser& p);
StmtRef parse_varsa(Parser& p);
StmtRef parse_yoxdursa(Parser& p);
StmtRef parse_unlabelled_loop(Parser& p);
// "dayan", "davam et", "qaytar", "ver", "at" and "keç".
StmtRef parse_jump(Parser& p);
StmtRef parse_assertion(Parser& p);
StmtRef parse_guard(Parser& p);
StmtRef parse_defer(Parser& p);
StmtRef parse_global(Parser& p);
StmtRef parse_breakpoint(Parser& p);
StmtRef parse_using_block(Parser& p);

// ---- constructs reached from the dispatcher, in the files above ----
// Macro calls: whether a macro call starts at the current token, and its
// expansion in statement or expression position (false after a failure).
bool macro_call_at(const Parser& p);
bool macro_is_expression(const Parser& p);
bool expand_macro_call(Parser& p, bool expression_position);
StmtRef parse_macro_definition(Parser& p);
StmtRef parse_contract(Parser& p, bool contracts_allowed);
StmtRef parse_actor(Parser& p);
StmtRef parse_loop(Parser& p, TextRef label);
StmtRef parse_annotated_statement(Parser& p);
bool is_declaration_start(const Parser& p);
// `in_class_body`: a member of a class, enum or mixin body, where a
// `funksiya` may be named `əks` as a method may.
StmtRef parse_declaration(Parser& p, bool in_class_body = false);
StmtRef parse_test(Parser& p);
StmtRef parse_expectation(Parser& p);
StmtRef parse_source_first_loop(Parser& p, Yer yer, ExprRef source);
StmtRef parse_select(Parser& p);
StmtRef parse_try(Parser& p);
StmtRef parse_import(Parser& p);
StmtRef parse_export(Parser& p);
ExprRef parse_query(Parser& p);
ExprRef parse_markup(Parser& p);

// The statement parser of a keyword (step 10 of the dispatch), or null when
// the keyword starts no statement of its own.
using KeywordStatementParser = StmtRef (*)(Parser&);
KeywordStatementParser keyword_statement_parser(std::string_view keyword);

}  // namespace sirav
