// The macro expander: substitution, hygiene and the shape of the result.
#include "lekser/makro.h"

namespace sirav {

namespace {

using ParameterMap = std::unordered_map<std::string_view, const std::vector<Token>*>;

// A null pointer gives false, so a caller for whom the edge of the body counts as a line end has
// to test for null itself.
bool is_line_end(const Token* t) {
    return t && (t->kind == TokenKind::SETIR_SONU || t->kind == TokenKind::FAYL_SONU);
}

// What one expansion carries through the recursion. The members are references and a pointer, so
// the definition, both maps and the counter must outlive it.
struct Substitution {
    const MacroDefinition& definition;
    const ParameterMap& parameters;
    const MacroRenames& renames;
    uint64_t* budget;  // tokens still to be made; null for no limit
    // Tells a spent budget from a misplaced block name: both make the substitution give false, but
    // only the latter fills in an error there.
    bool over_budget = false;

    // Takes `n` tokens from the budget; false when it has fewer.
    bool take(uint64_t n) {
        if (!budget) return true;
        // A refused request takes nothing: with 5 left, asking for 6 fails and leaves 5, while
        // asking for 5 succeeds and leaves 0.
        if (n > *budget) {
            over_budget = true;
            return false;
        }
        *budget -= n;
        return true;
    }
};

// Declared ahead because it and `substitute_text` call each other, once per level of nested
// interpolation. On false, `out` may hold part of the result and must be dropped.
bool substitute_macro_body(Substitution& s, const std::vector<Token>& body,
                           const std::vector<Token>* block, std::vector<Token>& out,
                           std::optional<MacroError>& error);

// A text literal whose interpolations are substituted like the body.
bool substitute_text(Substitution& s, const Token& t, std::vector<Token>& out,
                     std::optional<MacroError>& error) {
    // `t` must have parts, which the caller checks with `has_code_part`. Text pieces are copied as
    // they are; each code piece gets a new token list and keeps its format text.
    std::vector<InterpolationPart> parts;
    parts.reserve(t.parts()->size());
    for (const InterpolationPart& part : *t.parts()) {
        const InterpolationPart::Kod* code = part.as_code();
        if (!code) {
            parts.push_back(part);
            continue;
        }
        InterpolationPart::Kod kod;
        kod.format = code->format;
        if (!substitute_macro_body(s, code->tokens, nullptr, kod.tokens, error)) return false;
        parts.push_back(InterpolationPart{std::move(kod)});
    }
    Token copy = t;
    // The record is shared by every copy of the token, the stored definition's included, so the
    // new parts go into a fresh record. Writing into the old one would change later expansions of
    // the same macro.
    auto data = make_rc<TokenData>(*t.data);
    data->parts = std::move(parts);
    copy.data = std::move(data);
    out.push_back(std::move(copy));
    return true;
}

// Lets a text without interpolations take the plain copy path, where no new record has to be
// built.
bool has_code_part(const Token& t) {
    const std::vector<InterpolationPart>* parts = t.parts();
    if (!parts) return false;
    for (const InterpolationPart& part : *parts) {
        if (part.as_code()) return true;
    }
    return false;
}

// Tokens are copied, never shared with the definition or the arguments. The
// rare fields of a token are an immutable record, so a plain copy of the token
// is already independent of its original.
bool substitute_macro_body(Substitution& s, const std::vector<Token>& body,
                           const std::vector<Token>* block, std::vector<Token>& out,
                           std::optional<MacroError>& error) {
    const std::optional<std::string>& block_name = s.definition.block_parameter;
    for (size_t i = 0; i < body.size(); ++i) {
        const Token& t = body[i];
        // One token for this one; a parameter or the block adds what it
        // stands for below.
        if (!s.take(1)) return false;
        const Token* prev = i > 0 ? &body[i - 1] : nullptr;
        const Token* next = i + 1 < body.size() ? &body[i + 1] : nullptr;

        if (t.kind == TokenKind::AD) {
            // A name after "." or "?." is a member, not a variable, so it stays even when it
            // equals a parameter or a local of the macro.
            if (prev && (prev->is_op(".") || prev->is_op("?."))) {
                out.push_back(t);
                continue;
            }
            // An argument label stays as written: in `f(x: x)` the first `x` follows "(" and
            // precedes ":", so only the second is replaced when `x` is a parameter.
            bool label = prev && (prev->is_op("(") || prev->is_op(",")) && next && next->is_op(":");
            if (block_name && t.text == *block_name) {
                // The block may bring whole statements, so its name must stand alone between line
                // ends. The start and the end of the body count as line ends here.
                if ((prev && !is_line_end(prev)) || (next && !is_line_end(next))) {
                    error = MacroError{"SRV-P035",
                                       "Blok parametri yalnız ayrıca sətirdə işlənə bilər",
                                       "`" + *block_name + "` cümlə kimi yazılmalıdır",
                                       {"`" + *block_name + "` sətrində başqa heç nə olmasın"},
                                       t.yer};
                    return false;
                }
                // Without a block the name just disappears from the output. The line ends around
                // it are copied by their own turns of the loop.
                if (block) {
                    if (!s.take(block->size())) return false;
                    out.insert(out.end(), block->begin(), block->end());
                }
                continue;
            }
            if (!label) {
                // The argument's tokens go to `out` and are not scanned again, so a caller's `t`
                // keeps its name even when the macro declares its own `t`.
                auto param = s.parameters.find(t.text);
                if (param != s.parameters.end()) {
                    const std::vector<Token>& argument = *param->second;
                    // With the token taken at the top of the loop this pays for the parentheses
                    // too: `a + b` costs 1 + 4 = 5 and makes five tokens. A one-token argument is
                    // charged 3 although it makes one.
                    if (!s.take(argument.size() + 1)) return false;
                    if (argument.size() == 1) {
                        out.push_back(argument.front());
                    } else {
                        // Parentheses keep the argument one operand: `a + b` passed for `x` in `x
                        // * 2` gives `(a + b) * 2`. An empty argument becomes `()`.
                        out.push_back(make_paren_token("(", t.yer));
                        out.insert(out.end(), argument.begin(), argument.end());
                        out.push_back(make_paren_token(")", t.yer));
                    }
                    continue;
                }
                auto rename = s.renames.find(t.text);
                if (rename != s.renames.end()) {
                    Token copy = t;
                    // Only `text` gets the fresh name; `lexeme` and the span still show the name
                    // as the body wrote it.
                    copy.text = rename->second;
                    out.push_back(std::move(copy));
                    continue;
                }
            }
            out.push_back(t);
            continue;
        }
        if (t.kind == TokenKind::METN && has_code_part(t)) {
            if (!substitute_text(s, t, out, error)) return false;
            continue;
        }
        out.push_back(t);
    }
    return true;
}

}  // namespace

Token make_paren_token(std::string_view paren, Yer yer) {
    return make_token(TokenKind::OP, std::string(paren), std::string(paren), yer);
}

// The "$" cannot occur in a word the lexer reads, so a fresh name never meets one from the source,
// and the number keeps two expansions of one macro apart.
MacroRenames rename_macro_locals(const MacroDefinition& definition, uint64_t number) {
    MacroRenames renames;
    for (const std::string& name : definition.bound_names) {
        bool parameter = definition.block_parameter && *definition.block_parameter == name;
        for (const std::string& p : definition.parameters) {
            if (p == name) parameter = true;
        }
        // A bound name that is also a parameter has to stay findable under its own name, since the
        // caller's tokens replace it.
        if (parameter) continue;
        renames.emplace(name, name + "$m" + std::to_string(number));
    }
    return renames;
}

MacroExpansion expand_macro(const MacroDefinition& definition, const MacroArguments& arguments,
                            const std::vector<Token>* block, Yer call_span, uint64_t number,
                            uint64_t* token_budget) {
    MacroExpansion result;
    // Checked before the map is built, because the loop below indexes the parameters by argument
    // position.
    if (arguments.size() != definition.parameters.size()) {
        result.error = MacroError{
            "SRV-P033",
            "Makro arqumentlərinin sayı uyğun deyil",
            "`" + definition.name + "!` " + std::to_string(definition.parameters.size()) +
                " arqument gözləyir, " + std::to_string(arguments.size()) + " verilib",
            {},
            call_span};
        return result;
    }
    MacroRenames renames = rename_macro_locals(definition, number);
    // The keys view the definition's strings and the values point into `arguments`; neither may
    // change while the body is substituted.
    ParameterMap parameters;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // A repeated name maps to its last argument.
        parameters[definition.parameters[i]] = &arguments[i];
    }
    Substitution s{definition, parameters, renames, token_budget};
    std::vector<Token> body;
    body.reserve(definition.body.size() + 2);
    if (definition.expression) body.push_back(make_paren_token("(", call_span));
    if (!substitute_macro_body(s, definition.body, block, body, result.error)) {
        // The substitution only sets the flag, so the error is made here, at the call's span. The
        // tokens made so far stay in the local `body`, and the result carries none.
        if (s.over_budget)
            result.error = MacroError{"SRV-P036",
                                      "Makro açılışlarının həcmi həddi aşdı",
                                      std::to_string(kMaxMacroTokens) + " token",
                                      {"makro özünü sonsuz çağırırmı?"},
                                      call_span};
        return result;
    }

    if (definition.expression) {
        body.push_back(make_paren_token(")", call_span));
        result.tokens = std::move(body);
        return result;
    }
    // Outer line ends are cut so the expansion does not add empty statements around the call: line
    // end, `x`, line end gives first = 1, last = 2 and leaves `x`. Inner line ends stay, since
    // they separate statements.
    size_t first = 0;
    size_t last = body.size();
    while (first < last && body[first].kind == TokenKind::SETIR_SONU)
        ++first;
    while (last > first && body[last - 1].kind == TokenKind::SETIR_SONU)
        --last;
    // Nothing is left when the body is empty or held only a block name and the call passed no
    // block. A `keç` keeps a statement in the call's place.
    if (first == last) {
        result.tokens.push_back(make_token(TokenKind::ACAR, "keç", "keç", call_span));
        return result;
    }
    result.tokens.assign(std::make_move_iterator(body.begin() + first),
                         std::make_move_iterator(body.begin() + last));
    return result;
}

std::set<std::string> scan_macro_body(const std::vector<Token>& body) {
    std::set<std::string> names;
    // Running off the body counts as a line end, so testing this first makes `body[n]` safe to
    // read below.
    auto line_end = [&](size_t i) {
        return i >= body.size() || body[i].kind == TokenKind::SETIR_SONU ||
               body[i].kind == TokenKind::FAYL_SONU;
    };
    // The names of a destructuring form: identifiers after one of `openers`,
    // from `from` up to a line end or the token that ends the form.
    auto scan = [&](size_t from, auto stops, std::initializer_list<std::string_view> openers) {
        // The token before decides: in `(a, b) = f(c, d)` the scan takes `a` after "(" and `b`
        // after ",", then stops at "=", so `c` and `d` are not taken for declarations.
        for (size_t i = from; !line_end(i) && !stops(body[i]); ++i) {
            if (body[i].kind != TokenKind::AD || i == 0) continue;
            const Token& prev = body[i - 1];
            for (std::string_view op : openers) {
                if (prev.is_op(op)) {
                    names.insert(body[i].text);
                    break;
                }
            }
        }
    };
    for (size_t i = 0; i < body.size(); ++i) {
        const Token& t = body[i];
        if (t.kind != TokenKind::ACAR) continue;
        size_t n = i + 1;
        if (t.text == "dəyişən" || t.text == "sabit" || t.text == "dəyişməz") {
            if (line_end(n) || body[n].is_op("=")) continue;
            if (body[n].kind == TokenKind::AD) names.insert(body[n].text);
            scan(n + 1, [](const Token& x) { return x.is_op("="); }, {",", "(", "["});
        } else if (t.text == "hər") {
            if (line_end(n) || body[n].is_keyword("üçün")) continue;
            if (body[n].kind == TokenKind::AD) names.insert(body[n].text);
            scan(n + 1, [](const Token& x) { return x.is_keyword("üçün"); }, {",", "("});
        } else if (t.text == "funksiya") {
            // Only the function's own name is taken; a function without a name adds nothing, and
            // its parameters are not collected.
            if (!line_end(n) && body[n].kind == TokenKind::AD) names.insert(body[n].text);
        } else if (t.text == "tut") {
            // Steps over an opening parenthesis, so `tut (e)` and `tut e` both give `e`.
            if (!line_end(n) && body[n].is_op("(")) ++n;
            if (!line_end(n) && body[n].kind == TokenKind::AD) names.insert(body[n].text);
        }
    }
    return names;
}

}  // namespace sirav
