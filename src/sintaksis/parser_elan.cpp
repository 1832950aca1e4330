// The entry of the declaration parser: `is_declaration_start`, the
// modifiers, the dispatch on the declaring keyword, variable and constant
// declarations, functions and methods, and annotations with their
// attachment. Class-like declarations are in parser_sinif.cpp, enums and the
// other declarations in parser_sadalama.cpp.
#include "sintaksis/parser_elan.h"

namespace sirav {

namespace {

// The first `=` decides the form: directly after the first binding and its optional type it means
// the paired form, after a comma list it means the list form. In the paired form binding and value
// share an index; in the list form the counts are not compared, so `a, b = 1` yields two bindings
// and one value.
StmtRef parse_variable_declaration(Parser& p) {
    const Token& keyword = p.peek();
    auto s = make_stmt<Statement::DəyişənElanı>(keyword.yer);
    s->növ = p.name_text(keyword.text);
    // Every declaring word except `dəyişən` demands a value.
    bool must_have_value = keyword.text != "dəyişən";
    p.advance();

    std::optional<Bağlama> first = parse_binding(p);
    if (!first) return StmtRef();
    if (p.eat_punct(":")) {
        first->tip = parse_union_type(p);
        if (!first->tip) return StmtRef();
    }
    if (p.eat_punct("=")) {
        // Paired form: «a = 1, b: tam = 2».
        s->bağlamalar.push_back(std::move(*first));
        ExprRef value = parse_expression(p, 0);
        if (!value) return StmtRef();
        s->dəyərlər.push_back(std::move(value));
        while (p.eat_punct(",")) {
            std::optional<Bağlama> b = parse_binding(p);
            if (!b) return StmtRef();
            if (p.eat_punct(":")) {
                b->tip = parse_union_type(p);
                if (!b->tip) return StmtRef();
            }
            // Once the first binding has a value, each later one needs its own, so `a = 1, b` is
            // an error.
            if (!p.expect_token("=", "çoxlu dəyişən elanı")) return StmtRef();
            value = parse_expression(p, 0);
            if (!value) return StmtRef();
            s->bağlamalar.push_back(std::move(*b));
            s->dəyərlər.push_back(std::move(value));
        }
        if (!p.expect_statement_end()) return StmtRef();
        return s;
    }

    // List form: «a, b: tam = 1, 2»; a trailing type goes to every binding
    // that has none of its own.
    s->bağlamalar.push_back(std::move(*first));
    while (p.eat_punct(",")) {
        std::optional<Bağlama> b = parse_binding(p);
        if (!b) return StmtRef();
        s->bağlamalar.push_back(std::move(*b));
    }
    if (p.eat_punct(":")) {
        std::optional<TypeAnnotation> type = parse_union_type(p);
        if (!type) return StmtRef();
        for (Bağlama& b : s->bağlamalar) {
            // Each binding gets a separate copy of the type. In `a: mətn, b: tam = x, y`, `a`
            // keeps `mətn` and only `b` takes `tam`.
            if (!b.tip) b.tip = clone_type_annotation(*type);
        }
    }
    if (p.eat_punct("=")) {
        do {
            ExprRef value = parse_expression(p, 0);
            if (!value) return StmtRef();
            s->dəyərlər.push_back(std::move(value));
        } while (p.eat_punct(","));
    }
    // Only the list form can arrive here without values. `sabit a, b` is reported once for the
    // whole declaration, and because the statement is still returned, the caller does not start
    // error recovery.
    if (must_have_value && s->dəyərlər.empty()) {
        // Reported, yet the declaration stands.
        const std::string word = s->növ->str();
        p.parser_error("SRV-P021", "`" + word + "` mütləq ilkinləşdirilməlidir", "dəyər verilməyib",
                       {"nümunə: " + word + " A = 5"});
    }
    if (!p.expect_statement_end()) return StmtRef();
    return s;
}

// The record of a function or method, with what every one of them takes
// from its modifiers.
Rc<Funksiya> new_function_record(Yer yer, TextRef name, Params parameters, Block body,
                                 const DeclarationModifiers& modifiers) {
    auto record = make_rc<Funksiya>();
    record->yer = yer;
    record->ad = std::move(name);
    record->parametrlər = std::move(parameters);
    record->gövdə = std::move(body);
    // Only these two flags are shared by functions and methods. parse_function_decl adds the
    // static and abstract ones, so a plain function leaves them at their defaults.
    record->asinxron = modifiers.is_async;
    record->generator = modifiers.is_generator;
    return record;
}

// `in_class_body` matters only for the name: it lets parse_method_head accept `əks`. The result is
// a Funksiya statement even inside a class, whereas `metod` produces a Metod statement.
StmtRef parse_function(Parser& p, const DeclarationModifiers& modifiers, bool in_class_body) {
    std::optional<MethodHead> head = parse_method_head(p, "funksiya adı", in_class_body);
    if (!head) return StmtRef();
    Block body = parse_function_body(p, modifiers.is_generator);
    if (!p.expect_block_end("funksiya")) return StmtRef();
    auto s = make_stmt<Statement::Funksiya>(head->yer);
    s->funksiya = new_function_record(head->yer, std::move(head->name), std::move(head->parameters),
                                      std::move(body), modifiers);
    return s;
}

// Whether the keyword may start a declaration once the modifiers are read.
bool is_declaring_keyword(std::string_view word) {
    // Modifiers are listed along with the declaring words, since a declaration may open with
    // either. `tip` and `son` are left out because they need the lookahead in
    // is_declaration_start.
    static constexpr std::string_view WORDS[] = {
        "dəyişən",   "sabit",    "dəyişməz", "funksiya", "metod",    "xassə",     "qurucu",
        "silinsin",  "sinif",    "obyekt",   "mağaza",   "struktur", "komponent", "sadalama",
        "interfeys", "qarışıq",  "genişlət", "modul",    "açıq",     "gizli",     "qorunan",
        "statik",    "mücərrəd", "tənbəl",   "əvəz et",  "asinxron", "generator"};
    for (std::string_view w : WORDS) {
        if (w == word) return true;
    }
    return false;
}

}  // namespace

// Only looks ahead and consumes nothing, so parse_statement can go on to its other cases after a
// negative answer.
bool is_declaration_start(const Parser& p) {
    const Token& t = p.peek();
    if (t.kind != TokenKind::ACAR) return false;
    if (is_declaring_keyword(t.text)) return true;
    // `tip` opens an alias only in the shape `tip Ad =`.
    if (t.text == "tip") return p.peek_kind_at(1) == TokenKind::AD && p.is_punct_at(2, "=");
    // `son` also closes blocks, so it counts as a modifier only directly before one of these three
    // words.
    if (t.text == "son") return p.at_keyword_in_set(1, {"sinif", "metod", "funksiya"});
    return false;
}

// Takes modifiers in any order and stops, without consuming it, at the first token that is not
// one. Repeats are accepted; for visibility the last word wins, so `açıq gizli` gives `gizli`.
DeclarationModifiers parse_modifiers(Parser& p) {
    DeclarationModifiers m;
    for (;;) {
        const Token& t = p.peek();
        if (t.kind != TokenKind::ACAR) break;
        const std::string& w = t.text;
        if (w == "açıq" || w == "gizli" || w == "qorunan") {
            m.visibility = p.name_text(w);
        } else if (w == "statik") {
            m.is_static = true;
        } else if (w == "mücərrəd") {
            m.is_abstract = true;
        } else if (w == "tənbəl") {
            m.is_lazy = true;
        } else if (w == "əvəz et") {
            m.is_override = true;
        } else if (w == "asinxron") {
            m.is_async = true;
        } else if (w == "generator") {
            m.is_generator = true;
        } else if (w == "son" && p.at_keyword_in_set(1, {"funksiya", "sinif", "metod"})) {
            // The lookahead keeps a block-closing `son` from being swallowed as a modifier.
            m.is_final = true;
        } else if (w == "sabit" && p.is_keyword_at(1, "xassə")) {
            // `sabit` is a modifier only before `xassə`. In `sabit A = 5` it stays unread and
            // parse_declaration dispatches on it as the declaring keyword.
            m.is_constant_property = true;
        } else {
            break;
        }
        p.advance();
    }
    return m;
}

// Each branch hands over with the declaring keyword still unread. `in_class_body` is passed on to
// parse_function alone; the other parsers do not receive it.
StmtRef parse_declaration(Parser& p, bool in_class_body) {
    DeclarationModifiers m = parse_modifiers(p);
    const Token& t = p.peek();
    if (t.kind != TokenKind::ACAR) {
        p.parser_error("SRV-P001", "Elan gözlənilirdi", "modifikatorlardan sonra elan olmalıdır");
        return StmtRef();
    }
    const std::string& w = t.text;
    if (w == "dəyişən" || w == "sabit" || w == "dəyişməz") return parse_variable_declaration(p);
    if (w == "funksiya") return parse_function(p, m, in_class_body);
    if (w == "metod") return parse_method(p, m);
    if (w == "xassə") return parse_property(p, m);
    if (w == "qurucu") return parse_constructor(p);
    if (w == "silinsin") return parse_destructor(p);
    // Five words share one parser, which is given the word to tell them apart.
    if (w == "sinif" || w == "obyekt" || w == "mağaza" || w == "struktur" || w == "komponent") {
        return parse_struct_like(p, m.is_abstract, m.is_final, w);
    }
    if (w == "sadalama") return parse_enum(p);
    if (w == "interfeys") return parse_interface(p);
    if (w == "qarışıq") return parse_mixin(p);
    if (w == "genişlət") return parse_extension(p);
    if (w == "modul") return parse_module(p);
    if (w == "tip") return parse_type_alias(p);
    // Reached when modifiers precede a keyword that declares nothing, as in `statik əgər`.
    p.parser_error("SRV-P001", "Elan gözlənilirdi", "`" + w + "` elan başlada bilməz");
    return StmtRef();
}

// Both flags describe the innermost function, so they are saved and put back around the body. A
// plain function nested in a generator is parsed with `in_generator` false, and the generator's
// remaining statements see true again. The closing word is left for the caller's expect_block_end.
Block parse_function_body(Parser& p, bool generator) {
    bool contracts_allowed = p.contracts_allowed;
    bool in_generator = p.in_generator;
    // Allows contracts at the head of this body; parse_statement clears the flag as it goes.
    p.contracts_allowed = true;
    p.in_generator = generator;
    Block body = make_statement_list(parse_block(p));
    p.contracts_allowed = contracts_allowed;
    p.in_generator = in_generator;
    return body;
}

StmtRef parse_function_decl(Yer yer, TextRef name, Params parameters, Block body,
                            const DeclarationModifiers& modifiers, bool abstract) {
    // The abstract flag is stored from the separate `abstract` argument; `modifiers.is_abstract`
    // is not consulted.
    Rc<Funksiya> record = new_function_record(yer, std::move(name), std::move(parameters),
                                              std::move(body), modifiers);
    record->statik = modifiers.is_static;
    record->mücərrəd = abstract;
    auto s = make_stmt<Statement::Metod>(yer);
    s->funksiya = std::move(record);
    return s;
}

// Expects the declaring keyword as the current token and takes the head's position from it. An
// empty result means some part failed to parse, and the callers give up on the whole declaration.
std::optional<MethodHead> parse_method_head(Parser& p, std::string_view what,
                                            bool may_be_negation) {
    Yer yer = p.advance().yer;
    // A class defines unary minus with a method named `əks`, a keyword that
    // is a name only here.
    TextRef name = may_be_negation && p.is_keyword("əks") ? p.name_text(p.advance().text)
                                                          : p.expect_identifier(what);
    // Generic parameters, like the return type below, are parsed to check and step over them;
    // neither is put into the returned head.
    if (!name || !parse_generic_params(p)) return std::nullopt;
    std::optional<std::vector<Parametr>> params = parse_parameters(p);
    if (!params) return std::nullopt;
    if (p.eat_punct("->") && !parse_union_type(p)) return std::nullopt;
    return MethodHead{yer, std::move(name), make_rc<ParameterList>(std::move(*params))};
}

StmtRef parse_method(Parser& p, const DeclarationModifiers& modifiers) {
    std::optional<MethodHead> head = parse_method_head(p);
    if (!head) return StmtRef();
    // An abstract method ends with its line: it gets an empty body and no closing `son` is looked
    // for.
    if (modifiers.is_abstract) {
        if (!p.expect_statement_end()) return StmtRef();
        return parse_function_decl(head->yer, std::move(head->name), std::move(head->parameters),
                                   Block(), modifiers, true);
    }
    Block body = parse_function_body(p, modifiers.is_generator);
    if (!p.expect_block_end("metod")) return StmtRef();
    return parse_function_decl(head->yer, std::move(head->name), std::move(head->parameters),
                               std::move(body), modifiers, false);
}

std::optional<Annotasiya> parse_annotation(Parser& p) {
    p.advance();  // "@"
    Annotasiya a;
    // The token's kind is not checked, so a keyword can serve as an annotation name too. Without
    // parentheses the argument list stays empty.
    a.ad = p.name_text(token_text(p.peek()));
    p.advance();
    if (p.is_punct("(")) {
        std::optional<std::vector<Arqument>> args = parse_call_arguments(p);
        if (!args) return std::nullopt;
        a.arqumentlər = std::move(*args);
    }
    return a;
}

// Keeps the annotations in source order. An empty vector means there were none, while an empty
// optional means one of them failed to parse.
std::optional<std::vector<Annotasiya>> parse_annotation_run(Parser& p) {
    std::vector<Annotasiya> annotations;
    while (p.is_punct("@")) {
        std::optional<Annotasiya> a = parse_annotation(p);
        if (!a) return std::nullopt;
        annotations.push_back(std::move(*a));
        // Lets annotations stand on separate lines and leaves the position on the statement they
        // belong to.
        p.skip_newlines();
    }
    return annotations;
}

// `statement` must not be null. The names are collected before `annotations` is moved into the
// record.
StmtRef attach_annotations(StmtRef statement, std::vector<Annotasiya> annotations) {
    std::vector<TextRef> names;
    names.reserve(annotations.size());
    for (const Annotasiya& a : annotations)
        names.push_back(a.ad);
    switch (statement->kind) {
        case StmtKind::Funksiya:
        case StmtKind::Metod: {
            // A reference to the statement's own pointer, so that a clone assigned below replaces
            // the record inside the statement.
            Rc<Funksiya>& held = statement->kind == StmtKind::Funksiya
                                     ? statement->as<Statement::Funksiya>().funksiya
                                     : statement->as<Statement::Metod>().funksiya;
            // A record with other owners is copied first: they keep theirs.
            if (held->rc_count() > 1) held = clone_function_record(*held);
            held->annotasiyalar = std::move(names);
            held->bəzəyicilər = std::move(annotations);
            break;
        }
        case StmtKind::Xassə: {
            Rc<Xassə>& held = statement->as<Statement::Xassə>().xassə;
            if (held->rc_count() > 1) held = clone_property_record(*held);
            // A property keeps only the annotation names; the arguments are not stored.
            held->annotasiyalar = std::move(names);
            break;
        }
        case StmtKind::Sinif: {
            Rc<SinifE>& held = statement->as<Statement::Sinif>().sinif;
            if (held->rc_count() > 1) held = clone_class_record(*held);
            held->annotasiyalar = std::move(names);
            held->bəzəyicilər = std::move(annotations);
            break;
        }
        // Other kinds of statement come back unchanged, without their annotations.
        default:
            break;
    }
    return statement;
}

StmtRef parse_annotated_statement(Parser& p) {
    std::optional<std::vector<Annotasiya>> annotations = parse_annotation_run(p);
    if (!annotations) return StmtRef();
    // The run has consumed all leading annotations, so this call sees the bare statement. Coming
    // from parse_statement, contracts are already switched off, and an annotated contract is
    // therefore parsed as not allowed.
    StmtRef statement = parse_statement(p);
    if (!statement) return StmtRef();
    return attach_annotations(std::move(statement), std::move(*annotations));
}

// `start` and `errors_before` are the position and error count from before the member was tried.
// One token is skipped only if neither has changed, so a loop over members cannot stall silently:
// at position 40 with 2 errors before and after, it moves to 41, but with a third error it stays
// at 40.
void recover_member(Parser& p, size_t start, uint64_t errors_before) {
    p.recover_from_error();
    if (p.pos == start && p.diagnostics.error_total() == errors_before) p.advance();
}

}  // namespace sirav
