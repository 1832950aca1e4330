// `binary_operation`: the meaning of every binary operator for every pair of
// operand types: arithmetic over Int, BigInt and Float with overflow into big
// integers, text and list concatenation and repetition, set algebra, bit
// operations and shifts of unbounded width, user operator methods, and the
// routing of equality and ordering to muqayise.h. The evaluator, the virtual
// machine and library code all call it, so they agree.
//
// The common cases (Int with Int by the integer rules of tam_qayda.h, Float
// with Float) are decided inline here without allocating or calling through
// a pointer; everything else goes to `binary_operation_general`, which gives
// the same answers for them.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "emeliyyat/ikili_operator.h"
#include "emeliyyat/tam_qayda.h"
#include "ortaq/boyuk_eded.h"

namespace sirav {

class SetRecord;

// Results that would need absurd memory fail with `DaşmaXətası` instead:
// a text longer than this many bytes (repetition, format widths) …
inline constexpr uint64_t kMaxTextBytes = uint64_t{1} << 31;
// … and an integer of more than this many bits (shifts and powers).
inline constexpr uint64_t kMaxIntegerBits = uint64_t{1} << 31;

Flow binary_operation_general(Interpreter& interp, Operator op, const Value& left,
                              const Value& right, std::optional<Yer> span);

// `DaşmaXətası` "siyahı çox böyükdür" (SRV-R002): a list or comprehension
// past the longest collection, at `span` when given.
Flow list_too_large(std::optional<Yer> span = std::nullopt);

// `left + right` for two texts, as `binary_operation_general` gives it:
// `DaşmaXətası` past the text limit, `std::bad_alloc` (the memory error of
// the statement or instruction that runs) when a sum within it finds no
// memory.
Flow concatenate_texts(const Value& left, const Value& right, std::optional<Yer> span);
// The same into `out` (which may be one of the operands); false, with `out`
// untouched, where `concatenate_texts` gives its error: the result too long
// or no memory for it.
bool concatenate_texts_into(const Value& left, const Value& right, Value& out) noexcept;
// `target = target + right` for two texts, with the same results and
// failures. When `target` is the only owner of its text (a variable's value
// that nothing else holds), the text grows in place: appending n times
// costs O(n), not O(n²). Callers drop their own copies of the variable's
// value first, or the text is shared and a fresh one is made.
bool append_text_into(Value& target, const Value& right) noexcept;

inline Flow binary_operation(Interpreter& interp, Operator op, const Value& left,
                             const Value& right, std::optional<Yer> span) {
    if (left.is_int() && right.is_int()) {
        if (Value out; int_rule_value(op, left.as_int(), right.as_int(), out)) return out;
    } else if (left.is_float() && right.is_float()) {
        double a = left.as_float(), b = right.as_float();
        switch (op) {
            case Operator::Add:
                return Value::from_float(a + b);
            case Operator::Sub:
                return Value::from_float(a - b);
            case Operator::Mul:
                return Value::from_float(a * b);
            case Operator::Div:
                if (b != 0.0) return Value::from_float(a / b);
                break;
            case Operator::Eq:
                return Value::from_bool(a == b);
            case Operator::Ne:
                return Value::from_bool(!(a == b));
            // A NaN orders as equal to everything: `<` and `>` are false,
            // `<=` and `>=` true.
            case Operator::Lt:
                return Value::from_bool(a < b);
            case Operator::Gt:
                return Value::from_bool(a > b);
            case Operator::Le:
                return Value::from_bool(!(a > b));
            case Operator::Ge:
                return Value::from_bool(!(a < b));
            default:
                break;
        }
    } else if (op == Operator::Add && left.is_text() && right.is_text()) {
        return concatenate_texts(left, right, span);
    }
    return binary_operation_general(interp, op, left, right, span);
}

// An operator text that names no binary operator: `DaxiliXəta` "naməlum
// operator `{}`" where the operands would reach arithmetic, the general
// type error otherwise (quantities may still know it).
Flow unknown_binary_operation(Interpreter& interp, std::string_view op, const Value& left,
                              const Value& right, std::optional<Yer> span);

// The same, with the operator as its source text.
inline Flow binary_operation(Interpreter& interp, std::string_view op, const Value& left,
                             const Value& right, std::optional<Yer> span) {
    if (std::optional<Operator> code = binary_op_from_text(op))
        return binary_operation(interp, *code, left, right, span);
    return unknown_binary_operation(interp, op, left, right, span);
}

// Truncates toward zero: `Value::Int`, or the exact `Value::BigInt` beyond
// ±9.2e18. An infinity or NaN fails with `ÇevrilməXətası` (SRV-R005).
Flow float_to_int_value(double x);

// An integer text in radix 2..36 (see `parse_integer_text`) as a normalised
// `Value::Int` or `Value::BigInt`; nothing when it is not one.
std::optional<Value> parse_int_text(std::string_view text, int radix);

// `&`, `-`, `|`, and (for `^` and any other text) the symmetric difference,
// each a new insertion-ordered set.
SetRecord set_operation(std::string_view op, const SetRecord& left, const SetRecord& right);

// a / b as a float for big operands (b not zero): the quotient of the two
// nearest floats, or the float of the truncated integer quotient when an
// operand is beyond the float range.
double bigint_true_divide(const BigInt& a, const BigInt& b);

}  // namespace sirav
