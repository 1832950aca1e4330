// Enums ("sadalama") with plain, valued, argument and field variants followed
// by members; interfaces ("interfeys") of methods and properties; modules
// ("modul"), mixins ("qarışıq"), extensions ("genişlət") and type aliases
// ("tip"). None of them uses the modifiers written before it; generic
// parameters and the bases of an interface are read and dropped.
#include "sintaksis/parser_elan.h"

namespace sirav {

namespace {

// Whether the parentheses that open at the current "(" hold fields: a ":"
// at their own level before they close.
bool parentheses_hold_fields(const Parser& p) {
    size_t depth = 0;
    for (size_t i = p.pos + 1; i < p.tokens.size(); ++i) {
        const Token& t = p.tokens[i];
        if (t.kind == TokenKind::FAYL_SONU) return false;
        if (t.kind != TokenKind::OP) continue;
        if (t.text == "(" || t.text == "[" || t.text == "{") {
            ++depth;
        } else if (t.text == ")" || t.text == "]" || t.text == "}") {
            if (depth == 0) return false;
            --depth;
        } else if (depth == 0 && t.text == ":") {
            return true;
        }
    }
    return false;
}

// One enum variant; false after a failure, with nothing added.
bool parse_variant(Parser& p, std::vector<SadalamaVariantı>& variants) {
    SadalamaVariantı v;
    v.yer = p.peek().yer;
    v.ad = p.expect_identifier("variant adı");
    if (!v.ad) return false;
    if (p.eat_punct("=")) {
        v.dəyər = parse_expression(p, 0);
        if (!v.dəyər) return false;
    } else if (p.is_punct("(")) {
        if (parentheses_hold_fields(p)) {
            std::optional<std::vector<Parametr>> fields = parse_parameters(p);
            if (!fields) return false;
            v.parametrlər = std::move(*fields);
        } else {
            std::optional<std::vector<Arqument>> args = parse_call_arguments(p);
            if (!args) return false;
            v.arqumentlər = std::move(*args);
        }
    }
    variants.push_back(std::move(v));
    return true;
}

// An interface method: abstract at the end of its line, else with a default
// body.
StmtRef parse_interface_method(Parser& p) {
    std::optional<MethodHead> head = parse_method_head(p);
    if (!head) return StmtRef();
    if (p.peek_kind_at(0) == TokenKind::SETIR_SONU) {
        if (!p.expect_statement_end()) return StmtRef();
        return parse_function_decl(head->yer, std::move(head->name), std::move(head->parameters),
                                   Block(), DeclarationModifiers{}, true);
    }
    Block body = make_statement_list(parse_block(p));
    if (!p.expect_block_end("metod")) return StmtRef();
    return parse_function_decl(head->yer, std::move(head->name), std::move(head->parameters),
                               std::move(body), DeclarationModifiers{}, false);
}

}  // namespace

StmtRef parse_enum(Parser& p) {
    auto s = make_stmt<Statement::Sadalama>(p.advance().yer);
    s->ad = p.expect_identifier("sadalama adı");
    if (!s->ad || !parse_generic_params(p)) return StmtRef();
    if (p.eat_punct(":")) {
        s->əsas_tip = parse_union_type(p);
        if (!s->əsas_tip) return StmtRef();
    }
    for (;;) {
        p.skip_newlines();
        // The error budget keeps a token that recovery cannot pass (a stray
        // "tut" or "yoxsa") from failing over and over.
        if (p.at_end() || p.is_keyword("son") || error_budget_spent(p)) break;
        if (is_declaration_start(p) || p.is_punct("@")) {
            // Members come after all variants.
            s->üzvlər = parse_class_body(p);
            break;
        }
        size_t start = p.pos;
        uint64_t errors_before = p.diagnostics.error_total();
        if (!parse_variant(p, s->variantlar) || !p.expect_statement_end()) {
            recover_member(p, start, errors_before);
        }
    }
    if (!p.expect_block_end("sadalama")) return StmtRef();
    return s;
}

StmtRef parse_interface(Parser& p) {
    auto s = make_stmt<Statement::İnterfeys>(p.advance().yer);
    s->ad = p.expect_identifier("interfeys adı");
    if (!s->ad || !parse_generic_params(p)) return StmtRef();
    if (p.is_keyword("miras")) {
        p.advance();
        do {
            if (!parse_union_type(p)) return StmtRef();
        } while (p.eat_punct(","));
    }
    parse_members(p, s->üzvlər, [&]() -> StmtRef {
        if (p.is_keyword("xassə")) return parse_property(p, DeclarationModifiers{});
        if (p.is_keyword("metod")) return parse_interface_method(p);
        p.parser_error("SRV-P022", "İnterfeys üzvü gözlənilirdi",
                       "yalnız `metod` və `xassə` ola bilər");
        return StmtRef();
    });
    if (!p.expect_block_end("interfeys")) return StmtRef();
    return s;
}

StmtRef parse_module(Parser& p) {
    auto s = make_stmt<Statement::Modul>(p.advance().yer);
    s->ad = p.expect_identifier("modul adı");
    if (!s->ad) return StmtRef();
    s->gövdə = make_statement_list(parse_block(p));
    if (!p.expect_block_end("modul")) return StmtRef();
    return s;
}

StmtRef parse_mixin(Parser& p) {
    auto s = make_stmt<Statement::Qarışıq>(p.advance().yer);
    s->ad = p.expect_identifier("qarışıq adı");
    if (!s->ad) return StmtRef();
    s->üzvlər = parse_class_body(p);
    if (!p.expect_block_end("qarışıq")) return StmtRef();
    return s;
}

StmtRef parse_extension(Parser& p) {
    auto s = make_stmt<Statement::Genişlətmə>(p.advance().yer);
    std::optional<TypeAnnotation> type = parse_union_type(p);
    if (!type) return StmtRef();
    s->tip = std::move(*type);
    s->üzvlər = parse_class_body(p, false);
    if (!p.expect_block_end("genişlət")) return StmtRef();
    return s;
}

StmtRef parse_type_alias(Parser& p) {
    auto s = make_stmt<Statement::TipAliası>(p.advance().yer);
    s->ad = p.expect_identifier("tip adı");
    if (!s->ad || !parse_generic_params(p) || !p.expect_token("=", "tip aliası")) {
        return StmtRef();
    }
    std::optional<TypeAnnotation> type = parse_union_type(p);
    if (!type || !p.expect_statement_end()) return StmtRef();
    s->tip = std::move(*type);
    return s;
}

}  // namespace sirav
