/*
 * Seeds an MT19937 state and draws from it. Each seeding path ends in `mt_init_by_array`, and each
 * draw takes its words from `mt_next_u32`, which renews the whole state when its words are used
 * up. The number and order of words taken are part of the result: changing either changes what a
 * given seed produces.
 */
#include "emeliyyat/mersenne.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace sirav {

namespace {

void regenerate(MersenneTwister& s) {
    constexpr uint32_t n = MersenneTwister::kWords;
    // Works in place and in ascending order: from k = 227 on, (k + 397) % 624 names a word already
    // renewed in this pass.
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t y = (s.mt[k] & 0x80000000u) | (s.mt[(k + 1) % n] & 0x7fffffffu);
        s.mt[k] = s.mt[(k + 397) % n] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    }
    s.index = 0;
}

// Two 64-bit halves of a saturating conversion of a double to an unsigned
// 128-bit integer.
void double_to_u128(double x, uint64_t& low, uint64_t& high) {
    low = high = 0;
    if (!(x > 0.0)) return;                                // negative, zero or NaN
    if (x >= 340282366920938463463374607431768211456.0) {  // 2^128
        low = high = UINT64_MAX;
        return;
    }
    // Dividing by a power of two only moves the exponent, so the split loses no bits; x below
    // 2^128 keeps `hi` within 64 bits.
    double hi = std::floor(x / 18446744073709551616.0);  // 2^64
    double lo = x - hi * 18446744073709551616.0;
    high = static_cast<uint64_t>(hi);
    low = lo >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(lo);
}

}  // namespace

MersenneTwister mt_init_by_array(std::span<const uint32_t> key) {
    MersenneTwister s;
    constexpr uint32_t n = MersenneTwister::kWords;
    s.mt[0] = 19650218u;
    for (uint32_t i = 1; i < n; ++i)
        s.mt[i] = 1812433253u * (s.mt[i - 1] ^ (s.mt[i - 1] >> 30)) + i;
    s.index = n;

    uint32_t i = 1;
    size_t j = 0;
    size_t length = key.size();
    // Enough rounds to use every key word and reach the whole state: 624 for a short key, 1000 for
    // a key of 1000 words.
    for (size_t k = std::max<size_t>(n, length); k > 0; --k) {
        s.mt[i] = (s.mt[i] ^ ((s.mt[i - 1] ^ (s.mt[i - 1] >> 30)) * 1664525u)) + key[j] +
                  static_cast<uint32_t>(j);
        ++i;
        ++j;
        if (i >= n) {
            // Word 0 takes the last word's value, so that word 1 is again mixed with its
            // predecessor.
            s.mt[0] = s.mt[n - 1];
            i = 1;
        }
        if (j >= length) j = 0;
    }
    for (uint32_t k = n - 1; k > 0; --k) {
        s.mt[i] = (s.mt[i] ^ ((s.mt[i - 1] ^ (s.mt[i - 1] >> 30)) * 1566083941u)) - i;
        ++i;
        if (i >= n) {
            s.mt[0] = s.mt[n - 1];
            i = 1;
        }
    }
    // A set top bit rules out the all-zero state, which would yield zeros for ever.
    s.mt[0] = 0x80000000u;
    return s;
}

// The sign is dropped, so 5 and -5 seed alike; 2^32 + 7 gives the words 7 and 1.
MersenneTwister mt_seed_from_integer(const BigInt& n) {
    BigInt rest = abs(n);
    std::vector<uint32_t> words;
    while (rest != 0) {
        BigInt low = rest & BigInt(0xffffffffu);
        words.push_back(static_cast<uint32_t>(low.get_ui()));
        rest >>= 32;
    }
    // Zero yields no words, but the seeding needs at least one.
    if (words.empty()) words.push_back(0);
    return mt_init_by_array(words);
}

MersenneTwister mt_seed_from_clock() {
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    double t = 0.0;
    if (since.count() > 0) {
        auto secs = duration_cast<seconds>(since);
        auto nanos = duration_cast<nanoseconds>(since - secs);
        t = (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * 1e9;
    }
    uint64_t low, high;
    double_to_u128(t, low, high);
    uint32_t key[4] = {
        static_cast<uint32_t>(low),
        static_cast<uint32_t>(low >> 32),
        static_cast<uint32_t>(high) ^ static_cast<uint32_t>(::getpid()),
        static_cast<uint32_t>(high >> 32),
    };
    return mt_init_by_array(key);
}

uint32_t mt_next_u32(MersenneTwister& s) {
    if (s.index >= MersenneTwister::kWords) regenerate(s);
    uint32_t y = s.mt[s.index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

double mt_random(MersenneTwister& s) {
    // 27 and 26 bits: a * 2^26 + b is at most 2^53 - 1, so the result stays below 1.
    uint32_t a = mt_next_u32(s) >> 5;
    uint32_t b = mt_next_u32(s) >> 6;
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

BigInt mt_getrandbits(MersenneTwister& s, uint64_t bits) {
    if (bits <= 32) return BigInt(static_cast<unsigned long>(mt_next_u32(s) >> (32 - bits)));
    BigInt result = 0;
    uint64_t shift = 0;
    for (uint64_t left = bits; left > 0;) {
        uint32_t word = mt_next_u32(s);
        // The last, partial word gives its top bits: 40 bits are one whole word and the upper 8 of
        // the next, placed above it.
        if (left < 32) {
            word >>= 32 - left;
            left = 0;
        } else {
            left -= 32;
        }
        result |= BigInt(static_cast<unsigned long>(word)) << static_cast<mp_bitcnt_t>(shift);
        shift += 32;
    }
    return result;
}

BigInt mt_randbelow_bigint(MersenneTwister& s, const BigInt& n) {
    if (n <= 0) return 0;
    // With k the bit length of n, at least half the draws are accepted. For n = 6, k is 3 and 6
    // and 7 are drawn again, which keeps the rest equally likely.
    uint64_t k = mpz_sizeinbase(n.get_mpz_t(), 2);
    for (;;) {
        BigInt r = mt_getrandbits(s, k);
        if (r < n) return r;
    }
}

uint64_t mt_randbelow(MersenneTwister& s, uint64_t n) {
    if (n == 0) return 0;
    // The count of leading zeros is undefined for 0, hence the return above.
    unsigned k = 64 - static_cast<unsigned>(__builtin_clzll(n));
    if (k <= 32) {
        for (;;) {
            uint64_t r = mt_next_u32(s) >> (32 - k);
            if (r < n) return r;
        }
    }
    BigInt bound = bigint_from_u64(n);
    BigInt r = mt_randbelow_bigint(s, bound);
    // Stays 0 when r is 0, for which `mpz_export` writes nothing.
    uint64_t out = 0;
    mpz_export(&out, nullptr, -1, sizeof out, 0, 0, r.get_mpz_t());
    return out;
}

void mt_shuffle(MersenneTwister& s, std::span<Value> values) {
    for (size_t i = values.size(); i > 1; --i) {
        // j may equal i - 1, which leaves that value in place.
        size_t j = static_cast<size_t>(mt_randbelow(s, i));
        values[i - 1].swap(values[j]);
    }
}

}  // namespace sirav
