// Stand-ins for the constructs whose parsers have not landed yet: macros,
// imports and exports.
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

StmtRef parse_import(Parser& p) {
    return keyword_not_parsed(p);
}
StmtRef parse_export(Parser& p) {
    return keyword_not_parsed(p);
}

}  // namespace sirav
