// The exact order of numbers across Int, BigInt, Float and Bool
// (`compare_numbers`): no integer is rounded to a float. Key equality
// meets numbers of different tags through it, and every comparison of the
// language builds on it (emeliyyat/muqayise.h). Never runs script code.
#pragma once

#include <cstdint>

#include "deyer/deyer.h"

namespace sirav {

// Unordered only comes from `compare_numbers` with a NaN.
enum class Ordering : int8_t { Less = -1, Equal = 0, Greater = 1, Unordered = 2 };

template <typename T>
Ordering order_of(const T& a, const T& b) noexcept {
    return a < b ? Ordering::Less : b < a ? Ordering::Greater : Ordering::Equal;
}

inline Ordering order_of_sign(int c) noexcept {
    return c < 0 ? Ordering::Less : c > 0 ? Ordering::Greater : Ordering::Equal;
}

// Exact comparison of two numbers (each Bool, Int, BigInt or Float; the
// caller guarantees it): no integer is rounded to a float. A NaN on either
// side gives Unordered.
Ordering compare_numbers(const Value& left, const Value& right) noexcept;

}  // namespace sirav
