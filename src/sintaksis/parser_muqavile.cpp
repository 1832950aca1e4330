// Statements that state expectations rather than steer: the contracts
// "tələb" and "zəmanət" (only at the head of a function or method body), the
// assertion "iddia", the guard «təmin … yoxsa … son», the expectation
// "gözlənilir", the test block "sınaq", the resource block "istifadə",
// "gecikdir", "global" and "dayanNöqtəsi".
//
// Contracts and expectations keep their condition as written: the stretch of
// the normalised source from the first to the last token of the condition.
#include "sintaksis/parser.h"

namespace sirav {

namespace {

// The source text from the start of the token at `first` to the end of the
// last token before the current position.
TextRef written_text(const Parser& p, size_t first) {
    if (!p.source || p.pos == 0 || first >= p.pos) return Parser::text("");
    uint64_t start = p.tokens[first].yer.başlanğıc;
    const Yer& last = p.tokens[p.pos - 1].yer;
    uint64_t end = last.başlanğıc + last.uzunluq;
    if (end <= start || end > p.source->characters().size()) return Parser::text("");
    return Parser::text(p.source->slice(start, end - start));
}

// A condition and its written text.
ExprRef parse_written_condition(Parser& p, TextRef& text) {
    size_t first = p.pos;
    ExprRef condition = parse_expression(p, 0);
    if (condition) text = written_text(p, first);
    return condition;
}

// An optional message after ",".
bool parse_message(Parser& p, ExprRef& message) {
    if (!p.eat_punct(",")) return true;
    message = parse_expression(p, 0);
    return static_cast<bool>(message);
}

}  // namespace

StmtRef parse_contract(Parser& p, bool contracts_allowed) {
    const Token& word = p.peek();
    bool is_postcondition = word.text == "zəmanət";
    if (!contracts_allowed) {
        p.parser_error("SRV-P041", "`" + word.text + "` yalnız funksiyanın əvvəlində yazıla bilər",
                       "müqavilə funksiya və ya metod gövdəsinin ilk cümlələridir",
                       {"`tələb` və `zəmanət` cümlələrini gövdənin başına köçürün"});
        return StmtRef();
    }
    if (is_postcondition && p.in_generator) {
        p.parser_error("SRV-P041", "`zəmanət` generator funksiyada ola bilməz",
                       "generatorun tək bir nəticəsi yoxdur");
        return StmtRef();
    }
    Yer yer = p.advance().yer;
    TextRef text;
    ExprRef condition = parse_written_condition(p, text);
    ExprRef message;
    if (!condition || !parse_message(p, message) || !p.expect_statement_end()) return StmtRef();
    // The leading run of contracts goes on.
    p.contracts_allowed = true;
    if (is_postcondition) {
        auto s = make_stmt<Statement::Zəmanət>(yer);
        s->şərt = std::move(condition);
        s->mesaj = std::move(message);
        s->mətn = std::move(text);
        return s;
    }
    auto s = make_stmt<Statement::Tələb>(yer);
    s->şərt = std::move(condition);
    s->mesaj = std::move(message);
    s->mətn = std::move(text);
    return s;
}

StmtRef parse_assertion(Parser& p) {
    auto s = make_stmt<Statement::İddia>(p.advance().yer);
    s->şərt = parse_expression(p, 0);
    if (!s->şərt || !parse_message(p, s->mesaj) || !p.expect_statement_end()) return StmtRef();
    return s;
}

StmtRef parse_guard(Parser& p) {
    auto s = make_stmt<Statement::Təmin>(p.advance().yer);
    s->şərt = parse_expression(p, 0);
    if (!s->şərt || !p.expect_onda("yoxsa")) return StmtRef();
    s->gövdə = make_statement_list(parse_block(p));
    if (!p.expect_block_end()) return StmtRef();
    return s;
}

StmtRef parse_defer(Parser& p) {
    auto s = make_stmt<Statement::Gecikdir>(p.advance().yer);
    s->ifadə = parse_expression(p, 0);
    if (!s->ifadə || !p.expect_statement_end()) return StmtRef();
    return s;
}

StmtRef parse_global(Parser& p) {
    auto s = make_stmt<Statement::Global>(p.advance().yer);
    do {
        TextRef name = p.expect_identifier("ad");
        if (!name) return StmtRef();
        s->adlar.push_back(std::move(name));
    } while (p.eat_punct(","));
    if (!p.expect_statement_end()) return StmtRef();
    return s;
}

StmtRef parse_breakpoint(Parser& p) {
    auto s = make_stmt<Statement::DayanNöqtəsi>(p.advance().yer);
    if (!p.expect_statement_end()) return StmtRef();
    return s;
}

StmtRef parse_expectation(Parser& p) {
    auto s = make_stmt<Statement::Gözlənti>(p.advance().yer);
    // «gözlənilir xəta: …» and «gözlənilir xəta Növ: …»; otherwise "xəta"
    // is an ordinary name inside the expression.
    if (p.is_name("xəta") &&
        (p.is_punct_at(1, ":") || (p.peek_kind_at(1) == TokenKind::AD && p.is_punct_at(2, ":")))) {
        p.advance();
        if (p.peek_kind_at(0) == TokenKind::AD) s->xəta_tipi = p.name_text(p.advance().text);
        if (!p.expect_token(":", "gözlənti")) return StmtRef();
        s->xəta = true;
    }
    s->ifadə = parse_written_condition(p, s->mətn);
    if (!s->ifadə || !p.expect_statement_end()) return StmtRef();
    return s;
}

StmtRef parse_test(Parser& p) {
    Yer yer = p.advance().yer;
    const Token& name = p.peek();
    if (const std::vector<InterpolationPart>* parts = name.parts()) {
        for (const InterpolationPart& part : *parts) {
            if (part.as_code()) {
                p.parser_error("SRV-P040", "Sınağın adı sabit mətn olmalıdır",
                               "adda `{…}` interpolyasiyası ola bilməz");
                return StmtRef();
            }
        }
    }
    auto s = make_stmt<Statement::Sınaq>(yer);
    s->ad = Parser::text(name.text);
    p.advance();
    s->gövdə = make_statement_list(parse_block(p));
    if (!p.expect_block_end()) return StmtRef();
    return s;
}

StmtRef parse_using_block(Parser& p) {
    auto s = make_stmt<Statement::İstifadə>(p.advance().yer);
    do {
        TextRef name = p.expect_identifier("resurs adı");
        if (!name || !p.expect_token("=", "`istifadə` bloku")) return StmtRef();
        ExprRef resource = parse_expression(p, 0);
        if (!resource) return StmtRef();
        s->resurslar.emplace_back(std::move(name), std::move(resource));
    } while (p.eat_punct(","));
    s->gövdə = make_statement_list(parse_block(p));
    if (!p.expect_block_end("istifadə")) return StmtRef();
    return s;
}

}  // namespace sirav
