// The operators, listed once: one row per operator with its name in code,
// its kind, the text it is written with and, for the twelve that have a
// bytecode code of their own, the name the bytecode dump gives that code.
// The enumeration, the texts, the lookups by text and the tests below are
// generated from the list. The parser decodes an operator once; the syntax
// tree, the tree walker, the compiler, the machine and the operator
// routines all pass this code on and never compare texts.
//
// The order is the code, and it is relied on: the twelve machine operators
// come first, in the bytecode's order (arithmetic 0–5, the first four with
// forms of their own for a slot operand, then the six comparisons 6–11);
// then the other operators `binary_operation` computes; then the three
// whose right operand the engines evaluate only when needed (consecutive);
// the unary operators, the assignments and the increments; `None` last.
//
// Only codes and spellings: what an operator does lives in the operator
// routines (emeliyyat/) and the engines.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sirav {

// clang-format off
// X(name, kind, text, machine name)
#define SIRAV_OPERATORS(X)                                                                     \
    /* The twelve with a bytecode code of their own. */                                       \
    X(Add,            Binary,     "+",   "Topla")        /* sum, joined texts, lists, sets */   \
    X(Sub,            Binary,     "-",   "Çıx")          /* difference, set difference */       \
    X(Mul,            Binary,     "*",   "Vur")          /* product, repeated text or list */   \
    X(Div,            Binary,     "/",   "Böl")          /* quotient, always a float */         \
    X(IntDiv,         Binary,     "~/",  "TamBöl")       /* integer quotient */                 \
    X(Mod,            Binary,     "%",   "Qalıq")        /* remainder */                        \
    X(Lt,             Binary,     "<",   "Kiçik")        /* less than */                        \
    X(Gt,             Binary,     ">",   "Böyük")        /* greater than */                     \
    X(Le,             Binary,     "<=",  "KiçikBərabər") /* at most */                          \
    X(Ge,             Binary,     ">=",  "BöyükBərabər") /* at least */                         \
    X(Eq,             Binary,     "==",  "Bərabər")      /* equal */                            \
    X(Ne,             Binary,     "!=",  "Fərqli")       /* not equal */                        \
    /* The other operators `binary_operation` computes. */                                    \
    X(Pow,            Binary,     "**",  "")             /* power */                            \
    X(Cmp,            Binary,     "<=>", "")             /* three-way comparison: -1, 0, 1 */   \
    X(BitAnd,         Binary,     "&",   "")             /* bits and, set intersection */       \
    X(BitOr,          Binary,     "|",   "")             /* bits or, set union */               \
    X(BitXor,         Binary,     "^",   "")             /* bits xor, symmetric difference */   \
    X(Shl,            Binary,     "<<",  "")             /* shift left */                       \
    X(Shr,            Binary,     ">>",  "")             /* arithmetic shift right */           \
    X(UShr,           Binary,     ">>>", "")             /* logical shift right (64 bits) */    \
    /* The right operand only when the left one leaves the answer open. */                    \
    X(And,            Logical,    "&&",  "")             /* also `və` */                        \
    X(Or,             Logical,    "||",  "")             /* also `və ya` */                     \
    X(Coalesce,       Logical,    "??",  "")             /* the right one where the left is `boş` */ \
    /* Unary. */                                                                               \
    X(Neg,            Unary,      "-",   "")             /* negation */                         \
    X(Plus,           Unary,      "+",   "")             /* a number unchanged */               \
    X(Not,            Unary,      "!",   "")             /* also `deyil` */                     \
    X(BitNot,         Unary,      "~",   "")             /* bits inverted */                    \
    /* Assignment: plain, compound (the binary operator of the text before `=`), */           \
    /* and `?=`, which assigns only where the target holds `boş`. */                           \
    X(Assign,         Assignment, "=",   "")                                                    \
    X(AddAssign,      Assignment, "+=",  "")                                                    \
    X(SubAssign,      Assignment, "-=",  "")                                                    \
    X(MulAssign,      Assignment, "*=",  "")                                                    \
    X(DivAssign,      Assignment, "/=",  "")                                                    \
    X(ModAssign,      Assignment, "%=",  "")                                                    \
    X(BitAndAssign,   Assignment, "&=",  "")                                                    \
    X(BitOrAssign,    Assignment, "|=",  "")                                                    \
    X(BitXorAssign,   Assignment, "^=",  "")                                                    \
    X(OptAssign,      Assignment, "?=",  "")                                                    \
    X(IntDivAssign,   Assignment, "~/=", "")                                                    \
    X(PowAssign,      Assignment, "**=", "")                                                    \
    X(ShlAssign,      Assignment, "<<=", "")                                                    \
    X(ShrAssign,      Assignment, ">>=", "")                                                    \
    X(CoalesceAssign, Assignment, "?\?=", "")            /* `??=`, escaped: not a trigraph */   \
    /* The increment statement. */                                                             \
    X(Increment,      Assignment, "++",  "")                                                    \
    X(Decrement,      Assignment, "--",  "")                                                    \
    /* No operator: a text the lookups do not know. */                                         \
    X(None,           Nothing,    "",    "")
// clang-format on

enum class Operator : uint8_t {
#define SIRAV_OPERATOR_NAME(name, kind, text, machine) name,
    SIRAV_OPERATORS(SIRAV_OPERATOR_NAME)
#undef SIRAV_OPERATOR_NAME
};

enum class OperatorKind : uint8_t { Binary, Logical, Unary, Assignment, Nothing };

namespace detail {
struct OperatorRow {
    OperatorKind kind;
    std::string_view text;
    std::string_view machine_name;
};
inline constexpr OperatorRow kOperatorRows[] = {
#define SIRAV_OPERATOR_ROW(name, kind, text, machine) {OperatorKind::kind, text, machine},
    SIRAV_OPERATORS(SIRAV_OPERATOR_ROW)
#undef SIRAV_OPERATOR_ROW
};
}  // namespace detail

inline constexpr uint8_t kOperatorCount = std::size(detail::kOperatorRows);
// The operators with a bytecode code: the code is the operator's own.
inline constexpr uint8_t kMachineOperatorCount = 12;
static_assert(static_cast<uint8_t>(Operator::Ne) == kMachineOperatorCount - 1);
static_assert(static_cast<uint8_t>(Operator::Or) == static_cast<uint8_t>(Operator::And) + 1 &&
              static_cast<uint8_t>(Operator::Coalesce) == static_cast<uint8_t>(Operator::And) + 2);

constexpr OperatorKind operator_kind(Operator op) noexcept {
    return detail::kOperatorRows[static_cast<uint8_t>(op)].kind;
}
// The text as written (the symbol where there are two spellings).
constexpr std::string_view operator_text(Operator op) noexcept {
    return detail::kOperatorRows[static_cast<uint8_t>(op)].text;
}
// An operator `binary_operation` computes (every binary one but the three
// logical ones).
constexpr bool is_binary_operator(Operator op) noexcept {
    return op <= Operator::UShr;
}
// One of the twelve with a bytecode code.
constexpr bool has_machine_code(Operator op) noexcept {
    return static_cast<uint8_t>(op) < kMachineOperatorCount;
}
// Its name in the bytecode dump.
constexpr std::string_view machine_operator_name(Operator op) noexcept {
    return detail::kOperatorRows[static_cast<uint8_t>(op)].machine_name;
}
// The six comparisons that give a truth value (machine codes 6–11).
constexpr bool is_comparison(Operator op) noexcept {
    return op >= Operator::Lt && op <= Operator::Ne;
}
// The orderings, which compare by magnitude: < > <= >= and <=>.
constexpr bool is_ordering(Operator op) noexcept {
    return (op >= Operator::Lt && op <= Operator::Ge) || op == Operator::Cmp;
}

namespace detail {
constexpr Operator find_operator(OperatorKind a, OperatorKind b, std::string_view text) noexcept {
    for (uint8_t i = 0; i < kOperatorCount; ++i) {
        const OperatorRow& row = kOperatorRows[i];
        if ((row.kind == a || row.kind == b) && row.text == text) return static_cast<Operator>(i);
    }
    return Operator::None;
}
}  // namespace detail

// The code of a binary operator's text ("&&" and "və" are both `And`), of a
// unary one's ("!" and "deyil" are both `Not`), of an assignment's or an
// increment's; `None` for any other text. The parser's decoding, once per
// node.
constexpr Operator binary_operator_code(std::string_view text) noexcept {
    if (text == "və") return Operator::And;
    if (text == "və ya") return Operator::Or;
    return detail::find_operator(OperatorKind::Binary, OperatorKind::Logical, text);
}
constexpr Operator unary_operator_code(std::string_view text) noexcept {
    if (text == "deyil") return Operator::Not;
    return detail::find_operator(OperatorKind::Unary, OperatorKind::Unary, text);
}
constexpr Operator assignment_operator_code(std::string_view text) noexcept {
    return detail::find_operator(OperatorKind::Assignment, OperatorKind::Assignment, text);
}

namespace detail {
// The binary operator of the text before the `=` of a compound assignment.
inline constexpr auto kCompoundBase = [] {
    std::array<Operator, kOperatorCount> bases{};
    for (uint8_t i = 0; i < kOperatorCount; ++i) {
        bases[i] = Operator::None;
        std::string_view text = kOperatorRows[i].text;
        if (kOperatorRows[i].kind != OperatorKind::Assignment || text.size() < 2 ||
            text.back() != '=')
            continue;
        text.remove_suffix(1);
        bases[i] = find_operator(OperatorKind::Binary, OperatorKind::Logical, text);
    }
    return bases;
}();
}  // namespace detail

// For a compound assignment, the binary operator it applies (`+=` → Add,
// `??=` → Coalesce); `None` for any other code.
constexpr Operator compound_base_operator(Operator op) noexcept {
    return detail::kCompoundBase[static_cast<uint8_t>(op)];
}
static_assert(compound_base_operator(Operator::AddAssign) == Operator::Add);
static_assert(compound_base_operator(Operator::CoalesceAssign) == Operator::Coalesce);
static_assert(compound_base_operator(Operator::OptAssign) == Operator::None);
static_assert(binary_operator_code("və ya") == Operator::Or);

}  // namespace sirav
