// Arbitrary-precision integers on GMP. `BigInt` is the value type; the runtime
// wraps it in a shared record for `Value::BigInt`. Helpers here cover what the
// lexer and the value layer both need: 64-bit fits, radix texts.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sirav {

using BigInt = mpz_class;

BigInt bigint_from_i64(int64_t v);
BigInt bigint_from_u64(uint64_t v);
bool bigint_fits_i64(const BigInt& v) noexcept;
// Only meaningful when `bigint_fits_i64`.
int64_t bigint_to_i64(const BigInt& v) noexcept;
// Digits in radix 2..36, lower case, with a leading '-' when negative.
std::string bigint_to_string(const BigInt& v, int radix = 10);
// Parses ASCII digits (no sign, prefix or underscores) in radix 2..36;
// nothing when `digits` is empty or holds a character that is not a digit.
std::optional<BigInt> bigint_parse_digits(std::string_view digits, int radix);

}  // namespace sirav
