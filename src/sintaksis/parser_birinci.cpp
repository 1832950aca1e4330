// Primary and postfix expressions: literals (numbers with units, texts with
// interpolation), names, keyword expressions, parentheses, tuples, lambdas,
// function literals, if-expressions, block expressions; then member access,
// calls, indexing, slices and the postfix "!" and "?".
#include <cmath>
#include <limits>

#include "lekser/vahid_cedveli.h"
#include "sintaksis/parser.h"

namespace sirav {

namespace {

const std::initializer_list<std::string_view> ASSIGNMENT_OPERATORS = {
    "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "?=", "~/=", "**=", "<<=", ">>=", "?\?="};

// True when `a` ends exactly where `b` starts, with no space between them. In «5 km/san», "km"
// starts at 2 with length 2 and "/" starts at 4, so they touch; in «5 km / san» they do not.
bool touches(const Token& a, const Token& b) {
    return a.yer.başlanğıc + a.yer.uzunluq == b.yer.başlanğıc;
}

bool is_unit_symbol(const Token& t) {
    return t.kind == TokenKind::AD && unit_lookup(t.text) != nullptr;
}

// A number and the unit written after it: «5 km», «9.8 m/san^2», «5 kq*m».
ExprRef parse_number(Parser& p) {
    const Token& t = p.peek();
    Yer yer = t.yer;
    LiteralValue value;
    if (t.kind == TokenKind::TAM) {
        const BigInt* integer = t.integer();
        // An integer token without a stored value yields 0 rather than a null dereference.
        value = LiteralValue::make_int(integer ? *integer : BigInt(0));
    } else {
        value = LiteralValue::make_float(t.float_value);
    }
    p.advance();
    ExprRef number = make_expression(std::move(value), yer);
    // The first unit need not touch the number, so «5 km» and «5km» both get this far; the
    // adjacency test applies to what follows the unit.
    if (!is_unit_symbol(p.peek())) return number;

    std::string unit = p.advance().text;
    // Each round takes an operator and its operand together. «9.8 m/san^2» starts with "m", then
    // adds "/san", then "^2", giving "m/san^2". Anything that does not fit ends the unit with its
    // tokens unconsumed.
    for (;;) {
        const Token& op = p.peek();
        const Token& next = p.peek(1);
        // Adjacency is what separates a compound unit from arithmetic: in «5 km / san» the "/" is
        // left for the operator parser. Index `pos - 1` is valid because the number and a unit
        // symbol have already been consumed.
        if (op.kind != TokenKind::OP || !touches(p.tokens[p.pos - 1], op) || !touches(op, next)) {
            break;
        }
        if ((op.text == "/" || op.text == "*" || op.text == "·") && is_unit_symbol(next)) {
            // "*" and "·" both become "·", so «5 kq*m» and «5 kq·m» yield the same unit text,
            // "kq·m".
            unit += op.text == "/" ? "/" : "·";
            unit += next.text;
        } else if (op.text == "^" && next.kind == TokenKind::TAM) {
            unit += '^';
            unit += token_text(next);
        } else {
            break;
        }
        // Two steps, one for the operator and one for its operand. Both were peeked and checked
        // above, so the cursor moves only when the pair belongs to the unit.
        p.advance();
        p.advance();
    }
    auto e = make_expr<Expression::VahidliƏdəd>(yer);
    e->ədəd = std::move(number);
    e->vahid = p.name_text(unit);
    return e;
}

// The code of one interpolation, parsed by a parser of its own over the
// part's tokens.
ExprRef parse_interpolation(Parser& p, const std::vector<Token>& code, Yer text_yer) {
    // The sub-parser owns this copy, so a macro expanded inside the interpolation rewrites the
    // copy and leaves the tokens of the text part as they were.
    std::vector<Token> tokens;
    tokens.reserve(code.size() + 1);
    for (const Token& t : code)
        tokens.push_back(t);
    // The cursor clamps to the last token and `at_end` looks for `FAYL_SONU`, so the list needs
    // this terminator. It also keeps an empty interpolation from producing an empty token list.
    tokens.push_back(make_token(TokenKind::FAYL_SONU, "", "", text_yer));

    Diagnostics& diags = p.diagnostics;
    // Both marks are taken before parsing: the checkpoint tells which stored findings are new, the
    // total also reveals errors that were counted but not stored.
    Diagnostics::Checkpoint before = diags.checkpoint();
    uint64_t total_before = diags.error_total();

    Parser sub(std::move(tokens), p.source, diags);
    // Carrying the level over makes texts nested inside interpolations count towards the same
    // `MAX_NESTING`; starting from 0 would let each text begin a fresh allowance.
    sub.nesting = p.nesting;
    sub.macro_expansions = p.macro_expansions;
    sub.macro_tokens_left = p.macro_tokens_left;
    // The macro table is lent by move, not copied. Until it is moved back below, `p.macros` must
    // not be used, and no path may return in between, or the outer parser would lose its macros.
    sub.macros = std::move(p.macros);
    ExprRef e = parse_expression(sub, 0);
    // An interpolation holds one expression. For `{a b}` the parse stops after `a`, the current
    // token is `b` rather than the end, and an error is reported; the expression already read is
    // still returned.
    if (e && !sub.at_end()) {
        sub.parser_error("SRV-P001", "Gözlənilməyən token",
                         backticked(token_description(sub.peek())) + " burada gözlənilmirdi",
                         {"`{…}` daxilində tək ifadə olmalıdır"});
    }
    // Handing the counters back keeps the token budget shared by the whole parse. If the
    // interpolation expanded a macro, the changed count also invalidates the outer parser's
    // remembered closers, which are then simply found again.
    p.macro_expansions = sub.macro_expansions;
    p.macro_tokens_left = sub.macro_tokens_left;
    p.macros = std::move(sub.macros);

    // Every finding of the interpolation gets a hint about literal braces.
    // Stored findings are immutable, so they are taken back and stored again
    // with the extra line; duplicates dropped meanwhile are counted again.
    if (diags.items().size() > before.items || diags.error_total() > total_before) {
        std::vector<Diagnostic> added(diags.items().begin() + before.items, diags.items().end());
        uint64_t added_errors = 0;
        for (const Diagnostic& d : added) {
            if (d.severity == Severity::Xəta) ++added_errors;
        }
        // Errors that raised the total without being stored. If the total grew by 3 and 2 new
        // errors are stored, 1 was a duplicate.
        uint64_t duplicates = diags.error_total() - total_before - added_errors;
        // The findings were copied out first, because the rollback discards them from the store;
        // they go back in below with the extra help line.
        diags.rollback(before);
        for (Diagnostic& d : added) {
            d.helps.push_back(
                "adi mətndə `{…}` interpolyasiyadır; fiqurlu mötərizə lazımdırsa xam mətn yazın: "
                "x\"…\" və ya x\"\"\"…\"\"\"");
            diags.insert(std::move(d));
        }
        if (duplicates > 0) {
            // Restores the count by inserting the first stored error again, once per duplicate.
            // The copy is taken so that the inserted value does not refer into the list being
            // inserted into, and the `break` leaves the loop before its iterator is used again.
            for (const Diagnostic& d : diags.items()) {
                if (d.severity != Severity::Xəta) continue;
                Diagnostic copy = d;
                for (uint64_t i = 0; i < duplicates; ++i)
                    diags.insert(copy);
                break;
            }
        }
    }
    // A failed interpolation is replaced by an empty text, so the caller gets a node in every case
    // and goes on to the remaining parts; the failure itself is already in the diagnostics.
    if (!e) e = make_expression(LiteralValue::make_text(Parser::text("")), text_yer);
    return e;
}

// Produces a plain text literal when no part holds code, and otherwise a template whose pieces
// keep the order of the parts.
ExprRef parse_text(Parser& p) {
    const Token& t = p.peek();
    Yer yer = t.yer;
    const std::vector<InterpolationPart>* parts = t.parts();
    bool has_code = false;
    if (parts) {
        for (const InterpolationPart& part : *parts) {
            if (part.as_code()) has_code = true;
        }
    }
    // A token may carry parts that are all text; it then takes the literal path too, using the
    // token's whole text. Past this branch `parts` cannot be null, since a code part was found in
    // it.
    if (!has_code) {
        TextRef text = Parser::text(t.text);
        p.advance();
        return make_expression(LiteralValue::make_text(std::move(text)), yer);
    }
    // The token stays in the vector while its parts are read: sub-parsers
    // work on copies of the part tokens.
    std::vector<TemplatePart> pieces;
    pieces.reserve(parts->size());
    for (const InterpolationPart& part : *parts) {
        TemplatePart piece;
        if (const InterpolationPart::Mətn* m = part.as_text()) {
            piece.kind = TemplatePart::Mətn;
            piece.mətn = Parser::text(m->text);
        } else {
            const InterpolationPart::Kod* k = part.as_code();
            piece.kind = TemplatePart::Kod;
            piece.ifadə = parse_interpolation(p, k->tokens, yer);
            if (k->format) piece.format = Parser::text(*k->format);
        }
        pieces.push_back(std::move(piece));
    }
    p.advance();
    auto e = make_expr<Expression::Şablon>(yer);
    e->parçalar = std::move(pieces);
    return e;
}

// Whether the "(" at the current position opens a lambda's parameters: its
// matching closer is followed (line ends aside) by "=>" or "->".
bool parenthesised_lambda_ahead(const Parser& p) {
    // Looks ahead without consuming. When nothing closes the bracket the index is that of a
    // `FAYL_SONU`, so the answer is no and the ordinary path reports the missing ")".
    size_t closer = p.matching_closer(p.pos);
    if (p.tokens[closer].kind == TokenKind::FAYL_SONU) return false;
    size_t j = closer + 1;
    while (j < p.tokens.size() && p.tokens[j].kind == TokenKind::SETIR_SONU)
        ++j;
    return j < p.tokens.size() && (p.tokens[j].is_op("=>") || p.tokens[j].is_op("->"));
}

// The lambda test must come first, because `(a, b)` reads the same as a tuple until the token
// after ")" is seen. After it come the empty tuple, the generator, the tuple and last the plain
// grouping.
ExprRef parse_parenthesised(Parser& p) {
    Yer yer = p.peek().yer;
    if (parenthesised_lambda_ahead(p)) {
        auto params = parse_parameters(p);
        if (!params) return ExprRef();
        if (p.is_punct("->")) {
            p.advance();
            // The return type is checked for syntax and consumed, but its annotation is not kept
            // in the lambda node.
            if (!parse_union_type(p)) return ExprRef();
        }
        if (!p.expect_token("=>", "ox funksiyası")) return ExprRef();
        return parse_lambda_body(p, yer, make_rc<ParameterList>(std::move(*params)));
    }
    p.advance();
    p.skip_newlines();
    if (p.is_punct(")")) {
        p.advance();
        return make_expr<Expression::Kortej>(yer);
    }
    ExprRef first = parse_expression(p, 0);
    if (!first) return ExprRef();
    p.skip_newlines();
    if (p.is_keyword("üçün")) {
        // The comprehension is given ")" as its closer, so this path does not expect the bracket
        // itself.
        return parse_comprehension(p, yer, "generator", std::move(first), ExprRef(), ")");
    }
    // The comma makes the tuple, not the number of items: `(1,)` is a tuple of one, since a
    // trailing comma is allowed, while `(1)` falls through to the grouping below.
    if (p.is_punct(",")) {
        auto tuple = make_expr<Expression::Kortej>(yer);
        tuple->elementlər.push_back(std::move(first));
        if (!parse_items_after_first(p, ")",
                                     [&] { return parse_expression_into(p, tuple->elementlər); }))
            return ExprRef();
        if (!p.expect_token(")", "kortej")) return ExprRef();
        return tuple;
    }
    if (!p.expect_token(")", "mötərizə")) return ExprRef();
    // Grouping leaves no node of its own: the inner expression is returned with its own span, not
    // that of the bracket.
    return first;
}

ExprRef parse_keyword_expression(Parser& p) {
    const Token& t = p.peek();
    const std::string& word = t.text;
    Yer yer = t.yer;
    if (word == "doğru" || word == "yanlış") {
        // `word` refers to the token's text, so the choice is made before moving on.
        bool value = word == "doğru";
        p.advance();
        return make_expression(LiteralValue::make_bool(value), yer);
    }
    if (word == "boş") {
        p.advance();
        return make_expression(LiteralValue::make_null(), yer);
    }
    if (word == "sonsuz" || word == "ƏdədDeyil") {
        double value = word == "sonsuz" ? HUGE_VAL : std::numeric_limits<double>::quiet_NaN();
        p.advance();
        return make_expression(LiteralValue::make_float(value), yer);
    }
    if (word == "özü") {
        p.advance();
        return make_expr<Expression::Özü>(yer);
    }
    if (word == "üst") {
        p.advance();
        return make_expr<Expression::Üst>(yer);
    }
    if (word == "tip") {
        p.advance();
        // Used as an expression, the keyword becomes an ordinary name node, looked up like an
        // identifier spelled `tip`.
        auto e = make_expr<Expression::Ad>(yer);
        e->ad = p.name_text("tip");
        return e;
    }
    if (word == "blok") {
        p.advance();
        std::vector<StmtRef> body = parse_block(p);
        if (!p.expect_block_end("blok")) return ExprRef();
        auto e = make_expr<Expression::Blok>(yer);
        e->gövdə = make_statement_list(std::move(body));
        return e;
    }
    if (word == "seç" || word == "cəhd et") {
        // Decided before the statement is read: a macro call in it may move
        // the tokens, and `word` with them.
        bool select = word == "seç";
        StmtRef s = select ? parse_select(p) : parse_try(p);
        if (!s) return ExprRef();
        // The statement is wrapped in a block expression with that single statement in it. For
        // `seç` the block takes the span of the statement, for `cəhd et` that of the keyword.
        auto e = make_expr<Expression::Blok>(select ? statement_span(*s) : yer);
        std::vector<StmtRef> body;
        body.push_back(std::move(s));
        e->gövdə = make_statement_list(std::move(body));
        return e;
    }
    if (word == "əgər") return parse_if_expression(p);
    if (word == "funksiya" || word == "asinxron" || word == "generator") {
        return parse_function_literal(p);
    }
    p.report_keyword_not_expression();
    return ExprRef();
}

// One (condition, value) pair of an if-expression, from the condition on.
bool parse_if_pair(Parser& p, std::vector<std::pair<ExprRef, ExprRef>>& pairs) {
    ExprRef condition = parse_expression(p, 0);
    if (!condition) return false;
    if (!p.expect_onda("onda")) return false;
    // Line ends are allowed between `onda` and the value, so the value may stand on the next line.
    p.skip_newlines();
    ExprRef value = parse_expression(p, 0);
    if (!value) return false;
    pairs.emplace_back(std::move(condition), std::move(value));
    return true;
}

}  // namespace

bool is_assignment_operator(const Token& t) {
    return is_operator_in(t, ASSIGNMENT_OPERATORS);
}

ExprRef parse_primary(Parser& p) {
    // A loop, because the result of an expansion may itself begin with a macro call.
    while (macro_call_at(p)) {
        if (!expand_macro_call(p, true)) return ExprRef();
    }
    // Taken after the expansions, since they move tokens and would leave an earlier reference
    // dangling.
    const Token& t = p.peek();
    // `sorğu` is an identifier, not a keyword; it opens a query when `hər` follows directly and is
    // a usable name otherwise.
    if (t.is(TokenKind::AD, "sorğu") && p.is_keyword_at(1, "hər")) return parse_query(p);

    switch (t.kind) {
        case TokenKind::TAM:
        case TokenKind::ONLUQ:
            return parse_number(p);
        case TokenKind::METN:
            return parse_text(p);
        case TokenKind::SIMVOL: {
            Yer yer = t.yer;
            TextRef text = Parser::text(t.text);
            p.advance();
            return make_expression(LiteralValue::make_char(std::move(text)), yer);
        }
        case TokenKind::BAYT: {
            Yer yer = t.yer;
            auto bytes = make_rc<SharedBytes>();
            bytes->data = t.bytes();
            p.advance();
            return make_expression(LiteralValue::make_bytes(std::move(bytes)), yer);
        }
        case TokenKind::AD: {
            Yer yer = t.yer;
            TextRef name = p.name_text(t.text);
            p.advance();
            // `x => …` is a lambda with one parameter and no parentheses. Here "=>" must follow
            // the name directly, whereas after a parenthesised list the lookahead skips line ends.
            if (p.is_punct("=>")) {
                p.advance();
                Parametr param;
                param.yer = yer;
                param.ad = name;
                std::vector<Parametr> params;
                params.push_back(std::move(param));
                return parse_lambda_body(p, yer, make_rc<ParameterList>(std::move(params)));
            }
            auto e = make_expr<Expression::Ad>(yer);
            e->ad = std::move(name);
            return e;
        }
        case TokenKind::ACAR:
            return parse_keyword_expression(p);
        case TokenKind::OP:
            if (t.text == "(") return parse_parenthesised(p);
            if (t.text == "[") return parse_list_literal(p);
            if (t.text == "{") return parse_collection_literal(p);
            break;
        case TokenKind::JSX:
            return parse_markup(p);
        default:
            break;
    }
    // Reached by operators that open no expression and by token kinds without a case, such as a
    // line end.
    p.parser_error("SRV-P005", "İfadə gözlənilirdi",
                   backticked(token_description(p.peek())) + " gözlənilmirdi");
    return ExprRef();
}

ExprRef parse_lambda_body(Parser& p, Yer yer, Params parameters) {
    LambdaBody body;
    if (p.is_keyword("blok")) {
        p.advance();
        std::vector<StmtRef> statements = parse_block(p);
        if (!p.expect_block_end("blok")) return ExprRef();
        body.kind = LambdaBody::Blok;
        body.blok = make_statement_list(std::move(statements));
        return make_lambda(yer, std::move(parameters), std::move(body), false, false);
    }
    Yer start = p.peek().yer;
    // The target of an assignment is first read as an ordinary expression; the token after it then
    // decides which of the three body forms this is.
    ExprRef e = parse_expression(p, 0);
    if (!e) return ExprRef();
    if (is_assignment_operator(p.peek())) {
        TextRef op = p.name_text(p.advance().text);
        ExprRef value = parse_expression(p, 0);
        if (!value) return ExprRef();
        auto assign = make_expr<Expression::Mənimsətmə>(start);
        assign->hədəflər.push_back(std::move(e));
        // The code is computed while `op` still holds the text; the next line moves it away. The
        // increment branch below keeps the same order.
        assign->op_code = assignment_operator_code(op->view());
        assign->op = std::move(op);
        assign->dəyərlər.push_back(std::move(value));
        std::vector<StmtRef> statements;
        // `x => y += 1` becomes a block body with one assignment statement, not an expression
        // body.
        statements.push_back(make_expression_statement(start, std::move(assign)));
        body.kind = LambdaBody::Blok;
        body.blok = make_statement_list(std::move(statements));
    } else if (p.is_punct("++") || p.is_punct("--")) {
        TextRef op = p.name_text(p.advance().text);
        auto inc = make_stmt<Statement::Artırma>(start);
        inc->hədəf = std::move(e);
        inc->op_code = assignment_operator_code(op->view());
        inc->op = std::move(op);
        std::vector<StmtRef> statements;
        statements.push_back(std::move(inc));
        body.kind = LambdaBody::Blok;
        body.blok = make_statement_list(std::move(statements));
    } else {
        body.kind = LambdaBody::İfadə;
        body.ifadə = std::move(e);
    }
    return make_lambda(yer, std::move(parameters), std::move(body), false, false);
}

// The modifiers are optional but ordered: `asinxron generator funksiya` is accepted, while
// `generator asinxron funksiya` fails at the expected `funksiya`.
ExprRef parse_function_literal(Parser& p) {
    Yer yer = p.peek().yer;
    bool asinxron = false;
    bool generator = false;
    if (p.is_keyword("asinxron")) {
        p.advance();
        asinxron = true;
    }
    if (p.is_keyword("generator")) {
        p.advance();
        generator = true;
    }
    if (!p.expect_onda("funksiya")) return ExprRef();
    auto params = parse_parameters(p);
    if (!params) return ExprRef();
    if (p.is_punct("->")) {
        p.advance();
        if (!parse_union_type(p)) return ExprRef();
    }
    std::vector<StmtRef> statements = parse_block(p);
    if (!p.expect_block_end("funksiya")) return ExprRef();
    LambdaBody body;
    body.kind = LambdaBody::Blok;
    body.blok = make_statement_list(std::move(statements));
    return make_lambda(yer, make_rc<ParameterList>(std::move(*params)), std::move(body), asinxron,
                       generator);
}

ExprRef parse_if_expression(Parser& p) {
    Yer yer = p.advance().yer;  // "əgər"
    std::vector<std::pair<ExprRef, ExprRef>> pairs;
    ExprRef otherwise;
    if (!parse_if_pair(p, pairs)) return ExprRef();
    for (;;) {
        // Branches may start on new lines. Skipping here is harmless when no branch follows,
        // because `son` is required next and may also stand on a later line.
        p.skip_newlines();
        if (p.is_keyword("yoxsa")) {
            p.advance();
            p.skip_newlines();
            // `yoxsa` and `əgər` as two tokens, possibly on separate lines, continue the chain
            // just like the single keyword `yoxsa əgər` tested below.
            if (p.is_keyword("əgər")) {
                p.advance();
                if (!parse_if_pair(p, pairs)) return ExprRef();
                continue;
            }
            otherwise = parse_expression(p, 0);
            if (!otherwise) return ExprRef();
            // A plain `yoxsa` ends the chain; after its value nothing but `son` is accepted.
            break;
        }
        if (p.is_keyword("yoxsa əgər")) {
            p.advance();
            if (!parse_if_pair(p, pairs)) return ExprRef();
            continue;
        }
        break;
    }
    p.skip_newlines();
    if (!p.expect_onda("son")) return ExprRef();
    // The closing may be written `son` or `son əgər`.
    if (p.is_keyword("əgər")) p.advance();
    auto e = make_expr<Expression::ŞərtIfadəsi>(yer);
    e->budaqlar = std::move(pairs);
    // Stays null when the expression has no plain `yoxsa` branch.
    e->yoxsa = std::move(otherwise);
    return e;
}

// Wraps `object` in one node per link, so the last link is the outermost: `a.b(c)` becomes a call
// whose function is the member access on `a`. The first token that is no postfix operator ends the
// chain and stays unconsumed.
ExprRef parse_postfix(Parser& p, ExprRef object) {
    // Like a chain of binary operators, a postfix chain deepens the tree by
    // one level per link; the levels are held until the chain ends.
    NestingChain chain(p);

    for (;;) {
        const Token& t = p.peek();
        if (t.kind != TokenKind::OP) return object;
        bool member = t.text == "." || t.text == "?.";
        bool call = t.text == "(";
        bool index = t.text == "[";
        bool force = t.text == "!";
        // A "?" followed by another "?" is not taken as a postfix, which leaves the pair to the
        // operator parser.
        bool propagate = t.text == "?" && !p.is_punct_at(1, "?");
        if (!member && !call && !index && !force && !propagate) return object;
        if (!chain.enter()) return ExprRef();
        Yer yer = t.yer;

        if (member) {
            bool optional = t.text == "?.";
            p.advance();
            const Token& name = p.peek();
            // Keywords are accepted as member names, and an integer selects a tuple element, as in
            // `t.0`.
            if (name.kind != TokenKind::TAM && name.kind != TokenKind::AD &&
                name.kind != TokenKind::ACAR) {
                p.parser_error("SRV-P001", "Üzv adı gözlənilirdi",
                               "`.`-dan sonra ad və ya kortej indeksi olmalıdır");
                return ExprRef();
            }
            auto e = make_expr<Expression::Üzv>(yer);
            e->ad = name.kind == TokenKind::TAM ? p.name_text(token_text(name))
                                                : p.name_text(name.text);
            p.advance();
            e->obyekt = std::move(object);
            e->təhlükəsiz = optional;
            object = e;
        } else if (call) {
            auto args = parse_call_arguments(p);
            if (!args) return ExprRef();
            auto e = make_expr<Expression::Çağırış>(yer);
            e->funksiya = std::move(object);
            e->set_arguments(std::move(*args));
            object = e;
        } else if (index) {
            p.advance();
            ExprRef start;
            if (!p.is_punct("..") && !p.is_punct("..<")) {
                // The minimum precedence of 8 makes the start stop before a range operator, so in
                // `a[1..3]` the ".." is left for the slice test below instead of being absorbed
                // into a range expression.
                start = parse_expression(p, 8);
                if (!start) return ExprRef();
            }
            if (p.is_punct("..") || p.is_punct("..<")) {
                bool exclusive = p.advance().text == "..<";
                ExprRef end;
                // Either bound may be left out: `a[..3]` has a null start and `a[2..]` a null end.
                if (!p.is_punct("]")) {
                    end = parse_expression(p, 0);
                    if (!end) return ExprRef();
                }
                if (!p.expect_token("]", "dilim")) return ExprRef();
                auto e = make_expr<Expression::Dilim>(yer);
                e->obyekt = std::move(object);
                e->başlanğıc = std::move(start);
                e->son = std::move(end);
                e->xaric = exclusive;
                object = e;
            } else {
                // `start` is set here: it was skipped above only when a range operator was
                // current, and that case takes the slice branch.
                if (!p.expect_token("]", "indeksləmə")) return ExprRef();
                auto e = make_expr<Expression::İndeks>(yer);
                e->obyekt = std::move(object);
                e->indeks = std::move(start);
                object = e;
            }
        } else if (force) {
            p.advance();
            auto e = make_expr<Expression::MəcburiAçma>(yer);
            e->ifadə = std::move(object);
            object = e;
        } else {
            p.advance();
            auto e = make_expr<Expression::Yayma>(yer);
            e->ifadə = std::move(object);
            object = e;
        }
    }
}

std::optional<std::vector<Arqument>> parse_call_arguments(Parser& p) {
    if (!p.expect_token("(", "arqument siyahısı")) return std::nullopt;
    p.skip_newlines();
    std::vector<Arqument> args;
    for (;;) {
        // Also runs after a comma, so `f(a,)` ends here at ")" just as `f()` does.
        p.skip_newlines();
        if (p.is_punct(")")) break;
        Arqument arg;
        const Token& t = p.peek();
        if (t.is_op("...")) {
            p.advance();
            arg.yayma = true;
        } else if (t.is_op("**")) {
            p.advance();
            arg.adlı_yayma = true;
        } else if ((t.kind == TokenKind::AD ||
                    (t.kind == TokenKind::ACAR && t.text.find(' ') == std::string::npos)) &&
                   p.is_punct_at(1, ":")) {
            // A name counts as an argument name only when ":" comes right after it. Single-word
            // keywords qualify too; keywords containing a space do not.
            arg.ad = p.name_text(t.text);
            p.advance();
            p.advance();
        }
        arg.dəyər = parse_expression(p, 0);
        if (!arg.dəyər) return std::nullopt;
        args.push_back(std::move(arg));
        p.skip_newlines();
        if (!p.is_punct(",")) break;
        p.advance();
        p.skip_newlines();
    }
    if (!p.expect_token(")", "arqument siyahısı")) return std::nullopt;

    // Checked once the whole list is read. `f(a: 1, 2)` is reported at the 2, while `f(a: 1,
    // ...xs)` passes, and a `**` argument counts as named. The arguments are returned even after a
    // report, so parsing goes on.
    bool named_seen = false;
    for (const Arqument& arg : args) {
        if (arg.ad || arg.adlı_yayma) {
            named_seen = true;
        } else if (named_seen && !arg.yayma) {
            p.diagnostics.push_error("SRV-P022", "Mövqeli arqument adlıdan sonra gələ bilməz",
                                     arg.dəyər->yer, "", {"mövqeli arqumentləri əvvələ keçirin"});
        }
    }
    return args;
}

}  // namespace sirav
