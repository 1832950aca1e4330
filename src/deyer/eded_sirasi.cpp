/*
 * Orders two numbers by first matching their tags: two Ints or two Floats are compared directly, a
 * float against an integer goes through one routine that takes the integer first, and the
 * remaining pairs are compared as integers. Where that routine or GMP needs the operands swapped,
 * the result is inverted.
 */
#include "deyer/eded_sirasi.h"

#include <cmath>

#include "deyer/qeydler.h"
#include "ortaq/boyuk_eded.h"

namespace sirav {

namespace {

Ordering invert(Ordering o) noexcept {
    switch (o) {
        case Ordering::Less:
            return Ordering::Greater;
        case Ordering::Greater:
            return Ordering::Less;
        // Equal and Unordered read the same from both sides.
        default:
            return o;
    }
}

// Booleans and integers as 64-bit integers.
bool small_integer(const Value& v, int64_t& out) noexcept {
    if (v.is_int()) {
        out = v.as_int();
        return true;
    }
    if (v.is_bool()) {
        out = v.as_bool() ? 1 : 0;
        return true;
    }
    // `out` stays unset here; callers then read the value as a BigInt.
    return false;
}

// A Bool, Int or BigInt against a float, exactly.
Ordering compare_integer_float(const Value& a, double d) noexcept {
    if (std::isnan(d)) return Ordering::Unordered;
    if (std::isinf(d)) return d > 0 ? Ordering::Less : Ordering::Greater;
    int64_t small;
    if (small_integer(a, small)) {
        constexpr double kTwoTo63 = 9223372036854775808.0;
        // Both range checks must precede the casts below, since converting an out-of-range double
        // to `int64_t` is undefined. -2^63 itself fits, hence the strict `<`.
        if (d >= kTwoTo63) return Ordering::Less;
        if (d < -kTwoTo63) return Ordering::Greater;
        if (std::trunc(d) == d) return order_of(small, static_cast<int64_t>(d));
        // Not whole, so |d| < 2^52: its floor is an exact 64-bit integer.
        return small > static_cast<int64_t>(std::floor(d)) ? Ordering::Greater : Ordering::Less;
    }
    // GMP compares a big integer with a finite double exactly.
    return order_of_sign(mpz_cmp_d(a.as_bigint().get_mpz_t(), d));
}

Ordering compare_integers(const Value& a, const Value& b) noexcept {
    int64_t x, y;
    bool small_a = small_integer(a, x), small_b = small_integer(b, y);
    if (small_a && small_b) return order_of(x, y);
    if (small_a) return invert(order_of_sign(mpz_cmp_si(b.as_bigint().get_mpz_t(), x)));
    if (small_b) return order_of_sign(mpz_cmp_si(a.as_bigint().get_mpz_t(), y));
    return order_of_sign(mpz_cmp(a.as_bigint().get_mpz_t(), b.as_bigint().get_mpz_t()));
}

}  // namespace

Ordering compare_numbers(const Value& left, const Value& right) noexcept {
    if (left.is_int() && right.is_int()) return order_of(left.as_int(), right.as_int());
    if (left.is_float() && right.is_float()) {
        double a = left.as_float(), b = right.as_float();
        // `order_of` would call a NaN Equal, as both its `<` tests fail.
        if (std::isnan(a) || std::isnan(b)) return Ordering::Unordered;
        return order_of(a, b);
    }
    if (left.is_float()) return invert(compare_integer_float(right, left.as_float()));
    if (right.is_float()) return compare_integer_float(left, right.as_float());
    return compare_integers(left, right);
}

}  // namespace sirav
