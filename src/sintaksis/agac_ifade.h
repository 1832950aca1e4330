// The expression side of the syntax tree: the 34 `Expression` variants,
// literal values, type annotations, match patterns, binding targets, call
// arguments, parameters, markup attributes and children, template parts,
// lambda bodies and query clauses.
//
// Sharing: child expressions, blocks and parameter lists are `Rc`; names and
// literal texts are shared `TextRef`s, so the evaluator turns a literal into
// a value without copying characters. Type annotations, patterns, bindings
// and arguments are owned values, and copying them copies deeply down to
// their shared children (their copy constructors are the copy rules).
// An absent optional child or text is a null `Rc`.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ortaq/boyuk_eded.h"
#include "ortaq/operatorlar.h"
#include "sintaksis/agac_esas.h"

namespace sirav {

struct SharedBytes : RcBase {
    std::vector<uint8_t> data;
};

// The value of `Expression::Literal`.
struct LiteralValue {
    enum Kind : uint8_t { Tam, Onluq, Mətn, Simvol, Bayt, Məntiq, Boş };
    Kind kind = Boş;
    bool məntiq = false;
    // For Tam: whether the integer fits in 64 bits, and then its value, so
    // the engines need not touch the big integer for everyday literals.
    bool fits_i64 = false;
    int64_t small = 0;
    double onluq = 0.0;
    BigInt tam;
    TextRef mətn;  // Mətn; Simvol (one character)
    Rc<SharedBytes> bayt;

    static LiteralValue make_int(BigInt v);
    static LiteralValue make_float(double v);
    static LiteralValue make_text(TextRef t);
    static LiteralValue make_char(TextRef t);
    static LiteralValue make_bytes(Rc<SharedBytes> b);
    static LiteralValue make_bool(bool b);
    static LiteralValue make_null();
};

struct TypeAnnotation {
    enum Kind : uint8_t { Ad, Birləşmə, Kortej, Funksiya };
    Kind kind = Ad;
    Yer yer;
    std::vector<TextRef> yol;  // Ad: the dotted name
    // Ad: the generic arguments; Birləşmə: the members; Kortej: the
    // elements; Funksiya: the parameter types.
    std::vector<TypeAnnotation> elementlər;
    Box<TypeAnnotation> qaytarma;  // Funksiya: the result type, when written
    bool ixtiyari = false;         // Ad, Kortej, Funksiya
};
TypeAnnotation clone_type_annotation(const TypeAnnotation& t);
std::vector<TypeAnnotation> clone_type_list(const std::vector<TypeAnnotation>& list);

struct PatternField;

// One alternative of a `hal` arm.
struct Pattern {
    enum Kind : uint8_t { Atma, Literal, Şərt, Ad, Tip, Diapazon, Kortej, Siyahı, Obyekt };
    Kind kind = Atma;
    ExprRef dəyər;  // Literal, Şərt; Diapazon: the start
    ExprRef son;    // Diapazon: the end
    bool xaric = false;
    TextRef ad;                         // Ad: the name; Siyahı: the rest name, when written
    std::optional<TypeAnnotation> tip;  // Tip; Obyekt when a type is named
    std::vector<Pattern> alt;           // Kortej, Siyahı, Obyekt (positional)
    std::vector<PatternField> sahələr;  // Obyekt
};
struct PatternField {
    TextRef ad;
    Box<Pattern> naxış;  // absent: the field alone
};

struct Bağlama;
struct BindingField {
    TextRef ad;
    Box<Bağlama> bağlama;  // absent: bound to its own name
};

struct BindingPattern {
    enum Kind : uint8_t { Ad, Atma, Qalan, Kortej, Obyekt };
    Kind kind = Atma;
    TextRef ad;                         // Ad, Qalan
    std::vector<Bağlama> alt;           // Kortej
    std::vector<BindingField> sahələr;  // Obyekt
};

// One binding target.
struct Bağlama {
    Yer yer;
    BindingPattern növ;
    std::optional<TypeAnnotation> tip;
};

struct Arqument {
    ExprRef dəyər;
    TextRef ad;  // named argument
    bool yayma = false;
    bool adlı_yayma = false;
};

struct Parametr {
    Yer yer;
    TextRef ad;
    std::optional<TypeAnnotation> tip;
    ExprRef standart;
    bool variadic = false;
    bool adlı_variadic = false;
    bool yalnız_adlı = false;
    TextRef xassə_görünüşü;
};
// A parameter list, shared by a declaration and the function values made
// from it.
struct ParameterList : RcBase {
    std::vector<Parametr> items;

    ParameterList() = default;
    explicit ParameterList(std::vector<Parametr> v) : items(std::move(v)) {}
};
using Params = Rc<ParameterList>;

struct JSXAtribut {
    TextRef ad;  // empty for a spread
    ExprRef dəyər;
    bool yayma = false;
};

struct JsxChild {
    enum Kind : uint8_t { Mətn, İfadə };
    Kind kind = Mətn;
    TextRef mətn;
    ExprRef ifadə;
};

struct TemplatePart {
    enum Kind : uint8_t { Mətn, Kod };
    Kind kind = Mətn;
    TextRef mətn;    // Mətn
    ExprRef ifadə;   // Kod
    TextRef format;  // Kod: the format specification, when written
};

struct LambdaBody {
    enum Kind : uint8_t { Blok, İfadə };
    Kind kind = İfadə;
    Block blok;
    ExprRef ifadə;
};

struct SorğuBəndi {
    Yer yer;
    TextRef növ;
    std::optional<Bağlama> bağlama;
    ExprRef ifadə;
    std::vector<std::pair<ExprRef, bool>> açarlar;  // key, descending
    bool fərqli = false;
};

// ---- the expression variants ----

struct Expression::Literal : ExprNode<ExprKind::Literal> {
    using ExprNode::ExprNode;
    LiteralValue dəyər;
};
struct Expression::Şablon : ExprNode<ExprKind::Şablon> {
    using ExprNode::ExprNode;
    std::vector<TemplatePart> parçalar;
};
struct Expression::Ad : ExprNode<ExprKind::Ad> {
    using ExprNode::ExprNode;
    TextRef ad;
    // The slot position where the evaluator last found the name: a guess it
    // checks before searching a scope, no part of the tree's meaning.
    mutable uint32_t slot_hint = 0;
};
struct Expression::Özü : ExprNode<ExprKind::Özü> {
    using ExprNode::ExprNode;
};
struct Expression::Üst : ExprNode<ExprKind::Üst> {
    using ExprNode::ExprNode;
};
struct Expression::İkili : ExprNode<ExprKind::İkili> {
    using ExprNode::ExprNode;
    ExprRef sol;
    TextRef op;
    Operator op_code = Operator::None;
    ExprRef sağ;
};
struct Expression::Tək : ExprNode<ExprKind::Tək> {
    using ExprNode::ExprNode;
    TextRef op;
    Operator op_code = Operator::None;
    ExprRef operand;
};
struct Expression::Mənimsətmə : ExprNode<ExprKind::Mənimsətmə> {
    using ExprNode::ExprNode;
    std::vector<ExprRef> hədəflər;
    TextRef op;
    Operator op_code = Operator::None;
    std::vector<ExprRef> dəyərlər;
};
struct Expression::Çevirmə : ExprNode<ExprKind::Çevirmə> {
    using ExprNode::ExprNode;
    ExprRef ifadə;
    TypeAnnotation tip;
    bool təhlükəsiz = false;  // "kimi?"
};
struct Expression::TipYoxlama : ExprNode<ExprKind::TipYoxlama> {
    using ExprNode::ExprNode;
    ExprRef ifadə;
    TypeAnnotation tip;
};
struct Expression::Üzvlük : ExprNode<ExprKind::Üzvlük> {
    using ExprNode::ExprNode;
    ExprRef element;
    ExprRef kolleksiya;
};
struct Expression::BoşYoxlama : ExprNode<ExprKind::BoşYoxlama> {
    using ExprNode::ExprNode;
    ExprRef ifadə;
    bool inkar = false;  // "boş deyil"
};
struct Expression::Boru : ExprNode<ExprKind::Boru> {
    using ExprNode::ExprNode;
    ExprRef dəyər;
    ExprRef funksiya;
};
struct Expression::Diapazon : ExprNode<ExprKind::Diapazon> {
    using ExprNode::ExprNode;
    ExprRef başlanğıc;
    ExprRef son;
    ExprRef addım;
    bool xaric = false;
};
struct Expression::Çağırış : ExprNode<ExprKind::Çağırış> {
    using ExprNode::ExprNode;
    ExprRef funksiya;
    std::vector<Arqument> arqumentlər;
    bool yalnız_mövqeli = true;  // no argument named or spread (set with the arguments)

    void set_arguments(std::vector<Arqument> arguments) {
        arqumentlər = std::move(arguments);
        yalnız_mövqeli = true;
        for (const Arqument& a : arqumentlər)
            if (a.ad || a.yayma || a.adlı_yayma) yalnız_mövqeli = false;
    }
};
struct Expression::Üzv : ExprNode<ExprKind::Üzv> {
    using ExprNode::ExprNode;
    ExprRef obyekt;
    TextRef ad;
    bool təhlükəsiz = false;  // "?."
};
struct Expression::İndeks : ExprNode<ExprKind::İndeks> {
    using ExprNode::ExprNode;
    ExprRef obyekt;
    ExprRef indeks;
};
struct Expression::Dilim : ExprNode<ExprKind::Dilim> {
    using ExprNode::ExprNode;
    ExprRef obyekt;
    ExprRef başlanğıc;
    ExprRef son;
    bool xaric = false;
};
struct Expression::MəcburiAçma : ExprNode<ExprKind::MəcburiAçma> {
    using ExprNode::ExprNode;
    ExprRef ifadə;
};
struct Expression::Yayma : ExprNode<ExprKind::Yayma> {
    using ExprNode::ExprNode;
    ExprRef ifadə;
};
struct Expression::Yeni : ExprNode<ExprKind::Yeni> {
    using ExprNode::ExprNode;
    TypeAnnotation tip;
    TextRef qurucu;
    std::vector<Arqument> arqumentlər;
};
struct Expression::Gözlə : ExprNode<ExprKind::Gözlə> {
    using ExprNode::ExprNode;
    ExprRef ifadə;
};
struct Expression::Siyahı : ExprNode<ExprKind::Siyahı> {
    using ExprNode::ExprNode;
    std::vector<ExprRef> elementlər;
    std::vector<bool> yaymalar;
};
struct Expression::Lüğət : ExprNode<ExprKind::Lüğət> {
    using ExprNode::ExprNode;
    std::vector<ExprRef> açarlar;  // a null key marks a spread entry
    std::vector<ExprRef> dəyərlər;
};
struct Expression::Dəst : ExprNode<ExprKind::Dəst> {
    using ExprNode::ExprNode;
    std::vector<ExprRef> elementlər;
};
struct Expression::Kortej : ExprNode<ExprKind::Kortej> {
    using ExprNode::ExprNode;
    std::vector<ExprRef> elementlər;
};
struct Expression::Qurma : ExprNode<ExprKind::Qurma> {
    using ExprNode::ExprNode;
    TextRef növ;  // "siyahı", "dəst", "lüğət" or "generator"
    ExprRef ifadə;
    ExprRef dəyər_ifadəsi;
    Bağlama bağlama;
    ExprRef mənbə;
    ExprRef şərt;
};
struct Expression::ŞərtIfadəsi : ExprNode<ExprKind::ŞərtIfadəsi> {
    using ExprNode::ExprNode;
    std::vector<std::pair<ExprRef, ExprRef>> budaqlar;  // condition, value
    ExprRef yoxsa;
};
struct Expression::Blok : ExprNode<ExprKind::Blok> {
    using ExprNode::ExprNode;
    Block gövdə;
};
struct Expression::Lambda : ExprNode<ExprKind::Lambda> {
    using ExprNode::ExprNode;
    Params parametrlər;
    LambdaBody gövdə;
    bool asinxron = false;
    bool generator = false;
};
struct Expression::JSXElement : ExprNode<ExprKind::JSXElement> {
    using ExprNode::ExprNode;
    TextRef ad;
    std::vector<JSXAtribut> atributlar;
    std::vector<JsxChild> uşaqlar;
};
struct Expression::JSXParça : ExprNode<ExprKind::JSXParça> {
    using ExprNode::ExprNode;
    std::vector<JsxChild> uşaqlar;
};
struct Expression::Sorğu : ExprNode<ExprKind::Sorğu> {
    using ExprNode::ExprNode;
    std::vector<SorğuBəndi> bəndlər;
};
struct Expression::VahidliƏdəd : ExprNode<ExprKind::VahidliƏdəd> {
    using ExprNode::ExprNode;
    ExprRef ədəd;
    TextRef vahid;
};

// Builds a variant node: `make_expr<Expression::Ad>(yer)`.
template <typename T>
Rc<T> make_expr(Yer yer) {
    return make_rc<T>(yer);
}

}  // namespace sirav
