// Type annotations: named types with generic arguments, unions, tuple types
// and function types; and the generic parameter lists of declarations. Type
// names are not resolved here: any identifier is a type name.
#include "sintaksis/parser.h"

namespace sirav {

namespace {

// Points at the current token and doesn't consume it; the callers go on to return a failure.
void report_unknown_type(Parser& p) {
    p.parser_error("SRV-T002", "Naməlum tip", "`" + token_description(p.peek()) + "` tip adı deyil",
                   {"əsas tiplər: tam, onluq, mətn, məntiq, simvol, bayt",
                    "kolleksiyalar: siyahı[T], lüğət[A,D], dəst[T], kortej[A,B]"});
}

// Types separated by commas up to `closer` (not consumed); a trailing comma
// is allowed.
bool parse_type_items(Parser& p, std::string_view closer, std::vector<TypeAnnotation>& out) {
    // A closer right at the start gives an empty list. Without a comma after a type the loop stops
    // wherever it is, and the caller's check for the closer rejects something like «[A B]».
    while (!p.is_punct(closer)) {
        std::optional<TypeAnnotation> t = parse_union_type(p);
        if (!t) return false;
        out.push_back(std::move(*t));
        if (!p.eat_punct(",")) break;
    }
    return true;
}

// Parameter types go into elementlər and the result into qaytarma, which stays empty without "->".
std::optional<TypeAnnotation> parse_function_type(Parser& p) {
    TypeAnnotation t;
    t.kind = TypeAnnotation::Funksiya;
    t.yer = p.advance().yer;  // "funksiyaTipi"
    if (!p.expect_token("(", "funksiya tipi")) return std::nullopt;
    if (!parse_type_items(p, ")", t.elementlər)) return std::nullopt;
    if (!p.expect_token(")", "")) return std::nullopt;
    if (p.eat_punct("->")) {
        // The result is a full union type, so in «funksiyaTipi(tam) -> A | B» both alternatives
        // belong to the result.
        std::optional<TypeAnnotation> result = parse_union_type(p);
        if (!result) return std::nullopt;
        t.qaytarma = Box<TypeAnnotation>(std::move(*result));
    }
    // Reached by «funksiyaTipi(tam)?», which makes the function type optional. In
    // «funksiyaTipi(tam) -> mətn?» the mark was already taken by the result.
    if (p.eat_punct("?")) t.ixtiyari = true;
    return t;
}

// «a.b.C[tam]?» gives three parts in yol, one type in elementlər and ixtiyari set.
std::optional<TypeAnnotation> parse_named_type(Parser& p) {
    TypeAnnotation t;
    t.kind = TypeAnnotation::Ad;
    const Token& first = p.peek();
    t.yer = first.yer;
    t.yol.push_back(p.name_text(first.text));
    p.advance();
    // The dot is taken only when a name follows it, so any other dot is left to the caller.
    while (p.is_punct(".") && p.peek_kind_at(1) == TokenKind::AD) {
        p.advance();
        t.yol.push_back(p.name_text(p.advance().text));
    }
    if (p.eat_punct("[")) {
        if (!parse_type_items(p, "]", t.elementlər)) return std::nullopt;
        if (!p.expect_token("]", "generik tip arqumentləri")) return std::nullopt;
    }
    if (p.eat_punct("?")) t.ixtiyari = true;
    return t;
}

// Parentheses group one type or build a tuple, and the comma decides: «(A)» is just A, while
// «(A,)» is a tuple of one. Empty parentheses fail, because a type must come first.
std::optional<TypeAnnotation> parse_parenthesised_type(Parser& p) {
    Yer yer = p.advance().yer;  // "("
    std::optional<TypeAnnotation> inner = parse_union_type(p);
    if (!inner) return std::nullopt;
    if (p.is_punct(",")) {
        TypeAnnotation t;
        t.kind = TypeAnnotation::Kortej;
        t.yer = yer;
        t.elementlər.push_back(std::move(*inner));
        while (p.eat_punct(",")) {
            if (p.is_punct(")")) break;
            std::optional<TypeAnnotation> element = parse_union_type(p);
            if (!element) return std::nullopt;
            t.elementlər.push_back(std::move(*element));
        }
        if (!p.expect_token(")", "kortej tipi")) return std::nullopt;
        if (p.eat_punct("?")) t.ixtiyari = true;
        return t;
    }
    if (!p.expect_token(")", "")) return std::nullopt;
    // Puts the mark on the grouped name itself, so «(tam)?» equals «tam?».
    if (p.eat_punct("?") && inner->kind == TypeAnnotation::Ad) inner->ixtiyari = true;
    return inner;
}

}  // namespace

// A lone type comes back as it is, without a union around it. «A | B | C» becomes one flat union
// of three, while a union in parentheses stays nested as a single element. A "?" belongs to the
// alternative it follows, so in «A | B?» only B is optional.
std::optional<TypeAnnotation> parse_union_type(Parser& p) {
    Yer yer = p.peek().yer;
    std::optional<TypeAnnotation> first = parse_type(p);
    if (!first) return std::nullopt;
    if (!p.is_punct("|")) return first;
    TypeAnnotation t;
    t.kind = TypeAnnotation::Birləşmə;
    t.yer = yer;
    t.elementlər.push_back(std::move(*first));
    while (p.eat_punct("|")) {
        std::optional<TypeAnnotation> next = parse_type(p);
        if (!next) return std::nullopt;
        t.elementlər.push_back(std::move(*next));
    }
    return t;
}

std::optional<TypeAnnotation> parse_type(Parser& p) {
    // Every nested type, whether in brackets, parentheses or a function type, comes back through
    // here, so this one guard bounds the depth of them all.
    NestingGuard guard(p);
    if (!guard.ok()) return std::nullopt;
    const Token& t = p.peek();
    if (t.kind == TokenKind::AD) {
        // Without the parenthesis the word is an ordinary type name.
        if (t.text == "funksiyaTipi" && p.is_punct_at(1, "(")) return parse_function_type(p);
        return parse_named_type(p);
    }
    if (t.is_op("(")) return parse_parenthesised_type(p);
    report_unknown_type(p);
    return std::nullopt;
}

// No bracket gives an empty list, which is a success; only nullopt means failure. Callers must not
// take an empty list for an error.
std::optional<std::vector<GenericParam>> parse_generic_params(Parser& p) {
    std::vector<GenericParam> params;
    if (!p.is_punct("[")) return params;
    p.advance();
    while (!p.is_punct("]")) {
        GenericParam param;
        param.ad = p.expect_identifier("generik parametr");
        if (!param.ad) return std::nullopt;
        if (p.eat_punct(":")) {
            param.bound = parse_union_type(p);
            if (!param.bound) return std::nullopt;
        }
        // Further bounds joined by "və" must be valid types but aren't stored; param.bound holds
        // just the one after the colon.
        while (p.is_keyword("və")) {
            p.advance();
            if (!parse_union_type(p)) return std::nullopt;
        }
        params.push_back(std::move(param));
        if (!p.eat_punct(",")) break;
    }
    if (!p.expect_token("]", "generik parametrlər")) return std::nullopt;
    return params;
}

}  // namespace sirav
