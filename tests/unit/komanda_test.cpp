// The command line's listings: the float text of the token listing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "komanda/komanda.h"

using namespace sirav;

// The shortest digits that read back to the value, written without an
// exponent (the expected texts are Python's repr written out in full).
TEST(TokenListing, FloatTexts) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {0.5, "0.5"},
        {3.0, "3"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {1.0 / 3, "0.3333333333333333"},
        {2.5e-3, "0.0025"},
        {2e-7, "0.0000002"},
        {123456789.125, "123456789.125"},
        {1e20, "100000000000000000000"},
        {1e23, "100000000000000000000000"},
        {1e50, "100000000000000000000000000000000000000000000000000"},
        {9007199254740993.0, "9007199254740992"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(float_listing_text(c.value), c.text);
    }
    std::string max = float_listing_text(std::numeric_limits<double>::max());
    EXPECT_EQ(max, "17976931348623157" + std::string(292, '0'));
    std::string tiny = float_listing_text(std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
}
