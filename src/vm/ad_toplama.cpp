/*
 * Walks a syntax tree and gathers the names that occur in it, along with a flag for deferred
 * expressions. Declared names, used names and the names in types land in one set, with no regard
 * to scope, and the walk goes into nested functions, lambdas and classes too. The three functions
 * at the end each start a Collector on one kind of root; its helpers and the two large switches
 * then call each other down to the leaves. Results are added to the caller's collection, which is
 * never cleared, so several trees can be gathered into one.
 */
#include "vm/ad_toplama.h"

#include "ortaq/interner.h"

namespace sirav {

namespace {

// Holds nothing but the reference to the caller's collection, so a temporary one per call is
// enough. The helpers accept null references and absent parts, which lets the switches pass
// optional fields without testing them.
struct Collector {
    NameCollection& out;

    // Interning comes first because the set holds pointers: equal texts from different places must
    // lead to the same pointer. A lookup has to intern its text in the same way. Null is skipped,
    // as for the name of an unnamed constructor.
    void name(const TextRef& text) {
        if (text) out.names.insert(intern_text(text).get());
    }
    // Records the two names that stand behind a reference to the current object or its base. Such
    // an expression has its own node kind and no Ad node, so without this the names would be
    // missed.
    void self() {
        name(intern_text("özü"));
        name(intern_text("__sinif__"));
    }

    void expr(const ExprRef& e) {
        if (e) expression(*e);
    }
    void exprs(const std::vector<ExprRef>& list) {
        for (const ExprRef& e : list)
            expr(e);
    }
    // A null block is a body that wasn't written, such as an absent "yoxsa", and adds nothing. The
    // statements inside it are dereferenced without a test and must not be null.
    void block(const Block& b) {
        if (!b) return;
        for (const StmtRef& s : b->items)
            statement(*s);
    }
    // For member lists, which are plain vectors and not a Block. As in block, the entries must not
    // be null.
    void statements(const std::vector<StmtRef>& list) {
        for (const StmtRef& s : list)
            statement(*s);
    }
    // Takes all parts of a dotted name and then goes down into elementlər and the result type.
    // «a.B[C]» adds a, B and C. For unions, tuples and function types the alternatives, elements
    // or parameters sit in elementlər, so the same loop covers them.
    void type(const TypeAnnotation& t) {
        for (const TextRef& part : t.yol)
            name(part);
        for (const TypeAnnotation& element : t.elementlər)
            type(element);
        if (t.qaytarma) type(*t.qaytarma);
    }
    void types(const std::vector<TypeAnnotation>& list) {
        for (const TypeAnnotation& t : list)
            type(t);
    }
    void optional_type(const std::optional<TypeAnnotation>& t) {
        if (t) type(*t);
    }
    // Follows a declared pattern down to its innermost names: the simple name, the nested bindings
    // in alt and the fields.
    void binding(const Bağlama& b) {
        const BindingPattern& p = b.növ;
        name(p.ad);
        for (const Bağlama& inner : p.alt)
            binding(inner);
        for (const BindingField& field : p.sahələr) {
            // The field's own name is recorded even when an inner binding follows that introduces
            // other names.
            name(field.ad);
            if (field.bağlama) binding(*field.bağlama);
        }
        optional_type(b.tip);
    }
    // Visits all the fields whatever kind of pattern it is, and relies on the helpers to skip the
    // null ones. Both dəyər and son are expressions, so names used inside a pattern are found as
    // well.
    void pattern(const Pattern& p) {
        expr(p.dəyər);
        expr(p.son);
        name(p.ad);
        optional_type(p.tip);
        for (const Pattern& inner : p.alt)
            pattern(inner);
        for (const PatternField& field : p.sahələr) {
            name(field.ad);
            if (field.naxış) pattern(*field.naxış);
        }
    }
    void arguments(const std::vector<Arqument>& list) {
        for (const Arqument& a : list)
            expr(a.dəyər);
    }
    // Besides the parameter's name this covers its type and its default value, which may refer to
    // other names. The text of xassə_görünüşü goes in too when it is present.
    void parameters(const std::vector<Parametr>& list) {
        for (const Parametr& p : list) {
            name(p.ad);
            optional_type(p.tip);
            expr(p.standart);
            name(p.xassə_görünüşü);
        }
    }
    // The list is held by a reference that may be null, unlike the plain vector in parameters.
    void params(const Params& list) {
        if (list) parameters(list->items);
    }
    void decorators(const std::vector<Annotasiya>& list) {
        for (const Annotasiya& a : list) {
            name(a.ad);
            arguments(a.arqumentlər);
        }
    }
    // The body leads back to statement, so functions declared inside are walked in full and their
    // names join those of the outer one.
    void function(const Funksiya& f) {
        name(f.ad);
        params(f.parametrlər);
        block(f.gövdə);
        decorators(f.bəzəyicilər);
    }
    void jsx_children(const std::vector<JsxChild>& children) {
        for (const JsxChild& child : children)
            expr(child.ifadə);
    }
    // Each pair may come without a binding; its expression is then visited alone.
    void condition_bindings(const std::vector<ŞərtBağlaması>& pairs) {
        for (const ŞərtBağlaması& pair : pairs) {
            if (pair.bağlama) binding(*pair.bağlama);
            expr(pair.ifadə);
        }
    }

    // These two branch on the kind of node and call the helpers above, which call them in turn.
    // The depth of the recursion follows the depth of the tree.
    void statement(const Statement& s);
    void expression(const Expression& e);
};

// Visits the parts of one statement that can hold names. The switch has no default label, so a
// compiler that warns about unhandled enum values can point to a new StmtKind; without a case of
// its own such a kind would add nothing.
void Collector::statement(const Statement& s) {
    switch (s.kind) {
        case StmtKind::İfadə:
            expr(s.as<Statement::İfadə>().ifadə);
            return;
        case StmtKind::DəyişənElanı: {
            // One declaration may have several bindings and several values, and the two lists are
            // walked separately because their lengths need not agree.
            const auto& d = s.as<Statement::DəyişənElanı>();
            for (const Bağlama& b : d.bağlamalar)
                binding(b);
            exprs(d.dəyərlər);
            return;
        }
        case StmtKind::Funksiya:
            function(*s.as<Statement::Funksiya>().funksiya);
            return;
        case StmtKind::Metod:
            // A method carries the same record as a function, so both go through one helper.
            function(*s.as<Statement::Metod>().funksiya);
            return;
        case StmtKind::Xassə: {
            // Both accessor bodies are walked, and yaz_parametri is added because it is a name
            // that the setter's body can use.
            const Xassə& x = *s.as<Statement::Xassə>().xassə;
            name(x.ad);
            optional_type(x.tip);
            expr(x.standart);
            block(x.oxu);
            block(x.yaz);
            name(x.yaz_parametri);
            return;
        }
        case StmtKind::Qurucu: {
            const Qurucu& q = *s.as<Statement::Qurucu>().qurucu;
            name(q.ad);
            params(q.parametrlər);
            block(q.gövdə);
            return;
        }
        case StmtKind::Dağıdıcı:
            block(s.as<Statement::Dağıdıcı>().gövdə);
            return;
        case StmtKind::Sinif: {
            // Members are walked along with the class, so the names in all its methods are
            // included. Base, interfaces and mixins are types, and type() turns them into names.
            const SinifE& c = *s.as<Statement::Sinif>().sinif;
            name(c.ad);
            statements(c.üzvlər);
            optional_type(c.baza);
            types(c.interfeyslər);
            types(c.qarışıqlar);
            decorators(c.bəzəyicilər);
            return;
        }
        case StmtKind::İnterfeys: {
            const auto& i = s.as<Statement::İnterfeys>();
            name(i.ad);
            statements(i.üzvlər);
            return;
        }
        case StmtKind::Sadalama: {
            const auto& e = s.as<Statement::Sadalama>();
            name(e.ad);
            // A variant may have a value, arguments and parameters of its own; the lists that are
            // empty add nothing.
            for (const SadalamaVariantı& v : e.variantlar) {
                name(v.ad);
                expr(v.dəyər);
                arguments(v.arqumentlər);
                parameters(v.parametrlər);
            }
            statements(e.üzvlər);
            optional_type(e.əsas_tip);
            return;
        }
        case StmtKind::Qarışıq: {
            const auto& q = s.as<Statement::Qarışıq>();
            name(q.ad);
            statements(q.üzvlər);
            return;
        }
        case StmtKind::Genişlətmə: {
            const auto& g = s.as<Statement::Genişlətmə>();
            // An extension has no name of its own, only the type it extends.
            type(g.tip);
            statements(g.üzvlər);
            return;
        }
        case StmtKind::TipAliası: {
            const auto& t = s.as<Statement::TipAliası>();
            name(t.ad);
            type(t.tip);
            return;
        }
        case StmtKind::Modul: {
            const auto& m = s.as<Statement::Modul>();
            name(m.ad);
            block(m.gövdə);
            return;
        }
        case StmtKind::Şərt: {
            const auto& c = s.as<Statement::Şərt>();
            // Each branch is a pair of condition and block, and the final "yoxsa" stands apart
            // from them because it has no condition.
            for (const auto& [condition, branch] : c.budaqlar) {
                expr(condition);
                block(branch);
            }
            block(c.yoxsa);
            return;
        }
        case StmtKind::Varsa: {
            const auto& v = s.as<Statement::Varsa>();
            condition_bindings(v.bağlamalar);
            block(v.gövdə);
            block(v.yoxsa);
            return;
        }
        case StmtKind::Yoxdursa: {
            const auto& y = s.as<Statement::Yoxdursa>();
            condition_bindings(y.bağlamalar);
            block(y.gövdə);
            return;
        }
        case StmtKind::Seç: {
            const auto& m = s.as<Statement::Seç>();
            expr(m.ifadə);
            // For each arm the patterns, the body and the guard are visited. The names that a
            // pattern introduces are recorded just like those the guard and the body use.
            for (const Hal& arm : m.hallar) {
                for (const Pattern& p : arm.naxışlar)
                    pattern(p);
                block(arm.gövdə);
                expr(arm.mühafizə);
            }
            block(m.digər);
            return;
        }
        case StmtKind::NəQədərKi: {
            const auto& w = s.as<Statement::NəQədərKi>();
            expr(w.şərt);
            block(w.gövdə);
            return;
        }
        case StmtKind::Həmişə:
            block(s.as<Statement::Həmişə>().gövdə);
            return;
        case StmtKind::Təkrarla: {
            const auto& r = s.as<Statement::Təkrarla>();
            expr(r.say);
            block(r.gövdə);
            // The counter is optional, and name skips it when it is null.
            name(r.sayğac);
            return;
        }
        case StmtKind::TəkrarlaNəQədər: {
            const auto& r = s.as<Statement::TəkrarlaNəQədər>();
            block(r.gövdə);
            expr(r.şərt);
            return;
        }
        case StmtKind::Hər: {
            const auto& h = s.as<Statement::Hər>();
            // The bindings, the source and the body are joined by the step, the condition and the
            // "yoxsa" block, which are skipped where they are null.
            for (const Bağlama& b : h.bağlamalar)
                binding(b);
            expr(h.mənbə);
            block(h.gövdə);
            expr(h.addım);
            expr(h.şərt);
            block(h.yoxsa);
            return;
        }
        case StmtKind::Qaytar:
            exprs(s.as<Statement::Qaytar>().dəyərlər);
            return;
        case StmtKind::Ver:
            expr(s.as<Statement::Ver>().dəyər);
            return;
        case StmtKind::At:
            expr(s.as<Statement::At>().ifadə);
            return;
        case StmtKind::Cəhd: {
            const auto& t = s.as<Statement::Cəhd>();
            block(t.gövdə);
            // A clause can name the caught value and list the types it accepts; both are added,
            // together with the names in its guard.
            for (const Tutma& clause : t.tutmalar) {
                block(clause.gövdə);
                name(clause.ad);
                types(clause.tiplər);
                expr(clause.mühafizə);
            }
            block(t.nəhayət);
            return;
        }
        case StmtKind::İddia: {
            const auto& a = s.as<Statement::İddia>();
            expr(a.şərt);
            expr(a.mesaj);
            return;
        }
        case StmtKind::Tələb: {
            const auto& t = s.as<Statement::Tələb>();
            expr(t.şərt);
            expr(t.mesaj);
            return;
        }
        case StmtKind::Zəmanət: {
            const auto& z = s.as<Statement::Zəmanət>();
            expr(z.şərt);
            expr(z.mesaj);
            return;
        }
        case StmtKind::Sınaq:
            block(s.as<Statement::Sınaq>().gövdə);
            return;
        case StmtKind::Gözlənti:
            expr(s.as<Statement::Gözlənti>().ifadə);
            return;
        case StmtKind::Təmin: {
            const auto& t = s.as<Statement::Təmin>();
            expr(t.şərt);
            block(t.gövdə);
            return;
        }
        case StmtKind::Gecikdir:
            // Set for a deferred expression at any depth, also one inside a nested function or
            // lambda, and not reset anywhere here. The expression is then walked like any other.
            out.has_defer = true;
            expr(s.as<Statement::Gecikdir>().ifadə);
            return;
        case StmtKind::İstifadə: {
            const auto& u = s.as<Statement::İstifadə>();
            // Every resource is a name with the expression that supplies it, and the name is
            // recorded like that of a declared variable.
            for (const auto& [resource, value] : u.resurslar) {
                name(resource);
                expr(value);
            }
            block(u.gövdə);
            return;
        }
        case StmtKind::Global:
            for (const TextRef& n : s.as<Statement::Global>().adlar)
                name(n);
            return;
        case StmtKind::İdxal: {
            const auto& i = s.as<Statement::İdxal>();
            // All parts of the path are recorded, then the alias. An imported element adds both
            // its own name and its alias, even though the alias is what the importing code writes.
            for (const TextRef& part : i.yol)
                name(part);
            name(i.ləqəb);
            for (const İdxalElementi& element : i.elementlər) {
                name(element.ad);
                name(element.ləqəb);
            }
            return;
        }
        case StmtKind::Başlanğıc:
            block(s.as<Statement::Başlanğıc>().gövdə);
            return;
        case StmtKind::Bitiş:
            block(s.as<Statement::Bitiş>().gövdə);
            return;
        case StmtKind::Artırma:
            // The target is an expression, so a plain variable reaches the set through the Ad
            // case, and for an element the object and the index are walked.
            expr(s.as<Statement::Artırma>().hədəf);
            return;
        // These kinds add nothing to the collection.
        case StmtKind::Dayan:
        case StmtKind::DavamEt:
        case StmtKind::Keç:
        case StmtKind::DayanNöqtəsi:
        case StmtKind::İxracSiyahısı:
            return;
    }
}

// The counterpart of statement for expressions, again without a default label. Operands are passed
// on without null tests, because expr ignores a null one.
void Collector::expression(const Expression& e) {
    switch (e.kind) {
        case ExprKind::Literal:
            return;
        case ExprKind::Şablon:
            // A part whose ifadə is null adds nothing; the others are walked as full expressions.
            for (const TemplatePart& part : e.as<Expression::Şablon>().parçalar)
                expr(part.ifadə);
            return;
        case ExprKind::Ad:
            // The place where a plain use of a variable is recorded. Nearly all other cases only
            // lead down to this one.
            name(e.as<Expression::Ad>().ad);
            return;
        case ExprKind::Özü:
        case ExprKind::Üst:
            self();
            return;
        case ExprKind::İkili: {
            const auto& b = e.as<Expression::İkili>();
            expr(b.sol);
            expr(b.sağ);
            return;
        }
        case ExprKind::Tək:
            expr(e.as<Expression::Tək>().operand);
            return;
        case ExprKind::Mənimsətmə: {
            // Targets are expressions and not bindings, so a name that is assigned to is found in
            // the same way as one that is read.
            const auto& a = e.as<Expression::Mənimsətmə>();
            exprs(a.hədəflər);
            exprs(a.dəyərlər);
            return;
        }
        case ExprKind::Çevirmə: {
            const auto& c = e.as<Expression::Çevirmə>();
            expr(c.ifadə);
            // The target type is walked too, so a class that is mentioned only in a conversion is
            // still found. The type test below does the same.
            type(c.tip);
            return;
        }
        case ExprKind::TipYoxlama: {
            const auto& t = e.as<Expression::TipYoxlama>();
            expr(t.ifadə);
            type(t.tip);
            return;
        }
        case ExprKind::Üzvlük: {
            const auto& m = e.as<Expression::Üzvlük>();
            expr(m.element);
            expr(m.kolleksiya);
            return;
        }
        case ExprKind::BoşYoxlama:
            expr(e.as<Expression::BoşYoxlama>().ifadə);
            return;
        case ExprKind::Boru: {
            const auto& p = e.as<Expression::Boru>();
            expr(p.dəyər);
            expr(p.funksiya);
            return;
        }
        case ExprKind::Diapazon: {
            const auto& r = e.as<Expression::Diapazon>();
            expr(r.başlanğıc);
            expr(r.son);
            expr(r.addım);
            return;
        }
        case ExprKind::Çağırış: {
            const auto& c = e.as<Expression::Çağırış>();
            expr(c.funksiya);
            arguments(c.arqumentlər);
            return;
        }
        case ExprKind::Üzv:
            // Only the object is walked. The member's name is not recorded, so «a.b.c» adds just
            // a. In a type, by contrast, every part of the dotted name is added.
            expr(e.as<Expression::Üzv>().obyekt);
            return;
        case ExprKind::İndeks: {
            const auto& i = e.as<Expression::İndeks>();
            expr(i.obyekt);
            expr(i.indeks);
            return;
        }
        case ExprKind::Dilim: {
            const auto& d = e.as<Expression::Dilim>();
            expr(d.obyekt);
            expr(d.başlanğıc);
            expr(d.son);
            return;
        }
        case ExprKind::MəcburiAçma:
            expr(e.as<Expression::MəcburiAçma>().ifadə);
            return;
        case ExprKind::Yayma:
            expr(e.as<Expression::Yayma>().ifadə);
            return;
        case ExprKind::Yeni: {
            const auto& n = e.as<Expression::Yeni>();
            // The class to create is given as a type, so its name comes from type() and not from
            // an Ad node.
            type(n.tip);
            arguments(n.arqumentlər);
            return;
        }
        case ExprKind::Gözlə:
            expr(e.as<Expression::Gözlə>().ifadə);
            return;
        case ExprKind::Siyahı:
            exprs(e.as<Expression::Siyahı>().elementlər);
            return;
        case ExprKind::Lüğət: {
            const auto& d = e.as<Expression::Lüğət>();
            // Keys are expressions like the values, and the two lists are walked one after the
            // other.
            exprs(d.açarlar);
            exprs(d.dəyərlər);
            return;
        }
        case ExprKind::Dəst:
            exprs(e.as<Expression::Dəst>().elementlər);
            return;
        case ExprKind::Kortej:
            exprs(e.as<Expression::Kortej>().elementlər);
            return;
        case ExprKind::Qurma: {
            // The binding is walked with the expressions around it; dəyər_ifadəsi and şərt add
            // nothing when they are null.
            const auto& q = e.as<Expression::Qurma>();
            expr(q.ifadə);
            expr(q.dəyər_ifadəsi);
            binding(q.bağlama);
            expr(q.mənbə);
            expr(q.şərt);
            return;
        }
        case ExprKind::ŞərtIfadəsi: {
            const auto& c = e.as<Expression::ŞərtIfadəsi>();
            for (const auto& [condition, value] : c.budaqlar) {
                expr(condition);
                expr(value);
            }
            expr(c.yoxsa);
            return;
        }
        case ExprKind::Blok:
            // A block used as an expression leads back to statements, so declarations inside an
            // expression are found too.
            block(e.as<Expression::Blok>().gövdə);
            return;
        case ExprKind::Lambda: {
            const auto& l = e.as<Expression::Lambda>();
            params(l.parametrlər);
            // The body has a place for a block and one for an expression. Both are visited, and a
            // null one adds nothing.
            block(l.gövdə.blok);
            expr(l.gövdə.ifadə);
            return;
        }
        case ExprKind::JSXElement: {
            const auto& j = e.as<Expression::JSXElement>();
            // The element's name is recorded as a possible reference. For attributes only the
            // values are walked, not their names.
            name(j.ad);
            for (const JSXAtribut& attribute : j.atributlar)
                expr(attribute.dəyər);
            jsx_children(j.uşaqlar);
            return;
        }
        case ExprKind::JSXParça:
            jsx_children(e.as<Expression::JSXParça>().uşaqlar);
            return;
        case ExprKind::Sorğu:
            // One loop serves all kinds of clause, because each fills only some of the fields.
            // «dəyişən y = x + 1» adds y from the binding and x from the expression, and a
            // "sırala" clause adds the names in its keys. The clause word in növ is not recorded.
            for (const SorğuBəndi& clause : e.as<Expression::Sorğu>().bəndlər) {
                if (clause.bağlama) binding(*clause.bağlama);
                expr(clause.ifadə);
                for (const auto& [key, descending] : clause.açarlar)
                    expr(key);
            }
            return;
        case ExprKind::VahidliƏdəd: {
            const auto& q = e.as<Expression::VahidliƏdəd>();
            expr(q.ədəd);
            // The unit after a number is recorded as a name of its own, next to the names in the
            // number.
            name(q.vahid);
            return;
        }
    }
}

}  // namespace

// Adds to what out already holds. The Collector is a temporary that refers to out, so out must
// outlive only this call.
void collect_statement_names(const Statement& statement, NameCollection& out) {
    Collector{out}.statement(statement);
}

void collect_expression_names(const Expression& expression, NameCollection& out) {
    Collector{out}.expression(expression);
}

// For a type that stands alone, outside any statement or expression; the path, the arguments and
// the result type are all covered.
void collect_type_names(const TypeAnnotation& type, NameCollection& out) {
    Collector{out}.type(type);
}

}  // namespace sirav
