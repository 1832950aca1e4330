/*
 * Computes a binary operator over two numbers. One Float operand sends the pair to the float
 * rules. Otherwise the integer rules try plain 64-bit arithmetic first, then widen both sides to
 * BigInt, and refuse results that would be too large before computing them. BigInt results are
 * narrowed back to Int where they fit, and the zero tests depend on that: a zero is expected to be
 * an Int. There is no shared state, and failures travel back as the returned Flow.
 */
#include "emeliyyat/eded_emeliyyat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "deyer/qeydler.h"
#include "emeliyyat/eded_metn.h"
#include "emeliyyat/emeliyyat.h"

namespace sirav {

namespace {

// Integers up to this magnitude convert to double exactly, so a quotient of two of them is rounded
// only once, by the division itself.
constexpr int64_t kTwoTo53 = int64_t{1} << 53;
// integer_power checks this bound before it looks at the base, so a larger exponent is refused
// there even when the base is 0 or 1.
constexpr uint64_t kMaxPowerExponent = (uint64_t{1} << 32) - 1;
// Right shifts by more than this give 0 or -1 without shifting.
constexpr uint64_t kMaxRightShift = 100000;

BigInt to_big(const Value& v) {
    return v.is_int() ? bigint_from_i64(v.as_int()) : v.as_bigint();
}

bool is_negative(const Value& v) noexcept {
    return v.is_int() ? v.as_int() < 0 : sgn(v.as_bigint()) < 0;
}

// Only the Int form is tested, because a normalised zero fits in 64 bits. A BigInt holding zero
// would pass the division checks and reach GMP as a divisor.
bool is_zero(const Value& v) noexcept {
    return v.is_int() && v.as_int() == 0;
}

Flow too_large(std::string_view message, std::optional<Yer> span) {
    return runtime_error_str_with_span("DaşmaXətası", message, span, "SRV-R001");
}

Flow bit_operation_needs_integers(std::optional<Yer> span) {
    return runtime_error_str_with_span("TipXətası", "bit əməliyyatları tam ədəd tələb edir", span,
                                       "SRV-T008");
}

// The shift count of `<<`: the right operand when it is positive and below
// 2^64, otherwise 0 (so a negative or huge count changes nothing).
uint64_t shift_count(const Value& right) noexcept {
    if (right.is_int()) return right.as_int() > 0 ? static_cast<uint64_t>(right.as_int()) : 0;
    const BigInt& n = right.as_bigint();
    // Normalised counts from 2^63 up arrive as BigInt, and those below 2^64 are still real counts:
    // shift_left must see them to report the size error.
    if (sgn(n) > 0 && mpz_fits_ulong_p(n.get_mpz_t())) return mpz_get_ui(n.get_mpz_t());
    return 0;
}

// The upper half of the unsigned range has no Int form. For example, -1 shifted right unsigned by
// 0 is 2^64 - 1, which has to become a BigInt.
Value unsigned_value(uint64_t u) {
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Value::from_int(static_cast<int64_t>(u));
    return int_value_from_bigint(bigint_from_u64(u));
}

Flow shift_left(const Value& left, const Value& right, std::optional<Yer> span) {
    uint64_t n = shift_count(right);
    // Zero leaves early so that a huge count gives 0 and not the size error below.
    if (n == 0 || is_zero(left)) return left;
    if (left.is_int() && n < 63) {
        int64_t a = left.as_int();
        // The shift is done unsigned and then undone to see whether bits were lost. 1 << 62 shifts
        // back to 1 and is kept; 2 << 62 wraps to -2^63, shifts back to -2, and so goes on to the
        // BigInt path.
        int64_t shifted = static_cast<int64_t>(static_cast<uint64_t>(a) << n);
        if ((shifted >> n) == a) return Value::from_int(shifted);
    }
    BigInt a = to_big(left);
    uint64_t bits = mpz_sizeinbase(a.get_mpz_t(), 2);
    // The count is tested alone first because it can be close to 2^64, where bits + n would wrap
    // around and pass the limit.
    if (n > kMaxIntegerBits || bits + n > kMaxIntegerBits)
        return too_large("sürüşdürmə nəticəsi çox böyükdür", span);
    BigInt out;
    mpz_mul_2exp(out.get_mpz_t(), a.get_mpz_t(), n);
    return int_value_from_bigint(std::move(out));
}

Flow shift_right(const Value& left, const Value& right) {
    // Here a negative count acts like a huge one: 5 >> -1 gives 0 and -5 >> -1 gives -1. In
    // shift_left a negative count returns the left operand unchanged.
    bool negative_count = is_negative(right);
    if (negative_count || !right.is_int() || right.as_int() > static_cast<int64_t>(kMaxRightShift))
        return Value::from_int(is_negative(left) ? -1 : 0);
    uint64_t n = static_cast<uint64_t>(right.as_int());
    if (left.is_int()) {
        int64_t a = left.as_int();
        // At 63 only the sign is left, and shifting an int64_t by 64 or more is undefined in C++.
        if (n >= 63) return Value::from_int(a < 0 ? -1 : 0);
        return Value::from_int(a >> n);  // arithmetic: rounds toward -inf
    }
    BigInt out;
    // The floor division rounds toward -inf, so big negative values follow the same rule as the
    // 64-bit shift above.
    mpz_fdiv_q_2exp(out.get_mpz_t(), left.as_bigint().get_mpz_t(), n);
    return int_value_from_bigint(std::move(out));
}

Flow shift_right_unsigned(const Value& left, const Value& right) {
    uint64_t u;
    if (left.is_int()) {
        u = static_cast<uint64_t>(left.as_int());
    } else {
        // The low 64 bits of the two's-complement value.
        BigInt low;
        // The floor remainder is never negative, which is what makes it the two's-complement bits:
        // -(2^64) - 1 gives 2^64 - 1.
        mpz_fdiv_r_2exp(low.get_mpz_t(), left.as_bigint().get_mpz_t(), 64);
        u = mpz_get_ui(low.get_mpz_t());
    }
    // Counts from 64 up give 0 without shifting, since a shift by the full width is undefined. A
    // negative count comes back from shift_count as 0 and leaves the low 64 bits as they are.
    uint64_t n = std::min(shift_count(right), kMaxRightShift);
    return unsigned_value(n >= 64 ? 0 : u >> n);
}

// base ** exponent within 64 bits; false on overflow.
bool small_power(int64_t base, uint64_t exponent, int64_t& out) noexcept {
    // Square and multiply, one exponent bit per turn. For 3 ** 5 (binary 101) the result becomes
    // 3, the base goes 9, 81, and the result ends as 3 * 81 = 243.
    int64_t result = 1;
    while (true) {
        if ((exponent & 1) && __builtin_mul_overflow(result, base, &result)) return false;
        exponent >>= 1;
        // Leaving before the next squaring avoids a false overflow: 2 ** 62 ends with the base at
        // 2^32, whose square would not fit although the result does.
        if (exponent == 0) break;
        if (__builtin_mul_overflow(base, base, &base)) return false;
    }
    out = result;
    return true;
}

Flow integer_power(const Value& base, const Value& exponent, std::optional<Yer> span) {
    // A negative exponent leaves the integers: 2 ** -1 is the Float 0.5. A zero base would mean
    // dividing by zero, so it is an error.
    if (is_negative(exponent)) {
        if (is_zero(base)) return division_by_zero(span);
        return Value::from_float(std::pow(*value_to_float(base), *value_to_float(exponent)));
    }
    if (!exponent.is_int() || static_cast<uint64_t>(exponent.as_int()) > kMaxPowerExponent)
        return too_large("qüvvət çox böyükdür", span);
    uint64_t e = static_cast<uint64_t>(exponent.as_int());
    int64_t small;
    if (base.is_int() && small_power(base.as_int(), e, small)) return Value::from_int(small);
    BigInt b = to_big(base);
    // |b| >= 2 here (0, 1 and -1 never overflow): bound the result's size
    // by e * log2|b| before computing it.
    long binary_exponent = 0;
    // GMP splits |b| into a mantissa in [0.5, 1) and a power of two. For 10 that is 0.625 * 2^4,
    // so log2 is 4 - 0.68 = 3.32 and 10 ** 1000 is estimated at about 3322 bits.
    double mantissa = std::fabs(mpz_get_d_2exp(&binary_exponent, b.get_mpz_t()));
    double bits =
        static_cast<double>(e) * (static_cast<double>(binary_exponent) + std::log2(mantissa));
    if (bits > static_cast<double>(kMaxIntegerBits)) return too_large("qüvvət çox böyükdür", span);
    BigInt out;
    mpz_pow_ui(out.get_mpz_t(), b.get_mpz_t(), e);
    return int_value_from_bigint(std::move(out));
}

Flow integer_operation(Operator op, const Value& left, const Value& right,
                       std::optional<Yer> span) {
    const bool both_small = left.is_int() && right.is_int();
    // When either side is a BigInt both stay 0, so a and b may be read only under both_small.
    const int64_t a = both_small ? left.as_int() : 0, b = both_small ? right.as_int() : 0;
    if (both_small) {
        int64_t r;
        if (int_arithmetic(op, a, b, r)) return Value::from_int(r);
    }
    // What the integer rules leave: big integers, overflow, division by
    // zero or by -1, and the operators with no rule there.
    BigInt out;
    switch (op) {
        case Operator::Add:
        case Operator::Sub:
        case Operator::Mul: {
            BigInt x = to_big(left), y = to_big(right);
            // The result's size is bounded before it is computed.
            uint64_t x_bits = mpz_sizeinbase(x.get_mpz_t(), 2);
            uint64_t y_bits = mpz_sizeinbase(y.get_mpz_t(), 2);
            // A product has at most as many bits as both factors together (7 * 7 = 49 needs 3 + 3
            // = 6), and a sum or difference at most one more than the longer operand.
            if (op == Operator::Mul ? x_bits + y_bits > kMaxIntegerBits
                                    : std::max(x_bits, y_bits) + 1 > kMaxIntegerBits)
                return too_large(op == Operator::Mul   ? "hasil çox böyükdür"
                                 : op == Operator::Add ? "cəm çox böyükdür"
                                                       : "fərq çox böyükdür",
                                 span);
            out = op == Operator::Add   ? BigInt(x + y)
                  : op == Operator::Sub ? BigInt(x - y)
                                        : BigInt(x * y);
            break;
        }
        case Operator::Div:
            if (is_zero(right)) return division_by_zero(span);
            if (both_small && a > -kTwoTo53 && a < kTwoTo53 && b > -kTwoTo53 && b < kTwoTo53)
                return Value::from_float(static_cast<double>(a) / static_cast<double>(b));
            return Value::from_float(bigint_true_divide(to_big(left), to_big(right)));
        case Operator::IntDiv:
            if (is_zero(right)) return division_by_zero(span);
            // The smallest int64_t divided by -1 is 2^63, which overflows, so that one pair goes
            // to GMP. Both ways truncate toward zero: -7 by 2 gives -3.
            if (both_small && !(a == std::numeric_limits<int64_t>::min() && b == -1))
                return Value::from_int(a / b);
            mpz_tdiv_q(out.get_mpz_t(), to_big(left).get_mpz_t(), to_big(right).get_mpz_t());
            break;
        case Operator::Mod:
            // Exact, with the sign of the dividend, for every size.
            if (is_zero(right)) return division_by_zero(span);
            // A divisor of -1 is answered directly because the smallest int64_t % -1 is undefined
            // in C++, though the remainder is 0.
            if (both_small) return Value::from_int(b == -1 ? 0 : a % b);
            mpz_tdiv_r(out.get_mpz_t(), to_big(left).get_mpz_t(), to_big(right).get_mpz_t());
            break;
        case Operator::Pow:
            return integer_power(left, right, span);
        case Operator::BitAnd:
        case Operator::BitOr:
        case Operator::BitXor: {
            BigInt x = to_big(left), y = to_big(right);
            // GMP's logical operations work on the two's-complement values.
            if (op == Operator::BitAnd)
                mpz_and(out.get_mpz_t(), x.get_mpz_t(), y.get_mpz_t());
            else if (op == Operator::BitOr)
                mpz_ior(out.get_mpz_t(), x.get_mpz_t(), y.get_mpz_t());
            else
                mpz_xor(out.get_mpz_t(), x.get_mpz_t(), y.get_mpz_t());
            break;
        }
        case Operator::Shl:
            return shift_left(left, right, span);
        case Operator::Shr:
            return shift_right(left, right);
        case Operator::UShr:
            return shift_right_unsigned(left, right);
        default:
            return runtime_error_with_span(
                "DaxiliXəta", format_message("naməlum operator `{}`", {operator_text(op)}), span,
                "");
    }
    // Cases that leave the switch with break are normalised here: 2^63 - 1 computed from a BigInt
    // 2^63 comes back as an Int.
    return int_value_from_bigint(std::move(out));
}

Flow float_operation(Operator op, const Value& left, const Value& right, std::optional<Yer> span) {
    // An integer operand becomes a double first, so one beyond 2^53 may be rounded before the
    // operation runs.
    const double a = *value_to_float(left), b = *value_to_float(right);
    switch (op) {
        case Operator::Add:
            return Value::from_float(a + b);
        case Operator::Sub:
            return Value::from_float(a - b);
        case Operator::Mul:
            return Value::from_float(a * b);
        case Operator::Div:
            if (b == 0.0) {
                double inf = std::numeric_limits<double>::infinity();
                // The sign comes from the dividend alone, so 1.0 / -0.0 is +inf here. A dividend
                // of zero or NaN gives NaN.
                return Value::from_float(a > 0 ? inf : a < 0 ? -inf : std::nan(""));
            }
            return Value::from_float(a / b);
        case Operator::IntDiv:
            if (b == 0.0) return division_by_zero(span);
            return float_to_int_value(std::trunc(a / b));
        case Operator::Mod: {
            if (b == 0.0) return division_by_zero(span);
            double r = std::fmod(a, b);
            // The result type follows the left operand. 7.5 % 2 stays the Float 1.5, while 1 %
            // 0.75 leaves 0.25 and is truncated to the Int 0.
            return left.is_float() ? Flow(Value::from_float(r)) : float_to_int_value(r);
        }
        case Operator::Pow:
            // std::pow would answer an infinity here; the error keeps the same rule as
            // integer_power.
            if (a == 0.0 && b < 0) return division_by_zero(span);
            return Value::from_float(std::pow(a, b));
        case Operator::BitAnd:
        case Operator::BitOr:
        case Operator::BitXor:
        case Operator::Shl:
        case Operator::Shr:
        case Operator::UShr:
            return bit_operation_needs_integers(span);
        default:
            return runtime_error_with_span(
                "DaxiliXəta", format_message("naməlum operator `{}`", {operator_text(op)}), span,
                "");
    }
}

}  // namespace

Flow division_by_zero(std::optional<Yer> span) {
    return runtime_error_str_with_span("BölməXətası", "sıfıra bölmək olmaz", span, "SRV-R001");
}

Flow numeric_binary_operation(Operator op, const Value& left, const Value& right,
                              std::optional<Yer> span) {
    if (left.is_float() || right.is_float()) return float_operation(op, left, right, span);
    return integer_operation(op, left, right, span);
}

Flow float_to_int_value(double x) {
    if (!std::isfinite(x))
        return runtime_error_from_str("ÇevrilməXətası",
                                      "sonsuz və ya ƏdədDeyil tam ədədə çevrilmir", "SRV-R005");
    double t = std::trunc(x);
    // 9.2e18 lies just below 2^63, so the cast cannot go out of range. The few values between the
    // two take the BigInt path and are still narrowed to Int.
    if (std::fabs(t) < 9.2e18) return Value::from_int(static_cast<int64_t>(t));
    return int_value_from_bigint(BigInt(t));
}

// The divisor must not be zero; the Div case checks that first. If an operand is beyond the double
// range, the integer quotient is taken before converting, so 10^400 / 10^398 still gives 100.
double bigint_true_divide(const BigInt& a, const BigInt& b) {
    double x = bigint_to_float(a), y = bigint_to_float(b);
    if (std::isfinite(x) && std::isfinite(y)) return x / y;
    BigInt q;
    mpz_tdiv_q(q.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    return bigint_to_float(q);
}

std::optional<Value> parse_int_text(std::string_view text, int radix) {
    std::optional<IntegerText> parsed = parse_integer_text(text, radix);
    if (!parsed) return std::nullopt;
    if (!parsed->is_big) return Value::from_int(parsed->small);
    return int_value_from_bigint(std::move(parsed->big));
}

}  // namespace sirav
