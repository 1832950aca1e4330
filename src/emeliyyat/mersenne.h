// The run's pseudo-random generator: the 32-bit Mersenne Twister MT19937
// with its published array seeding, and the draws built on it (floats with
// 53 random bits, n random bits, a uniform integer below a bound, a
// shuffle). The same seed gives the same draws in every run; it is not a
// cryptographic source.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "deyer/deyer.h"
#include "ortaq/boyuk_eded.h"

namespace sirav {

struct MersenneTwister {
    static constexpr uint32_t kWords = 624;
    std::array<uint32_t, kWords> mt{};
    uint64_t index = kWords;  // kWords: regenerate before the next output
};

// A freshly seeded state; `key` holds at least one word.
MersenneTwister mt_init_by_array(std::span<const uint32_t> key);
// Seeded from |n|, split into 32-bit words (least significant first).
MersenneTwister mt_seed_from_integer(const BigInt& n);
// The start-up seed: the wall clock in nanoseconds and the process id.
MersenneTwister mt_seed_from_clock();

uint32_t mt_next_u32(MersenneTwister& state);
// A float in [0, 1), a multiple of 2^-53.
double mt_random(MersenneTwister& state);
// A non-negative integer below 2^bits; `bits` ≥ 1.
BigInt mt_getrandbits(MersenneTwister& state, uint64_t bits);
// 0 ≤ r < n by rejection; 0 (nothing drawn) when n is 0.
BigInt mt_randbelow_bigint(MersenneTwister& state, const BigInt& n);
uint64_t mt_randbelow(MersenneTwister& state, uint64_t n);
// Permutes in place from the end.
void mt_shuffle(MersenneTwister& state, std::span<Value> values);

}  // namespace sirav
