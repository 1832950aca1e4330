// The expression half of the tree printer: every expression variant, the
// literal texts, template parts, markup children and query clauses.
#include "menbe/sitat.h"
#include "sintaksis/agac_cap.h"

namespace sirav {

namespace {

// A null reference prints nothing at all, neither a line nor a dash, so an absent child shows only
// by its missing label. Children passed as `*ref` elsewhere must not be null; a field that may be
// empty has to go through here or be tested first.
void print_optional(TreePrinter& p, std::string_view label, const ExprRef& e) {
    if (e) print_ast_expression(p, label, *e);
}

// Returns a kind word and the value without indentation or line end, because the caller appends it
// to the node's own line: a true `Məntiq` gives "məntiq true".
std::string literal_text(const LiteralValue& v) {
    switch (v.kind) {
        case LiteralValue::Tam:
            // `fits_i64` decides which field holds the number to print: `small` is read when it is
            // set, `tam` otherwise. Both routes give the same "tam " prefix, so the tree does not
            // show which one was taken.
            return "tam " + (v.fits_i64 ? std::to_string(v.small) : bigint_to_string(v.tam));
        case LiteralValue::Onluq:
            return "onluq " + ast_float_text(v.onluq);
        case LiteralValue::Mətn:
            return "mətn " + ast_quoted(v.mətn);
        // Shares the `mətn` field with the case above; the leading word alone tells the two kinds
        // apart in the output.
        case LiteralValue::Simvol:
            return "simvol " + ast_quoted(v.mətn);
        case LiteralValue::Bayt: {
            std::string s = "bayt [";
            // A null `bayt` and an empty one both end up as "bayt []". Elements 7 and 65 give
            // "bayt [7, 65]".
            if (v.bayt) {
                for (size_t i = 0; i < v.bayt->data.size(); ++i) {
                    if (i > 0) s += ", ";
                    // Converts to decimal first; appending the element itself to the string would
                    // add it as a raw character.
                    s += std::to_string(v.bayt->data[i]);
                }
            }
            s += ']';
            return s;
        }
        case LiteralValue::Məntiq:
            return std::string("məntiq ") + ast_bool(v.məntiq);
        case LiteralValue::Boş:
            return "boş";
    }
    // Reached only by a kind that has no case above, since all the cases return. A new literal
    // kind needs its own case, or its line ends right after the node's position and a space.
    return {};
}

// A text part is a single quoted line, while a code part is a header line with its expression
// nested below. With the list header at depth 2, the parts stand at depth 3 and the code
// expression at depth 4.
void print_template_parts(TreePrinter& p, const std::vector<TemplatePart>& parts) {
    print_ast_list(p, "parçalar", parts, [&](const TemplatePart& part) {
        if (part.kind == TemplatePart::Mətn) {
            print_ast_indent(p, "", "Mətn " + ast_quoted(part.mətn));
        } else {
            print_ast_indent(p, "", "Kod format=" + ast_quoted_or_dash(part.format));
            // Lives until the end of this branch, so the next part is back at item depth.
            DepthGuard inner(p);
            print_ast_expression(p, "ifadə", *part.ifadə);
        }
    });
}

// A clause prints one line with its flags, then its binding and expression if present, then its
// keys. The key list is unconditional: a clause without keys still prints "açarlar: [0]".
void print_query_clauses(TreePrinter& p, const std::vector<SorğuBəndi>& clauses) {
    print_ast_list(p, "bəndlər", clauses, [&](const SorğuBəndi& c) {
        print_ast_indent(p, "",
                         ast_line("SorğuBəndi", c.yer) + " növ=" + ast_quoted(c.növ) +
                             " fərqli=" + ast_bool(c.fərqli));
        DepthGuard inner(p);
        if (c.bağlama) print_ast_binding(p, "bağlama", *c.bağlama);
        print_optional(p, "ifadə", c.ifadə);
        print_ast_list(p, "açarlar", c.açarlar, [&](const auto& item) {
            // The item is a pair of key expression and direction flag. The flag goes on the "Açar"
            // line and the expression one level below it; the key is dereferenced unchecked, so it
            // must not be null.
            const auto& [key, descending] = item;
            print_ast_indent(p, "", std::string("Açar azalan=") + ast_bool(descending));
            DepthGuard key_depth(p);
            print_ast_expression(p, "ifadə", *key);
        });
    });
}

// An attribute without a value is just its "Atribut" line, with nothing nested under it. Unlike
// expression nodes, the line carries no source position.
void print_attributes(TreePrinter& p, const std::vector<JSXAtribut>& attributes) {
    print_ast_list(p, "atributlar", attributes, [&](const JSXAtribut& a) {
        print_ast_indent(p, "", "Atribut ad=" + ast_quoted(a.ad) + " yayma=" + ast_bool(a.yayma));
        DepthGuard inner(p);
        print_optional(p, "dəyər", a.dəyər);
    });
}

}  // namespace

// Items get an empty label, so their lines start with the node head. References are dereferenced
// unchecked, which rules this function out for a list that may hold nulls, such as the keys of
// `Lüğət`.
void print_ast_expression_list(TreePrinter& p, std::string_view label,
                               const std::vector<ExprRef>& list) {
    print_ast_list(p, label, list, [&](const ExprRef& e) { print_ast_expression(p, "", *e); });
}

// An expression child is printed directly at item depth, with no wrapping line such as the "Kod"
// line of template parts. It must not be null when the kind is not `Mətn`.
void print_ast_markup_children(TreePrinter& p, const std::vector<JsxChild>& children) {
    print_ast_list(p, "uşaqlar", children, [&](const JsxChild& c) {
        if (c.kind == JsxChild::Mətn) {
            print_ast_indent(p, "", "Mətn " + ast_quoted(c.mətn));
        } else {
            print_ast_expression(p, "", *c.ifadə);
        }
    });
}

// Prints the node's line, with its simple fields on it, and then recurses into the children in a
// fixed order that is part of the format. An `İkili` at depth 2 has its own line there and "sol"
// and "sağ" at depth 3; on return the depth is 2 again. The type given to `as` must match the case
// label, and recursion goes as deep as the tree is nested.
void print_ast_expression(TreePrinter& p, std::string_view label, const Expression& e) {
    using E = Expression;
    switch (e.kind) {
        case ExprKind::Literal:
            print_ast_indent(
                p, label,
                ast_line("Literal", e.yer) + " " + literal_text(e.as<E::Literal>().dəyər));
            return;
        case ExprKind::Şablon: {
            print_ast_indent(p, label, ast_line("Şablon", e.yer));
            // Created after the node's own line, which would otherwise be indented as a child. The
            // braces of the case are needed too: without them a jump to a later label would cross
            // this initialisation and not compile.
            DepthGuard g(p);
            print_template_parts(p, e.as<E::Şablon>().parçalar);
            return;
        }
        case ExprKind::Ad:
            print_ast_indent(p, label, ast_line("Ad", e.yer) + " " + ast_quoted(e.as<E::Ad>().ad));
            return;
        case ExprKind::Özü:
            print_ast_indent(p, label, ast_line("Özü", e.yer));
            return;
        case ExprKind::Üst:
            print_ast_indent(p, label, ast_line("Üst", e.yer));
            return;
        case ExprKind::İkili: {
            const auto& n = e.as<E::İkili>();
            print_ast_indent(p, label, ast_line("İkili", e.yer) + " op=" + ast_quoted(n.op));
            DepthGuard g(p);
            print_ast_expression(p, "sol", *n.sol);
            print_ast_expression(p, "sağ", *n.sağ);
            return;
        }
        case ExprKind::Tək: {
            const auto& n = e.as<E::Tək>();
            print_ast_indent(p, label, ast_line("Tək", e.yer) + " op=" + ast_quoted(n.op));
            DepthGuard g(p);
            print_ast_expression(p, "operand", *n.operand);
            return;
        }
        case ExprKind::Mənimsətmə: {
            const auto& n = e.as<E::Mənimsətmə>();
            print_ast_indent(p, label, ast_line("Mənimsətmə", e.yer) + " op=" + ast_quoted(n.op));
            DepthGuard g(p);
            // Targets and values are two separate lists with their own counts, so even a single
            // target is shown under "hədəflər: [1]".
            print_ast_expression_list(p, "hədəflər", n.hədəflər);
            print_ast_expression_list(p, "dəyərlər", n.dəyərlər);
            return;
        }
        case ExprKind::Çevirmə: {
            const auto& n = e.as<E::Çevirmə>();
            print_ast_indent(p, label,
                             ast_line("Çevirmə", e.yer) + " təhlükəsiz=" + ast_bool(n.təhlükəsiz));
            DepthGuard g(p);
            print_ast_expression(p, "ifadə", *n.ifadə);
            print_ast_type(p, "tip", n.tip);
            return;
        }
        case ExprKind::TipYoxlama: {
            const auto& n = e.as<E::TipYoxlama>();
            print_ast_indent(p, label, ast_line("TipYoxlama", e.yer));
            DepthGuard g(p);
            print_ast_expression(p, "ifadə", *n.ifadə);
            print_ast_type(p, "tip", n.tip);
            return;
        }
        case ExprKind::Üzvlük: {
            const auto& n = e.as<E::Üzvlük>();
            print_ast_indent(p, label, ast_line("Üzvlük", e.yer));
            DepthGuard g(p);
            print_ast_expression(p, "element", *n.element);
            print_ast_expression(p, "kolleksiya", *n.kolleksiya);
            return;
        }
        case ExprKind::BoşYoxlama: {
            const auto& n = e.as<E::BoşYoxlama>();
            print_ast_indent(p, label,
                             ast_line("BoşYoxlama", e.yer) + " inkar=" + ast_bool(n.inkar));
            DepthGuard g(p);
            print_ast_expression(p, "ifadə", *n.ifadə);
            return;
        }
        case ExprKind::Boru: {
            const auto& n = e.as<E::Boru>();
            print_ast_indent(p, label, ast_line("Boru", e.yer));
            DepthGuard g(p);
            print_ast_expression(p, "dəyər", *n.dəyər);
            print_ast_expression(p, "funksiya", *n.funksiya);
            return;
        }
        case ExprKind::Diapazon: {
            const auto& n = e.as<E::Diapazon>();
            print_ast_indent(p, label, ast_line("Diapazon", e.yer) + " xaric=" + ast_bool(n.xaric));
            DepthGuard g(p);
            print_ast_expression(p, "başlanğıc", *n.başlanğıc);
            print_ast_expression(p, "son", *n.son);
            // The step may be missing and then leaves no line, whereas both ends of the range must
            // be present.
            print_optional(p, "addım", n.addım);
            return;
        }
        case ExprKind::Çağırış: {
            const auto& n = e.as<E::Çağırış>();
            print_ast_indent(p, label, ast_line("Çağırış", e.yer));
            DepthGuard g(p);
            print_ast_expression(p, "funksiya", *n.funksiya);
            print_ast_arguments(p, "arqumentlər", n.arqumentlər);
            return;
        }
        case ExprKind::Üzv: {
            const auto& n = e.as<E::Üzv>();
            print_ast_indent(p, label,
                             ast_line("Üzv", e.yer) + " ad=" + ast_quoted(n.ad) +
                                 " təhlükəsiz=" + ast_bool(n.təhlükəsiz));
            DepthGuard g(p);
            print_ast_expression(p, "obyekt", *n.obyekt);
            return;
        }
        case ExprKind::İndeks: {
            const auto& n = e.as<E::İndeks>();
            print_ast_indent(p, label, ast_line("İndeks", e.yer));
            DepthGuard g(p);
            print_ast_expression(p, "obyekt", *n.obyekt);
            print_ast_expression(p, "indeks", *n.indeks);
            return;
        }
        case ExprKind::Dilim: {
            const auto& n = e.as<E::Dilim>();
            print_ast_indent(p, label, ast_line("Dilim", e.yer) + " xaric=" + ast_bool(n.xaric));
            DepthGuard g(p);
            print_ast_expression(p, "obyekt", *n.obyekt);
            // Unlike in `Diapazon`, either bound may be absent here. With both missing, "obyekt"
            // is the only child.
            print_optional(p, "başlanğıc", n.başlanğıc);
            print_optional(p, "son", n.son);
            return;
        }
        case ExprKind::MəcburiAçma: {
            print_ast_indent(p, label, ast_line("MəcburiAçma", e.yer));
            DepthGuard g(p);
            print_ast_expression(p, "ifadə", *e.as<E::MəcburiAçma>().ifadə);
            return;
        }
        case ExprKind::Yayma: {
            print_ast_indent(p, label, ast_line("Yayma", e.yer));
            DepthGuard g(p);
            print_ast_expression(p, "ifadə", *e.as<E::Yayma>().ifadə);
            return;
        }
        case ExprKind::Yeni: {
            const auto& n = e.as<E::Yeni>();
            print_ast_indent(p, label,
                             ast_line("Yeni", e.yer) + " qurucu=" + ast_quoted_or_dash(n.qurucu));
            DepthGuard g(p);
            print_ast_type(p, "tip", n.tip);
            print_ast_arguments(p, "arqumentlər", n.arqumentlər);
            return;
        }
        case ExprKind::Gözlə: {
            print_ast_indent(p, label, ast_line("Gözlə", e.yer));
            DepthGuard g(p);
            print_ast_expression(p, "ifadə", *e.as<E::Gözlə>().ifadə);
            return;
        }
        case ExprKind::Siyahı: {
            const auto& n = e.as<E::Siyahı>();
            // Builds the flags inline, so false and true give "[false, true]" and no flags give
            // "[]". The length comes from `yaymalar` itself, not from `elementlər`.
            std::string flags = "[";
            for (size_t i = 0; i < n.yaymalar.size(); ++i) {
                if (i > 0) flags += ", ";
                flags += ast_bool(n.yaymalar[i]);
            }
            flags += ']';
            print_ast_indent(p, label, ast_line("Siyahı", e.yer) + " yaymalar=" + flags);
            DepthGuard g(p);
            print_ast_expression_list(p, "elementlər", n.elementlər);
            return;
        }
        case ExprKind::Lüğət: {
            const auto& n = e.as<E::Lüğət>();
            print_ast_indent(p, label, ast_line("Lüğət", e.yer));
            DepthGuard g(p);
            // Keys may be null here, so the list cannot go through `print_ast_expression_list`.
            print_ast_list(p, "açarlar", n.açarlar, [&](const ExprRef& key) {
                if (key) {
                    print_ast_expression(p, "", *key);
                } else {
                    // The placeholder keeps the number of items equal to the count in the header
                    // and later keys at their index: one key followed by a null prints "açarlar:
                    // [2]", the key, then "-".
                    print_ast_indent(p, "", "-");
                }
            });
            print_ast_expression_list(p, "dəyərlər", n.dəyərlər);
            return;
        }
        case ExprKind::Dəst: {
            print_ast_indent(p, label, ast_line("Dəst", e.yer));
            DepthGuard g(p);
            print_ast_expression_list(p, "elementlər", e.as<E::Dəst>().elementlər);
            return;
        }
        case ExprKind::Kortej: {
            print_ast_indent(p, label, ast_line("Kortej", e.yer));
            DepthGuard g(p);
            print_ast_expression_list(p, "elementlər", e.as<E::Kortej>().elementlər);
            return;
        }
        case ExprKind::Qurma: {
            const auto& n = e.as<E::Qurma>();
            print_ast_indent(p, label, ast_line("Qurma", e.yer) + " növ=" + ast_quoted(n.növ));
            DepthGuard g(p);
            print_ast_expression(p, "ifadə", *n.ifadə);
            // Printed right after the main expression and before the binding; when it is absent,
            // "bağlama" follows "ifadə" directly.
            print_optional(p, "dəyər_ifadəsi", n.dəyər_ifadəsi);
            print_ast_binding(p, "bağlama", n.bağlama);
            print_ast_expression(p, "mənbə", *n.mənbə);
            print_optional(p, "şərt", n.şərt);
            return;
        }
        case ExprKind::ŞərtIfadəsi: {
            const auto& n = e.as<E::ŞərtIfadəsi>();
            print_ast_indent(p, label, ast_line("ŞərtIfadəsi", e.yer));
            DepthGuard g(p);
            // Branches are pairs of condition and value, grouped under a "Budaq" line that has no
            // position. Both halves must be non-null.
            print_ast_list(p, "budaqlar", n.budaqlar, [&](const auto& item) {
                const auto& [cond, value] = item;
                print_ast_indent(p, "", "Budaq");
                DepthGuard inner(p);
                print_ast_expression(p, "şərt", *cond);
                print_ast_expression(p, "dəyər", *value);
            });
            // The list has restored the depth by now, so "yoxsa" is a sibling of "budaqlar" and
            // not one of its items.
            print_optional(p, "yoxsa", n.yoxsa);
            return;
        }
        case ExprKind::Blok: {
            print_ast_indent(p, label, ast_line("Blok", e.yer));
            DepthGuard g(p);
            print_ast_block(p, "gövdə", e.as<E::Blok>().gövdə);
            return;
        }
        case ExprKind::Lambda: {
            const auto& n = e.as<E::Lambda>();
            print_ast_indent(p, label,
                             ast_line("Lambda", e.yer) + " asinxron=" + ast_bool(n.asinxron) +
                                 " generator=" + ast_bool(n.generator));
            DepthGuard g(p);
            // `parametrlər` is dereferenced unchecked, so it must be set even for a lambda that
            // takes no parameters.
            print_ast_parameters(p, n.parametrlər->items);
            // The kind decides which body field is read; `ifadə` must be non-null when the kind is
            // `İfadə`, and is not touched otherwise.
            if (n.gövdə.kind == LambdaBody::İfadə) {
                print_ast_expression(p, "ifadə", *n.gövdə.ifadə);
            } else {
                print_ast_block(p, "gövdə", n.gövdə.blok);
            }
            return;
        }
        case ExprKind::JSXElement: {
            const auto& n = e.as<E::JSXElement>();
            print_ast_indent(p, label, ast_line("JSXElement", e.yer) + " ad=" + ast_quoted(n.ad));
            DepthGuard g(p);
            // Both lists print their headers even when empty, so an element with neither still has
            // "atributlar: [0]" below it. `JSXParça` goes straight to its children.
            print_attributes(p, n.atributlar);
            print_ast_markup_children(p, n.uşaqlar);
            return;
        }
        case ExprKind::JSXParça: {
            print_ast_indent(p, label, ast_line("JSXParça", e.yer));
            DepthGuard g(p);
            print_ast_markup_children(p, e.as<E::JSXParça>().uşaqlar);
            return;
        }
        case ExprKind::Sorğu: {
            print_ast_indent(p, label, ast_line("Sorğu", e.yer));
            DepthGuard g(p);
            print_query_clauses(p, e.as<E::Sorğu>().bəndlər);
            return;
        }
        case ExprKind::VahidliƏdəd: {
            const auto& n = e.as<E::VahidliƏdəd>();
            print_ast_indent(p, label,
                             ast_line("VahidliƏdəd", e.yer) + " vahid=" + ast_quoted(n.vahid));
            DepthGuard g(p);
            // The number is a child expression with its own line and position; the unit stays on
            // the parent's line.
            print_ast_expression(p, "ədəd", *n.ədəd);
            return;
        }
    }
}

}  // namespace sirav
