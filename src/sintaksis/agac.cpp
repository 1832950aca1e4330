/*
 * Builds tagged literal values and copies parts of the statement tree. The literal factories start
 * from a default value and set the kind together with its payload. `clone_statement` picks the
 * concrete node type by kind and copies the node; where the node itself holds a member list, that
 * list goes through `clone_statement_list`, which calls `clone_statement` again for each member.
 * The recursion stops at `Rc` children: blocks and declaration records stay shared with the
 * source, so a caller that wants to change a record copies it first with the record functions
 * here.
 */
#include "sintaksis/agac.h"

#include <string_view>

namespace sirav {

// ---- literal values ----

LiteralValue LiteralValue::make_int(BigInt v) {
    LiteralValue l;
    l.kind = Tam;
    // The range test and the narrowing both read `v`, so they must come before the move into
    // `tam`. `small` is set only when the value fits; the big integer is kept either way. For 5
    // both fields hold the number, for 2^64 only `tam` does.
    l.fits_i64 = bigint_fits_i64(v);
    if (l.fits_i64) l.small = bigint_to_i64(v);
    l.tam = std::move(v);
    return l;
}
LiteralValue LiteralValue::make_float(double v) {
    LiteralValue l;
    l.kind = Onluq;
    l.onluq = v;
    return l;
}
LiteralValue LiteralValue::make_text(TextRef t) {
    LiteralValue l;
    l.kind = Mətn;
    l.mətn = std::move(t);
    return l;
}
LiteralValue LiteralValue::make_char(TextRef t) {
    LiteralValue l;
    l.kind = Simvol;
    l.mətn = std::move(t);
    return l;
}
LiteralValue LiteralValue::make_bytes(Rc<SharedBytes> b) {
    LiteralValue l;
    l.kind = Bayt;
    l.bayt = std::move(b);
    return l;
}
LiteralValue LiteralValue::make_bool(bool b) {
    LiteralValue l;
    l.kind = Məntiq;
    l.məntiq = b;
    return l;
}
LiteralValue LiteralValue::make_null() {
    // No kind is set: a null literal is the default-constructed value, so changing the default
    // kind of `LiteralValue` would change the result here.
    return LiteralValue{};
}

// ---- copies ----
//
// The value types of the tree copy by their copy constructors: `Rc` members
// share, vectors and boxes copy their elements. Only the owned member lists
// of statements (`std::vector<StmtRef>`) need an explicit deep copy.

TypeAnnotation clone_type_annotation(const TypeAnnotation& t) {
    return t;
}

std::vector<TypeAnnotation> clone_type_list(const std::vector<TypeAnnotation>& list) {
    return list;
}

// Each entry is dereferenced, so the list may not hold null statements. The order is kept, and an
// empty list gives an empty list.
std::vector<StmtRef> clone_statement_list(const std::vector<StmtRef>& list) {
    std::vector<StmtRef> out;
    out.reserve(list.size());
    for (const StmtRef& s : list)
        out.push_back(clone_statement(*s));
    return out;
}

Tutma clone_catch_clause(const Tutma& t) {
    return t;
}

Rc<Funksiya> clone_function_record(const Funksiya& f) {
    return make_rc<Funksiya>(f);
}

Rc<SinifE> clone_class_record(const SinifE& c) {
    Rc<SinifE> copy = make_rc<SinifE>(c);
    // The record copy at first shares its member statements with `c`; this line gives it nodes of
    // its own. A cloned `Metod` node still points to the same `Funksiya` record, so editing a
    // method needs `clone_function_record` as well.
    copy->üzvlər = clone_statement_list(c.üzvlər);
    return copy;
}

Rc<Xassə> clone_property_record(const Xassə& x) {
    return make_rc<Xassə>(x);
}

namespace {

// `T` must be the node type that belongs to `s.kind`. This is enough for nodes without a member
// list of their own.
template <typename T>
StmtRef copy_node(const Statement& s) {
    return StmtRef(make_rc<T>(s.as<T>()));
}

template <typename T>
StmtRef copy_with_members(const Statement& s) {
    Rc<T> copy = make_rc<T>(s.as<T>());
    // The cloned list is complete before it replaces the one it was read from, so reading and
    // assigning the same field is fine.
    copy->üzvlər = clone_statement_list(copy->üzvlər);
    return StmtRef(std::move(copy));
}

}  // namespace

StmtRef clone_statement(const Statement& s) {
    using S = Statement;
    switch (s.kind) {
        case StmtKind::İfadə:
            return copy_node<S::İfadə>(s);
        case StmtKind::DəyişənElanı:
            return copy_node<S::DəyişənElanı>(s);
        case StmtKind::Funksiya:
            return copy_node<S::Funksiya>(s);
        case StmtKind::Metod:
            return copy_node<S::Metod>(s);
        case StmtKind::Xassə:
            return copy_node<S::Xassə>(s);
        case StmtKind::Qurucu:
            return copy_node<S::Qurucu>(s);
        case StmtKind::Dağıdıcı:
            return copy_node<S::Dağıdıcı>(s);
        case StmtKind::Sinif:
            // The class's member list lies in the shared `SinifE`, not in the node, so this copy
            // still shares its members with the source; `clone_class_record` separates them.
            return copy_node<S::Sinif>(s);
        case StmtKind::İnterfeys:
            return copy_with_members<S::İnterfeys>(s);
        case StmtKind::Sadalama:
            return copy_with_members<S::Sadalama>(s);
        case StmtKind::Qarışıq:
            return copy_with_members<S::Qarışıq>(s);
        case StmtKind::Genişlətmə:
            return copy_with_members<S::Genişlətmə>(s);
        case StmtKind::TipAliası:
            return copy_node<S::TipAliası>(s);
        case StmtKind::Modul:
            return copy_node<S::Modul>(s);
        case StmtKind::Şərt:
            return copy_node<S::Şərt>(s);
        case StmtKind::Varsa:
            return copy_node<S::Varsa>(s);
        case StmtKind::Yoxdursa:
            return copy_node<S::Yoxdursa>(s);
        case StmtKind::Seç:
            return copy_node<S::Seç>(s);
        case StmtKind::NəQədərKi:
            return copy_node<S::NəQədərKi>(s);
        case StmtKind::Həmişə:
            return copy_node<S::Həmişə>(s);
        case StmtKind::Təkrarla:
            return copy_node<S::Təkrarla>(s);
        case StmtKind::TəkrarlaNəQədər:
            return copy_node<S::TəkrarlaNəQədər>(s);
        case StmtKind::Hər:
            return copy_node<S::Hər>(s);
        case StmtKind::Dayan:
            return copy_node<S::Dayan>(s);
        case StmtKind::DavamEt:
            return copy_node<S::DavamEt>(s);
        case StmtKind::Qaytar:
            return copy_node<S::Qaytar>(s);
        case StmtKind::Ver:
            return copy_node<S::Ver>(s);
        case StmtKind::At:
            return copy_node<S::At>(s);
        case StmtKind::Cəhd:
            return copy_node<S::Cəhd>(s);
        case StmtKind::İddia:
            return copy_node<S::İddia>(s);
        case StmtKind::Tələb:
            return copy_node<S::Tələb>(s);
        case StmtKind::Zəmanət:
            return copy_node<S::Zəmanət>(s);
        case StmtKind::Sınaq:
            return copy_node<S::Sınaq>(s);
        case StmtKind::Gözlənti:
            return copy_node<S::Gözlənti>(s);
        case StmtKind::Təmin:
            return copy_node<S::Təmin>(s);
        case StmtKind::Gecikdir:
            return copy_node<S::Gecikdir>(s);
        case StmtKind::İstifadə:
            return copy_node<S::İstifadə>(s);
        case StmtKind::Keç:
            return copy_node<S::Keç>(s);
        case StmtKind::DayanNöqtəsi:
            return copy_node<S::DayanNöqtəsi>(s);
        case StmtKind::Global:
            return copy_node<S::Global>(s);
        case StmtKind::İdxal:
            return copy_node<S::İdxal>(s);
        case StmtKind::İxracSiyahısı:
            return copy_node<S::İxracSiyahısı>(s);
        case StmtKind::Başlanğıc:
            return copy_node<S::Başlanğıc>(s);
        case StmtKind::Bitiş:
            return copy_node<S::Bitiş>(s);
        case StmtKind::Artırma:
            return copy_node<S::Artırma>(s);
    }
    // Reached only when `kind` matches no case above; the caller then gets a null reference.
    return StmtRef();
}

}  // namespace sirav
