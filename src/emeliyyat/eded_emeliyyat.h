// The numeric table of the binary operators: arithmetic, division and
// remainder, powers, bit operations and shifts over Int, BigInt and Float.
// Integer results are always normalised (`int_value_from_bigint`): a result
// that fits in 64 bits is a `Value::Int`. `binary_operation` (emeliyyat.h)
// comes here once both operands are numbers; quantity arithmetic reuses it
// for magnitudes.
#pragma once

#include <optional>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "emeliyyat/ikili_operator.h"

namespace sirav {

// Both operands must be `Value::Int`, `Value::BigInt` or `Value::Float`.
// Equality and ordering operators are not handled here.
Flow numeric_binary_operation(Operator op, const Value& left, const Value& right,
                              std::optional<Yer> span);

// `BölməXətası` "sıfıra bölmək olmaz" (SRV-R001).
Flow division_by_zero(std::optional<Yer> span);

}  // namespace sirav
