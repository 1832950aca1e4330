// The statement side of the syntax tree: the 45 `Statement` variants, the
// declaration records (`Funksiya`, `SinifE`, `Qurucu`, `Xassə`) and the
// records of clauses (`Hal`, `Tutma`, `SadalamaVariantı`, `İdxalElementi`,
// `Annotasiya`), with the copy rules of statements.
//
// Bodies are shared blocks; the declaration records are held shared by their
// statement. The member lists of `İnterfeys`, `Sadalama`, `Qarışıq`,
// `Genişlətmə` and `SinifE` are owned and copied statement by statement.
// Absent optional children and texts are null `Rc`s.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "sintaksis/agac_ifade.h"

namespace sirav {

struct Annotasiya {
    TextRef ad;
    std::vector<Arqument> arqumentlər;
};

// A function or method declaration.
struct Funksiya : RcBase {
    Yer yer;
    TextRef ad;
    Params parametrlər;
    Block gövdə;  // absent for an abstract method
    bool asinxron = false;
    bool generator = false;
    std::vector<TextRef> annotasiyalar;
    std::vector<Annotasiya> bəzəyicilər;
    bool statik = false;
    bool mücərrəd = false;
};

// A class-like declaration; `quruluş` is the declaring word.
struct SinifE : RcBase {
    Yer yer;
    TextRef ad;
    std::vector<StmtRef> üzvlər;
    std::optional<TypeAnnotation> baza;
    std::vector<TypeAnnotation> interfeyslər;
    std::vector<TypeAnnotation> qarışıqlar;
    bool mücərrəd = false;
    bool son = false;
    TextRef quruluş;
    std::vector<TextRef> annotasiyalar;
    std::vector<Annotasiya> bəzəyicilər;
};

struct Qurucu : RcBase {
    Yer yer;
    TextRef ad;  // a named constructor
    Params parametrlər;
    Block gövdə;
};

struct Xassə : RcBase {
    Yer yer;
    TextRef ad;
    std::optional<TypeAnnotation> tip;
    ExprRef standart;
    bool statik = false;
    bool tənbəl = false;
    Block oxu;
    Block yaz;
    TextRef yaz_parametri;
    std::vector<TextRef> annotasiyalar;
};

struct SadalamaVariantı {
    Yer yer;
    TextRef ad;
    ExprRef dəyər;
    std::vector<Arqument> arqumentlər;
    std::vector<Parametr> parametrlər;
};

// An arm of `seç`.
struct Hal {
    std::vector<Pattern> naxışlar;
    Block gövdə;
    ExprRef mühafizə;
    bool keç = false;
};

// A catch clause of `cəhd et`.
struct Tutma {
    Block gövdə;
    TextRef ad;
    std::vector<TypeAnnotation> tiplər;
    ExprRef mühafizə;
};

struct İdxalElementi {
    TextRef ad;
    TextRef ləqəb;
};

// ---- the statement variants ----

struct Statement::İfadə : StmtNode<StmtKind::İfadə> {
    using StmtNode::StmtNode;
    ExprRef ifadə;
};
struct Statement::DəyişənElanı : StmtNode<StmtKind::DəyişənElanı> {
    using StmtNode::StmtNode;
    TextRef növ;  // "dəyişən", "sabit" or "dəyişməz"
    std::vector<Bağlama> bağlamalar;
    std::vector<ExprRef> dəyərlər;
};
struct Statement::Funksiya : StmtNode<StmtKind::Funksiya> {
    using StmtNode::StmtNode;
    Rc<sirav::Funksiya> funksiya;
};
struct Statement::Metod : StmtNode<StmtKind::Metod> {
    using StmtNode::StmtNode;
    Rc<sirav::Funksiya> funksiya;
};
struct Statement::Xassə : StmtNode<StmtKind::Xassə> {
    using StmtNode::StmtNode;
    Rc<sirav::Xassə> xassə;
};
struct Statement::Qurucu : StmtNode<StmtKind::Qurucu> {
    using StmtNode::StmtNode;
    Rc<sirav::Qurucu> qurucu;
};
struct Statement::Dağıdıcı : StmtNode<StmtKind::Dağıdıcı> {
    using StmtNode::StmtNode;
    Block gövdə;
};
struct Statement::Sinif : StmtNode<StmtKind::Sinif> {
    using StmtNode::StmtNode;
    Rc<SinifE> sinif;
};
struct Statement::İnterfeys : StmtNode<StmtKind::İnterfeys> {
    using StmtNode::StmtNode;
    TextRef ad;
    std::vector<StmtRef> üzvlər;
};
struct Statement::Sadalama : StmtNode<StmtKind::Sadalama> {
    using StmtNode::StmtNode;
    TextRef ad;
    std::vector<SadalamaVariantı> variantlar;
    std::vector<StmtRef> üzvlər;
    std::optional<TypeAnnotation> əsas_tip;
};
struct Statement::Qarışıq : StmtNode<StmtKind::Qarışıq> {
    using StmtNode::StmtNode;
    TextRef ad;
    std::vector<StmtRef> üzvlər;
};
struct Statement::Genişlətmə : StmtNode<StmtKind::Genişlətmə> {
    using StmtNode::StmtNode;
    TypeAnnotation tip;
    std::vector<StmtRef> üzvlər;
};
struct Statement::TipAliası : StmtNode<StmtKind::TipAliası> {
    using StmtNode::StmtNode;
    TextRef ad;
    TypeAnnotation tip;
};
struct Statement::Modul : StmtNode<StmtKind::Modul> {
    using StmtNode::StmtNode;
    TextRef ad;
    Block gövdə;
};
struct Statement::Şərt : StmtNode<StmtKind::Şərt> {
    using StmtNode::StmtNode;
    std::vector<std::pair<ExprRef, Block>> budaqlar;  // condition, branch
    Block yoxsa;
};
// A tested value of `varsa` / `yoxdursa` with the name it is bound to.
struct ŞərtBağlaması {
    std::optional<Bağlama> bağlama;
    ExprRef ifadə;
};
struct Statement::Varsa : StmtNode<StmtKind::Varsa> {
    using StmtNode::StmtNode;
    std::vector<ŞərtBağlaması> bağlamalar;
    Block gövdə;
    Block yoxsa;
};
struct Statement::Yoxdursa : StmtNode<StmtKind::Yoxdursa> {
    using StmtNode::StmtNode;
    std::vector<ŞərtBağlaması> bağlamalar;
    Block gövdə;
};
struct Statement::Seç : StmtNode<StmtKind::Seç> {
    using StmtNode::StmtNode;
    ExprRef ifadə;
    std::vector<Hal> hallar;
    Block digər;
};
struct Statement::NəQədərKi : StmtNode<StmtKind::NəQədərKi> {
    using StmtNode::StmtNode;
    ExprRef şərt;
    Block gövdə;
    TextRef etiket;
};
struct Statement::Həmişə : StmtNode<StmtKind::Həmişə> {
    using StmtNode::StmtNode;
    Block gövdə;
    TextRef etiket;
};
struct Statement::Təkrarla : StmtNode<StmtKind::Təkrarla> {
    using StmtNode::StmtNode;
    ExprRef say;
    Block gövdə;
    TextRef sayğac;
    TextRef etiket;
};
struct Statement::TəkrarlaNəQədər : StmtNode<StmtKind::TəkrarlaNəQədər> {
    using StmtNode::StmtNode;
    Block gövdə;
    ExprRef şərt;
    TextRef etiket;
};
struct Statement::Hər : StmtNode<StmtKind::Hər> {
    using StmtNode::StmtNode;
    std::vector<Bağlama> bağlamalar;
    ExprRef mənbə;
    Block gövdə;
    ExprRef addım;
    ExprRef şərt;
    Block yoxsa;
    bool asinxron = false;
    TextRef etiket;
};
struct Statement::Dayan : StmtNode<StmtKind::Dayan> {
    using StmtNode::StmtNode;
    TextRef etiket;
};
struct Statement::DavamEt : StmtNode<StmtKind::DavamEt> {
    using StmtNode::StmtNode;
    TextRef etiket;
};
struct Statement::Qaytar : StmtNode<StmtKind::Qaytar> {
    using StmtNode::StmtNode;
    std::vector<ExprRef> dəyərlər;
};
struct Statement::Ver : StmtNode<StmtKind::Ver> {
    using StmtNode::StmtNode;
    ExprRef dəyər;
};
struct Statement::At : StmtNode<StmtKind::At> {
    using StmtNode::StmtNode;
    ExprRef ifadə;
};
struct Statement::Cəhd : StmtNode<StmtKind::Cəhd> {
    using StmtNode::StmtNode;
    Block gövdə;
    std::vector<Tutma> tutmalar;
    Block nəhayət;
};
struct Statement::İddia : StmtNode<StmtKind::İddia> {
    using StmtNode::StmtNode;
    ExprRef şərt;
    ExprRef mesaj;
};
struct Statement::Tələb : StmtNode<StmtKind::Tələb> {
    using StmtNode::StmtNode;
    ExprRef şərt;
    ExprRef mesaj;
    TextRef mətn;  // the condition as written
};
struct Statement::Zəmanət : StmtNode<StmtKind::Zəmanət> {
    using StmtNode::StmtNode;
    ExprRef şərt;
    ExprRef mesaj;
    TextRef mətn;
};
struct Statement::Sınaq : StmtNode<StmtKind::Sınaq> {
    using StmtNode::StmtNode;
    TextRef ad;
    Block gövdə;
};
struct Statement::Gözlənti : StmtNode<StmtKind::Gözlənti> {
    using StmtNode::StmtNode;
    ExprRef ifadə;
    TextRef mətn;
    bool xəta = false;
    TextRef xəta_tipi;
};
struct Statement::Təmin : StmtNode<StmtKind::Təmin> {
    using StmtNode::StmtNode;
    ExprRef şərt;
    Block gövdə;  // run when the condition does not hold
};
struct Statement::Gecikdir : StmtNode<StmtKind::Gecikdir> {
    using StmtNode::StmtNode;
    ExprRef ifadə;
};
struct Statement::İstifadə : StmtNode<StmtKind::İstifadə> {
    using StmtNode::StmtNode;
    std::vector<std::pair<TextRef, ExprRef>> resurslar;  // name, resource
    Block gövdə;
};
struct Statement::Keç : StmtNode<StmtKind::Keç> {
    using StmtNode::StmtNode;
};
struct Statement::DayanNöqtəsi : StmtNode<StmtKind::DayanNöqtəsi> {
    using StmtNode::StmtNode;
};
struct Statement::Global : StmtNode<StmtKind::Global> {
    using StmtNode::StmtNode;
    std::vector<TextRef> adlar;
};
struct Statement::İdxal : StmtNode<StmtKind::İdxal> {
    using StmtNode::StmtNode;
    std::vector<TextRef> yol;
    TextRef mətn_yolu;
    TextRef ləqəb;
    std::vector<İdxalElementi> elementlər;
    bool hamısı = false;
    bool python = false;
};
struct Statement::İxracSiyahısı : StmtNode<StmtKind::İxracSiyahısı> {
    using StmtNode::StmtNode;
};
struct Statement::Başlanğıc : StmtNode<StmtKind::Başlanğıc> {
    using StmtNode::StmtNode;
    Block gövdə;
};
struct Statement::Bitiş : StmtNode<StmtKind::Bitiş> {
    using StmtNode::StmtNode;
    Block gövdə;
};
struct Statement::Artırma : StmtNode<StmtKind::Artırma> {
    using StmtNode::StmtNode;
    ExprRef hədəf;
    TextRef op;
    Operator op_code = Operator::None;
};

// Builds a variant node: `make_stmt<Statement::Qaytar>(yer)`.
template <typename T>
Rc<T> make_stmt(Yer yer) {
    return make_rc<T>(yer);
}

// Copies: owned parts (texts, sequences, annotations, bindings, patterns,
// owned member lists) are copied; shared children gain a reference.
StmtRef clone_statement(const Statement& s);
std::vector<StmtRef> clone_statement_list(const std::vector<StmtRef>& list);
Tutma clone_catch_clause(const Tutma& t);
// Field-by-field copies of the shared declaration records, for changing a
// record that has other owners.
Rc<Funksiya> clone_function_record(const Funksiya& f);
Rc<SinifE> clone_class_record(const SinifE& c);
Rc<Xassə> clone_property_record(const Xassə& x);

// The span of any statement.
inline Yer statement_span(const Statement& s) {
    return s.yer;
}

// The declarations a body binds before its first statement runs (imports,
// functions, classes, interfaces, enums, mixins, type aliases): every
// engine's main pass leaves them to hoisting.
inline bool is_hoisted_statement(const Statement& statement) noexcept {
    switch (statement.kind) {
        case StmtKind::Funksiya:
        case StmtKind::Sinif:
        case StmtKind::İnterfeys:
        case StmtKind::Sadalama:
        case StmtKind::Qarışıq:
        case StmtKind::TipAliası:
        case StmtKind::İdxal:
            return true;
        default:
            return false;
    }
}

}  // namespace sirav
