// The integer rules of the binary operators, written once for every fast
// path: `binary_operation`'s inline case, the tree walker's integer
// expressions and conditions, and the machine's arms. For two integers each
// operator gives exactly what the general routine gives, or declines where
// that needs more than 64 bits or an error: overflow (a big integer),
// division by zero, the one quotient that overflows (`INT64_MIN ~/ -1`),
// and the operators with no integer rule here (`/`, `**`, `<=>`, shifts).
//
// Inline by design: callers pass a constant operator where they can, and the
// switch then folds to the one rule. Allocates nothing and calls nothing.
#pragma once

#include <cstdint>

#include "deyer/deyer.h"
#include "ortaq/operatorlar.h"

namespace sirav {

// What `int_rule` gave: an integer, a truth value (0 or 1), or nothing.
enum class IntRule : uint8_t { Integer, Truth, Decline };

[[gnu::always_inline]] inline IntRule int_rule(Operator op, int64_t a, int64_t b, int64_t& out) {
    switch (op) {
        case Operator::Add:
            return __builtin_add_overflow(a, b, &out) ? IntRule::Decline : IntRule::Integer;
        case Operator::Sub:
            return __builtin_sub_overflow(a, b, &out) ? IntRule::Decline : IntRule::Integer;
        case Operator::Mul:
            return __builtin_mul_overflow(a, b, &out) ? IntRule::Decline : IntRule::Integer;
        // Both truncate. 32-bit division is much faster and gives the same
        // results where both operands fit; zero and -1 (whose quotient may
        // overflow) are left to the general routine.
        case Operator::IntDiv:
            if (b == 0 || b == -1) return IntRule::Decline;
            out = a == int32_t(a) && b == int32_t(b) ? int32_t(a) / int32_t(b) : a / b;
            return IntRule::Integer;
        case Operator::Mod:
            if (b == 0 || b == -1) return IntRule::Decline;
            out = a == int32_t(a) && b == int32_t(b) ? int32_t(a) % int32_t(b) : a % b;
            return IntRule::Integer;
        case Operator::BitAnd:
            out = a & b;
            return IntRule::Integer;
        case Operator::BitOr:
            out = a | b;
            return IntRule::Integer;
        case Operator::BitXor:
            out = a ^ b;
            return IntRule::Integer;
        case Operator::Lt:
            out = a < b;
            return IntRule::Truth;
        case Operator::Gt:
            out = a > b;
            return IntRule::Truth;
        case Operator::Le:
            out = a <= b;
            return IntRule::Truth;
        case Operator::Ge:
            out = a >= b;
            return IntRule::Truth;
        case Operator::Eq:
            out = a == b;
            return IntRule::Truth;
        case Operator::Ne:
            out = a != b;
            return IntRule::Truth;
        default:
            return IntRule::Decline;
    }
}

// The operators with an integer result: true with `out` set.
[[gnu::always_inline]] inline bool int_arithmetic(Operator op, int64_t a, int64_t b, int64_t& out) {
    return int_rule(op, a, b, out) == IntRule::Integer;
}

// The result as a value, `tam` or `məntiq`: true with `out` set.
[[gnu::always_inline]] inline bool int_rule_value(Operator op, int64_t a, int64_t b, Value& out) {
    int64_t r;
    switch (int_rule(op, a, b, r)) {
        case IntRule::Integer:
            out = Value::from_int(r);
            return true;
        case IntRule::Truth:
            out = Value::from_bool(r != 0);
            return true;
        case IntRule::Decline:
            break;
    }
    return false;
}

// One of the six comparisons (an operator the caller knows is one).
[[gnu::always_inline]] inline bool int_comparison(Operator op, int64_t a, int64_t b) {
    int64_t truth = 0;
    int_rule(op, a, b, truth);
    return truth != 0;
}

}  // namespace sirav
