// Match patterns, the alternatives after "hal": the wildcard "_", literals
// and literal ranges, a signed number, names, types and dotted type paths,
// tuples «(a, _)», lists with a rest «[ilk, ...qalan]» and object patterns
// «Nöqtə{x, y: 0}» or «Nöqtə(a, b)». Under «seç tipi» the top-level pattern
// of an arm is a full type annotation.
#include "sintaksis/parser.h"

namespace sirav {

namespace {

// Type words arrive as names; written alone in a pattern they mean the type.
bool is_type_word(std::string_view word) {
    static constexpr std::string_view WORDS[] = {"tam",    "onluq",  "mətn",      "məntiq",
                                                 "simvol", "bayt",   "siyahı",    "lüğət",
                                                 "dəst",   "kortej", "istənilən", "heç"};
    for (std::string_view w : WORDS) {
        if (w == word) return true;
    }
    return false;
}

// A leading "-" is not covered here; parse_pattern handles signed numbers in a branch of its own.
bool is_literal_start(const Token& t) {
    switch (t.kind) {
        case TokenKind::TAM:
        case TokenKind::ONLUQ:
        case TokenKind::METN:
        case TokenKind::SIMVOL:
        case TokenKind::BAYT:
            return true;
        case TokenKind::ACAR:
            return t.text == "doğru" || t.text == "yanlış" || t.text == "boş";
        default:
            return false;
    }
}

// `[ilk, ...qalan]` puts the pattern for `ilk` in alt and the name `qalan` in ad. Without a rest,
// ad stays unset.
std::optional<Pattern> parse_list_pattern(Parser& p) {
    p.advance();  // "["
    Pattern pattern;
    pattern.kind = Pattern::Siyahı;
    while (!p.is_punct("]")) {
        if (p.eat_punct("...")) {
            pattern.ad = p.expect_identifier("qalan adı");
            if (!pattern.ad) return std::nullopt;
            // Leaving the loop here forces the rest to be last: in `[...a, b]` the comma then
            // fails the check for "]".
            break;
        }
        std::optional<Pattern> element = parse_pattern(p, false);
        if (!element) return std::nullopt;
        pattern.alt.push_back(std::move(*element));
        if (!p.eat_punct(",")) break;
    }
    if (!p.expect_token("]", "siyahı naxışı")) return std::nullopt;
    return pattern;
}

// The fields of «Tip{a, b: naxış}» after the "{", up to and including "}".
bool parse_pattern_fields(Parser& p, std::vector<PatternField>& fields) {
    while (!p.is_punct("}")) {
        p.skip_newlines();
        PatternField field;
        field.ad = p.expect_identifier("sahə adı");
        if (!field.ad) return false;
        // In `{x, y: 0}` the field x keeps naxış unset, while y gets the pattern for 0. The
        // sub-pattern is boxed because a pattern holds fields that hold patterns in turn.
        if (p.eat_punct(":")) {
            std::optional<Pattern> sub = parse_pattern(p, false);
            if (!sub) return false;
            field.naxış = Box<Pattern>(std::move(*sub));
        }
        fields.push_back(std::move(field));
        p.skip_newlines();
        if (!p.eat_punct(",")) break;
        // Skipping line ends after the comma lets the loop test see a "}" that stands on its own
        // line after a trailing comma.
        p.skip_newlines();
    }
    return p.expect_token("}", "") != nullptr;
}

// A name, a dotted path, or an object pattern on a path.
std::optional<Pattern> parse_path_pattern(Parser& p) {
    TypeAnnotation type;
    type.kind = TypeAnnotation::Ad;
    type.yer = p.peek().yer;
    // Has to be asked before the name is consumed on the next line.
    bool type_word = is_type_word(p.peek().text);
    type.yol.push_back(p.name_text(p.advance().text));
    // The dot is taken only when a name follows; otherwise it is left unread for the caller.
    while (p.is_punct(".") && p.peek_kind_at(1) == TokenKind::AD) {
        p.advance();
        type.yol.push_back(p.name_text(p.advance().text));
    }
    Pattern pattern;
    if (p.eat_punct("(")) {
        std::optional<std::vector<Pattern>> items = parse_pattern_part(p);
        if (!items || !p.expect_token(")", "")) return std::nullopt;
        // Both object forms share this kind. Patterns given by position, as in `Nöqtə(a, b)`, go
        // to alt, and those given by field name go to sahələr.
        pattern.kind = Pattern::Obyekt;
        pattern.alt = std::move(*items);
        pattern.tip = std::move(type);
        return pattern;
    }
    if (p.eat_punct("{")) {
        pattern.kind = Pattern::Obyekt;
        if (!parse_pattern_fields(p, pattern.sahələr)) return std::nullopt;
        pattern.tip = std::move(type);
        return pattern;
    }
    // A path of two or more names, such as `Rəng.qırmızı`, or a lone type word such as `tam` is a
    // type pattern. Any other single name, such as `x`, falls through and becomes a name pattern.
    if (type.yol.size() > 1 || type_word) {
        pattern.kind = Pattern::Tip;
        pattern.tip = std::move(type);
        return pattern;
    }
    pattern.kind = Pattern::Ad;
    pattern.ad = std::move(type.yol.front());
    return pattern;
}

}  // namespace

// Patterns nest through lists, tuples and objects, and each level comes back through here, so the
// guard bounds the recursion. The nested calls pass false for type_flag, which keeps full type
// annotations to the top level. The order of the tests matters: "_" is also a name token and must
// be caught before the name branch.
std::optional<Pattern> parse_pattern(Parser& p, bool type_flag) {
    NestingGuard guard(p);
    if (!guard.ok()) return std::nullopt;
    const Token& t = p.peek();
    Pattern pattern;
    // "_" lexes as a name; the operator form comes from other token sources.
    if (t.is(TokenKind::AD, "_") || t.is_op("_")) {
        p.advance();
        pattern.kind = Pattern::Atma;
        return pattern;
    }
    // Comes after the wildcard test, so "_" keeps its meaning even where a type is expected.
    if (type_flag) {
        pattern.tip = parse_union_type(p);
        if (!pattern.tip) return std::nullopt;
        pattern.kind = Pattern::Tip;
        return pattern;
    }
    if (is_literal_start(t)) {
        // Only a primary is read, which leaves a range operator for the test below. `1..<5` stores
        // 1 in dəyər, 5 in son and sets xaric; `1..5` differs only in leaving xaric false.
        pattern.dəyər = parse_primary(p);
        if (!pattern.dəyər) return std::nullopt;
        if (p.is_punct("..") || p.is_punct("..<")) {
            pattern.xaric = p.advance().text == "..<";
            pattern.son = parse_primary(p);
            if (!pattern.son) return std::nullopt;
            pattern.kind = Pattern::Diapazon;
            return pattern;
        }
        pattern.kind = Pattern::Literal;
        return pattern;
    }
    // The token after the sign is checked first, so `-x` is not taken here and ends in the error
    // at the bottom.
    if (t.is_op("-") &&
        (p.peek_kind_at(1) == TokenKind::TAM || p.peek_kind_at(1) == TokenKind::ONLUQ)) {
        pattern.dəyər = parse_unary(p);
        if (!pattern.dəyər) return std::nullopt;
        pattern.kind = Pattern::Literal;
        return pattern;
    }
    if (t.is_op("(")) {
        p.advance();
        std::optional<std::vector<Pattern>> items = parse_pattern_part(p);
        if (!items || !p.expect_token(")", "kortej naxışı")) return std::nullopt;
        // One element is enough: `(a)` is a tuple pattern with a single item, not a grouped
        // pattern.
        pattern.kind = Pattern::Kortej;
        pattern.alt = std::move(*items);
        return pattern;
    }
    if (t.is_op("[")) return parse_list_pattern(p);
    if (t.kind == TokenKind::AD) return parse_path_pattern(p);
    p.parser_error("SRV-P001", "Naxış gözlənilirdi",
                   "`" + token_description(t) + "` naxış ola bilməz",
                   {"naxışlar: literal, `_`, ad, `(a, b)`, `[ilk, ...qalan]`, `Tip{sahə}`, "
                    "diapazon"});
    return std::nullopt;
}

// Shared by tuples and positional object patterns. It stops at ")" without consuming it, so each
// caller checks the closing token itself. `()` gives an empty list, while null means that an
// element failed; a trailing comma is accepted.
std::optional<std::vector<Pattern>> parse_pattern_part(Parser& p) {
    std::vector<Pattern> items;
    while (!p.is_punct(")")) {
        std::optional<Pattern> item = parse_pattern(p, false);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
        if (!p.eat_punct(",")) break;
    }
    return items;
}

}  // namespace sirav
