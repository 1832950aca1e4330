// Collection literals and comprehensions: lists «[…]», dictionaries and sets
// «{…}», and the comprehensions written inside «[…]», «{…}» and «(…)».
// Statement ends are skipped after an opening bracket, around commas and
// before a closer, so a literal may span lines.
#include "sintaksis/parser.h"

namespace sirav {

namespace {

// One list element: «value» or «...spread».
bool parse_list_element(Parser& p, Expression::Siyahı& list) {
    // `elementlər` and `yaymalar` run in parallel: entry i of the second says whether element i is
    // a spread. Both grow together, and only after the expression was read.
    bool spread = p.is_punct("...");
    if (spread) p.advance();
    ExprRef element = parse_expression(p, 0);
    if (!element) return false;
    list.elementlər.push_back(std::move(element));
    list.yaymalar.push_back(spread);
    return true;
}

// One dictionary entry: «key: value» or «...spread».
bool parse_dict_entry(Parser& p, std::vector<ExprRef>& keys, std::vector<ExprRef>& values) {
    if (p.is_punct("...")) {
        p.advance();
        ExprRef value = parse_expression(p, 0);
        if (!value) return false;
        // An empty key stands for a spread. It keeps keys and values equally long, so index i
        // refers to the same entry in both.
        keys.emplace_back();
        values.push_back(std::move(value));
        return true;
    }
    ExprRef key = parse_expression(p, 0);
    if (!key) return false;
    if (!p.expect_token(":", "lüğət")) return false;
    ExprRef value = parse_expression(p, 0);
    if (!value) return false;
    // Key and value are stored only once both are parsed, so a failure in the value leaves no key
    // without a partner.
    keys.push_back(std::move(key));
    values.push_back(std::move(value));
    return true;
}

// The rest of a dictionary, up to and including "}": after its first entry
// (statement ends already skipped), or from the start when it opens with a
// spread.
ExprRef finish_dict(Parser& p, Yer yer, std::vector<ExprRef> keys, std::vector<ExprRef> values,
                    bool after_first_entry) {
    // When a first entry is handed in, the caller has stored it already; otherwise the cursor is
    // on `...` and the first entry is read here.
    if (!after_first_entry) {
        if (!parse_dict_entry(p, keys, values)) return ExprRef();
        p.skip_newlines();
    }
    if (!parse_items_after_first(p, "}", [&] { return parse_dict_entry(p, keys, values); }))
        return ExprRef();
    if (!p.expect_token("}", "lüğət")) return ExprRef();
    auto e = make_expr<Expression::Lüğət>(yer);
    e->açarlar = std::move(keys);
    e->dəyərlər = std::move(values);
    return e;
}

}  // namespace

ExprRef parse_list_literal(Parser& p) {
    // Brackets nest through parse_expression, so each level counts against the parser's depth
    // limit.
    NestingGuard guard(p);
    if (!guard.ok()) return ExprRef();
    Yer yer = p.advance().yer;  // "["
    p.skip_newlines();
    auto list = make_expr<Expression::Siyahı>(yer);
    if (p.is_punct("]")) {
        p.advance();
        return list;
    }
    // A leading spread settles that this is a plain list, since a comprehension is considered only
    // after an ordinary first element.
    if (p.is_punct("...")) {
        if (!parse_list_element(p, *list)) return ExprRef();
    } else {
        // A first element that is not a spread may begin a comprehension.
        ExprRef first = parse_expression(p, 0);
        if (!first) return ExprRef();
        // Allows `üçün` to stand on the line after the element.
        p.skip_newlines();
        if (p.is_keyword("üçün")) {
            return parse_comprehension(p, yer, "siyahı", std::move(first), ExprRef(), "]");
        }
        list->elementlər.push_back(std::move(first));
        // The first element bypasses parse_list_element, so its spread flag has to be added by
        // hand to keep the two lists aligned.
        list->yaymalar.push_back(false);
    }
    p.skip_newlines();
    if (!parse_items_after_first(p, "]", [&] { return parse_list_element(p, *list); }))
        return ExprRef();
    if (!p.expect_token("]", "siyahı")) return ExprRef();
    return list;
}

// Decides between four forms by what follows the first expression. `{a üçün …}` is a set
// comprehension, `{a: b üçün …}` a dictionary comprehension, `{a: b, …}` a dictionary and `{a, …}`
// a set.
ExprRef parse_collection_literal(Parser& p) {
    NestingGuard guard(p);
    if (!guard.ok()) return ExprRef();
    Yer yer = p.advance().yer;  // "{"
    p.skip_newlines();
    if (p.is_punct("}")) {
        p.advance();
        // Empty braces mean an empty dictionary; an empty set cannot be written this way.
        return make_expr<Expression::Lüğət>(yer);
    }
    // No key has been read that could settle the form, so a leading spread is taken to mean a
    // dictionary.
    if (p.is_punct("...")) return finish_dict(p, yer, {}, {}, false);

    ExprRef first = parse_expression(p, 0);
    if (!first) return ExprRef();
    p.skip_newlines();
    if (p.is_keyword("üçün")) {
        return parse_comprehension(p, yer, "dəst", std::move(first), ExprRef(), "}");
    }
    if (p.is_punct(":")) {
        p.advance();
        ExprRef value = parse_expression(p, 0);
        if (!value) return ExprRef();
        p.skip_newlines();
        // Only now can the two dictionary forms be told apart, as both begin with `key: value`.
        if (p.is_keyword("üçün")) {
            return parse_comprehension(p, yer, "lüğət", std::move(first), std::move(value), "}");
        }
        std::vector<ExprRef> keys;
        std::vector<ExprRef> values;
        keys.push_back(std::move(first));
        values.push_back(std::move(value));
        return finish_dict(p, yer, std::move(keys), std::move(values), true);
    }
    auto set = make_expr<Expression::Dəst>(yer);
    set->elementlər.push_back(std::move(first));
    // Set elements are plain expressions; unlike list and dictionary entries, they have no branch
    // for `...`.
    if (!parse_items_after_first(p, "}", [&] { return parse_expression_into(p, set->elementlər); }))
        return ExprRef();
    if (!p.expect_token("}", "dəst")) return ExprRef();
    return set;
}

// Called with the cursor on `üçün` and the part before it already parsed. `value` is empty except
// for a dictionary, where `element` is the key. `closer` must match the bracket the caller opened.
// For `[x * 2 üçün x içində xs əgər x > 0]` the element is `x * 2`, the source `xs` and the
// condition `x > 0`.
ExprRef parse_comprehension(Parser& p, Yer yer, std::string_view kind, ExprRef element,
                            ExprRef value, std::string_view closer) {
    if (!p.expect_onda("üçün")) return ExprRef();
    std::optional<Bağlama> binding = parse_binding(p);
    if (!binding) return ExprRef();
    if (!p.expect_onda("içində")) return ExprRef();
    ExprRef source = parse_expression(p, 0);
    if (!source) return ExprRef();
    // Stays empty without `əgər`, which means no filter. One condition is read at most.
    ExprRef condition;
    if (p.is_keyword("əgər")) {
        p.advance();
        condition = parse_expression(p, 0);
        if (!condition) return ExprRef();
    }
    p.skip_newlines();
    if (!p.expect_token(closer, "kolleksiya qurması")) return ExprRef();
    auto e = make_expr<Expression::Qurma>(yer);
    // The three comprehension forms share one node type, so this text is what records whether a
    // list, set or dictionary is built.
    e->növ = p.name_text(kind);
    e->ifadə = std::move(element);
    e->dəyər_ifadəsi = std::move(value);
    e->bağlama = std::move(*binding);
    e->mənbə = std::move(source);
    e->şərt = std::move(condition);
    return e;
}

}  // namespace sirav
