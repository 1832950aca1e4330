// Destructuring bindings: the targets that variable declarations, loops,
// comprehensions and query clauses bind: a name, the wildcard "_", a rest
// «...ad», a tuple «(a, b)» or an object «{ad, yaş: il}». A binding has the
// span of its first token and no type; callers that allow a type fill it.
#include "sintaksis/parser.h"

namespace sirav {

namespace {

bool is_wildcard(const Token& t) {
    // "_" alone lexes as an identifier; both forms are the wildcard.
    return t.is(TokenKind::AD, "_") || t.is_op("_");
}

}  // namespace

std::optional<Bağlama> parse_binding(Parser& p) {
    NestingGuard guard(p);
    if (!guard.ok()) return std::nullopt;
    Bağlama b;
    const Token& t = p.peek();
    b.yer = t.yer;
    BindingPattern& n = b.növ;
    if (is_wildcard(t)) {
        p.advance();
        n.kind = BindingPattern::Atma;
        return b;
    }
    if (t.is_op("...")) {
        p.advance();
        n.kind = BindingPattern::Qalan;
        n.ad = p.expect_identifier("ad");
        if (!n.ad) return std::nullopt;
        return b;
    }
    if (t.is_op("(")) {
        p.advance();
        n.kind = BindingPattern::Kortej;
        while (!p.is_punct(")")) {
            std::optional<Bağlama> element = parse_binding(p);
            if (!element) return std::nullopt;
            n.alt.push_back(std::move(*element));
            if (!p.eat_punct(",")) break;
        }
        if (!p.expect_token(")", "dağıtma")) return std::nullopt;
        return b;
    }
    if (t.is_op("{")) {
        p.advance();
        n.kind = BindingPattern::Obyekt;
        while (!p.is_punct("}")) {
            p.skip_newlines();
            BindingField field;
            field.ad = p.expect_identifier("sahə adı");
            if (!field.ad) return std::nullopt;
            if (p.eat_punct(":")) {
                std::optional<Bağlama> nested = parse_binding(p);
                if (!nested) return std::nullopt;
                field.bağlama = Box<Bağlama>(std::move(*nested));
            }
            n.sahələr.push_back(std::move(field));
            p.skip_newlines();
            if (!p.eat_punct(",")) break;
            p.skip_newlines();
        }
        if (!p.expect_token("}", "obyekt dağıtması")) return std::nullopt;
        return b;
    }
    n.kind = BindingPattern::Ad;
    n.ad = p.expect_identifier("dəyişən adı");
    if (!n.ad) return std::nullopt;
    return b;
}

}  // namespace sirav
