// Parameter lists of functions, methods, lambdas, constructors and enum
// variants: «(a, b: tam = 1, *, c, ...qalan, **adlılar)», with the checks on
// the order of defaults and variadic parameters.
#include "sintaksis/parser.h"

namespace sirav {

namespace {

// Runs on the finished list and only reports, so the parameters are returned even when their order
// is wrong.
void check_parameters(Parser& p, const std::vector<Parametr>& params) {
    bool default_seen = false;
    for (const Parametr& m : params) {
        // Variadic and named-only parameters take no part in the order of defaults: `(a = 1, *,
        // b)` passes. In `(a = 1, b, c)` both b and c are reported.
        if (m.variadic || m.adlı_variadic || m.yalnız_adlı) continue;
        if (m.standart) {
            default_seen = true;
        } else if (default_seen) {
            p.diagnostics.push_error(
                "SRV-P020", "Standart dəyərli parametr standartsızdan əvvəl gələ bilməz", m.yer,
                "`" + m.ad->str() + "` parametrinin standart dəyəri yoxdur",
                {"standart dəyərli parametrləri sona keçirin"});
        }
    }
    if (params.size() < 2) return;
    // Adding 1 to i rather than subtracting from the size keeps the unsigned arithmetic from
    // wrapping.
    for (size_t i = 0; i + 1 < params.size(); ++i) {
        if (!params[i].variadic) continue;
        for (size_t j = i + 1; j < params.size(); ++j) {
            // A named variadic may follow, as in `(...a, **b)`. Any other later parameter triggers
            // the error, once for each variadic because of the break.
            if (params[j].adlı_variadic) continue;
            p.diagnostics.push_error("SRV-P021", "Variadic parametr sonuncu olmalıdır",
                                     params[i].yer, "`..." + params[i].ad->str() + "` ortadadır");
            break;
        }
    }
}

}  // namespace

std::optional<std::vector<Parametr>> parse_parameters(Parser& p) {
    if (!p.expect_token("(", "parametr siyahısı")) return std::nullopt;
    std::vector<Parametr> params;
    bool named_only = false;
    for (;;) {
        p.skip_newlines();
        if (p.is_punct(")")) break;
        bool done = false;
        // A "*" counts as the separator only directly before "," or ")". It adds no parameter but
        // marks those after it: in `(a, *, b)` only b becomes named-only.
        while (p.is_punct("*") && p.at_punct_in_set(1, {",", ")"})) {
            p.advance();
            named_only = true;
            if (!p.is_punct(",")) {
                done = true;
                break;
            }
            p.advance();
            if (p.is_punct(")")) {
                done = true;
                break;
            }
            p.skip_newlines();
        }
        // The breaks above leave just the inner loop; the flag carries the end of the list out to
        // this one.
        if (done) break;

        Parametr m;
        m.yer = p.peek().yer;
        if (p.eat_punct("...")) {
            m.variadic = true;
        } else if (p.eat_punct("**")) {
            m.adlı_variadic = true;
        }
        // A visibility word counts only when "xassə" follows it. "xassə" alone is stored with the
        // visibility `açıq`, and without it xassə_görünüşü stays unset.
        if (p.at_keyword_in_set(0, {"açıq", "gizli", "qorunan"}) && p.is_keyword_at(1, "xassə")) {
            m.xassə_görünüşü = p.name_text(p.advance().text);
            p.advance();
        } else if (p.is_keyword("xassə")) {
            p.advance();
            m.xassə_görünüşü = p.name_text("açıq");
        }
        m.ad = p.expect_identifier("parametr adı");
        if (!m.ad) return std::nullopt;
        if (p.eat_punct(":")) {
            m.tip = parse_union_type(p);
            if (!m.tip) return std::nullopt;
        }
        if (p.eat_punct("=")) {
            m.standart = parse_expression(p, 0);
            if (!m.standart) return std::nullopt;
        }
        m.yalnız_adlı = named_only;
        params.push_back(std::move(m));
        p.skip_newlines();
        // After a trailing comma the next round meets ")" and stops before starting a parameter.
        if (!p.eat_punct(",")) break;
        p.skip_newlines();
    }
    if (!p.expect_token(")", "parametr siyahısı")) return std::nullopt;
    check_parameters(p, params);
    return params;
}

}  // namespace sirav
