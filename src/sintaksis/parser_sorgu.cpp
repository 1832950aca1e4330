// Query expressions: «sorğu hər x üçün xs içində … son», a pipeline of
// clauses over collections. The clause words other than "hər", "dəyişən"
// and "seç" are ordinary names outside a query.
#include "sintaksis/parser.h"

namespace sirav {

namespace {

// Matches name tokens only. The words that are keywords have another token kind and go through
// is_keyword_in or is_keyword instead.
bool is_name_in(const Token& t, std::initializer_list<std::string_view> words) {
    if (t.kind != TokenKind::AD) return false;
    for (std::string_view w : words) {
        if (t.text == w) return true;
    }
    return false;
}

// Whether a clause begins at the current token, or the query ends there.
bool at_clause_word(const Parser& p) {
    // The clause words are split over two tests because five of them are plain names and the
    // others keywords. A new clause word has to be added here and in parse_clause.
    const Token& t = p.peek();
    return is_name_in(t, {"ilk", "atla", "harada", "qrupla", "sırala"}) ||
           is_keyword_in(t, {"dəyişən", "hər", "seç", "son"});
}

// Records position and word, then skips the token. The order matters: word may be a view of that
// very token's text, as it is for "harada".
SorğuBəndi new_clause(Parser& p, std::string_view word) {
    SorğuBəndi c;
    c.yer = p.peek().yer;
    c.növ = p.name_text(word);
    p.advance();
    return c;
}

// «hər binding üçün source içində»
std::optional<SorğuBəndi> parse_for_clause(Parser& p) {
    // Checks "hər" itself instead of using new_clause, since parse_query calls this for the first
    // clause without looking at the token. A query that starts with another clause fails here.
    SorğuBəndi c;
    c.yer = p.peek().yer;
    c.növ = p.name_text("hər");
    if (!p.expect_onda("hər")) return std::nullopt;
    c.bağlama = parse_binding(p);
    if (!c.bağlama) return std::nullopt;
    if (!p.expect_onda("üçün")) return std::nullopt;
    c.ifadə = parse_expression(p, 0);
    if (!c.ifadə) return std::nullopt;
    if (!p.expect_onda("içində")) return std::nullopt;
    return c;
}

// Picks the clause by its first word. Whichever branch succeeds has filled növ, which parse_query
// reads to keep watch over the order of clauses.
std::optional<SorğuBəndi> parse_clause(Parser& p) {
    const Token& t = p.peek();
    if (t.is_keyword("hər")) return parse_for_clause(p);
    if (t.is_keyword("dəyişən")) {
        SorğuBəndi c = new_clause(p, "dəyişən");
        c.bağlama = parse_binding(p);
        if (!c.bağlama) return std::nullopt;
        // The value is required here; a query variable can't be declared without one.
        if (!p.expect_token("=", "sorğuda `dəyişən`")) return std::nullopt;
        c.ifadə = parse_expression(p, 0);
        if (!c.ifadə) return std::nullopt;
        return c;
    }
    if (t.is_keyword("seç")) {
        SorğuBəndi c = new_clause(p, "seç");
        // «seç fərqli.ad» and «seç fərqli» at a line end select the name.
        if (p.peek().is(TokenKind::AD, "fərqli")) {
            // A following ".", "(", "[" or "?.", or the end of the line or file, leaves the word
            // as part of the expression. Otherwise it is consumed as a flag: «seç fərqli x.ad»
            // sets c.fərqli and selects «x.ad».
            const Token& next = p.peek(1);
            bool name = is_operator_in(next, {".", "(", "[", "?."}) ||
                        next.kind == TokenKind::SETIR_SONU || next.kind == TokenKind::FAYL_SONU;
            if (!name) {
                p.advance();
                c.fərqli = true;
            }
        }
        c.ifadə = parse_expression(p, 0);
        if (!c.ifadə) return std::nullopt;
        return c;
    }
    // These three have the same shape, a word and one expression, and differ only in the növ they
    // keep.
    if (is_name_in(t, {"harada", "ilk", "atla"})) {
        SorğuBəndi c = new_clause(p, t.text);
        c.ifadə = parse_expression(p, 0);
        if (!c.ifadə) return std::nullopt;
        return c;
    }
    if (is_name_in(t, {"qrupla"})) {
        SorğuBəndi c = new_clause(p, "qrupla");
        c.ifadə = parse_expression(p, 0);
        if (!c.ifadə) return std::nullopt;
        // The key goes into ifadə and the pattern after "olaraq" into bağlama; the groups can't be
        // left unnamed.
        if (!p.peek().is(TokenKind::AD, "olaraq")) {
            p.parser_error("SRV-P037", "`olaraq` gözlənilirdi",
                           backticked(token_description(p.peek())) + " gözlənilmirdi",
                           {"qruplama: `qrupla i.şəhər olaraq (şəhər, adamlar)`"});
            return std::nullopt;
        }
        p.advance();
        c.bağlama = parse_binding(p);
        if (!c.bağlama) return std::nullopt;
        return c;
    }
    if (is_name_in(t, {"sırala"})) {
        SorğuBəndi c = new_clause(p, "sırala");
        for (;;) {
            ExprRef key = parse_expression(p, 0);
            if (!key) return std::nullopt;
            bool descending = false;
            // The direction belongs to the key just read and is ascending when left out. «sırala
            // x.ad, x.yaş azalan» gives the pairs (x.ad, false) and (x.yaş, true).
            if (is_name_in(p.peek(), {"artan", "azalan"})) {
                descending = p.peek().text == "azalan";
                p.advance();
            }
            c.açarlar.emplace_back(std::move(key), descending);
            // A comma always asks for another key, so a trailing one makes the clause fail.
            if (!p.eat_punct(",")) break;
        }
        return c;
    }
    p.parser_error("SRV-P037", "Sorğu bəndi gözlənilirdi",
                   backticked(token_description(t)) + " sorğu bəndi deyil",
                   {"bəndlər: hər, harada, dəyişən, sırala, qrupla, seç, ilk, atla"});
    return std::nullopt;
}

}  // namespace

// Skips the opening word, reads the "hər" clause that has to come first, then loops over clauses
// until "son". A clause that fails to parse ends the whole query with a null result.
ExprRef parse_query(Parser& p) {
    auto query = make_expr<Expression::Sorğu>(p.peek().yer);
    p.advance();
    std::optional<SorğuBəndi> first = parse_for_clause(p);
    if (!first) return ExprRef();
    query->bəndlər.push_back(std::move(*first));
    bool after_select = false;
    for (;;) {
        p.skip_newlines();
        // The end of input leaves the loop too, so an unclosed query is caught by expect_block_end
        // below and not taken for a bad clause.
        if (p.is_keyword("son") || p.at_end()) break;
        std::optional<SorğuBəndi> clause = parse_clause(p);
        if (!clause) return ExprRef();
        std::string_view word = clause->növ->view();
        // A misplaced clause is reported but still added, and parsing goes on. A second "seç" is
        // reported as well, because only "ilk" and "atla" pass.
        if (after_select) {
            if (word != "ilk" && word != "atla") {
                p.diagnostics.push_error(
                    "SRV-P037", "`seç`-dən sonra yalnız `ilk` və `atla` gələ bilər", clause->yer,
                    backticked(word) + " `seç`-dən sonradır", {"`seç` bəndini sona keçirin"});
            }
        } else if (word == "seç") {
            after_select = true;
        }
        query->bəndlər.push_back(std::move(*clause));
        // Clauses may share a line: in «harada x > 1 seç x» the word "seç" already starts the next
        // one. Anything else after a clause has to be a statement end.
        if (!at_clause_word(p) && !p.expect_statement_end()) return ExprRef();
    }
    if (!p.expect_block_end()) return ExprRef();
    return query;
}

}  // namespace sirav
