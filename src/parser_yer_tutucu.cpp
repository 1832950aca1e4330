// Stand-ins for the constructs whose parsers have not landed yet: macros,
// contracts, actors, loops and the other control-flow statements,
// annotations, declarations, tests, imports and exports, queries and markup.
//
// Each stand-in keeps the dispatch working: the tests that decide whether a
// construct starts here answer no, and a parser that is reached anyway
// reports its keyword as an expression error, exactly as an unknown keyword.
// A construct's real parser replaces its stand-in here.
#include "parser.h"

namespace sirav {

namespace {

StmtRef keyword_not_parsed(Parser& p) {
    p.report_keyword_not_expression();
    return StmtRef();
}

}  // namespace

bool macro_call_at(const Parser&) {
    return false;
}
bool macro_is_expression(const Parser&) {
    return false;
}
bool expand_macro_call(Parser&, bool) {
    return false;
}
StmtRef parse_macro_definition(Parser& p) {
    return parse_assignment_or_sentence(p);
}

StmtRef parse_contract(Parser& p, bool) {
    return parse_assignment_or_sentence(p);
}
StmtRef parse_actor(Parser& p) {
    return parse_assignment_or_sentence(p);
}
StmtRef parse_loop(Parser& p, TextRef) {
    return keyword_not_parsed(p);
}
StmtRef parse_annotated_statement(Parser& p) {
    return parse_assignment_or_sentence(p);
}
bool is_declaration_start(const Parser&) {
    return false;
}
StmtRef parse_declaration(Parser& p) {
    return keyword_not_parsed(p);
}
StmtRef parse_test(Parser& p) {
    return parse_assignment_or_sentence(p);
}
StmtRef parse_expectation(Parser& p) {
    return parse_assignment_or_sentence(p);
}

StmtRef parse_source_first_loop(Parser& p, Yer, ExprRef) {
    // The statement end is missing where «içində hər» continues the line.
    p.expect_statement_end();
    return StmtRef();
}

StmtRef parse_select(Parser& p) {
    return keyword_not_parsed(p);
}
StmtRef parse_try(Parser& p) {
    return keyword_not_parsed(p);
}
StmtRef parse_import(Parser& p) {
    return keyword_not_parsed(p);
}
StmtRef parse_export(Parser& p) {
    return keyword_not_parsed(p);
}

ExprRef parse_query(Parser& p) {
    // Until queries are parsed, "sorğu" is the ordinary name it is elsewhere.
    auto e = make_expr<Expression::Ad>(p.peek().yer);
    e->ad = p.name_text(p.peek().text);
    p.advance();
    return e;
}

ExprRef parse_markup(Parser& p) {
    p.parser_error("SRV-P005", "İfadə gözlənilirdi",
                   "`" + token_description(p.peek()) + "` gözlənilmirdi");
    return ExprRef();
}

}  // namespace sirav
