// The random generator against the published MT19937 reference outputs and
// against Python's `random` module (the same generator and draws); the
// expected numbers were taken from CPython 3.11.
#include <gtest/gtest.h>

#include <vector>

#include "deyer/deyerler.h"
#include "emeliyyat/mersenne.h"

using namespace sirav;

TEST(Mersenne, ReferenceArraySeeding) {
    const uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
    MersenneTwister mt = mt_init_by_array(key);
    const uint32_t expected[] = {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u};
    for (uint32_t e : expected)
        EXPECT_EQ(mt_next_u32(mt), e);
}

TEST(Mersenne, DrawsMatchPython) {
    MersenneTwister mt = mt_seed_from_integer(BigInt(42));
    EXPECT_EQ(mt_random(mt), 0.6394267984578837);

    mt = mt_seed_from_integer(BigInt(42));
    EXPECT_EQ(mt_getrandbits(mt, 64), BigInt("2053695854357871005"));

    // 33 bits take two outputs; the second gives only its top bit.
    mt = mt_seed_from_integer(BigInt(42));
    EXPECT_EQ(mt_getrandbits(mt, 33), BigInt("2746317213"));
    // A bound of 32 draws 6-bit values and rejects 32..63.
    EXPECT_EQ(mt_randbelow(mt, 32), 1u);
    EXPECT_EQ(mt_randbelow_bigint(mt, BigInt("1000000000000000000000000000000")),
              BigInt("257086819302815227845767741691"));

    mt = mt_seed_from_integer(BigInt(42));
    std::vector<Value> values;
    for (int i = 1; i <= 5; ++i)
        values.push_back(Value::from_int(i));
    mt_shuffle(mt, values);
    std::vector<int64_t> order;
    for (const Value& v : values)
        order.push_back(v.as_int());
    EXPECT_EQ(order, (std::vector<int64_t>{4, 2, 3, 5, 1}));
}

TEST(Mersenne, IntegerSeedsUseAbsoluteValueWords) {
    struct Case {
        const char* seed;
        uint32_t first;
        uint32_t second;
    };
    const Case cases[] = {
        {"42", 2746317213u, 478163327u},
        {"-42", 2746317213u, 478163327u},
        {"4294967296", 485306839u, 1508871100u},  // the key [0, 1]
        {"0", 3626764237u, 1654615998u},
    };
    for (const Case& c : cases) {
        MersenneTwister mt = mt_seed_from_integer(BigInt(c.seed));
        EXPECT_EQ(mt_next_u32(mt), c.first) << c.seed;
        EXPECT_EQ(mt_next_u32(mt), c.second) << c.seed;
    }
}

TEST(Mersenne, BoundOfOneStillDraws) {
    MersenneTwister a = mt_seed_from_integer(BigInt(7));
    MersenneTwister b = a;
    EXPECT_EQ(mt_randbelow(a, 1), 0u);
    EXPECT_NE(a.index, b.index);
    EXPECT_EQ(mt_randbelow(b, 0), 0u);
    EXPECT_EQ(b.index, MersenneTwister::kWords);
}
