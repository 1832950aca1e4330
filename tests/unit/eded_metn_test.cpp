// Integer and float texts read back into numbers, with Python's int() and
// float() as the oracle (cedvel/eded_metn_cedveli.inc) and hand tables for the
// language's own rules on underscores, prefixes and infinities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "emeliyyat/eded_metn.h"

using namespace sirav;

namespace {

// The expected value is text so that it can exceed 64 bits; "none" stands for a refusal.
struct IntegerTextCase {
    const char* text;
    int radix;
    const char* expected;
};
struct FloatTextCase {
    const char* text;
    const char* expected;  // hexadecimal float, "inf" or "-inf"
};

#include "cedvel/eded_metn_cedveli.inc"

// Flattens the three outcomes into one string: refused, small or big. On the way it checks that
// the big form is used only for numbers that do not fit in 64 bits, so each number has a single
// representation.
std::string integer_text(std::string_view text, int radix) {
    std::optional<IntegerText> v = parse_integer_text(text, radix);
    if (!v) return "none";
    if (v->is_big) {
        EXPECT_FALSE(bigint_fits_i64(v->big)) << text;
        return bigint_to_string(v->big);
    }
    return std::to_string(v->small);
}

}  // namespace

TEST(IntegerText, AgainstPython) {
    for (const auto& c : kIntegerTextCases)
        EXPECT_EQ(integer_text(c.text, c.radix), c.expected) << c.text << " radix " << c.radix;
}

// Underscores must stand between digits, and a prefix counts only in its own radix: "0x10" is
// refused in radix 10. In radix 16 "0b1" has no prefix but the digits b and 1, so 11 * 16 + 1 =
// 177. Wide Unicode spaces are trimmed, yet digits must be ASCII.
TEST(IntegerText, OwnRules) {
    struct Case {
        const char* text;
        int radix;
        const char* expected;
    } cases[] = {
        {" -0x1F ", 16, "-31"},
        {"1_000", 10, "1000"},
        {"_1", 10, "none"},
        {"1_", 10, "none"},
        {"1__0", 10, "none"},
        {"", 10, "none"},
        {"   ", 10, "none"},
        {"0x", 16, "none"},
        {"0x_1", 16, "none"},
        {"0", 16, "0"},
        {"0x10", 10, "none"},
        {"0b101", 2, "5"},
        {"0o17", 8, "15"},
        {"0O17", 8, "15"},
        {"0b1", 16, "177"},  // "b" is a digit in radix 16
        {"+-1", 10, "none"},
        {"--1", 10, "none"},
        {"-", 10, "none"},
        {"+7", 10, "7"},
        {"1 2", 10, "none"},
        {"١٢", 10, "none"},  // only ASCII digits
        {"\u00A0\u300042\u2003", 10, "42"},
        {"zz", 36, "1295"},
        {"ZZ", 36, "1295"},
        {"9223372036854775807", 10, "9223372036854775807"},
        {"9223372036854775808", 10, "9223372036854775808"},
        {"-9223372036854775808", 10, "-9223372036854775808"},
        {"-9223372036854775809", 10, "-9223372036854775809"},
        {"18446744073709551616", 10, "18446744073709551616"},
        {"-0", 10, "0"},
    };
    // In radix 36 the digit z is 35 in either case, so "zz" gives 35 * 36 + 35 = 1295.
    for (const auto& c : cases)
        EXPECT_EQ(integer_text(c.text, c.radix), c.expected) << c.text;
}

TEST(FloatText, AgainstPython) {
    for (const auto& c : kFloatTextCases) {
        std::optional<double> v = parse_float_text(c.text);
        // Fatal, since the optional is dereferenced right after.
        ASSERT_TRUE(v) << c.text;
        double expected = std::strtod(c.expected, nullptr);
        EXPECT_EQ(*v, expected) << c.text;
        // Needed beside the comparison because 0.0 == -0.0 holds; without it a lost minus sign on
        // zero would go unnoticed.
        EXPECT_EQ(std::signbit(*v), std::signbit(expected)) << c.text;
    }
}

// Looser than the integer rules: underscores are ignored even at the ends, so "_1_" is 1. Two
// different signs are accepted before "inf", while "--1" is refused. Exponents beyond the range
// give infinity or zero, not a refusal.
TEST(FloatText, OwnRules) {
    const double inf = std::numeric_limits<double>::infinity();
    // An empty optional marks a text that must be refused, as opposed to one that reads as zero.
    struct Case {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"1_0.5", 10.5},
        {"_1_", 1.0},
        {"-INF", -inf},
        {"+-inf", inf},
        {"-+inf", -inf},
        {"Infinity", inf},
        {" iNfInItY ", inf},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e", {}},
        {"1e+", {}},
        {".", {}},
        {"", {}},
        {"e5", {}},
        {"--1", {}},
        {"0x10", {}},
        {"1.5e3", 1500.0},
        {"1E-2", 0.01},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"0e999999999999", 0.0},
        {"1 0", {}},
        {"infinite", {}},
        {"1.2.3", {}},
        {" \t2.5\n", 2.5},
        {"4.9e-324", 4.9e-324},
        {"+1", 1.0},
        {"0.0000000000000000000000000000001e400", inf},
        {"100000000000000000000000000000000e-400", 0.0},
    };
    for (const auto& c : cases) {
        std::optional<double> v = parse_float_text(c.text);
        // Compares whether there is a number before comparing the number, so a wrongly accepted
        // text fails here and is never dereferenced against an empty expectation.
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(*v, *c.expected) << c.text;
        }
    }
    // Kept out of the table because NaN is unequal to itself and would fail the comparison there.
    std::optional<double> nan = parse_float_text("-NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
    std::optional<double> negative_zero = parse_float_text("-0.0");
    ASSERT_TRUE(negative_zero);
    EXPECT_TRUE(std::signbit(*negative_zero));
}
