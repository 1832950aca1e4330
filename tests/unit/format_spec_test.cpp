// The format-spec grammar and the number and text layouts, with Python's
// format() as the oracle where the grammars agree (cedvel/format_cedveli.inc),
// and hand tables where they differ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "emeliyyat/format_spec.h"

using namespace sirav;

namespace {

// Parses format specs with parse_format_spec, hands the result to format_integer, format_float or
// format_text, and compares the text with table rows. The case structs come before the table
// include because its rows are built from them. A spec can fail in two ways: it does not parse, or
// it parses but does not apply to the value; both show up as an empty optional. The last test
// skips parsing and calls the rounding, grouping and padding helpers directly.
struct IntegerFormatCase {
    const char* value;
    const char* spec;
    const char* expected;
};
struct FloatFormatCase {
    const char* value;  // hexadecimal float, "inf", "-inf" or "nan"
    const char* spec;
    const char* expected;
};
struct TextFormatCase {
    const char* text;
    const char* spec;
    const char* expected;
};

#include "cedvel/format_cedveli.inc"

// A spec that does not parse and one that format_float refuses both come back as nullopt, so a
// caller of this helper cannot tell them apart.
std::optional<std::string> format_number(const char* spec_text, double x) {
    std::optional<FormatSpec> spec = parse_format_spec(spec_text);
    if (!spec) return std::nullopt;
    return format_float(*spec, x);
}

// A plain int argument would convert equally well to double and to int64_t, making the call
// ambiguous, so the case tables declare their values with exactly one of these types.
std::optional<std::string> format_number(const char* spec_text, int64_t v) {
    std::optional<FormatSpec> spec = parse_format_spec(spec_text);
    if (!spec) return std::nullopt;
    return format_integer(*spec, v);
}

}  // namespace

TEST(FormatSpec, Grammar) {
    // One spec carries the parts in their required order: fill, alignment, sign, "z", "#", "0",
    // width, grouping, precision, type. In "012" the first digit is the zero flag and 12 is the
    // width.
    std::optional<FormatSpec> s = parse_format_spec("*^+z#012_.3e");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fill, U'*');
    EXPECT_EQ(s->alignment, '^');
    EXPECT_EQ(s->sign, '+');
    EXPECT_TRUE(s->alternate);
    EXPECT_EQ(s->fill, U'*');  // "0" after an alignment changes nothing
    EXPECT_EQ(s->width, 12u);
    EXPECT_EQ(s->grouping, '_');
    EXPECT_EQ(s->precision, 3u);
    EXPECT_EQ(s->type, 'e');

    // With no explicit alignment, the leading zero sets both the fill and the '=' alignment, which
    // pads between sign and digits.
    s = parse_format_spec("08");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fill, U'0');
    EXPECT_EQ(s->alignment, '=');
    EXPECT_EQ(s->width, 8u);

    // The fill is a code point, not a byte: "ə" takes two bytes in UTF-8, and the alignment
    // follows both.
    s = parse_format_spec("ə<5");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fill, U'ə');
    EXPECT_EQ(s->alignment, '<');

    s = parse_format_spec("");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, 0u);
    EXPECT_FALSE(s->precision);

    // "<<<" fails at its third character, after a '<' fill and a '<' alignment; "#z" has its flags
    // in the wrong order. The long digit runs must be refused, not wrapped to a small number.
    for (const char* invalid : {"q", "5x5", ".", ".f", "99999999999999999999",
                                ".99999999999999999999", "<<<", "+-5", "5,,", "#z"})
        EXPECT_FALSE(parse_format_spec(invalid)) << invalid;
}

TEST(FormatSpec, IntegersAgainstPython) {
    for (const auto& c : kIntegerFormatCases) {
        std::optional<FormatSpec> spec = parse_format_spec(c.spec);
        ASSERT_TRUE(spec) << c.spec;
        BigInt value(c.value);
        EXPECT_EQ(format_integer(*spec, value).value_or("<none>"), c.expected)
            << c.value << " spec " << c.spec;
        // Values within 64 bits are formatted a second time through the int64_t overload, which
        // must give the same text as the BigInt one.
        if (bigint_fits_i64(value)) {
            EXPECT_EQ(format_integer(*spec, bigint_to_i64(value)).value_or("<none>"), c.expected)
                << c.value << " spec " << c.spec;
        }
    }
}

TEST(FormatSpec, FloatsAgainstPython) {
    for (const auto& c : kFloatFormatCases) {
        double x = std::strtod(c.value, nullptr);
        EXPECT_EQ(format_number(c.spec, x).value_or("<none>"), c.expected)
            << c.value << " spec " << c.spec;
    }
}

TEST(FormatSpec, TextsAgainstPython) {
    for (const auto& c : kTextFormatCases) {
        std::optional<FormatSpec> spec = parse_format_spec(c.spec);
        ASSERT_TRUE(spec) << c.spec;
        EXPECT_EQ(format_text(*spec, c.text).value_or("<none>"), c.expected)
            << c.text << " spec " << c.spec;
    }
}

// Where the language differs from Python, or where Python refuses.
TEST(FormatSpec, OwnRules) {
    struct Case {
        const char* spec;
        int64_t value;
        const char* expected;  // nullptr: the format spec does not apply
    } integers[] = {
        {">8", 42, "      42"},
        {"^8", 42, "   42   "},
        {"^7", 42, "  42   "},
        {"08", -42, "-0000042"},
        {"=+8", 42, "+     42"},
        {"+d", 5, "+5"},
        {" d", 5, " 5"},
        {"#x", 255, "0xff"},
        {"#X", 255, "0XFF"},
        {"#b", 5, "0b101"},
        {"#o", 8, "0o10"},
        {"x", -255, "-ff"},
        {"_b", 255, "1111_1111"},
        {",x", 255, nullptr},
        {",", 1234567, "1,234,567"},
        {"_", 1234567, "1_234_567"},
        {"c", 65, "A"},
        {"c", 0x110000, nullptr},
        {"c", 0xD800, nullptr},
        {"c", -65, "-A"},
        {"+c", 65, "+A"},
        {">6.2", 5, nullptr},
        {"<05", 42, "42   "},
        {"n", 1234, "1234"},
        {",n", 1234, "1,234"},
        {"#d", 7, "7"},
        {"08,", 1234, "0001,234"},
    };
    // With "08,", 1234 becomes "1,234", five characters, and three zeros fill it to "0001,234";
    // the added zeros are not grouped. In the nullptr rows, *got is evaluated only if the
    // expectation fails, which is when got holds a value.
    for (const auto& c : integers) {
        std::optional<std::string> got = format_number(c.spec, c.value);
        if (c.expected)
            EXPECT_EQ(got.value_or("<none>"), c.expected) << c.spec;
        else
            EXPECT_FALSE(got) << c.spec << " gave " << *got;
    }
    EXPECT_EQ(format_integer(*parse_format_spec("c"), BigInt("100000000000000000000")),
              std::nullopt);

    struct FloatCase {
        const char* spec;
        double value;
        const char* expected;
    } floats[] = {
        {"08.3f", -3.14159, "-003.142"},
        {"e", 1234.5, "1.234500e+03"},
        {".0e", 1234.5, "1e+03"},
        {"g", 0.0001, "0.0001"},
        {"G", 1e-10, "1E-10"},
        {".1%", 0.25, "25.0%"},
        {"%", 0.25, "25.000000%"},
        {"f", INFINITY, "inf"},
        {"F", INFINITY, "INF"},
        {"+f", NAN, "+nan"},
        {"f", -INFINITY, "-inf"},
        {"%", INFINITY, "inf%"},
        {"g", 100.0, "100"},
        {".3", 100.0, "100.0"},  // Python switches to "1e+02" one digit earlier
        {".3", 1234.0, "1.23e+03"},
        {".3", 0.0, "0.0"},
        {"#g", 1.0, "1.00000"},
        {"#.1g", 0.0, "0."},
        {"g", 1234567.0, "1.23457e+06"},
        {"g", 0.00001, "1e-05"},
        {".6g", 9.9999999, "10"},
        {"", 2.5, "2.5"},
        {"", -0.0, "-0.0"},
        {"z.1f", -0.01, "-0.0"},  // "z" is accepted and ignored
        {"s", 5.0, "5.0"},
        {",", 1234567.5, "1,234,567.5"},
        {"#.0f", 1.0, "1"},
        {"n", 1234.5, "1234.5"},
    };
    // Rounding comes before the choice of layout: ".6g" turns 9.9999999 into 10.0000, then drops
    // the trailing zeros to give "10".
    for (const auto& c : floats)
        EXPECT_EQ(format_number(c.spec, c.value).value_or("<none>"), c.expected) << c.spec;

    struct TextCase {
        const char* spec;
        const char* text;
        const char* expected;
    } texts[] = {
        {">5", "ab", "   ab"}, {"05", "ab", "ab000"},  {".1s", "ab", "a"},     {"+", "ab", nullptr},
        {"=5", "ab", nullptr}, {"0=5", "ab", "ab000"}, {",", "ab", nullptr},   {"#", "ab", nullptr},
        {"d", "ab", nullptr},  {".2", "şəki", "şə"},   {"^6", "şə", "  şə  "},
    };
    for (const auto& c : texts) {
        // The parse result is dereferenced unchecked, so each spec in this table has to parse; a
        // nullptr row expects the refusal from format_text. Precision counts characters: ".2"
        // keeps "şə", which is four bytes.
        std::optional<std::string> got = format_text(*parse_format_spec(c.spec), c.text);
        if (c.expected)
            EXPECT_EQ(got.value_or("<none>"), c.expected) << c.spec;
        else
            EXPECT_FALSE(got) << c.spec;
    }
}

TEST(FormatSpec, FixedExponentGeneralAndGrouping) {
    EXPECT_EQ(format_fixed_precision(2, 0.125), "0.12");  // tie to even, exact binary value
    EXPECT_EQ(format_fixed_precision(2, 0.375), "0.38");
    EXPECT_EQ(format_fixed_precision(1, 0.05), "0.1");  // 0.05 is slightly above the tie
    EXPECT_EQ(format_fixed_precision(0, 2.5), "2");
    EXPECT_EQ(format_fixed_precision(3, NAN), "nan");
    EXPECT_EQ(format_fixed_precision(3, -INFINITY), "-inf");
    EXPECT_EQ(format_exponent(6, 1234.5), "1.234500e+03");
    EXPECT_EQ(format_exponent(2, 1e-300), "1.00e-300");
    EXPECT_EQ(format_general(0, false, false, 123.0), "1e+02");
    EXPECT_EQ(format_general(3, false, true, 100.0), "100.0");
    // The two extra characters are the "1" and the decimal point before the kMaxFloatPrecision
    // zeros.
    EXPECT_EQ(format_fixed_precision(kMaxFloatPrecision, 1.0).size(), kMaxFloatPrecision + 2);

    EXPECT_EQ(group_digits("1234567", U','), "1,234,567");
    // Groups of three are counted leftwards from the decimal point; the sign and the fraction stay
    // as they are.
    EXPECT_EQ(group_digits("-1234567.891", U','), "-1,234,567.891");
    EXPECT_EQ(group_digits("123", U','), "123");
    EXPECT_EQ(group_digits("-abc", U','), "-abc");
    EXPECT_EQ(group_digits("", U','), "");
    EXPECT_EQ(group_digits("1000", U'\u00A0'), "1\u00A0000");

    FormatSpec spec;
    // "-" and "ab" take three of the seven columns, leaving four to fill, two on each side when
    // centred. The width counts characters, so each "★" is one column despite its three bytes.
    spec.width = 7;
    spec.fill = U'★';
    spec.alignment = '^';
    EXPECT_EQ(pad_formatted("ab", "-", spec, '>'), "★★-ab★★");
    // Alignment 0 means none was given, so the default passed as the last argument decides.
    spec.alignment = 0;
    EXPECT_EQ(pad_formatted("ab", "-", spec, '<'), "-ab★★★★");
    spec.alignment = '=';
    EXPECT_EQ(pad_formatted("ab", "-", spec, '<'), "-★★★★ab");
    // A width below the content's three characters adds nothing and cuts nothing.
    spec.width = 2;
    EXPECT_EQ(pad_formatted("ab", "-", spec, '<'), "-ab");
}
