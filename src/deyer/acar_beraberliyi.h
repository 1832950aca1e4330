// Structural equality of values, the key equality of dictionaries and sets,
// and identity. Neither runs script code nor fails: the records are only
// read.
//
// `value_key_equal` compares numbers across Int, BigInt, Float and Bool by
// exact value (1 equals 1.0 and `doğru`, 2^70 equals the float 2^70, NaN
// equals nothing), texts and bytes by content, lists, tuples, dictionaries
// and sets by their elements, struct instances and enum members by their
// fields, and everything else by identity.
#pragma once

#include "deyer/deyer.h"

namespace sirav {

enum class KeyEquality : uint8_t { Equal, Unequal, TooDeep };

bool value_key_equal(const Value& a, const Value& b) noexcept;
// The same, telling apart a comparison cut at `kValueDepthLimit` levels of
// nesting (a self-containing list compared with another one): `TooDeep`.
KeyEquality value_key_equality(const Value& a, const Value& b) noexcept;

// Identity: same inline value (floats by their bits), same text bytes, or
// the same shared record.
bool values_identical(const Value& a, const Value& b) noexcept;

}  // namespace sirav
