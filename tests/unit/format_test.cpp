// `format_entry` on values: the full grammar (results checked with Python's
// format() where the grammars agree), the ",az", ".N" and radix short
// forms, and the plain display wherever a spec does not apply.
#include <gtest/gtest.h>

#include <limits>

#include "emeliyyat/format.h"
#include "operator_komekci.h"
#include "ortaq/utf8.h"

using namespace sirav;
using namespace sirav::test;

namespace {

// Formats whole language values through format_entry and checks the text a script would get. The
// layouts match those of the spec functions, but a spec that does not parse or does not suit the
// value falls back to the plain display instead of failing. The one error expected here is a width
// past the limit. Fixed tables cover the known cases, and a seeded random run then checks that
// arbitrary specs give either valid UTF-8 or that error.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// An error is turned into its description, so a row that fails unexpectedly shows up as a text
// mismatch and the width tests can compare the message itself.
std::string format(const Value& v, std::optional<std::string_view> spec) {
    Result<std::string> r = format_entry(no_interpreter(), v, spec);
    if (!r.is_ok()) return describe(std::move(r).propagate());
    return r.value();
}

}  // namespace

TEST(FormatEntry, Table) {
    const Value yes = Value::from_bool(true);
    const Value list = list_value_new({integer(1), text("a")});
    // Fallback drops the whole spec: ">6.2" on the integer 5 gives "5" with no padding, while ".2"
    // alone gives "5.00". For "x" a float loses its fraction first, so 255.9 becomes 255 and
    // prints "ff". With ",az", 1234567.891 is rounded to two decimals, but an integer gets none.
    struct {
        Value value;
        const char* spec;
        const char* expected;
    } cases[] = {
        // The full grammar; each agrees with Python's format().
        {integer(42), ">8", "      42"},
        {integer(42), "^7", "  42   "},
        {integer(-42), "08", "-0000042"},
        {integer(255), "#x", "0xff"},
        {integer(255), "_b", "1111_1111"},
        {integer(1234567), ",", "1,234,567"},
        {number(0.25), ".1%", "25.0%"},
        {number(1234.5), "e", "1.234500e+03"},
        {number(1e-10), "G", "1E-10"},
        {number(kNaN), "+f", "+nan"},
        {number(kInf), "F", "INF"},
        {text("ab"), "05", "ab000"},
        {text("ab"), ".1s", "a"},
        {number(7.0), ">8", "     7.0"},
        {number(1e16), "<6", "1e+16 "},
        {big("1180591620717411303424"), "x", "400000000000000000"},
        {big("-1180591620717411303424"), "+,", "-1,180,591,620,717,411,303,424"},
        {yes, ">5", "    1"},
        {number(-0.0), "+.1f", "-0.0"},
        // The language's own rules.
        {number(5.0), "s", "5.0"},
        {integer(5), "s", "5.0"},
        {integer(5), ">6.2", "5"},
        {integer(5), ".2", "5.00"},
        {text("3.14159"), ".2", "3.14"},
        {text("ab"), ".2", "ab"},
        {number(2.5), ".0", "2"},
        {number(1.5), ".99999999999999999999", "1.500000"},
        {number(1.5), ".70000", "1.5"},
        {number(1.5), ".70000f", "1.5"},
        {number(255.9), "x", "ff"},
        {text("255"), "x", "ff"},
        {text("ff"), "x", "ff"},
        {number(kInf), "x", "sonsuz"},
        {number(-255.9), "X", "-FF"},
        {yes, "b", "1"},
        {number(2.5), "d", "2.5"},
        {text("ab"), "+", "ab"},
        {text("ab"), "=5", "ab"},
        {integer(42), "q", "42"},
        {integer(42), "5x5", "42"},
        {integer(0x110000), "c", "1114112"},
        {integer(65), "c", "A"},
        {list, ">10", "[1, \"a\"]"},
        {Value::null(), "5", "boş"},
        // ",az": no-break spaces between groups, a decimal comma.
        {number(1234567.891), ",az", "1\u00A0234\u00A0567,89"},
        {integer(1234), ",az", "1\u00A0234"},
        {number(-0.5), ",az", "-0,50"},
        {text("1234.5"), "x,az", "1\u00A0234,50"},
        {number(kNaN), ",az", "NaN"},
        {number(-kInf), ",az", "-inf"},
        {list, ",az", "[1, \"a\"]"},
        {text("abc"), ",az", "abc"},
        // No spec, or an empty one.
        {number(7.0), "", "7.0"},
        {text("ab"), "", "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.value, c.spec), c.expected) << "spec " << c.spec;
    // A missing spec gives the same plain display as the empty one in the table.
    EXPECT_EQ(format(number(2.0), std::nullopt), "2.0");
}

TEST(FormatEntry, WidthsBeyondTheLimit) {
    const std::string too_wide = "DaşmaXətası: format eni çox böyükdür [SRV-R002]";
    EXPECT_EQ(format(integer(1), "99999999999"), too_wide);
    // The limit also holds for a width that follows a multi-byte fill and an alignment.
    EXPECT_EQ(format(text("ab"), "★<999999999"), too_wide);
    // A spec that would not apply anyway gives the plain display.
    EXPECT_EQ(format(text("ab"), "+99999999999"), "ab");
    EXPECT_EQ(format(Value::null(), "99999999999"), "boş");
    EXPECT_EQ(format(integer(1), "999").size(), 999u);

    // The result has two layers: the outer one fails only on an error, while an empty inner
    // optional says the spec does not apply, as "q" shows. That leaves the choice of fallback to
    // the caller.
    Result<std::optional<std::string>> r = format_with_spec(integer(7), ">3");
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), "  7");
    EXPECT_EQ(format_with_spec(integer(7), "q").value(), std::nullopt);
}

TEST(FormatEntry, ValuesAsFloats) {
    EXPECT_EQ(format_value_as_float(Value::from_bool(true)), 1.0);
    // This integer is 2 to the power 70, beyond 64 bits but exact as a double, so plain equality
    // is fine.
    EXPECT_EQ(format_value_as_float(big("1180591620717411303424")), 1180591620717411303424.0);
    EXPECT_EQ(format_value_as_float(text(" 2.5 ")), 2.5);
    EXPECT_EQ(format_value_as_float(text("x")), std::nullopt);
    EXPECT_EQ(format_value_as_float(list_value_new()), std::nullopt);
}

// Any spec on any value gives a text: only a width past the limit fails.
TEST(FormatEntry, RandomSpecsNeverFail) {
    const std::u32string alphabet = U"<>=^+- z#0123456789,_.bcdeEfFgGnosxX%aə★";
    const Value values[] = {integer(-42),       big("-123456789012345678901234567890"),
                            number(-1234.5678), number(kNaN),
                            number(-kInf),      number(5e-324),
                            text("şəki"),       Value::from_bool(true),
                            Value::null(),      list_value_new({integer(1)})};
    // The fixed seed makes each run try the same specs, so a failure can be repeated. The
    // multiplication wraps modulo 2^64, and the shift keeps the high 31 bits because the low bits
    // of such a generator repeat quickly.
    uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (int i = 0; i < 20000; ++i) {
        std::u32string spec;
        // Lengths run from 0 to 11 characters, so the empty spec is tried too.
        for (uint64_t n = next() % 12; n > 0; --n)
            spec.push_back(alphabet[next() % alphabet.size()]);
        std::string utf8_spec = utf8::encode(spec);
        for (const Value& v : values) {
            Result<std::string> r = format_entry(no_interpreter(), v, utf8_spec);
            if (!r.is_ok()) {
                // Several digits in a row can form a width past the limit, so an overflow error is
                // acceptable here; an error of another kind fails the test.
                Flow f = std::move(r).propagate();
                EXPECT_EQ(f.error().kind->view(), "DaşmaXətası") << utf8_spec;
            } else {
                // A precision that cut "şəki" by bytes could split a letter and would be caught
                // here.
                EXPECT_TRUE(utf8::valid(r.value())) << utf8_spec;
            }
        }
    }
}
