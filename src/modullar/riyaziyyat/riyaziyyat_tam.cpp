// `riyaziyyat`: the exact integer functions (greatest common divisor, least
// common multiple, factorial, primality, prime factors, floor modulo and
// modular powers) on GMP, with 64-bit paths for the common small cases.
//
// GMP aborts on a zero modulus, a missing inverse or a result it cannot
// allocate, so each of those is refused before GMP sees it.
#include <cmath>

#include "modullar/riyaziyyat/riyaziyyat.h"

namespace sirav {

namespace {

Result<BigInt> strict_integer(const Value& value, std::string_view name) {
    Value integer = TRY(expect_integer_arg(value, name));
    if (integer.is_int()) return bigint_from_i64(integer.as_int());
    return integer.as_bigint();
}

uint64_t magnitude(int64_t n) {
    return n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
}

uint64_t gcd_u64(uint64_t a, uint64_t b) {
    while (b != 0) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t m) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % m);
}

uint64_t pow_mod_u64(uint64_t base, uint64_t exponent, uint64_t m) {
    uint64_t result = 1 % m;
    base %= m;
    while (exponent != 0) {
        if (exponent & 1) result = mul_mod(result, base, m);
        base = mul_mod(base, base, m);
        exponent >>= 1;
    }
    return result;
}

// Miller–Rabin with the first twelve primes as witnesses, which decides
// every n below 3.3 × 10^24 exactly (so every 64-bit n).
bool is_prime_u64(uint64_t n) {
    if (n < 2) return false;
    constexpr uint64_t kWitnesses[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    for (uint64_t p : kWitnesses) {
        if (n % p == 0) return n == p;
    }
    uint64_t d = n - 1;
    int shift = __builtin_ctzll(d);
    d >>= shift;
    for (uint64_t a : kWitnesses) {
        uint64_t x = pow_mod_u64(a, d, n);
        if (x == 1 || x == n - 1) continue;
        bool composite = true;
        for (int i = 1; i < shift && composite; ++i) {
            x = mul_mod(x, x, n);
            composite = x != n - 1;
        }
        if (composite) return false;
    }
    return true;
}

bool fits_u64(const BigInt& n) {
    return sgn(n) >= 0 && mpz_sizeinbase(n.get_mpz_t(), 2) <= 64;
}

uint64_t to_u64(const BigInt& n) {
    uint64_t out = 0;
    mpz_export(&out, nullptr, -1, sizeof out, 0, 0, n.get_mpz_t());
    return out;
}

Value value_from_u64(uint64_t n) {
    if (n <= static_cast<uint64_t>(INT64_MAX)) return Value::from_int(static_cast<int64_t>(n));
    return int_value_from_bigint(bigint_from_u64(n));
}

}  // namespace

Flow riyaziyyat_ebob(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    // On 64-bit magnitudes while every argument is a `Value::Int`.
    uint64_t small = 0;
    size_t i = 0;
    for (; i < args.size() && args[i].is_int(); ++i)
        small = gcd_u64(small, magnitude(args[i].as_int()));
    if (i == args.size()) return value_from_u64(small);
    BigInt acc = bigint_from_u64(small);
    for (; i < args.size(); ++i) {
        BigInt n = TRY(strict_integer(args[i], "ƏBOB"));
        mpz_gcd(acc.get_mpz_t(), acc.get_mpz_t(), n.get_mpz_t());
    }
    return int_value_from_bigint(std::move(acc));
}

// A zero ends the call at once: later arguments are neither read nor
// tested.
Flow riyaziyyat_ekob(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    BigInt acc = 1;
    for (const Value& arg : args) {
        BigInt n = TRY(strict_integer(arg, "ƏKOB"));
        if (n == 0) return Value::from_int(0);
        mpz_lcm(acc.get_mpz_t(), acc.get_mpz_t(), n.get_mpz_t());
    }
    return int_value_from_bigint(std::move(acc));
}

// A result beyond the size `**` allows is refused before any multiplying;
// log2(n!) comes from lgamma, a close enough estimate at that size.
Flow riyaziyyat_faktorial(Interpreter&, const NativeFunction&, std::span<Value> args,
                          std::span<NamedArg>) {
    BigInt n = TRY(strict_integer(args[0], "faktorial"));
    if (n < 0)
        return runtime_error_from_str("DəyərXətası", "faktorial mənfi ədəd üçün təyin olunmayıb",
                                      "SRV-R005");
    auto too_large = [] {
        return runtime_error_from_str("DaşmaXətası", "faktorial çox böyükdür", "SRV-R001");
    };
    if (!fits_u64(n)) return too_large();
    uint64_t count = to_u64(n);
    double bits = std::lgamma(static_cast<double>(count) + 1.0) / std::log(2.0);
    if (bits > static_cast<double>(kMaxIntegerBits)) return too_large();
    if (count <= 20) {
        int64_t product = 1;
        for (uint64_t k = 2; k <= count; ++k)
            product *= static_cast<int64_t>(k);
        return Value::from_int(product);
    }
    BigInt product;
    mpz_fac_ui(product.get_mpz_t(), count);
    return int_value_from_bigint(std::move(product));
}

// Exact below 2^64 (Miller–Rabin with fixed witnesses); beyond, GMP's
// Baillie–PSW test with further rounds, whose answer no trial division of
// such a number could give in time.
Flow riyaziyyat_sadedir(Interpreter&, const NativeFunction&, std::span<Value> args,
                        std::span<NamedArg>) {
    std::optional<BigInt> n = value_to_bigint(args[0]);
    if (!n || *n < 2) return Value::from_bool(false);
    if (fits_u64(*n)) return Value::from_bool(is_prime_u64(to_u64(*n)));
    return Value::from_bool(mpz_probab_prime_p(n->get_mpz_t(), 40) != 0);
}

// Trial division by every d from 2 while d² ≤ what remains; the remainder
// above 1 is the last factor. On machine words once the rest fits.
Flow riyaziyyat_sade_bolenler(Interpreter&, const NativeFunction&, std::span<Value> args,
                              std::span<NamedArg>) {
    BigInt n = value_to_bigint(args[0]).value_or(BigInt(0));
    std::vector<Value> factors;
    if (n < 2) return list_value_new();
    BigInt d = 2;
    while (!fits_u64(n) && d * d <= n) {
        while (mpz_divisible_p(n.get_mpz_t(), d.get_mpz_t())) {
            factors.push_back(int_value_from_bigint(d));
            mpz_divexact(n.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
        }
        ++d;
    }
    if (fits_u64(n)) {
        uint64_t rest = to_u64(n);
        uint64_t divisor = fits_u64(d) ? to_u64(d) : UINT64_MAX;
        // Past 2 only odd divisors are tried: no even one divides the rest.
        if (divisor > 2 && divisor % 2 == 0) ++divisor;
        while (divisor <= rest / divisor) {
            while (rest % divisor == 0) {
                factors.push_back(value_from_u64(divisor));
                rest /= divisor;
            }
            divisor += divisor == 2 ? 1 : 2;
        }
        if (rest > 1) factors.push_back(value_from_u64(rest));
    } else if (n > 1) {
        factors.push_back(int_value_from_bigint(std::move(n)));
    }
    return list_value_new(std::move(factors));
}

Flow riyaziyyat_modul(Interpreter&, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    const Value& a = args[0];
    const Value& b = args[1];
    bool a_integer = a.is_int() || a.is(Value::BigInt);
    bool b_integer = b.is_int() || b.is(Value::BigInt);
    if (a_integer && b_integer) {
        if (b.is_int() && b.as_int() == 0)
            return runtime_error_from_str("BölməXətası", "sıfıra bölmək olmaz", "SRV-R001");
        if (a.is_int() && b.is_int()) {
            int64_t x = a.as_int(), y = b.as_int();
            if (y == -1) return Value::from_int(0);
            int64_t r = x % y;
            if (r != 0 && (r < 0) != (y < 0)) r += y;
            return Value::from_int(r);
        }
        BigInt r;
        const BigInt x = *value_to_bigint(a), y = *value_to_bigint(b);
        mpz_fdiv_r(r.get_mpz_t(), x.get_mpz_t(), y.get_mpz_t());
        return int_value_from_bigint(std::move(r));
    }
    double x = TRY(expect_number_arg(a, "modul"));
    double y = TRY(expect_number_arg(b, "modul"));
    double r = std::fmod(x, y);
    if ((r != 0 || std::isnan(r)) && (r < 0) != (y < 0)) r += y;
    return Value::from_float(r);
}

// A negative exponent raises the inverse modulo the modulus, where there is
// one; the result takes the sign of the modulus.
Flow riyaziyyat_mod_quvvet(Interpreter&, const NativeFunction&, std::span<Value> args,
                           std::span<NamedArg>) {
    BigInt base = value_to_bigint(args[0]).value_or(BigInt(0));
    BigInt exponent = value_to_bigint(args[1]).value_or(BigInt(0));
    BigInt modulus = value_to_bigint(args[2]).value_or(BigInt(0));
    if (modulus == 0)
        return runtime_error_from_str("DəyərXətası", "modul sıfır ola bilməz", "SRV-R005");
    BigInt m = abs(modulus);
    // Everything is 0 modulo ±1 (and GMP's inverse modulo 1 is unspecified).
    if (m == 1) return Value::from_int(0);
    if (exponent < 0) {
        if (mpz_invert(base.get_mpz_t(), base.get_mpz_t(), m.get_mpz_t()) == 0)
            return runtime_error_from_str("DəyərXətası", "əsasın bu modula görə tərsi yoxdur",
                                          "SRV-R005");
        exponent = -exponent;
    }
    BigInt r;
    if (fits_u64(m) && fits_u64(exponent)) {
        BigInt reduced;
        mpz_fdiv_r(reduced.get_mpz_t(), base.get_mpz_t(), m.get_mpz_t());
        r = bigint_from_u64(pow_mod_u64(to_u64(reduced), to_u64(exponent), to_u64(m)));
    } else {
        mpz_powm(r.get_mpz_t(), base.get_mpz_t(), exponent.get_mpz_t(), m.get_mpz_t());
    }
    if (modulus < 0 && r != 0) r += modulus;
    return int_value_from_bigint(std::move(r));
}

}  // namespace sirav
