// The statement dispatcher, blocks, and expression statements: plain
// expressions, assignments, increments and case-suffixed sentences such as
// «"Aysel" adlar-a əlavə et» (the method call «adlar.əlavə("Aysel")»).
//
// `parse_statement` tries, in order: macro calls, a macro definition, the
// contract words, an actor, a loop label, annotations, declarations, the
// word-triggered statements, the statement keywords (the table of
// `keyword_statement_parser`), and finally an expression statement.
#include "sintaksis/parser.h"

namespace sirav {

namespace {

// Both find_sentence and parse_block stop at these words, so an entry added here ends a
// case-suffixed sentence as well as a block. Terminators that matter to one construct only go
// through the `extra` argument of parse_block instead.
const std::initializer_list<std::string_view> BLOCK_END_KEYWORDS = {
    "son", "hal", "tut", "yoxsa", "nəhayət", "yoxsa əgər", "digər hallarda"};

// The token after the hyphen must equal one of these entries in full. An ending that is not listed
// makes find_sentence decline, and the statement is then read as an ordinary expression.
const std::initializer_list<std::string_view> CASE_SUFFIXES = {
    "i",   "a",   "u",  "e",  "ı",   "ü",   "ni",  "nu",  "yi",   "yu",   "da",
    "de",  "ə",   "ya", "na", "ye",  "ne",  "nı",  "nü",  "yı",   "yü",   "də",
    "nda", "nde", "yə", "nə", "dan", "den", "ndə", "dən", "ndan", "nden", "ndən"};

bool in_list(std::string_view text, std::initializer_list<std::string_view> list) {
    for (std::string_view s : list) {
        if (s == text) return true;
    }
    return false;
}

// True only when `b` begins exactly where `a` ends: a token at offset 8 with length 5 needs its
// neighbour at 13. This is what separates `adlar-a` from `adlar - a`.
bool touches(const Token& a, const Token& b) {
    return a.yer.başlanğıc + a.yer.uzunluq == b.yer.başlanğıc;
}

// The shape of a case-suffixed sentence: token indexes of the object's first
// name and of the verb.
struct Sentence {
    // For a dotted object such as `evim.adlar-a` this is the index of `evim`. It equals the parser
    // position when the sentence has no arguments.
    size_t object_start;
    // The verb itself, not a trailing `et`. The suffix stands at verb - 1, the hyphen at verb - 2
    // and the last object name at verb - 3; parse_sentence relies on this spacing.
    size_t verb;
};

// Pure lookahead: it finds the statement's end, then matches the shape backwards from there,
// because arguments of any length may precede the object. For `"Aysel" adlar-a əlavə et` starting
// at index 0, `end` is 6, the verb is 4 and the object is 1. An empty result means "not a
// sentence" and is no error, so nothing is reported and `p.pos` stays put.
std::optional<Sentence> find_sentence(const Parser& p) {
    const TokenBuffer& tokens = p.tokens;
    size_t first = p.pos;
    size_t end = first;
    // Remains 0 while brackets pair up. A stray closer takes it below zero and a missing closer
    // sets it to 1; either value, if still there at the end, rejects the sentence.
    int64_t depth = 0;
    for (; end < tokens.size(); ++end) {
        const Token& t = tokens[end];
        if (t.kind == TokenKind::FAYL_SONU) break;
        if (t.kind == TokenKind::OP && t.text.size() == 1) {
            char c = t.text[0];
            if (c == '(' || c == '[' || c == '{') {
                // No statement end stands inside a bracket opened at depth 0
                // or deeper: the stretch up to its closer is skipped whole,
                // so statements nested in a long bracket do not each walk it.
                if (depth >= 0) {
                    // `end` now rests on the closer, and the loop's own increment steps over it,
                    // so a matched closer never reaches the `--depth` branch below.
                    end = p.matching_closer(end);
                    if (tokens[end].kind == TokenKind::FAYL_SONU) {
                        depth = 1;
                        break;
                    }
                } else {
                    // Only reached after a stray closer. The opener is counted rather than
                    // skipped, so `)` followed by `(` takes the depth to -1 and back to 0.
                    ++depth;
                }
                continue;
            }
            if (c == ')' || c == ']' || c == '}') {
                --depth;
                continue;
            }
        }
        if (depth <= 0 && (t.kind == TokenKind::SETIR_SONU || t.is_op(";") ||
                           is_keyword_in(t, BLOCK_END_KEYWORDS))) {
            break;
        }
    }
    if (depth != 0 || end == first) return std::nullopt;

    size_t count = end - first;
    size_t verb = end - 1;
    if (count >= 2 && tokens[end - 1].is_keyword("et")) verb = end - 2;
    // Name, hyphen, suffix and verb make four tokens at least. The bound also keeps verb - 1 to
    // verb - 3 from reaching back before the statement's first token.
    if (verb < first + 3 || tokens[verb].kind != TokenKind::AD) return std::nullopt;

    const Token& suffix = tokens[verb - 1];
    // Both kinds are accepted because an ending may be spelled like a keyword and arrive as ACAR.
    if ((suffix.kind != TokenKind::AD && suffix.kind != TokenKind::ACAR) ||
        !in_list(suffix.text, CASE_SUFFIXES)) {
        return std::nullopt;
    }
    const Token& minus = tokens[verb - 2];
    const Token& name = tokens[verb - 3];
    // The hyphen must touch its neighbours on both sides, so a spaced subtraction is not taken for
    // a case suffix. The verb needs no such contact.
    if (!minus.is_op("-") || name.kind != TokenKind::AD || !touches(name, minus) ||
        !touches(minus, suffix)) {
        return std::nullopt;
    }
    size_t object_start = verb - 3;
    // Walks left over `name .` pairs, two tokens a step, so that a dotted path belongs to the
    // object and not to the arguments.
    while (object_start >= first + 2 && tokens[object_start - 1].is_op(".") &&
           tokens[object_start - 2].kind == TokenKind::AD && object_start - 1 != first) {
        object_start -= 2;
    }
    return Sentence{object_start, verb};
}

// `s` must come from find_sentence at the current position with the tokens unchanged since, as its
// indexes are used directly. Only the arguments go through parse_expression; the object path and
// the verb are built from the tokens by index. Without arguments, `adlar-ı sil` becomes
// `adlar.sil()`.
StmtRef parse_sentence(Parser& p, Sentence s) {
    Yer yer = p.peek().yer;
    std::vector<ExprRef> arguments;
    if (p.pos < s.object_start) {
        // No argument may run into the object: its first token is hidden
        // behind a line end while the arguments are read.
        Token saved = p.tokens[s.object_start];
        p.tokens[s.object_start] = make_token(TokenKind::SETIR_SONU, "\n", "", saved.yer);
        size_t count_before = p.tokens.size();
        bool ok = true;
        for (;;) {
            ExprRef arg = parse_expression(p, 0);
            if (!arg) {
                ok = false;
                break;
            }
            arguments.push_back(std::move(arg));
            if (!p.eat_punct(",")) break;
        }
        // A macro call among the arguments has replaced its tokens by its
        // expansion, which moves the object and the verb by the difference.
        // Only a call whose parentheses ran past the object can have taken
        // the stand-in line end away; the object is then gone. (The shift
        // wraps when the vector shrank; unsigned addition undoes that.)
        size_t shift = p.tokens.size() - count_before;
        // If the buffer shrank from 20 tokens to 17, an object at 9 is now looked for at 6.
        size_t barrier = s.object_start + shift;
        if (barrier >= p.tokens.size() || p.tokens[barrier].kind != TokenKind::SETIR_SONU ||
            p.tokens[barrier].yer != saved.yer) {
            // An argument that already failed gets no second error on top.
            if (ok)
                p.parser_error("SRV-P039", "Şəkilçili cümlə təhlil olunmadı",
                               "obyektdən əvvəl yalnız vergüllə ayrılmış arqumentlər ola bilər",
                               {"məs.: `\"Aysel\" adlar-a əlavə et`"});
            return StmtRef();
        }
        s.object_start = barrier;
        s.verb += shift;
        // Put back before `ok` is tested, so that error recovery after a failed argument also sees
        // the real object token.
        p.tokens[s.object_start] = std::move(saved);
        if (!ok) return StmtRef();
        // Tokens left between the last argument and the object mean the arguments were not
        // separated by commas.
        if (p.pos != s.object_start) {
            p.parser_error("SRV-P039", "Şəkilçili cümlə təhlil olunmadı",
                           "obyektdən əvvəl yalnız vergüllə ayrılmış arqumentlər ola bilər",
                           {"məs.: `\"Aysel\" adlar-a əlavə et`"});
            return StmtRef();
        }
    }
    const TokenBuffer& tokens = p.tokens;
    auto object = make_expr<Expression::Ad>(tokens[s.object_start].yer);
    object->ad = p.name_text(tokens[s.object_start].text);
    ExprRef target = object;
    // Adds one member access for each further name of the path. With `evim` at 1, `adlar` at 3 and
    // the verb at 6, `i` = 3 passes (5 < 6) and `i` = 5 stops, so the suffix is never read as a
    // member.
    for (size_t i = s.object_start + 2; i + 2 < s.verb; i += 2) {
        auto member = make_expr<Expression::Üzv>(tokens[i - 1].yer);
        member->obyekt = std::move(target);
        member->ad = p.name_text(tokens[i].text);
        target = member;
    }
    const Token& verb = tokens[s.verb];
    auto callee = make_expr<Expression::Üzv>(verb.yer);
    callee->obyekt = std::move(target);
    callee->ad = p.name_text(verb.text);
    auto call = make_expr<Expression::Çağırış>(verb.yer);
    call->funksiya = std::move(callee);
    for (ExprRef& a : arguments) {
        Arqument arg;
        arg.dəyər = std::move(a);
        call->arqumentlər.push_back(std::move(arg));
    }
    // The object and verb were read by index, so the position has to be moved past them by hand.
    p.pos = s.verb + 1;
    if (p.is_keyword("et")) p.advance();
    if (!p.expect_statement_end()) return StmtRef();
    return make_expression_statement(yer, std::move(call));
}

}  // namespace

// The terminating token is left unread for the caller to check and consume. A statement that fails
// is dropped and parsing resumes after recovery, so the result may hold fewer statements than the
// source.
std::vector<StmtRef> parse_block(Parser& p, std::initializer_list<std::string_view> extra) {
    std::vector<StmtRef> statements;
    for (;;) {
        p.skip_newlines();
        const Token& t = p.peek();
        // The error limit ends the block too, so a badly broken source does not go on producing
        // messages.
        if (t.kind == TokenKind::FAYL_SONU || is_keyword_in(t, extra) ||
            is_keyword_in(t, BLOCK_END_KEYWORDS) || p.diagnostics.error_total() >= 100) {
            break;
        }
        StmtRef s = parse_statement(p);
        if (s) {
            statements.push_back(std::move(s));
        } else {
            p.recover_from_error();
        }
    }
    return statements;
}

StmtRef parse_statement(Parser& p) {
    NestingGuard guard(p);
    if (!guard.ok()) return StmtRef();

    // Repeats because an expansion may itself begin with a macro call. A macro that yields an
    // expression is left for the expression parser, since it may be only the start of a longer
    // statement.
    while (macro_call_at(p)) {
        if (macro_is_expression(p)) break;
        if (!expand_macro_call(p, false)) return StmtRef();
    }
    const Token& t = p.peek();
    if (t.is(TokenKind::AD, "makro") && p.peek_kind_at(1) == TokenKind::AD &&
        p.is_punct_at(2, "(")) {
        return parse_macro_definition(p);
    }

    // parse_function_body turns the flag on; the first statement that gets this far turns it off,
    // so an ordinary statement ends the stretch where contracts may stand. The old value is handed
    // to parse_contract.
    bool contracts_allowed = p.contracts_allowed;
    p.contracts_allowed = false;

    // These words arrive as plain names, so each test needs more context before treating one as a
    // keyword; otherwise it stays usable as an identifier.
    if (t.kind == TokenKind::AD) {
        if ((t.text == "tələb" || t.text == "zəmanət") && p.lookahead_matches()) {
            return parse_contract(p, contracts_allowed);
        }
        if (t.text == "aktyor" && p.peek_kind_at(1) == TokenKind::AD) {
            const Token& after = p.peek(2);
            if (after.kind == TokenKind::SETIR_SONU || after.kind == TokenKind::FAYL_SONU ||
                is_keyword_in(after, {"miras", "tətbiq", "ilə"}) || after.is_op("[")) {
                return parse_actor(p);
            }
        }
        if (p.is_punct_at(1, ":") &&
            p.at_keyword_in_set(2, {"nə qədər ki", "təkrarla", "həmişə", "hər"})) {
            TextRef label = p.name_text(t.text);
            p.advance();
            p.advance();
            return parse_loop(p, std::move(label));
        }
    }
    if (t.is_op("@")) return parse_annotated_statement(p);
    if (is_declaration_start(p)) return parse_declaration(p);
    if (t.kind == TokenKind::AD) {
        if (t.text == "sınaq" && p.peek_kind_at(1) == TokenKind::METN) return parse_test(p);
        if (t.text == "gözlənilir" && p.lookahead_matches()) return parse_expectation(p);
    }
    if (t.kind == TokenKind::ACAR) {
        // The parser is called with the keyword still unread, which lets one function serve
        // several rows. A keyword without a row falls through to the expression statement.
        if (KeywordStatementParser parser = keyword_statement_parser(t.text)) return parser(p);
    }
    return parse_assignment_or_sentence(p);
}

StmtRef parse_assignment_or_sentence(Parser& p) {
    // Must come before parse_expression, which would meet the hyphen of `adlar-a` as an operator.
    if (std::optional<Sentence> sentence = find_sentence(p)) return parse_sentence(p, *sentence);

    Yer yer = p.peek().yer;
    ExprRef e = parse_expression(p, 0);
    if (!e) return StmtRef();

    // The expression just read is the loop's source, so it is handed over instead of being parsed
    // again.
    if (p.is_keyword("içində") && p.is_keyword_at(1, "hər")) {
        return parse_source_first_loop(p, yer, std::move(e));
    }
    if (p.is_punct("++") || p.is_punct("--")) {
        TextRef op = p.name_text(p.advance().text);
        if (!p.expect_statement_end()) return StmtRef();
        auto s = make_stmt<Statement::Artırma>(yer);
        s->hədəf = std::move(e);
        // The code is taken from `op` before the next line moves it away.
        s->op_code = assignment_operator_code(op->view());
        s->op = std::move(op);
        return s;
    }
    // `a, b = 1, 2` gives targets [a, b] and values [1, 2]. The two counts are not compared here,
    // so `a, b = f()` passes with two targets and one value.
    if (p.is_punct(",") || is_assignment_operator(p.peek())) {
        std::vector<ExprRef> targets;
        targets.push_back(std::move(e));
        while (p.eat_punct(",")) {
            ExprRef target = parse_expression(p, 0);
            if (!target) return StmtRef();
            targets.push_back(std::move(target));
        }
        if (is_assignment_operator(p.peek())) {
            TextRef op = p.name_text(p.advance().text);
            auto assign = make_expr<Expression::Mənimsətmə>(yer);
            assign->hədəflər = std::move(targets);
            assign->op_code = assignment_operator_code(op->view());
            assign->op = std::move(op);
            for (;;) {
                ExprRef value = parse_expression(p, 0);
                if (!value) return StmtRef();
                assign->dəyərlər.push_back(std::move(value));
                if (!p.eat_punct(",")) break;
            }
            if (!p.expect_statement_end()) return StmtRef();
            return make_expression_statement(yer, std::move(assign));
        }
        if (targets.size() > 1) {
            p.parser_error("SRV-P001", "Mənimsətmə gözlənilirdi",
                           "vergüllə ayrılmış hədəflərdən sonra `=` olmalıdır");
            return StmtRef();
        }
        e = std::move(targets.front());
    }
    if (!p.expect_statement_end()) return StmtRef();
    return make_expression_statement(yer, std::move(e));
}

// Statement keywords whose parsers have landed. Each construct adds its row.
KeywordStatementParser keyword_statement_parser(std::string_view keyword) {
    struct Row {
        std::string_view keyword;
        KeywordStatementParser parse;
    };
    static constexpr Row ROWS[] = {
        {"əgər", parse_if},
        {"varsa", parse_varsa},
        {"yoxdursa", parse_yoxdursa},
        {"nə qədər ki", parse_unlabelled_loop},
        {"həmişə", parse_unlabelled_loop},
        {"təkrarla", parse_unlabelled_loop},
        {"hər", parse_unlabelled_loop},
        {"seç", parse_select},
        {"cəhd et", parse_try},
        {"dayan", parse_jump},
        {"davam et", parse_jump},
        {"qaytar", parse_jump},
        {"ver", parse_jump},
        {"at", parse_jump},
        {"keç", parse_jump},
        {"iddia", parse_assertion},
        {"təmin", parse_guard},
        {"gecikdir", parse_defer},
        {"global", parse_global},
        {"dayanNöqtəsi", parse_breakpoint},
        {"istifadə", parse_using_block},
        {"gətir", parse_import},
        {"ixrac et", parse_export},
    };
    for (const Row& row : ROWS) {
        if (row.keyword == keyword) return row.parse;
    }
    return nullptr;
}

}  // namespace sirav
