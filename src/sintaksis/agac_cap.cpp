// The statement half of the tree printer: the program, statements and their
// records, parameters, arguments, bindings, types and patterns.
#include "sintaksis/agac_cap.h"

#include <charconv>
#include <cmath>

#include "menbe/menbe.h"
#include "menbe/sitat.h"
#include "ortaq/onluq_reqemler.h"

namespace sirav {

// ---- values ----

std::string ast_location(const Yer& yer) {
    std::string s = std::to_string(span_line(yer));
    s += ':';
    s += std::to_string(span_column(yer));
    s += '+';
    s += std::to_string(yer.uzunluq);
    return s;
}

// A null text is treated as an empty one, so the two print alike. Fields where absence has to show
// go through `ast_quoted_or_dash` instead.
std::string ast_quoted(const TextRef& text) {
    return quote_text(text ? text->view() : std::string_view());
}

// The dash for a null text skips `quote_text`, which keeps a missing name apart from an empty one.
std::string ast_quoted_or_dash(const TextRef& text) {
    return text ? quote_text(text->view()) : std::string("-");
}

// An empty list gives `[]`. Null entries are quoted as empty texts and keep their place, so
// positions in the output match positions in the vector.
std::string ast_quoted_list(const std::vector<TextRef>& texts) {
    std::string s = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) s += ", ";
        s += ast_quoted(texts[i]);
    }
    s += ']';
    return s;
}

// Gives a float a text that still reads as a float: a fixed form has a decimal point, and very
// large or very small values take an exponent. 12345678 gives `12345678.0`, 0.0001 gives `0.0001`,
// and 0.00001 gives `1e-5`.
std::string ast_float_text(double v) {
    // NaN and the infinities have no digits to lay out, and a NaN fails every magnitude comparison
    // below, so they are answered first.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    double magnitude = std::fabs(v);
    // Zero is excluded by hand, since it is below 1e-4 but has to print as `0.0`. The bounds also
    // keep the fixed form short enough for `buf`: a value such as 1e300 would need 301 digits
    // there, and the result of `to_chars` is used without looking at its error code.
    if (magnitude >= 1e16 || (magnitude != 0.0 && magnitude < 1e-4)) {
        // The shortest digits in exponent form without padding: "1.5e-7", "1e16".
        const ShortestDigits d = shortest_digits(v);
        std::string out = d.negative ? "-" : "";
        out += d.digits[0];
        // The point is written only when digits follow it. Digits 15 with exponent -7 give
        // `1.5e-7`; the single digit 1 with exponent 16 gives `1e16`.
        if (d.count > 1) {
            out += '.';
            out.append(d.digits + 1, static_cast<size_t>(d.count - 1));
        }
        out += 'e';
        out += std::to_string(d.exponent);
        return out;
    }
    // Without a precision argument `to_chars` writes the fewest digits that read back as the same
    // double, and it does not depend on the locale.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string out(buf, res.ptr - buf);
    // Whole numbers come out of `to_chars` without a point: 3 is `3` and becomes `3.0`, so it
    // can't be mistaken for an integer literal. Negative zero keeps its sign, as `-0.0`.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

// ---- layout ----

void print_ast_list_header(TreePrinter& p, std::string_view label, size_t count) {
    // The count stands in brackets after the label, so a list of two under `budaqlar` is headed
    // `budaqlar: [2]`.
    print_ast_indent(p, label, "[" + std::to_string(count) + "]");
}

// Forms the start of a node's line, such as `Keç 4:1+3`. Callers append their attributes as `
// name=value`, each with its own leading space.
std::string ast_line(std::string_view head, const Yer& yer) {
    std::string s(head);
    s += ' ';
    s += ast_location(yer);
    return s;
}

// Writes one complete line to `p.out`, indented two spaces per depth level: at depth 3 the text
// starts after six spaces. The depth is read at the time of the call, so a node's own line has to
// be printed before the `DepthGuard` that moves its children in. An empty label drops the `label:
// ` prefix, which is how entries of a list are printed.
void print_ast_indent(TreePrinter& p, std::string_view label, std::string_view text) {
    p.out.append(p.depth * 2, ' ');
    if (!label.empty()) {
        p.out += label;
        p.out += ": ";
    }
    p.out += text;
    p.out += '\n';
}

namespace {

// The label heads the whole list; the entries get an empty one, so each starts directly with its
// node name. The pattern and binding lists below work the same way.
void print_type_list(TreePrinter& p, std::string_view label,
                     const std::vector<TypeAnnotation>& types) {
    print_ast_list(p, label, types, [&](const TypeAnnotation& t) { print_ast_type(p, "", t); });
}

void print_pattern_list(TreePrinter& p, std::string_view label,
                        const std::vector<Pattern>& patterns) {
    print_ast_list(p, label, patterns,
                   [&](const Pattern& pattern) { print_ast_pattern(p, "", pattern); });
}

void print_binding_list(TreePrinter& p, std::string_view label,
                        const std::vector<Bağlama>& bindings) {
    print_ast_list(p, label, bindings, [&](const Bağlama& b) { print_ast_binding(p, "", b); });
}

// An absent child leaves no line at all. Expressions that a node must have are dereferenced
// directly by the callers instead.
void print_optional_expression(TreePrinter& p, std::string_view label, const ExprRef& e) {
    if (e) print_ast_expression(p, label, *e);
}

// A null block prints nothing, while a block that is present but empty still goes to
// `print_ast_block`. The output therefore tells a missing branch from an empty one, which calling
// `print_ast_block` directly does not.
void print_optional_block(TreePrinter& p, std::string_view label, const Block& b) {
    if (b) print_ast_block(p, label, b);
}

// Serves `Dayan` and `DavamEt` only: whatever is not `Dayan` is read as a `DavamEt` node, so
// passing another kind would access the wrong type. An unlabelled jump prints `etiket=-`.
void print_labelled(TreePrinter& p, const Statement& s, std::string_view head) {
    print_ast_indent(
        p, "",
        ast_line(head, s.yer) + " etiket=" +
            ast_quoted_or_dash(s.kind == StmtKind::Dayan ? s.as<Statement::Dayan>().etiket
                                                         : s.as<Statement::DavamEt>().etiket));
}

// Shared by `Tələb` and `Zəmanət`, which have the same fields. The condition appears twice, as its
// source text on the head line and as a tree below; `cond` must not be null, while the message may
// be.
void print_contract(TreePrinter& p, std::string_view word, const Yer& yer, const ExprRef& cond,
                    const ExprRef& message, const TextRef& text) {
    print_ast_indent(p, "", ast_line(word, yer) + " mətn=" + ast_quoted(text));
    DepthGuard g(p);
    print_ast_expression(p, "şərt", *cond);
    print_optional_expression(p, "mesaj", message);
}

// The statements whose line is only the name and the location, with their
// children printed by `children`.
template <typename F>
void print_simple(TreePrinter& p, std::string_view head, const Yer& yer, F children) {
    // The head line goes out first, and `children` runs while the guard is alive, so what it
    // prints lands one level deeper. The callers' lambdas capture by reference, which works
    // because they run before this function returns.
    print_ast_indent(p, "", ast_line(head, yer));
    DepthGuard g(p);
    children();
}

// Works on the shared record, so the location comes from `c.yer` and not from the statement node
// around it. The base appears only when the class has one; the interface, mixin and member lists
// are passed on even when empty.
void print_sinif(TreePrinter& p, const SinifE& c) {
    print_ast_indent(p, "",
                     ast_line("Sinif", c.yer) + " ad=" + ast_quoted(c.ad) +
                         " quruluş=" + ast_quoted(c.quruluş) + " mücərrəd=" + ast_bool(c.mücərrəd) +
                         " son=" + ast_bool(c.son) +
                         " annotasiyalar=" + ast_quoted_list(c.annotasiyalar));
    DepthGuard g(p);
    print_ast_decorators(p, c.bəzəyicilər);
    if (c.baza) print_ast_type(p, "baza", *c.baza);
    print_type_list(p, "interfeyslər", c.interfeyslər);
    print_type_list(p, "qarışıqlar", c.qarışıqlar);
    print_ast_statement_list(p, "üzvlər", c.üzvlər);
}

// `oxu` and `yaz` are optional blocks, so a property without accessor bodies shows neither, while
// an accessor with an empty body still shows its label.
void print_xasse(TreePrinter& p, const Xassə& x) {
    print_ast_indent(p, "",
                     ast_line("Xassə", x.yer) + " ad=" + ast_quoted(x.ad) +
                         " statik=" + ast_bool(x.statik) + " tənbəl=" + ast_bool(x.tənbəl) +
                         " yaz_parametri=" + ast_quoted_or_dash(x.yaz_parametri) +
                         " annotasiyalar=" + ast_quoted_list(x.annotasiyalar));
    DepthGuard g(p);
    if (x.tip) print_ast_type(p, "tip", *x.tip);
    print_optional_expression(p, "standart", x.standart);
    print_optional_block(p, "oxu", x.oxu);
    print_optional_block(p, "yaz", x.yaz);
}

void print_enum(TreePrinter& p, const Statement::Sadalama& s) {
    print_ast_indent(p, "", ast_line("Sadalama", s.yer) + " ad=" + ast_quoted(s.ad));
    DepthGuard g(p);
    if (s.əsas_tip) print_ast_type(p, "əsas_tip", *s.əsas_tip);
    // The guard inside the lambda ends with each variant, so the next variant's line returns to
    // the level of the list. Without that scope every variant would nest under the one before it.
    print_ast_list(p, "variantlar", s.variantlar, [&](const SadalamaVariantı& v) {
        print_ast_indent(p, "", ast_line("Variant", v.yer) + " ad=" + ast_quoted(v.ad));
        DepthGuard inner(p);
        print_optional_expression(p, "dəyər", v.dəyər);
        print_ast_arguments(p, "arqumentlər", v.arqumentlər);
        print_ast_parameters(p, v.parametrlər);
    });
    print_ast_statement_list(p, "üzvlər", s.üzvlər);
}

// The arms keep their list order, and the fallback `digər` follows them only when present.
void print_select(TreePrinter& p, const Statement::Seç& s) {
    print_ast_indent(p, "", ast_line("Seç", s.yer));
    DepthGuard g(p);
    print_optional_expression(p, "ifadə", s.ifadə);
    print_ast_list(p, "hallar", s.hallar, [&](const Hal& h) {
        // `Hal` carries no `Yer`, so an arm's line has no location; the patterns and the body's
        // statements are where positions can be found.
        print_ast_indent(p, "", std::string("Hal keç=") + ast_bool(h.keç));
        DepthGuard inner(p);
        print_pattern_list(p, "naxışlar", h.naxışlar);
        print_optional_expression(p, "mühafizə", h.mühafizə);
        print_ast_block(p, "gövdə", h.gövdə);
    });
    print_optional_block(p, "digər", s.digər);
}

// The protected body and the body of each catch clause are printed even when null, as an empty
// list; only `nəhayət` is left out when absent. A clause that binds no name shows `ad=-`.
void print_try(TreePrinter& p, const Statement::Cəhd& s) {
    print_ast_indent(p, "", ast_line("Cəhd", s.yer));
    DepthGuard g(p);
    print_ast_block(p, "gövdə", s.gövdə);
    print_ast_list(p, "tutmalar", s.tutmalar, [&](const Tutma& t) {
        print_ast_indent(p, "", "Tutma ad=" + ast_quoted_or_dash(t.ad));
        DepthGuard inner(p);
        print_type_list(p, "tiplər", t.tiplər);
        print_optional_expression(p, "mühafizə", t.mühafizə);
        print_ast_block(p, "gövdə", t.gövdə);
    });
    print_optional_block(p, "nəhayət", s.nəhayət);
}

// The source expression is required and dereferenced unchecked; step, filter and `yoxsa` are
// optional. The children keep a fixed order, so two printed loops can be compared line by line.
void print_for_each(TreePrinter& p, const Statement::Hər& s) {
    print_ast_indent(p, "",
                     ast_line("Hər", s.yer) + " asinxron=" + ast_bool(s.asinxron) +
                         " etiket=" + ast_quoted_or_dash(s.etiket));
    DepthGuard g(p);
    print_binding_list(p, "bağlamalar", s.bağlamalar);
    print_ast_expression(p, "mənbə", *s.mənbə);
    print_optional_expression(p, "addım", s.addım);
    print_optional_expression(p, "şərt", s.şərt);
    print_ast_block(p, "gövdə", s.gövdə);
    print_optional_block(p, "yoxsa", s.yoxsa);
}

// Everything about the import itself fits on the head line: the path as a list of parts, the
// textual path and the alias as a dash when absent. Only the individually imported names become
// children, and they have no location of their own.
void print_import(TreePrinter& p, const Statement::İdxal& s) {
    print_ast_indent(p, "",
                     ast_line("İdxal", s.yer) + " yol=" + ast_quoted_list(s.yol) + " mətn_yolu=" +
                         ast_quoted_or_dash(s.mətn_yolu) + " ləqəb=" + ast_quoted_or_dash(s.ləqəb) +
                         " hamısı=" + ast_bool(s.hamısı) + " python=" + ast_bool(s.python));
    DepthGuard g(p);
    print_ast_list(p, "elementlər", s.elementlər, [&](const İdxalElementi& e) {
        print_ast_indent(
            p, "", "Element ad=" + ast_quoted(e.ad) + " ləqəb=" + ast_quoted_or_dash(e.ləqəb));
    });
}

}  // namespace

// ---- lists and statements ----

void print_ast_statement_list(TreePrinter& p, std::string_view label,
                              const std::vector<StmtRef>& list) {
    // Entries are dereferenced, so a null statement in the list is not allowed.
    print_ast_list(p, label, list, [&](const StmtRef& s) { print_ast_statement(p, *s); });
}

void print_ast_block(TreePrinter& p, std::string_view label, const Block& block) {
    // One shared empty list stands in for a null block. Being an lvalue, it lets the conditional
    // below yield a reference in both cases, so the items of a present block are not copied just
    // to be printed.
    static const std::vector<StmtRef> empty;
    print_ast_statement_list(p, label, block ? block->items : empty);
}

std::string print_ast_program(const Program& program) {
    TreePrinter p;
    print_ast_statement_list(p, "Proqram", program);
    // `out` is a member of a local object, which `return` does not move by itself; without the
    // `std::move` the whole text would be copied.
    return std::move(p.out);
}

// Prints one statement with its subtree and calls itself through `print_ast_block` and the
// statement lists. Each case returns by itself, and those with a guard have braces, so the depth
// is restored on leaving the case. There is no default: a kind without a case would print nothing,
// so a new statement kind needs a case here as well as in `clone_statement`.
void print_ast_statement(TreePrinter& p, const Statement& s) {
    using S = Statement;
    switch (s.kind) {
        case StmtKind::İfadə:
            // The tag of this node is `İfadəCümləsi`, not the name of its kind; `ifadə` is the
            // label of the expression below it.
            print_simple(p, "İfadəCümləsi", s.yer,
                         [&] { print_ast_expression(p, "ifadə", *s.as<S::İfadə>().ifadə); });
            return;
        case StmtKind::DəyişənElanı: {
            const auto& d = s.as<S::DəyişənElanı>();
            print_ast_indent(p, "", ast_line("DəyişənElanı", s.yer) + " növ=" + ast_quoted(d.növ));
            DepthGuard g(p);
            // Bindings and values are two separate lists, not pairs, so nothing here requires them
            // to be of equal length.
            print_binding_list(p, "bağlamalar", d.bağlamalar);
            print_ast_expression_list(p, "dəyərlər", d.dəyərlər);
            return;
        }
        case StmtKind::Funksiya:
            // Functions and methods hold the same record type and print the same fields; only the
            // tag passed here tells them apart in the output.
            print_ast_function(p, "Funksiya", *s.as<S::Funksiya>().funksiya);
            return;
        case StmtKind::Metod:
            print_ast_function(p, "Metod", *s.as<S::Metod>().funksiya);
            return;
        case StmtKind::Xassə:
            print_xasse(p, *s.as<S::Xassə>().xassə);
            return;
        case StmtKind::Qurucu: {
            const Qurucu& q = *s.as<S::Qurucu>().qurucu;
            print_ast_indent(p, "", ast_line("Qurucu", q.yer) + " ad=" + ast_quoted_or_dash(q.ad));
            DepthGuard g(p);
            // `parametrlər` is dereferenced, so a constructor without parameters still needs a
            // parameter object, with an empty `items`.
            print_ast_parameters(p, q.parametrlər->items);
            print_ast_block(p, "gövdə", q.gövdə);
            return;
        }
        case StmtKind::Dağıdıcı:
            print_simple(p, "Dağıdıcı", s.yer,
                         [&] { print_ast_block(p, "gövdə", s.as<S::Dağıdıcı>().gövdə); });
            return;
        case StmtKind::Sinif:
            print_sinif(p, *s.as<S::Sinif>().sinif);
            return;
        case StmtKind::İnterfeys: {
            const auto& d = s.as<S::İnterfeys>();
            print_ast_indent(p, "", ast_line("İnterfeys", s.yer) + " ad=" + ast_quoted(d.ad));
            DepthGuard g(p);
            print_ast_statement_list(p, "üzvlər", d.üzvlər);
            return;
        }
        case StmtKind::Sadalama:
            print_enum(p, s.as<S::Sadalama>());
            return;
        case StmtKind::Qarışıq: {
            const auto& d = s.as<S::Qarışıq>();
            print_ast_indent(p, "", ast_line("Qarışıq", s.yer) + " ad=" + ast_quoted(d.ad));
            DepthGuard g(p);
            print_ast_statement_list(p, "üzvlər", d.üzvlər);
            return;
        }
        case StmtKind::Genişlətmə: {
            const auto& d = s.as<S::Genişlətmə>();
            // The extended type is a child rather than an attribute, because a type annotation can
            // take several lines of its own.
            print_simple(p, "Genişlətmə", s.yer, [&] {
                print_ast_type(p, "tip", d.tip);
                print_ast_statement_list(p, "üzvlər", d.üzvlər);
            });
            return;
        }
        case StmtKind::TipAliası: {
            const auto& d = s.as<S::TipAliası>();
            print_ast_indent(p, "", ast_line("TipAliası", s.yer) + " ad=" + ast_quoted(d.ad));
            DepthGuard g(p);
            print_ast_type(p, "tip", d.tip);
            return;
        }
        case StmtKind::Modul: {
            const auto& d = s.as<S::Modul>();
            print_ast_indent(p, "", ast_line("Modul", s.yer) + " ad=" + ast_quoted(d.ad));
            DepthGuard g(p);
            print_ast_block(p, "gövdə", d.gövdə);
            return;
        }
        case StmtKind::Şərt: {
            const auto& d = s.as<S::Şərt>();
            print_simple(p, "Şərt", s.yer, [&] {
                // Each tested branch becomes a `Budaq` entry with its condition and body, in the
                // order of the list. A statement with two conditions and a fallback prints
                // `budaqlar` with two entries, then `yoxsa` beside that list, not inside it.
                print_ast_list(p, "budaqlar", d.budaqlar, [&](const auto& item) {
                    const auto& [cond, body] = item;
                    print_ast_indent(p, "", "Budaq");
                    DepthGuard inner(p);
                    print_ast_expression(p, "şərt", *cond);
                    print_ast_block(p, "gövdə", body);
                });
                print_optional_block(p, "yoxsa", d.yoxsa);
            });
            return;
        }
        case StmtKind::Varsa: {
            const auto& d = s.as<S::Varsa>();
            print_simple(p, "Varsa", s.yer, [&] {
                // The tested values share their printing with `Yoxdursa`. The two nodes differ in
                // that only this one has a `yoxsa` block.
                print_ast_condition_bindings(p, d.bağlamalar);
                print_ast_block(p, "gövdə", d.gövdə);
                print_optional_block(p, "yoxsa", d.yoxsa);
            });
            return;
        }
        case StmtKind::Yoxdursa: {
            const auto& d = s.as<S::Yoxdursa>();
            print_simple(p, "Yoxdursa", s.yer, [&] {
                print_ast_condition_bindings(p, d.bağlamalar);
                print_ast_block(p, "gövdə", d.gövdə);
            });
            return;
        }
        case StmtKind::Seç:
            print_select(p, s.as<S::Seç>());
            return;
        case StmtKind::NəQədərKi: {
            const auto& d = s.as<S::NəQədərKi>();
            print_ast_indent(
                p, "", ast_line("NəQədərKi", s.yer) + " etiket=" + ast_quoted_or_dash(d.etiket));
            DepthGuard g(p);
            // Condition first, then body; `TəkrarlaNəQədər` below prints them the other way round.
            print_ast_expression(p, "şərt", *d.şərt);
            print_ast_block(p, "gövdə", d.gövdə);
            return;
        }
        case StmtKind::Həmişə: {
            const auto& d = s.as<S::Həmişə>();
            print_ast_indent(p, "",
                             ast_line("Həmişə", s.yer) + " etiket=" + ast_quoted_or_dash(d.etiket));
            DepthGuard g(p);
            print_ast_block(p, "gövdə", d.gövdə);
            return;
        }
        case StmtKind::Təkrarla: {
            const auto& d = s.as<S::Təkrarla>();
            // The counter name is optional and shows as a dash, but the repeat count `say` is
            // dereferenced and must be there.
            print_ast_indent(p, "",
                             ast_line("Təkrarla", s.yer) +
                                 " sayğac=" + ast_quoted_or_dash(d.sayğac) +
                                 " etiket=" + ast_quoted_or_dash(d.etiket));
            DepthGuard g(p);
            print_ast_expression(p, "say", *d.say);
            print_ast_block(p, "gövdə", d.gövdə);
            return;
        }
        case StmtKind::TəkrarlaNəQədər: {
            const auto& d = s.as<S::TəkrarlaNəQədər>();
            print_ast_indent(
                p, "",
                ast_line("TəkrarlaNəQədər", s.yer) + " etiket=" + ast_quoted_or_dash(d.etiket));
            DepthGuard g(p);
            // The body comes before the condition, matching the order of the node's fields.
            // Swapping the two would change the printed form of every such loop.
            print_ast_block(p, "gövdə", d.gövdə);
            print_ast_expression(p, "şərt", *d.şərt);
            return;
        }
        case StmtKind::Hər:
            print_for_each(p, s.as<S::Hər>());
            return;
        case StmtKind::Dayan:
            print_labelled(p, s, "Dayan");
            return;
        case StmtKind::DavamEt:
            print_labelled(p, s, "DavamEt");
            return;
        case StmtKind::Qaytar:
            print_simple(p, "Qaytar", s.yer, [&] {
                print_ast_expression_list(p, "dəyərlər", s.as<S::Qaytar>().dəyərlər);
            });
            return;
        case StmtKind::Ver:
            // The value is optional: without one the statement is just its head line. `At` below
            // treats its expression the same way.
            print_simple(p, "Ver", s.yer,
                         [&] { print_optional_expression(p, "dəyər", s.as<S::Ver>().dəyər); });
            return;
        case StmtKind::At:
            print_simple(p, "At", s.yer,
                         [&] { print_optional_expression(p, "ifadə", s.as<S::At>().ifadə); });
            return;
        case StmtKind::Cəhd:
            print_try(p, s.as<S::Cəhd>());
            return;
        case StmtKind::İddia: {
            const auto& d = s.as<S::İddia>();
            // `İddia` has no source text field, so it can't go through `print_contract`; otherwise
            // its children are the same.
            print_simple(p, "İddia", s.yer, [&] {
                print_ast_expression(p, "şərt", *d.şərt);
                print_optional_expression(p, "mesaj", d.mesaj);
            });
            return;
        }
        case StmtKind::Tələb: {
            const auto& d = s.as<S::Tələb>();
            print_contract(p, "Tələb", s.yer, d.şərt, d.mesaj, d.mətn);
            return;
        }
        case StmtKind::Zəmanət: {
            const auto& d = s.as<S::Zəmanət>();
            print_contract(p, "Zəmanət", s.yer, d.şərt, d.mesaj, d.mətn);
            return;
        }
        case StmtKind::Sınaq: {
            const auto& d = s.as<S::Sınaq>();
            print_ast_indent(p, "", ast_line("Sınaq", s.yer) + " ad=" + ast_quoted(d.ad));
            DepthGuard g(p);
            print_ast_block(p, "gövdə", d.gövdə);
            return;
        }
        case StmtKind::Gözlənti: {
            const auto& d = s.as<S::Gözlənti>();
            // The attribute `tip` is filled from `xəta_tipi`, so the printed name differs from the
            // field name. It is a dash when no error type is given, whatever `xəta` says.
            print_ast_indent(p, "",
                             ast_line("Gözlənti", s.yer) + " mətn=" + ast_quoted(d.mətn) +
                                 " xəta=" + ast_bool(d.xəta) +
                                 " tip=" + ast_quoted_or_dash(d.xəta_tipi));
            DepthGuard g(p);
            print_ast_expression(p, "ifadə", *d.ifadə);
            return;
        }
        case StmtKind::Təmin: {
            const auto& d = s.as<S::Təmin>();
            print_simple(p, "Təmin", s.yer, [&] {
                print_ast_expression(p, "şərt", *d.şərt);
                print_ast_block(p, "gövdə", d.gövdə);
            });
            return;
        }
        case StmtKind::Gecikdir:
            print_simple(p, "Gecikdir", s.yer,
                         [&] { print_ast_expression(p, "ifadə", *s.as<S::Gecikdir>().ifadə); });
            return;
        case StmtKind::İstifadə: {
            const auto& d = s.as<S::İstifadə>();
            print_simple(p, "İstifadə", s.yer, [&] {
                // The list is labelled `bağlamalar` although the field is `resurslar`; a search of
                // the output has to use the printed label. Each pair becomes a `Cüt` entry with
                // the name on its line and the resource expression, which must not be null, below
                // it.
                print_ast_list(p, "bağlamalar", d.resurslar, [&](const auto& item) {
                    const auto& [name, resource] = item;
                    print_ast_indent(p, "", "Cüt ad=" + ast_quoted(name));
                    DepthGuard inner(p);
                    print_ast_expression(p, "ifadə", *resource);
                });
                print_ast_block(p, "gövdə", d.gövdə);
            });
            return;
        }
        case StmtKind::Keç:
            print_ast_indent(p, "", ast_line("Keç", s.yer));
            return;
        case StmtKind::DayanNöqtəsi:
            print_ast_indent(p, "", ast_line("DayanNöqtəsi", s.yer));
            return;
        case StmtKind::Global:
            // The names stand inline on the head line, so this statement has no child lines
            // however many names it lists.
            print_ast_indent(
                p, "",
                ast_line("Global", s.yer) + " adlar=" + ast_quoted_list(s.as<S::Global>().adlar));
            return;
        case StmtKind::İdxal:
            print_import(p, s.as<S::İdxal>());
            return;
        case StmtKind::İxracSiyahısı:
            // The node has no fields beyond those of its base, so the location is all there is to
            // print.
            print_ast_indent(p, "", ast_line("İxracSiyahısı", s.yer));
            return;
        case StmtKind::Başlanğıc:
            print_simple(p, "Başlanğıc", s.yer,
                         [&] { print_ast_block(p, "gövdə", s.as<S::Başlanğıc>().gövdə); });
            return;
        case StmtKind::Bitiş:
            print_simple(p, "Bitiş", s.yer,
                         [&] { print_ast_block(p, "gövdə", s.as<S::Bitiş>().gövdə); });
            return;
        case StmtKind::Artırma: {
            const auto& d = s.as<S::Artırma>();
            // Prints the operator text `op`; the `op_code` stored beside it does not appear, so a
            // mismatch between the two would not show in the output.
            print_ast_indent(p, "", ast_line("Artırma", s.yer) + " op=" + ast_quoted(d.op));
            DepthGuard g(p);
            print_ast_expression(p, "hədəf", *d.hədəf);
            return;
        }
    }
}

// ---- declarations and their parts ----

void print_ast_function(TreePrinter& p, std::string_view kind, const Funksiya& f) {
    // Used for both functions and methods, with `kind` as the tag. The location is that of the
    // record, and the flags are printed even when false, so each head line has the same attributes
    // in the same order.
    print_ast_indent(p, "",
                     ast_line(kind, f.yer) + " ad=" + ast_quoted(f.ad) + " asinxron=" +
                         ast_bool(f.asinxron) + " generator=" + ast_bool(f.generator) +
                         " statik=" + ast_bool(f.statik) + " mücərrəd=" + ast_bool(f.mücərrəd) +
                         " annotasiyalar=" + ast_quoted_list(f.annotasiyalar));
    DepthGuard g(p);
    print_ast_decorators(p, f.bəzəyicilər);
    print_ast_parameters(p, f.parametrlər->items);
    // An abstract method has a null body and so no `gövdə` entry, whereas a body without
    // statements still shows the label.
    print_optional_block(p, "gövdə", f.gövdə);
}

void print_ast_decorators(TreePrinter& p, const std::vector<Annotasiya>& decorators) {
    for (const Annotasiya& a : decorators) {
        // Decorators without arguments get no line, so the printed lists do not show how many
        // decorators a declaration has.
        if (a.arqumentlər.empty()) continue;
        // The label is a temporary string that lives until the end of this call, long enough for
        // the view passed down. A decorator named `x` with two arguments gives a list labelled
        // `@x`; a null name leaves just `@`.
        print_ast_arguments(p, "@" + (a.ad ? a.ad->str() : std::string()), a.arqumentlər);
    }
}

void print_ast_arguments(TreePrinter& p, std::string_view label,
                         const std::vector<Arqument>& arguments) {
    print_ast_list(p, label, arguments, [&](const Arqument& a) {
        // An argument has no location of its own here; the position is found on the value below
        // it. A positional argument shows `ad=-`, and the two spread flags are printed separately.
        // The value is required.
        print_ast_indent(p, "",
                         "Arqument ad=" + ast_quoted_or_dash(a.ad) + " yayma=" + ast_bool(a.yayma) +
                             " adlı_yayma=" + ast_bool(a.adlı_yayma));
        DepthGuard inner(p);
        print_ast_expression(p, "dəyər", *a.dəyər);
    });
}

void print_ast_parameters(TreePrinter& p, const std::vector<Parametr>& parameters) {
    print_ast_list(p, "parametrlər", parameters, [&](const Parametr& m) {
        // The flags that set how a parameter is matched stay on its line; the type and the default
        // value are children only when present, so a plain parameter takes a single line.
        print_ast_indent(p, "",
                         ast_line("Parametr", m.yer) + " ad=" + ast_quoted(m.ad) + " variadic=" +
                             ast_bool(m.variadic) + " adlı_variadic=" + ast_bool(m.adlı_variadic) +
                             " yalnız_adlı=" + ast_bool(m.yalnız_adlı) +
                             " xassə_görünüşü=" + ast_quoted_or_dash(m.xassə_görünüşü));
        DepthGuard inner(p);
        if (m.tip) print_ast_type(p, "tip", *m.tip);
        print_optional_expression(p, "standart", m.standart);
    });
}

void print_ast_condition_bindings(TreePrinter& p, const std::vector<ŞərtBağlaması>& pairs) {
    print_ast_list(p, "bağlamalar", pairs, [&](const ŞərtBağlaması& pair) {
        print_ast_indent(p, "", "Cüt");
        DepthGuard inner(p);
        // The name binding is optional while the tested expression is not, so an entry that only
        // tests a value shows `Cüt` with just `ifadə` below it.
        if (pair.bağlama) print_ast_binding(p, "bağlama", *pair.bağlama);
        print_ast_expression(p, "ifadə", *pair.ifadə);
    });
}

// Prints a binding target and descends into the parts of a destructuring one. The head line is put
// together first, because the name is part of it only for `Ad` and `Qalan`; the nested parts and
// the type annotation follow as children.
void print_ast_binding(TreePrinter& p, std::string_view label, const Bağlama& b) {
    const BindingPattern& n = b.növ;
    std::string text = "Bağlama " + ast_location(b.yer) + " ";
    switch (n.kind) {
        case BindingPattern::Ad:
            text += "növ=ad ad=" + ast_quoted(n.ad);
            break;
        case BindingPattern::Atma:
            text += "növ=atma";
            break;
        case BindingPattern::Qalan:
            text += "növ=qalan ad=" + ast_quoted(n.ad);
            break;
        case BindingPattern::Kortej:
            text += "növ=kortej";
            break;
        case BindingPattern::Obyekt:
            text += "növ=obyekt";
            break;
    }
    print_ast_indent(p, label, text);
    DepthGuard g(p);
    // Only these two kinds have nested bindings. A tuple target of two names prints `növ=kortej`
    // and an `alt` list of two bindings, each going through this function again.
    if (n.kind == BindingPattern::Kortej) {
        print_binding_list(p, "alt", n.alt);
    } else if (n.kind == BindingPattern::Obyekt) {
        print_ast_list(p, "sahələr", n.sahələr, [&](const BindingField& f) {
            print_ast_indent(p, "", "Sahə ad=" + ast_quoted(f.ad));
            DepthGuard inner(p);
            // A field without a nested binding is just its `Sahə` line; one with a binding prints
            // it below, to any depth.
            if (f.bağlama) print_ast_binding(p, "bağlama", *f.bağlama);
        });
    }
    // Comes after the nested parts and applies to every kind, so a destructuring target can carry
    // a type for the whole value.
    if (b.tip) print_ast_type(p, "tip", *b.tip);
}

// Prints a type by its kind. The same `elementlər` vector holds type arguments, union variants,
// tuple elements or function parameters, and only the label chosen here says which.
void print_ast_type(TreePrinter& p, std::string_view label, const TypeAnnotation& t) {
    switch (t.kind) {
        case TypeAnnotation::Ad: {
            // The path is joined with dots and quoted once as a whole, so parts `a` and `b` are
            // printed as the single text `a.b`. A null part adds no text but keeps its dot: `a`,
            // null, `b` gives `a..b`.
            std::string path;
            for (size_t i = 0; i < t.yol.size(); ++i) {
                if (i > 0) path += '.';
                if (t.yol[i]) path += t.yol[i]->view();
            }
            print_ast_indent(p, label,
                             ast_line("TipAd", t.yer) + " yol=" + quote_text(path) +
                                 " ixtiyari=" + ast_bool(t.ixtiyari));
            DepthGuard g(p);
            print_type_list(p, "arqumentlər", t.elementlər);
            return;
        }
        case TypeAnnotation::Birləşmə: {
            // Unlike the other three kinds, a union is printed without `ixtiyari`, so that flag
            // would not be visible if it were set on one.
            print_ast_indent(p, label, ast_line("TipBirləşmə", t.yer));
            DepthGuard g(p);
            print_type_list(p, "variantlar", t.elementlər);
            return;
        }
        case TypeAnnotation::Kortej: {
            print_ast_indent(p, label,
                             ast_line("TipKortej", t.yer) + " ixtiyari=" + ast_bool(t.ixtiyari));
            DepthGuard g(p);
            print_type_list(p, "elementlər", t.elementlər);
            return;
        }
        case TypeAnnotation::Funksiya: {
            print_ast_indent(p, label,
                             ast_line("TipFunksiya", t.yer) + " ixtiyari=" + ast_bool(t.ixtiyari));
            DepthGuard g(p);
            print_type_list(p, "parametrlər", t.elementlər);
            // The return type is a separate optional child after the parameters, so a function
            // type without one ends with its parameter list.
            if (t.qaytarma) print_ast_type(p, "qaytarma", *t.qaytarma);
            return;
        }
    }
}

// Prints a pattern and, through the lists, its nested patterns. Pattern lines have no location;
// positions appear only on the expressions and types inside them.
void print_ast_pattern(TreePrinter& p, std::string_view label, const Pattern& n) {
    switch (n.kind) {
        case Pattern::Atma:
            print_ast_indent(p, label, "Naxış atma");
            return;
        case Pattern::Literal:
        case Pattern::Şərt: {
            // Literal and condition patterns both keep their expression in `dəyər`, which must be
            // set; the head line is the only difference between them.
            print_ast_indent(p, label, n.kind == Pattern::Literal ? "Naxış literal" : "Naxış şərt");
            DepthGuard g(p);
            print_ast_expression(p, "dəyər", *n.dəyər);
            return;
        }
        case Pattern::Ad:
            print_ast_indent(p, label, "Naxış ad " + ast_quoted(n.ad));
            return;
        case Pattern::Tip: {
            print_ast_indent(p, label, "Naxış tip");
            DepthGuard g(p);
            print_ast_type(p, "tip", *n.tip);
            return;
        }
        case Pattern::Diapazon: {
            print_ast_indent(p, label, std::string("Naxış diapazon xaric=") + ast_bool(n.xaric));
            DepthGuard g(p);
            // A range keeps its lower end in `dəyər`, the field other patterns use for their
            // single value, and its upper end in `son`. Both are dereferenced, so an open-ended
            // range can't be printed here. `xaric` only appears as a flag and changes neither
            // bound.
            print_ast_expression(p, "başlanğıc", *n.dəyər);
            print_ast_expression(p, "son", *n.son);
            return;
        }
        case Pattern::Kortej: {
            print_ast_indent(p, label, "Naxış kortej");
            DepthGuard g(p);
            print_pattern_list(p, "alt", n.alt);
            return;
        }
        case Pattern::Siyahı: {
            // For a list pattern `ad` is the name given to the rest of the elements, hence the
            // label `qalan`; a dash means that no such name was given.
            print_ast_indent(p, label, "Naxış siyahı qalan=" + ast_quoted_or_dash(n.ad));
            DepthGuard g(p);
            print_pattern_list(p, "alt", n.alt);
            return;
        }
        case Pattern::Obyekt: {
            print_ast_indent(p, label, "Naxış obyekt");
            DepthGuard g(p);
            // An object pattern can combine an optional type, positional patterns in `alt` and
            // named fields. Both lists are passed on even when empty, so the reader sees which
            // form was used.
            if (n.tip) print_ast_type(p, "tip", *n.tip);
            print_pattern_list(p, "alt", n.alt);
            print_ast_list(p, "sahələr", n.sahələr, [&](const PatternField& f) {
                print_ast_indent(p, "", "Sahə ad=" + ast_quoted(f.ad));
                DepthGuard inner(p);
                // A field may come without a nested pattern, and then only its name is printed.
                if (f.naxış) print_ast_pattern(p, "naxış", *f.naxış);
            });
            return;
        }
    }
}

}  // namespace sirav
