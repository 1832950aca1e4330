// Units of measure and quantities: reading unit texts (blanks, carets,
// superscripts, one slash, unknown symbols, bad exponents), term
// arithmetic, display, conversion factors against Python's doubles, and
// quantity arithmetic, equality and conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "deyer/deyerler.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/kemiyyet.h"
#include "emeliyyat/operator_qarmaqlari.h"
#include "emeliyyat/vahid.h"
#include "operator_komekci.h"

using namespace sirav;
using sirav::test::describe;
using sirav::test::no_interpreter;

namespace {

// Folds both outcomes into one string. The `=` marks success, so a unit that cancels to nothing
// gives `=` and cannot be mistaken for an error message.
std::string parsed_text(std::string_view text) {
    ParsedUnit p = unit_parse(text);
    return p.ok() ? "=" + unit_text(p.terms) : p.error;
}

// A text that does not parse is recorded as a failure, but the test goes on with whatever terms
// came back.
UnitTerms terms(std::string_view text) {
    ParsedUnit p = unit_parse(text);
    EXPECT_TRUE(p.ok()) << text;
    return p.terms;
}

Value Q(Value magnitude, std::string_view unit) {
    Flow f = quantity_literal(std::move(magnitude), unit, std::nullopt);
    EXPECT_TRUE(f.is_ok());
    return std::move(f).release_value();
}
// Keeps the magnitude an integer, which shows in the display: `5 km` here, against `5000.0 m` once
// a conversion factor has been applied.
Value Q(int64_t magnitude, std::string_view unit) {
    return Q(Value::from_int(magnitude), unit);
}

// Gives one comparable text for either outcome: a failure is described with its kind, message and
// code, a value is displayed. Plain values can be passed too, since they convert to a Flow.
std::string shown(const Flow& f) {
    if (!f.is_ok()) return describe(f);
    auto text = value_to_text(no_interpreter(), f.value());
    return text.is_ok() ? text.value() : "<xəta>";
}

// Calls the quantity operation directly, so neither source text nor an interpreter is needed to
// test an operator.
std::string op(std::string_view o, const Value& a, const Value& b) {
    return shown(quantity_binary_operation(no_interpreter(), o, a, b, std::nullopt));
}

}  // namespace

// The table fixes the edges of the grammar. A bare caret means power one, yet a sign without
// digits is an error. Powers span the signed 32-bit range: 2147483648 is refused, while
// -2147483648 is accepted and displayed under the slash as 2147483648, which no longer fits in 32
// bits. `1` may stand above the slash but not below it. In `x/y/z` the unknown `x` is reported
// before the second slash. Blanks around symbols are dropped, a tab is not.
TEST(Units, ParseAndDisplay) {
    struct Case {
        const char* text;
        const char* expected;  // "=display" or the error message
    } cases[] = {
        {"km / saat", "=km/saat"},
        {"m/san^2", "=m/san²"},
        {"m/san²", "=m/san²"},
        {"m^2", "=m²"},
        {"m²", "=m²"},
        {"m^-2", "=1/m²"},
        {"m⁻²", "=1/m²"},
        {"m^+3", "=m³"},
        {"san/m", "=san/m"},
        {"kq*m", "=kq·m"},
        {"kq·m", "=kq·m"},
        {"m^-1", "=1/m"},
        {"m·m", "=m²"},
        {"m*m", "=m²"},
        {"m/m", "="},
        {"1", "="},
        {"1/san", "=1/san"},
        {"m^", "=m"},
        {"m^0", "="},
        {"m¹⁰", "=m¹⁰"},
        {"kq·m²/san²", "=kq·m²/san²"},
        {"m^2^3", "`m^2^3` — qüvvət tam ədəd olmalıdır"},
        {"m/san/san", "`m/san/san` — yalnız bir `/` ola bilər"},
        {"m / san / x", "`m / san / x` — yalnız bir `/` ola bilər"},
        {"x/y/z", "`x` naməlum vahiddir"},
        {"m^x", "`m^x` — qüvvət tam ədəd olmalıdır"},
        {"m⁻", "`m⁻` — qüvvət tam ədəd olmalıdır"},
        {"m^+", "`m^+` — qüvvət tam ədəd olmalıdır"},
        {"m^2147483648", "`m^2147483648` — qüvvət tam ədəd olmalıdır"},
        {"m^-2147483648", "=1/m²¹⁴⁷⁴⁸³⁶⁴⁸"},
        {"san/1", "`1` naməlum vahiddir"},
        {"km/", "`` naməlum vahiddir"},
        {"m··m", "`` naməlum vahiddir"},
        {"m2", "`m2` naməlum vahiddir"},
        {"m⁺", "`m⁺` naməlum vahiddir"},
        {"KM", "`KM` naməlum vahiddir"},
        {"sec", "`sec` naməlum vahiddir"},
        {"", "vahid boşdur"},
        {"   ", "vahid boşdur"},
        {"\tm", "`\tm` naməlum vahiddir"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsed_text(c.text), c.expected) << c.text;
}

TEST(Units, TermsDimensionsAndFactors) {
    // Merging joins terms by symbol, not by dimension: `km` and `m` stay side by side, while in
    // the next check `san` meets its own inverse and disappears.
    EXPECT_EQ(unit_text(unit_terms_merge(terms("km"), terms("m"))), "km·m");
    EXPECT_EQ(unit_text(unit_terms_merge(terms("m/san"), terms("san"))), "m");
    EXPECT_EQ(unit_text(unit_terms_scale(terms("m/san^2"), -1)), "san²/m");
    EXPECT_TRUE(unit_terms_scale(terms("km"), 0).empty());
    // A single term has no slash to go under, so its negative power is written out.
    EXPECT_EQ(unit_term_text("san", -1), "san⁻¹");
    EXPECT_EQ(unit_term_text("m", 1), "m");

    // Dimensions leave out scale: `ha` equals `m^2`, and `km/m` has no dimension at all although a
    // factor of 1000 remains in it.
    EXPECT_EQ(unit_dimension(terms("ha")), unit_dimension(terms("m^2")));
    EXPECT_EQ(unit_dimension(terms("l")), unit_dimension(terms("m³")));
    EXPECT_EQ(unit_dimension(terms("km/m")), Dimension{});
    EXPECT_NE(unit_dimension(terms("km")), unit_dimension(terms("kq")));

    EXPECT_EQ(unit_conversion_factor(terms("km"), terms("m")), 1000.0);
    EXPECT_EQ(unit_conversion_factor(terms("saat"), terms("dəq")), 60.0);
    // The byte units step by 1024, so two steps give 1024 * 1024 = 1048576.
    EXPECT_EQ(unit_conversion_factor(terms("GB"), terms("KB")), 1048576.0);
    // The same units in another order still count as different lists, so a factor is returned, and
    // it is 1.0.
    EXPECT_EQ(unit_conversion_factor(terms("kq·m"), terms("m·kq")), 1.0);
    // No factor means that the lists are already the same and the magnitude can stay untouched.
    // This is what keeps integers whole when units match.
    EXPECT_FALSE(unit_conversion_factor(terms("km"), terms("km")).has_value());
    // Lists that read alike: each side of the slash in the same order.
    EXPECT_TRUE(unit_texts_equal(terms("m·san^-1·kq"), terms("m·kq/san")));
    EXPECT_FALSE(unit_texts_equal(terms("m·kq"), terms("kq·m")));
    EXPECT_FALSE(unit_texts_equal(terms("m/san"), terms("m/san²")));
    EXPECT_FALSE(unit_texts_equal(terms("m"), terms("m/san")));
    // Both sides reduce to an empty list, and two empty lists are equal.
    EXPECT_TRUE(unit_texts_equal(terms("1"), terms("m/m")));
    EXPECT_FALSE(unit_conversion_factor(terms("m*m"), terms("m²")).has_value());
    // Python: 1/(1000*3600**-1) == 3.5999999999999996, not 3.6.
    std::optional<double> speed = unit_conversion_factor(terms("m/san"), terms("km/saat"));
    ASSERT_TRUE(speed.has_value());
    // The comparison is exact, so the order of the floating-point steps is part of what is tested.
    // Computing 3600 / 1000 instead would give 3.6 and fail.
    EXPECT_EQ(*speed, 1 / (1000 * std::pow(3600.0, -1.0)));
    EXPECT_EQ(*speed, 3.5999999999999996);
}

TEST(Quantities, ArithmeticAndDisplay) {
    Value km5 = Q(5, "km");
    EXPECT_EQ(shown(km5), "5 km");
    EXPECT_EQ(value_type_text(km5), "kəmiyyət");
    EXPECT_TRUE(value_is_quantity(km5));
    EXPECT_EQ(shown(Q(Value::from_float(9.8), "m/san^2")), "9.8 m/san²");
    // When the unit cancels out, the result displays as a plain number.
    EXPECT_EQ(shown(Q(5, "m/m")), "5");

    // The right side is converted to the unit of the left, which the result keeps: 500 m becomes
    // 0.5 km, giving 1.5 km. Swapped, 1 km becomes 1000.0 m, giving 1500.0 m. Equal units need no
    // factor, so 2 km + 3 km stays the integer 5.
    EXPECT_EQ(op("+", Q(1, "km"), Q(500, "m")), "1.5 km");
    EXPECT_EQ(op("+", Q(500, "m"), Q(1, "km")), "1500.0 m");
    EXPECT_EQ(op("+", Q(2, "km"), Q(3, "km")), "5 km");
    EXPECT_EQ(op("-", Q(2, "km"), Q(500, "m")), "1.5 km");
    EXPECT_EQ(op("%", Q(7, "m"), Q(2, "m")), "1 m");
    EXPECT_EQ(op(">", Q(1, "km"), Q(900, "m")), "doğru");
    EXPECT_EQ(op("<=>", Q(1, "km"), Q(1000, "m")), "0");
    EXPECT_EQ(op("/", Q(6, "m"), Q(2, "san")), "3.0 m/san");
    // Division cancels units of the same dimension and moves their scale into the number: 6 / 2 =
    // 3.0, times 1000 m per km, is 3000.0. Multiplication does not do this, so `km·m` below keeps
    // both units.
    EXPECT_EQ(op("/", Q(6, "km"), Q(2, "m")), "3000.0");
    EXPECT_EQ(op("/", Q(6, "m"), Q(2, "m")), "3.0");
    EXPECT_EQ(op("*", Q(2, "km"), Q(3, "m")), "6 km·m");
    EXPECT_EQ(op("*", Value::from_int(2), Q(3, "m")), "6 m");
    EXPECT_EQ(op("/", Value::from_int(2), Q(4, "san")), "0.5 1/san");
    EXPECT_EQ(op("*", Q(3, "m"), Value::from_int(-1)), "-3 m");
    EXPECT_EQ(op("**", Q(3, "m"), Value::from_int(2)), "9 m²");
    // Power zero scales every term away and leaves a plain 1.
    EXPECT_EQ(op("**", Q(2, "m"), Value::from_int(0)), "1");
    EXPECT_EQ(op("**", Q(2, "m"), Value::from_int(-1)), "0.5 1/m");

    // The verb in the message follows the operator, and a plain number beside a quantity is named
    // `ədəd` instead of a unit.
    EXPECT_EQ(op("+", Q(5, "km"), Q(3, "kq")),
              "VahidXətası: `km` və `kq` toplanmır — ölçülər uyğun deyil [SRV-T084]");
    EXPECT_EQ(op("+", Value::from_int(5), Q(3, "m")),
              "VahidXətası: `ədəd` və `m` toplanmır — ölçülər uyğun deyil [SRV-T084]");
    EXPECT_EQ(op("-", Q(5, "m"), Q(3, "san")),
              "VahidXətası: `m` və `san` çıxılmır — ölçülər uyğun deyil [SRV-T084]");
    EXPECT_EQ(op("%", Q(5, "m"), Value::from_int(2)),
              "VahidXətası: `m` və `ədəd` bölünmür — ölçülər uyğun deyil [SRV-T084]");
    EXPECT_EQ(op("<", Q(5, "m"), Q(3, "san")),
              "VahidXətası: `m` və `san` müqayisə olunmur — ölçülər uyğun deyil [SRV-T084]");
    // The exponent must be an integer: 2.0 is refused even though it is whole. These messages name
    // the types of the operands, not their units.
    EXPECT_EQ(op("**", Q(3, "m"), Value::from_float(2.0)),
              "VahidXətası: `**` operatoru `kəmiyyət` və `onluq` üçün tətbiq edilmir [SRV-T084]");
    EXPECT_EQ(op("**", Value::from_int(2), Q(3, "m")),
              "VahidXətası: `**` operatoru `tam` və `kəmiyyət` üçün tətbiq edilmir [SRV-T084]");
    EXPECT_EQ(op("&", Q(3, "m"), Q(3, "m")),
              "VahidXətası: `&` operatoru `kəmiyyət` və `kəmiyyət` üçün tətbiq edilmir [SRV-T084]");
    // A text or list beside a quantity is not measured (it would repeat).
    EXPECT_EQ(op("*", text_value_from_str("ab"), Q(2, "m")),
              "VahidXətası: `*` operatoru `mətn` və `kəmiyyət` üçün tətbiq edilmir [SRV-T084]");
    // Failures of the arithmetic itself pass through.
    EXPECT_TRUE(op("/", Q(2, "m"), Value::from_int(0)).starts_with("BölməXətası:"));
}

TEST(Quantities, EqualityConversionAndMethods) {
    EXPECT_TRUE(quantity_equal(Q(1, "km"), Q(1000, "m")));
    EXPECT_TRUE(quantity_equal(Q(1, "kq·m"), Q(1, "m·kq")));
    // Equality has no tolerance: a difference in the last bits of the converted magnitudes is
    // enough to make two quantities unequal.
    EXPECT_FALSE(quantity_equal(Q(3, "fut"), Q(Value::from_float(0.9144), "m")));
    EXPECT_FALSE(quantity_equal(Q(5, "m"), Value::from_int(5)));
    // Unlike `<` or `+`, equality across dimensions is simply false and raises no error.
    EXPECT_FALSE(quantity_equal(Q(1, "m"), Q(1, "san")));
    EXPECT_FALSE(quantity_equal(Q(Value::from_float(NAN), "m"), Q(Value::from_float(NAN), "m")));
    // Base value of 2 km/saat: 2 * 1000 / 3600, in metres per second. The temporary quantity lives
    // until the end of the statement, so the downcast pointer stays valid for the call.
    EXPECT_EQ(quantity_base_value(*native_downcast<Quantity>(Q(2, "km/saat"))), 2000.0 / 3600);

    auto convert = [](const Value& v, std::string_view unit) {
        return shown(quantity_convert(no_interpreter(), v, unit, std::nullopt));
    };
    // The factor is a double, so 5 becomes 5000.0. Converting to the unit it already has leaves
    // the integer alone, and a plain number just takes the unit on.
    EXPECT_EQ(convert(Q(5, "km"), "m"), "5000.0 m");
    EXPECT_EQ(convert(Q(5, "km"), "km"), "5 km");
    EXPECT_EQ(convert(Value::from_int(5), "km"), "5 km");
    EXPECT_EQ(convert(Value::from_int(1), "m/m"), "1");
    // The target cancels to nothing, so its name in the message is empty.
    EXPECT_EQ(convert(Q(1, "m"), "m/m"),
              "VahidXətası: `m` `` vahidinə çevrilmir — ölçülər uyğun deyil [SRV-T084]");
    EXPECT_EQ(convert(Q(5, "km"), "kq"),
              "VahidXətası: `km` `kq` vahidinə çevrilmir — ölçülər uyğun deyil [SRV-T084]");
    EXPECT_EQ(convert(Q(5, "km"), "km/"), "VahidXətası: `` naməlum vahiddir [SRV-T084]");
    EXPECT_EQ(convert(text_value_from_str("5"), "km"),
              "VahidXətası: `mətn` vahidə çevrilmir [SRV-T084]");
    // Asks only whether a conversion is meant, without doing it. The value must be a number or a
    // quantity and the name a known unit; `tam` names a type, so the answer is no.
    EXPECT_TRUE(unit_conversion_applies(Value::from_float(1.5), "km"));
    EXPECT_TRUE(unit_conversion_applies(Q(1, "m"), "mil"));
    EXPECT_FALSE(unit_conversion_applies(text_value_from_str("5"), "km"));
    EXPECT_FALSE(unit_conversion_applies(Value::from_int(5), "tam"));

    // The methods share the state and outlive their object.
    Value speed = Q(Value::from_float(36.0), "km/saat");
    // This reference points into the object held by `speed`, so it may be used only until `speed`
    // is reset below.
    const NativeObject& object = speed.as<NativeObject>();
    ASSERT_EQ(object.methods.size(), 3u);
    // The methods are copied into values of their own before the object is dropped; the calls
    // below then show that they still reach its magnitude and unit.
    Value cevir = *object.methods.find("çevir");
    Value deyer = *object.methods.find("dəyər");
    Value vahid = *object.methods.find("vahid");
    speed = Value();
    auto call = [](const Value& f, std::vector<Value> args) {
        return shown(f.as<NativeFunction>().call(no_interpreter(), args, {}));
    };
    // 36 km/saat is 36 * 1000 / 3600 = 10 m/san. The argument `m / san` is parsed like any unit
    // text, so the result shows it without blanks. An argument that is not text gives a type
    // error, not a unit error.
    EXPECT_EQ(call(deyer, {}), "36.0");
    EXPECT_EQ(call(vahid, {}), "km/saat");
    EXPECT_EQ(call(cevir, {text_value_from_str("m / san")}), "10.0 m/san");
    EXPECT_EQ(call(cevir, {Value::from_int(5)}),
              "TipXətası: vahid mətn olmalıdır, `tam` gəlib [SRV-T084]");
}
