// The frame of the syntax tree: the node bases of statements and expressions,
// their kind enums, the shared block, and the small ownership helpers the
// tree types use.
//
// Nodes are tagged: a `Statement` or `Expression` carries its kind and span,
// and each variant is a struct deriving from it (`Statement::Qaytar`,
// `Expression::İkili`). Code that walks the tree switches on `kind` and casts
// with `as<T>()`; no virtual dispatch is involved beyond the destructor.
// Child expressions and blocks are shared through `Rc`; the tree never points
// back to a parent. This header knows nothing of the variants themselves.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include "ortaq/metn.h"
#include "ortaq/rc.h"
#include "ortaq/yer.h"

namespace sirav {

// The 45 statement variants, in their fixed order.
enum class StmtKind : uint8_t {
    İfadə,
    DəyişənElanı,
    Funksiya,
    Metod,
    Xassə,
    Qurucu,
    Dağıdıcı,
    Sinif,
    İnterfeys,
    Sadalama,
    Qarışıq,
    Genişlətmə,
    TipAliası,
    Modul,
    Şərt,
    Varsa,
    Yoxdursa,
    Seç,
    NəQədərKi,
    Həmişə,
    Təkrarla,
    TəkrarlaNəQədər,
    Hər,
    Dayan,
    DavamEt,
    Qaytar,
    Ver,
    At,
    Cəhd,
    İddia,
    Tələb,
    Zəmanət,
    Sınaq,
    Gözlənti,
    Təmin,
    Gecikdir,
    İstifadə,
    Keç,
    DayanNöqtəsi,
    Global,
    İdxal,
    İxracSiyahısı,
    Başlanğıc,
    Bitiş,
    Artırma,
};
inline constexpr int STMT_KIND_COUNT = 45;

// The 34 expression variants, in their fixed order.
enum class ExprKind : uint8_t {
    Literal,
    Şablon,
    Ad,
    Özü,
    Üst,
    İkili,
    Tək,
    Mənimsətmə,
    Çevirmə,
    TipYoxlama,
    Üzvlük,
    BoşYoxlama,
    Boru,
    Diapazon,
    Çağırış,
    Üzv,
    İndeks,
    Dilim,
    MəcburiAçma,
    Yayma,
    Yeni,
    Gözlə,
    Siyahı,
    Lüğət,
    Dəst,
    Kortej,
    Qurma,
    ŞərtIfadəsi,
    Blok,
    Lambda,
    JSXElement,
    JSXParça,
    Sorğu,
    VahidliƏdəd,
};
inline constexpr int EXPR_KIND_COUNT = 34;

// Base of every statement node. The variants are declared in agac.h.
struct Statement : RcBase {
    struct İfadə;
    struct DəyişənElanı;
    struct Funksiya;
    struct Metod;
    struct Xassə;
    struct Qurucu;
    struct Dağıdıcı;
    struct Sinif;
    struct İnterfeys;
    struct Sadalama;
    struct Qarışıq;
    struct Genişlətmə;
    struct TipAliası;
    struct Modul;
    struct Şərt;
    struct Varsa;
    struct Yoxdursa;
    struct Seç;
    struct NəQədərKi;
    struct Həmişə;
    struct Təkrarla;
    struct TəkrarlaNəQədər;
    struct Hər;
    struct Dayan;
    struct DavamEt;
    struct Qaytar;
    struct Ver;
    struct At;
    struct Cəhd;
    struct İddia;
    struct Tələb;
    struct Zəmanət;
    struct Sınaq;
    struct Gözlənti;
    struct Təmin;
    struct Gecikdir;
    struct İstifadə;
    struct Keç;
    struct DayanNöqtəsi;
    struct Global;
    struct İdxal;
    struct İxracSiyahısı;
    struct Başlanğıc;
    struct Bitiş;
    struct Artırma;

    const StmtKind kind;
    // The statement's span; for the declarations held through a shared
    // record it equals the record's `yer`.
    Yer yer;

    virtual ~Statement() = default;

    template <typename T>
    const T& as() const {
        assert(kind == T::KIND);
        return static_cast<const T&>(*this);
    }
    template <typename T>
    T& as() {
        assert(kind == T::KIND);
        return static_cast<T&>(*this);
    }

protected:
    Statement(StmtKind k, Yer y) : kind(k), yer(y) {}
    Statement(const Statement&) = default;
};
using StmtRef = Rc<Statement>;

// Base of every expression node. The variants are declared in agac_ifade.h.
// Expressions are always held shared and never copied.
struct Expression : RcBase {
    struct Literal;
    struct Şablon;
    struct Ad;
    struct Özü;
    struct Üst;
    struct İkili;
    struct Tək;
    struct Mənimsətmə;
    struct Çevirmə;
    struct TipYoxlama;
    struct Üzvlük;
    struct BoşYoxlama;
    struct Boru;
    struct Diapazon;
    struct Çağırış;
    struct Üzv;
    struct İndeks;
    struct Dilim;
    struct MəcburiAçma;
    struct Yayma;
    struct Yeni;
    struct Gözlə;
    struct Siyahı;
    struct Lüğət;
    struct Dəst;
    struct Kortej;
    struct Qurma;
    struct ŞərtIfadəsi;
    struct Blok;
    struct Lambda;
    struct JSXElement;
    struct JSXParça;
    struct Sorğu;
    struct VahidliƏdəd;

    const ExprKind kind;
    Yer yer;

    virtual ~Expression() = default;
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    template <typename T>
    const T& as() const {
        assert(kind == T::KIND);
        return static_cast<const T&>(*this);
    }
    template <typename T>
    T& as() {
        assert(kind == T::KIND);
        return static_cast<T&>(*this);
    }

protected:
    Expression(ExprKind k, Yer y) : kind(k), yer(y) {}
};
using ExprRef = Rc<Expression>;

// A block: a sequence of statements held through one reference count.
struct StatementList : RcBase {
    std::vector<StmtRef> items;

    StatementList() = default;
    explicit StatementList(std::vector<StmtRef> v) : items(std::move(v)) {}
};
using Block = Rc<StatementList>;

// A program is the top-level statement sequence.
using Program = std::vector<StmtRef>;

// An owned, deeply copied pointer: the owned parts of the tree that must be
// boxed to break recursion (the result type of a function type, nested
// bindings and patterns). Copying a box copies what it holds.
template <typename T>
class Box {
public:
    Box() = default;
    explicit Box(T value) : m_ptr(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : m_ptr(other.m_ptr ? std::make_unique<T>(*other.m_ptr) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) m_ptr = other.m_ptr ? std::make_unique<T>(*other.m_ptr) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;

    explicit operator bool() const { return m_ptr != nullptr; }
    const T& operator*() const { return *m_ptr; }
    T& operator*() { return *m_ptr; }
    const T* operator->() const { return m_ptr.get(); }
    T* operator->() { return m_ptr.get(); }
    const T* get() const { return m_ptr.get(); }

private:
    std::unique_ptr<T> m_ptr;
};

// Bases that tie each variant struct to its kind.
template <StmtKind K>
struct StmtNode : Statement {
    static constexpr StmtKind KIND = K;
    explicit StmtNode(Yer y) : Statement(K, y) {}
};
template <ExprKind K>
struct ExprNode : Expression {
    static constexpr ExprKind KIND = K;
    explicit ExprNode(Yer y) : Expression(K, y) {}
};

}  // namespace sirav
