// The parser's side of macros: definitions into the macro table, the call
// form «ad!(…)» with its arguments and block, the limit on expansions, and
// the splice of the expansion into the token vector, after which ordinary
// parsing reads the expanded tokens. The expansion itself is makro.cpp's.
#include "sintaksis/parser.h"

namespace sirav {

namespace {

// The counter is raised before it is compared, so the 10000th expansion still runs and the 10001st
// is refused. Without this bound a macro that calls itself would splice forever.
constexpr uint64_t MAX_EXPANSIONS = 10000;

bool contains(const std::vector<std::string>& list, std::string_view name) {
    for (const std::string& s : list) {
        if (s == name) return true;
    }
    return false;
}

// The macro whose call starts at the current token, or null.
const MacroDefinition* lookup_macro_call(const Parser& p) {
    // Only looks ahead and consumes nothing. The name, "!" and "(" must be three neighbouring
    // tokens, and a name absent from the table gives null, leaving the tokens to ordinary parsing.
    // The pointer is borrowed from the table and may dangle once the entry is replaced.
    if (p.macros.empty()) return nullptr;
    const Token& name = p.peek();
    if (name.kind != TokenKind::AD || !p.is_punct_at(1, "!") || !p.is_punct_at(2, "(")) {
        return nullptr;
    }
    auto it = p.macros.find(name.text);
    return it == p.macros.end() ? nullptr : it->second.get();
}

// The parameter list after "(" up to ")" (not consumed).
bool parse_macro_parameters(Parser& p, MacroDefinition& m) {
    p.skip_newlines();
    while (!p.is_punct(")")) {
        Yer span = p.peek().yer;
        TextRef name = p.expect_identifier("parametr adı");
        if (!name) return false;
        if (m.block_parameter) {
            p.diagnostics.push_error("SRV-P035", "Blok parametri sonuncu olmalıdır", span,
                                     backticked(*m.block_parameter) + "-dan sonra " +
                                         backticked(name->view()) + " gəlib");
        }
        bool typed = false;
        // The ":" is consumed before the second test runs. For `iş: blok` the condition is then
        // false with "blok" as the current token, which the branch below picks up. For any other
        // type the error is reported, the type is read just to get past it, and the name is kept
        // as an ordinary parameter.
        if (p.eat_punct(":") && !p.is_keyword("blok")) {
            p.parser_error("SRV-P035", "Makro parametrinin tipi yalnız `blok` ola bilər",
                           backticked(token_description(p.peek())) + " yazılıb",
                           {"blok arqumenti: `iş: blok`"});
            if (!parse_union_type(p)) return false;
            m.parameters.push_back(name->str());
            typed = true;
        }
        if (!typed) {
            if (p.is_keyword("blok")) {
                p.advance();
                m.block_parameter = name->str();
            } else if (contains(m.parameters, name->view())) {
                p.diagnostics.push_error("SRV-P035", "Parametr adı təkrarlanır", span,
                                         backticked(name->view()) + " artıq var");
            } else {
                m.parameters.push_back(name->str());
            }
        }
        p.skip_newlines();
        // After a trailing comma the loop test meets ")" and ends, so `(a, b,)` is accepted.
        if (!p.eat_punct(",")) break;
        p.skip_newlines();
    }
    return true;
}

// The arguments of a call, after its "(" up to and including the ")".
// Line ends inside the parentheses vanish.
std::optional<MacroArguments> parse_macro_arguments(Parser& p) {
    MacroArguments arguments;
    std::vector<Token> current;
    // Counts open brackets of all three kinds together, so that only a comma or ")" at level 0
    // belongs to the call. In `f(a, b), c` the first comma is seen at depth 1 and stays inside the
    // first argument; the second splits.
    int64_t depth = 0;
    for (;;) {
        const Token& t = p.peek();
        // Must be tested before anything is consumed: an unclosed call would otherwise never leave
        // the loop.
        if (t.kind == TokenKind::FAYL_SONU) {
            p.expect_token(")", "makro arqumentləri");
            return std::nullopt;
        }
        if (t.kind == TokenKind::SETIR_SONU) {
            p.advance();
            continue;
        }
        if (t.kind == TokenKind::OP && t.text.size() == 1) {
            char c = t.text[0];
            if (c == ')' && depth == 0) {
                p.advance();
                break;
            }
            if (c == ',' && depth == 0) {
                p.advance();
                arguments.push_back(std::move(current));
                current.clear();
                continue;
            }
            if (c == '(' || c == '[' || c == '{') ++depth;
            if (c == ')' || c == ']' || c == '}') --depth;
        }
        current.push_back(t);
        p.advance();
    }
    // `ad!()` leaves both empty and gives no arguments, while `ad!(a)` gives one. `ad!(a,)` adds
    // an empty last argument, which the check below rejects just like the gap in `ad!(a,,b)`.
    if (!current.empty() || !arguments.empty()) arguments.push_back(std::move(current));
    for (const std::vector<Token>& argument : arguments) {
        if (argument.empty()) {
            p.parser_error("SRV-P005", "İfadə gözlənilirdi", "makro arqumenti boşdur");
            return std::nullopt;
        }
    }
    return arguments;
}

// Expects the caller to have confirmed the name, "!" and "(" at the current position, so the first
// two are skipped unchecked. On success the call's tokens are replaced and p.pos stands on the
// first expanded token; on failure no splice of this call is made.
bool parse_macro_call(Parser& p, MacroRef definition, bool in_expression) {
    const MacroDefinition& m = *definition;
    size_t call_start = p.pos;
    Yer call_span = p.peek().yer;
    p.advance();
    p.advance();
    if (!p.expect_token("(", "makro arqumentləri")) return false;
    std::optional<MacroArguments> arguments = parse_macro_arguments(p);
    if (!arguments) return false;

    std::optional<std::vector<Token>> block;
    if (m.block_parameter) {
        if (in_expression) {
            p.diagnostics.push_error("SRV-P034", "Cümlə makrosu ifadə kimi işlənə bilməz",
                                     call_span, backticked(m.name + "!") + " blok qəbul edir",
                                     {"makronu ayrıca sətirdə çağırın"});
            return false;
        }
        // The block is parsed only to find its end; what that parse reports
        // surfaces, if at all, when the expansion is parsed.
        Diagnostics::Checkpoint checkpoint = p.diagnostics.checkpoint();
        size_t block_start = p.pos;
        parse_block(p);
        p.diagnostics.rollback(checkpoint);
        // The copy ends before the closing word, which is consumed next. The end is taken from
        // p.pos after the parse because a macro call expanded inside the block changes the length
        // of the token vector.
        block = p.tokens.copy(block_start, p.pos);
        if (!p.expect_block_end()) return false;
    }
    // Statement macros with a block were turned away above; this catches those without one.
    if (in_expression && !m.expression) {
        p.diagnostics.push_error("SRV-P034", "Cümlə makrosu ifadə kimi işlənə bilməz", call_span,
                                 backticked(m.name + "!") + " cümlə makrosudur",
                                 {"makronu ayrıca sətirdə çağırın"});
        return false;
    }
    // Counted before expanding, so a failed expansion uses up one of the allowed number too. The
    // new count is also handed to expand_macro, and it differs for each call.
    ++p.macro_expansions;
    if (p.macro_expansions > MAX_EXPANSIONS) {
        p.diagnostics.push_error("SRV-P036", "Makro açılışlarının sayı həddi aşdı", call_span,
                                 std::to_string(MAX_EXPANSIONS) + " açılış",
                                 {"makro özünü sonsuz çağırırmı?"});
        return false;
    }
    // The block pointer is null when the macro takes no block. The token allowance goes in by
    // address, so what one expansion changes there carries over to the next.
    MacroExpansion expansion = expand_macro(m, *arguments, block ? &*block : nullptr, call_span,
                                            p.macro_expansions, &p.macro_tokens_left);
    if (expansion.error) {
        MacroError& e = *expansion.error;
        p.diagnostics.push_error(std::move(e.code), std::move(e.message), e.span, std::move(e.note),
                                 std::move(e.helps));
        return false;
    }
    // The added line end closes the last expanded statement whatever follows the call. An
    // expression gets none, since the rest of its line must continue directly after it.
    if (!in_expression) {
        expansion.tokens.push_back(make_token(TokenKind::SETIR_SONU, "", "", call_span));
    }
    // The range runs from the macro's name through everything consumed, block and closing word
    // included. Moving p.pos back to its start makes the parser read the expansion next, so macro
    // calls inside it are found and counted in the same way.
    p.tokens.replace(call_start, p.pos, std::move(expansion.tokens));
    p.pos = call_start;
    return true;
}

}  // namespace

bool macro_call_at(const Parser& p) {
    return lookup_macro_call(p) != nullptr;
}

bool macro_is_expression(const Parser& p) {
    const MacroDefinition* m = lookup_macro_call(p);
    return m && m->expression;
}

// False means either that no call starts here, with nothing consumed or reported, or that the call
// failed; use macro_call_at first to tell them apart.
bool expand_macro_call(Parser& p, bool expression_position) {
    const MacroDefinition* m = lookup_macro_call(p);
    if (!m) return false;
    // The call holds its own reference: a block may redefine the macro.
    return parse_macro_call(p, MacroRef(m), expression_position);
}

// The definition takes effect through the table alone; the returned statement is only a
// placeholder at the keyword's position. The body is parsed to find its end and to report its
// errors here, but it is stored as tokens.
StmtRef parse_macro_definition(Parser& p) {
    Yer makro_yer = p.peek().yer;
    p.advance();
    auto m = make_rc<MacroDefinition>();
    m->name_span = p.peek().yer;
    TextRef name = p.expect_identifier("makro adı");
    if (!name) return StmtRef();
    m->name = name->str();
    if (!p.expect_token("(", "makro parametrləri")) return StmtRef();
    if (!parse_macro_parameters(p, *m)) return StmtRef();
    if (!p.expect_token(")", "makro parametrləri")) return StmtRef();

    if (p.is_punct("=")) {
        p.advance();
        m->expression = true;
        if (m->block_parameter) {
            p.diagnostics.push_error(
                "SRV-P034", "İfadə makrosunun blok parametri ola bilməz", m->name_span,
                backticked(*m->block_parameter + ": blok") + " yalnız cümlə makrosunda",
                {"gövdəni `son` ilə bitən blok kimi yazın"});
        }
        size_t body_start = p.pos;
        if (!parse_expression(p, 0)) return StmtRef();
        // Copied before the statement end is consumed, so the line end stays out of the body and
        // the expansion can sit in the middle of an expression.
        m->body = p.tokens.copy(body_start, p.pos);
        if (!p.expect_statement_end()) return StmtRef();
    } else {
        size_t body_start = p.pos;
        parse_block(p);
        m->body = p.tokens.copy(body_start, p.pos);
        if (!p.expect_block_end("makro")) return StmtRef();
    }
    m->bound_names = scan_macro_body(m->body);
    // The key is copied in a separate statement because m is moved from in the next one.
    // Registering comes after the body is parsed, so a first definition that calls itself is not
    // expanded while it is being read. A later definition of the same name replaces the earlier.
    std::string key = m->name;
    p.macros.insert_or_assign(std::move(key), MacroRef(std::move(m)));
    return make_stmt<Statement::Keç>(makro_yer);
}

}  // namespace sirav
