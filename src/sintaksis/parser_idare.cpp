// Control-flow statements: the conditionals "əgər", "varsa" and "yoxdursa";
// the loops "nə qədər ki", "həmişə", "təkrarla" and "hər" (keyword-first and
// source-first, with labels); the match statement "seç" with its arms,
// guards and fall-through; the handler "cəhd et" … "tut" … "nəhayət"; and
// the jumps "dayan", "davam et", "qaytar", "ver", "at" and "keç".
//
// Every reader starts on its keyword and returns the statement, or null after
// reporting; a failed condition, keyword, body or block end fails the whole
// statement and the enclosing block recovers.
#include "menbe/menbe.h"
#include "sintaksis/parser.h"

namespace sirav {

namespace {

// A body: the statements up to a block-closing keyword (not consumed).
Block read_body(Parser& p, std::initializer_list<std::string_view> extra = {}) {
    return make_statement_list(parse_block(p, extra));
}

// `k` counts tokens ahead of the current one. The end of the file counts as a line end, so a head
// on the last line of the input is recognised as well.
bool at_line_end(const Parser& p, size_t k = 0) {
    TokenKind kind = p.peek_kind_at(k);
    return kind == TokenKind::SETIR_SONU || kind == TokenKind::FAYL_SONU;
}

// One (condition, body) branch of "əgər", from the condition on.
bool read_branch(Parser& p, std::vector<std::pair<ExprRef, Block>>& branches) {
    // The branch is appended only after its condition and "onda" have been read, so a failure
    // leaves `branches` as it was. The body has no failure result of its own to test here.
    ExprRef condition = parse_expression(p, 0);
    if (!condition) return false;
    if (!p.expect_onda("onda")) return false;
    branches.emplace_back(std::move(condition), read_body(p));
    return true;
}

// The condition list of "varsa" and "yoxdursa": items separated by ",",
// each an expression, optionally bound to a name written «ad = ifadə».
std::optional<std::vector<ŞərtBağlaması>> parse_binding_list(Parser& p) {
    std::vector<ŞərtBağlaması> items;
    do {
        ŞərtBağlaması item;
        const Token& t = p.peek();
        // Two tokens decide the form: a name directly followed by "=" is a binding, anything else
        // starts a plain expression. «varsa x = f(), y > 0 onda» gives one item bound to `x` and a
        // second one without a binding.
        if (t.kind == TokenKind::AD && p.is_punct_at(1, "=")) {
            Bağlama b;
            b.yer = t.yer;
            b.növ.kind = BindingPattern::Ad;
            b.növ.ad = p.name_text(t.text);
            item.bağlama = std::move(b);
            p.advance();
            p.advance();
        }
        item.ifadə = parse_expression(p, 0);
        if (!item.ifadə) return std::nullopt;
        items.push_back(std::move(item));
    } while (p.eat_punct(","));
    return items;
}

// At least one binding is required, and a "," must be followed by another. The first one that
// fails discards those already read.
std::optional<std::vector<Bağlama>> parse_loop_bindings(Parser& p) {
    std::vector<Bağlama> bindings;
    do {
        std::optional<Bağlama> b = parse_binding(p);
        if (!b) return std::nullopt;
        bindings.push_back(std::move(*b));
    } while (p.eat_punct(","));
    return bindings;
}

// The body and the optional "yoxsa" body of a for-each loop, closed with
// its block end.
bool read_for_each_bodies(Parser& p, Statement::Hər& loop) {
    // "yoxsa" has to be a stop word here, so that the body ends in front of it and the test below
    // can see it. Without that keyword `loop.yoxsa` keeps its default value.
    loop.gövdə = read_body(p, {"yoxsa"});
    if (p.is_keyword("yoxsa")) {
        p.advance();
        loop.yoxsa = read_body(p);
    }
    return p.expect_block_end("hər");
}

// No word separates the condition from the body: the body starts wherever the expression parser
// stops. The statement takes the position of its keyword, which `advance` returns.
StmtRef parse_while(Parser& p, TextRef label) {
    auto s = make_stmt<Statement::NəQədərKi>(p.advance().yer);
    s->etiket = std::move(label);
    s->şərt = parse_expression(p, 0);
    if (!s->şərt) return StmtRef();
    s->gövdə = read_body(p);
    if (!p.expect_block_end("nə qədər ki")) return StmtRef();
    return s;
}

// There is no condition to read; the body follows the keyword directly.
StmtRef parse_forever(Parser& p, TextRef label) {
    auto s = make_stmt<Statement::Həmişə>(p.advance().yer);
    s->etiket = std::move(label);
    s->gövdə = read_body(p);
    if (!p.expect_block_end("həmişə")) return StmtRef();
    return s;
}

// Three forms share the keyword: «təkrarla 3 dəfə» counts, «təkrarla i, 3 dəfə» also names the
// counter `i`, and a line end right after the keyword puts the body first. The position is saved
// at the start because the node type is known only later.
StmtRef parse_repeat(Parser& p, TextRef label) {
    Yer yer = p.advance().yer;
    TextRef counter;
    // The "," is what marks a counter. In «təkrarla n dəfə» the name `n` has none after it, so it
    // stays in place as the start of the count expression.
    if (p.peek_kind_at(0) == TokenKind::AD && p.is_punct_at(1, ",")) {
        counter = p.name_text(p.advance().text);
        p.advance();
    }
    // A counter rules out the body-first form: after «i,» a count has to follow.
    if (!counter && p.peek_kind_at(0) == TokenKind::SETIR_SONU) {
        // The body comes first: a condition after it makes a do-while loop,
        // a plain block end a body that runs once.
        Block body = read_body(p, {"nə qədər ki"});
        // Line ends before the closing keyword are skipped, otherwise the test for "nə qədər ki"
        // would look at a line end.
        p.skip_newlines();
        if (p.is_keyword("nə qədər ki")) {
            p.advance();
            auto s = make_stmt<Statement::TəkrarlaNəQədər>(yer);
            s->etiket = std::move(label);
            s->gövdə = std::move(body);
            // In this form the condition closes the loop: a statement end is expected after it and
            // no block end is read.
            s->şərt = parse_expression(p, 0);
            if (!s->şərt || !p.expect_statement_end()) return StmtRef();
            return s;
        }
        if (!p.expect_block_end("təkrarla")) return StmtRef();
        auto s = make_stmt<Statement::Təkrarla>(yer);
        s->etiket = std::move(label);
        s->gövdə = std::move(body);
        // The single run is stored as a count of 1 placed at the keyword, so `say` is set in each
        // `Təkrarla` node returned from here.
        s->say = make_expression(LiteralValue::make_int(BigInt(1)), yer);
        return s;
    }
    auto s = make_stmt<Statement::Təkrarla>(yer);
    s->etiket = std::move(label);
    s->sayğac = std::move(counter);
    s->say = parse_expression(p, 0);
    if (!s->say || !p.expect_onda("dəfə")) return StmtRef();
    s->gövdə = read_body(p);
    if (!p.expect_block_end("təkrarla")) return StmtRef();
    return s;
}

// The parts of the head have a fixed order: bindings, "üçün", source, "addım" with a step,
// "içində", "gözlə", and "əgər" with a filter. For example, «hər x üçün siyahı içində əgər x > 0»
// sets `bağlamalar`, `mənbə` and `şərt`, and leaves `addım` empty.
StmtRef parse_for_each(Parser& p, TextRef label) {
    auto s = make_stmt<Statement::Hər>(p.advance().yer);
    s->etiket = std::move(label);
    std::optional<std::vector<Bağlama>> bindings = parse_loop_bindings(p);
    if (!bindings) return StmtRef();
    s->bağlamalar = std::move(*bindings);
    if (!p.expect_onda("üçün")) return StmtRef();
    s->mənbə = parse_expression(p, 0);
    if (!s->mənbə) return StmtRef();
    // The step comes before "içində", so it has to be read before that keyword is looked for.
    if (p.is_keyword("addım")) {
        p.advance();
        s->addım = parse_expression(p, 0);
        if (!s->addım) return StmtRef();
    }
    // «1-dən 10-a qədər» already reads as a place to iterate: "içində" may
    // follow it but need not.
    if (p.last_suffix_range && s->mənbə.get() == p.last_suffix_range.get()) {
        if (p.is_keyword("içində")) p.advance();
    } else if (!p.expect_onda("içində")) {
        return StmtRef();
    }
    if (p.is_keyword("gözlə")) {
        p.advance();
        s->asinxron = true;
    }
    if (p.is_keyword("əgər")) {
        p.advance();
        s->şərt = parse_expression(p, 0);
        if (!s->şərt) return StmtRef();
    }
    if (!read_for_each_bodies(p, *s)) return StmtRef();
    return s;
}

// One arm value of a "seç" without subject: "_" or a condition.
std::optional<Pattern> parse_case_value(Parser& p) {
    Pattern pattern;
    const Token& t = p.peek();
    // The underscore is accepted both as a name token and as an operator token. It must be tested
    // before the expression parser gets the chance to read it as a value.
    if (t.is(TokenKind::AD, "_") || t.is_op("_")) {
        p.advance();
        pattern.kind = Pattern::Atma;
        return pattern;
    }
    pattern.kind = Pattern::Şərt;
    pattern.dəyər = parse_expression(p, 0);
    if (!pattern.dəyər) return std::nullopt;
    return pattern;
}

// The body of an arm or of the default: one statement after "->" or "→",
// otherwise a block up to the next arm.
std::optional<std::vector<StmtRef>> read_arm_body(Parser& p) {
    // An empty list is a valid body; failure is reported only as `nullopt`, and only the arrow
    // form produces it here.
    std::vector<StmtRef> body;
    if (p.is_punct("->") || p.is_punct("→")) {
        p.advance();
        StmtRef s = parse_statement(p);
        if (!s) return std::nullopt;
        body.push_back(std::move(s));
        return body;
    }
    return parse_block(p, {"hal", "digər hallarda"});
}

}  // namespace

// A chain becomes one flat node, not nested ones: «əgər a onda … yoxsa əgər b onda … yoxsa … son»
// yields two entries in `budaqlar`, one `yoxsa` body, and needs a single block end.
StmtRef parse_if(Parser& p) {
    auto s = make_stmt<Statement::Şərt>(p.advance().yer);
    if (!read_branch(p, s->budaqlar)) return StmtRef();
    for (;;) {
        if (p.is_keyword("yoxsa əgər")) {
            p.advance();
            if (!read_branch(p, s->budaqlar)) return StmtRef();
        } else if (p.is_keyword("yoxsa")) {
            p.advance();
            // The pair may also arrive as two separate keywords and then continues the same chain.
            // The "əgər" must follow directly: a line end between the two makes it a nested
            // statement inside the `yoxsa` body, with a block end of its own.
            if (p.is_keyword("əgər")) {
                p.advance();
                if (!read_branch(p, s->budaqlar)) return StmtRef();
                continue;
            }
            s->yoxsa = read_body(p);
            // The `yoxsa` body is the last part, so a further branch after it is not read and the
            // block end is expected at once.
            break;
        } else {
            break;
        }
    }
    if (!p.expect_block_end("əgər")) return StmtRef();
    return s;
}

// All items come before one "onda", and they reach the node only after that word is accepted. The
// optional "yoxsa" body belongs to the list as a whole, not to a single item.
StmtRef parse_varsa(Parser& p) {
    auto s = make_stmt<Statement::Varsa>(p.advance().yer);
    std::optional<std::vector<ŞərtBağlaması>> items = parse_binding_list(p);
    if (!items || !p.expect_onda("onda")) return StmtRef();
    s->bağlamalar = std::move(*items);
    s->gövdə = read_body(p);
    if (p.is_keyword("yoxsa")) {
        p.advance();
        s->yoxsa = read_body(p);
    }
    if (!p.expect_block_end()) return StmtRef();
    return s;
}

// Shares the condition list with `parse_varsa` but has one body only: "yoxsa" is not read here,
// the block end must follow.
StmtRef parse_yoxdursa(Parser& p) {
    auto s = make_stmt<Statement::Yoxdursa>(p.advance().yer);
    std::optional<std::vector<ŞərtBağlaması>> items = parse_binding_list(p);
    if (!items || !p.expect_onda("onda")) return StmtRef();
    s->bağlamalar = std::move(*items);
    s->gövdə = read_body(p);
    if (!p.expect_block_end()) return StmtRef();
    return s;
}

// The caller has already read the label, if there is one. Any keyword other than the first three
// is handed to `parse_for_each`, which consumes it without a check, so the current token must be
// one of the four loop keywords.
StmtRef parse_loop(Parser& p, TextRef label) {
    const Token& t = p.peek();
    if (t.is_keyword("nə qədər ki")) return parse_while(p, std::move(label));
    if (t.is_keyword("həmişə")) return parse_forever(p, std::move(label));
    if (t.is_keyword("təkrarla")) return parse_repeat(p, std::move(label));
    return parse_for_each(p, std::move(label));
}

StmtRef parse_unlabelled_loop(Parser& p) {
    return parse_loop(p, TextRef());
}

// The source was read by the caller, which also supplies the position. The two tokens skipped
// first are not checked, so the caller must have seen "içində" and "hər" ahead. This form reads
// neither "addım" nor "gözlə".
StmtRef parse_source_first_loop(Parser& p, Yer yer, ExprRef source) {
    p.advance();  // "içində"
    p.advance();  // "hər"
    auto s = make_stmt<Statement::Hər>(yer);
    s->mənbə = std::move(source);
    std::optional<std::vector<Bağlama>> bindings = parse_loop_bindings(p);
    if (!bindings) return StmtRef();
    s->bağlamalar = std::move(*bindings);
    // Taken before "üçün" is consumed: the line that counts is the one where that word stands,
    // even if the bindings began on an earlier line.
    uint64_t line = span_line(p.peek().yer);
    if (!p.expect_onda("üçün")) return StmtRef();
    // A filter belongs to the head only on its line; an "əgər" further down
    // starts the body.
    if (p.is_keyword("əgər") && span_line(p.peek().yer) == line) {
        p.advance();
        s->şərt = parse_expression(p, 0);
        if (!s->şərt) return StmtRef();
    }
    if (!read_for_each_bodies(p, *s)) return StmtRef();
    return s;
}

// The head decides how arms are read. «seç x» matches patterns against `x`, «seç tipi x» does so
// with the type flag passed to `parse_pattern`, and a bare «seç» has arms that are conditions of
// their own.
StmtRef parse_select(Parser& p) {
    auto s = make_stmt<Statement::Seç>(p.advance().yer);
    bool type_flag = false;
    if (p.is_name("tipi")) {
        p.advance();
        type_flag = true;
    }
    // The subject is absent when the line ends or when the first "hal" follows on the same line.
    if (p.peek_kind_at(0) != TokenKind::SETIR_SONU && !p.is_keyword("hal")) {
        s->ifadə = parse_expression(p, 0);
        if (!s->ifadə) return StmtRef();
    }
    bool by_pattern = s->ifadə || type_flag;
    for (;;) {
        p.skip_newlines();
        if (p.is_keyword("digər hallarda")) {
            p.advance();
            std::optional<std::vector<StmtRef>> body = read_arm_body(p);
            if (!body) return StmtRef();
            // The default is kept apart from `hallar`, so its place among the arms is not
            // recorded; arms may follow it.
            s->digər = make_statement_list(std::move(*body));
        } else if (p.is_keyword("hal")) {
            p.advance();
            Hal arm;
            // In «hal 1, 2 əgər x > 0» both patterns land in the same arm and share its guard and
            // body.
            do {
                std::optional<Pattern> pattern =
                    by_pattern ? parse_pattern(p, type_flag) : parse_case_value(p);
                if (!pattern) return StmtRef();
                arm.naxışlar.push_back(std::move(*pattern));
            } while (p.eat_punct(","));
            if (p.is_keyword("əgər")) {
                p.advance();
                arm.mühafizə = parse_expression(p, 0);
                if (!arm.mühafizə) return StmtRef();
            }
            std::optional<std::vector<StmtRef>> body = read_arm_body(p);
            if (!body) return StmtRef();
            // Only a "keç" in last position means fall-through: it is taken out of the body and
            // becomes a flag. «hal 1 -> keç» therefore leaves an empty body with `arm.keç` set.
            // The body of the default is not treated this way.
            if (!body->empty() && body->back()->kind == StmtKind::Keç) {
                body->pop_back();
                arm.keç = true;
            }
            arm.gövdə = make_statement_list(std::move(*body));
            s->hallar.push_back(std::move(arm));
        } else {
            break;
        }
    }
    if (!p.expect_block_end("seç")) return StmtRef();
    // Only a warning, so the statement is still returned. A default without any arm does not
    // trigger it.
    if (s->hallar.empty() && !s->digər) {
        p.diagnostics.push_warning("SRV-P019", "`seç` boşdur", s->yer, "heç bir `hal` yoxdur");
    }
    return s;
}

// A handler may be written «tut», «tut e», «tut (e)» or «tut (e: A | B)», each with an optional
// "əgər" guard after it. Handlers are kept in source order, and "nəhayət" is looked for only after
// the last one.
StmtRef parse_try(Parser& p) {
    auto s = make_stmt<Statement::Cəhd>(p.advance().yer);
    s->gövdə = read_body(p, {"tut", "nəhayət"});
    while (p.is_keyword("tut")) {
        p.advance();
        Tutma handler;
        if (p.is_punct("(")) {
            p.advance();
            handler.ad = p.expect_identifier("xəta dəyişəni");
            if (!handler.ad) return StmtRef();
            if (p.eat_punct(":")) {
                do {
                    std::optional<TypeAnnotation> type = parse_union_type(p);
                    if (!type) return StmtRef();
                    handler.tiplər.push_back(std::move(*type));
                } while (p.eat_punct("|"));
            }
            if (!p.expect_token(")", "`tut` bəndi")) return StmtRef();
        } else if (p.peek_kind_at(0) == TokenKind::AD &&
                   (at_line_end(p, 1) || p.is_keyword_at(1, "əgər"))) {
            handler.ad = p.name_text(p.advance().text);
        }
        if (p.is_keyword("əgər")) {
            p.advance();
            handler.mühafizə = parse_expression(p, 0);
            if (!handler.mühafizə) return StmtRef();
        }
        // The next "tut" and "nəhayət" must end this body, or the loop and the test after it would
        // not find them.
        handler.gövdə = read_body(p, {"tut", "nəhayət"});
        s->tutmalar.push_back(std::move(handler));
    }
    if (p.is_keyword("nəhayət")) {
        p.advance();
        s->nəhayət = read_body(p);
    }
    if (!p.expect_block_end("cəhd")) return StmtRef();
    // Either a handler or a "nəhayət" body is enough to avoid the warning, and the statement is
    // returned in both cases.
    if (s->tutmalar.empty() && !s->nəhayət) {
        p.diagnostics.push_warning("SRV-P020", "`cəhd et` bloku xətanı tutmur", s->yer,
                                   "`tut` və ya `nəhayət` yoxdur",
                                   {"ən azı bir `tut` bəndi əlavə edin"});
    }
    return s;
}

// Each branch only builds its node; the statement end is checked once for all of them at the
// bottom. A token that matches none of the tested keywords is consumed as "keç", so the caller
// must be on a jump keyword.
StmtRef parse_jump(Parser& p) {
    const Token& keyword = p.peek();
    Yer yer = keyword.yer;
    StmtRef result;
    if (keyword.is_keyword("dayan") || keyword.is_keyword("davam et")) {
        bool is_break = keyword.is_keyword("dayan");
        p.advance();
        TextRef label;
        // A name right after the keyword is the label. It is only recorded; whether a loop carries
        // it is not checked here.
        if (p.peek_kind_at(0) == TokenKind::AD) label = p.name_text(p.advance().text);
        if (is_break) {
            auto s = make_stmt<Statement::Dayan>(yer);
            s->etiket = std::move(label);
            result = s;
        } else {
            auto s = make_stmt<Statement::DavamEt>(yer);
            s->etiket = std::move(label);
            result = s;
        }
    } else if (keyword.is_keyword("qaytar")) {
        p.advance();
        auto s = make_stmt<Statement::Qaytar>(yer);
        // A bare "qaytar" leaves the list of values empty, while «qaytar a, b» stores two. After a
        // "," another value is required.
        if (!p.at_terminator()) {
            do {
                ExprRef value = parse_expression(p, 0);
                if (!value) return StmtRef();
                s->dəyərlər.push_back(std::move(value));
            } while (p.eat_punct(","));
        }
        result = s;
    } else if (keyword.is_keyword("ver") || keyword.is_keyword("at")) {
        bool is_yield = keyword.is_keyword("ver");
        p.advance();
        ExprRef value;
        // The value is optional for both keywords: when the statement ends at once it stays null,
        // which differs from a value that failed to parse.
        if (!p.at_terminator()) {
            value = parse_expression(p, 0);
            if (!value) return StmtRef();
        }
        if (is_yield) {
            auto s = make_stmt<Statement::Ver>(yer);
            s->dəyər = std::move(value);
            result = s;
        } else {
            auto s = make_stmt<Statement::At>(yer);
            s->ifadə = std::move(value);
            result = s;
        }
    } else {
        p.advance();  // "keç"
        result = make_stmt<Statement::Keç>(yer);
    }
    // Anything left over after the jump, such as a second name after a label, fails the whole
    // statement here.
    if (!p.expect_statement_end()) return StmtRef();
    return result;
}

}  // namespace sirav
