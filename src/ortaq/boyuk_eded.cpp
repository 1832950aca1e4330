/*
 * Bridges 64-bit integers, radix texts and GMP's integer class, checking digits before GMP parses
 * them.
 */
#include "ortaq/boyuk_eded.h"

namespace sirav {

// `long` is 64-bit on the only platform we build for (Linux x86-64).
static_assert(sizeof(long) == 8);

BigInt bigint_from_i64(int64_t v) {
    return BigInt(static_cast<long>(v));
}

BigInt bigint_from_u64(uint64_t v) {
    return BigInt(static_cast<unsigned long>(v));
}

bool bigint_fits_i64(const BigInt& v) noexcept {
    return mpz_fits_slong_p(v.get_mpz_t()) != 0;
}

int64_t bigint_to_i64(const BigInt& v) noexcept {
    return mpz_get_si(v.get_mpz_t());
}

std::string bigint_to_string(const BigInt& v, int radix) {
    return v.get_str(radix);
}

std::optional<BigInt> bigint_parse_digits(std::string_view digits, int radix) {
    if (digits.empty() || radix < 2 || radix > 36) return std::nullopt;
    for (char c : digits) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'z' ? c - 'a' + 10
                : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                       : 99;
        // The 99 given to a non-digit exceeds the largest radix, so one test refuses both "1_0"
        // and the 9 of "19" in radix 8.
        if (d >= radix) return std::nullopt;
    }
    BigInt out;
    // GMP needs a terminated string, which a view need not be, hence the copy. On its own it would
    // also accept a minus sign and white space.
    if (mpz_set_str(out.get_mpz_t(), std::string(digits).c_str(), radix) != 0) return std::nullopt;
    return out;
}

}  // namespace sirav
