// Binary operators: the numeric table against Python (cedvel/
// emeliyyat_cedveli.inc), division and remainder, powers, shifts, texts,
// lists and sets, the type errors with their exact messages, user operator
// methods and quantities through the hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "emeliyyat/kancalar.h"
#include "emeliyyat/operator_qarmaqlari.h"
#include "operator_komekci.h"

using namespace sirav;
using namespace sirav::test;

namespace {

// Operands are decimal texts because many of the interesting integers do not fit in any C++
// integer type.
struct IntegerOperationCase {
    const char* op;
    const char* a;
    const char* b;
    const char* expected;
};
// Operands and result are float texts read with strtod; the hexadecimal form carries a double
// without rounding.
struct FloatOperationCase {
    const char* op;
    const char* a;
    const char* b;
    const char* expected;
};
// Expected is the sign of the comparison: -1, 0 or 1, as `<=>` returns it.
struct MixedComparisonCase {
    const char* integer;
    const char* floating;
    int expected;
};

#include "cedvel/emeliyyat_cedveli.inc"

double hex(const char* s) {
    return std::strtod(s, nullptr);
}

// The expected text begins with the kind of the result, so "Int 3" and "Float 0x1.8p+1" differ
// although both mean three. Errors are written with their kind, message and code.
struct Case {
    std::string op;
    Value a, b;
    std::string expected;
};

// Applies each row and compares descriptions. A failure names the types of both operands, since a
// Value has no printable form of its own here.
void check_table(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(describe(apply(c.op, c.a, c.b)), c.expected)
            << value_type_text(c.a) << " " << c.op << " " << value_type_text(c.b);
}

const int64_t kMin = std::numeric_limits<int64_t>::min();
const int64_t kMax = std::numeric_limits<int64_t>::max();
const double kInf = std::numeric_limits<double>::infinity();

// Builds a set of integers in the given order, which matters to the tests that pin the order of
// results.
Value set_of(std::initializer_list<int64_t> items) {
    SetRecord s;
    for (int64_t i : items)
        s.add(Value::from_int(i));
    return set_value_new(std::move(s));
}

// Lists the items in the set's own iteration order, each followed by a space, so a wrong order
// fails as well as a wrong item.
std::string set_text(const SetRecord& s) {
    std::string out;
    s.for_each([&](const Value& v) { out += std::to_string(v.as_int()) + " "; });
    return out;
}

}  // namespace

TEST(BinaryOperation, IntegersAgainstPython) {
    for (const auto& c : kIntegerOperationCases) {
        Value a = big(c.a), b = big(c.b);
        EXPECT_EQ(describe(apply(c.op, a, b)), integer_result(c.expected))
            << c.a << " " << c.op << " " << c.b;
    }
}

TEST(BinaryOperation, FloatsAgainstPython) {
    for (const auto& c : kFloatOperationCases) {
        // The expected value is read and written again through hex_float, so both sides use the
        // same spelling even if the table writes a number differently.
        EXPECT_EQ(describe(apply(c.op, number(hex(c.a)), number(hex(c.b)))),
                  "Float " + hex_float(hex(c.expected)))
            << c.a << " " << c.op << " " << c.b;
    }
}

// Integers must not be turned into doubles for comparing: 2^53 + 1 would round to 2^53 and seem
// equal to it.
TEST(BinaryOperation, ExactMixedComparisonsAgainstPython) {
    for (const auto& c : kMixedComparisonCases) {
        Value a = big(c.integer), b = number(hex(c.floating));
        Flow r = apply("<=>", a, b);
        // Fatal, because value() below is only meaningful on an Ok flow.
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(r.value().as_int(), c.expected) << c.integer << " <=> " << c.floating;
        // Swapping the operands must flip the sign, which checks the path where the float stands
        // on the left.
        EXPECT_EQ(apply("<=>", b, a).value().as_int(), -c.expected) << c.floating;
        EXPECT_EQ(apply("==", a, b).value().as_bool(), c.expected == 0) << c.integer;
    }
}

// `~/` cuts toward zero and `%` takes the sign of the dividend: -7 ~/ 2 is -3 and -7 % 3 is -1.
// Division by zero is an error for two integers, but `/` with a float on either side yields
// infinity or NaN. `~/` and `%` refuse a zero of either kind.
TEST(BinaryOperation, DivisionAndRemainder) {
    const std::string zero = "BölməXətası: sıfıra bölmək olmaz [SRV-R001]";
    // Neither number fits in a double, since both are far above 1.8e308. Dividing them after
    // conversion would give NaN; the expected quotient is 10, written 0x1.4p+3, that is 1.25 * 8.
    const std::string ten_to_400 = "1" + std::string(400, '0'),
                      ten_to_399 = "1" + std::string(399, '0');
    check_table({
        {"/", integer(7), integer(2), "Float 0x1.cp+1"},
        {"/", integer(6), integer(3), "Float 0x1p+1"},
        {"~/", integer(7), integer(2), "Int 3"},
        {"~/", integer(-7), integer(2), "Int -3"},
        {"~/", number(7.5), integer(2), "Int 3"},
        {"~/", integer(kMin), integer(-1), "BigInt 9223372036854775808"},
        {"%", integer(-7), integer(3), "Int -1"},
        {"%", integer(7), integer(-3), "Int 1"},
        {"%", number(7.5), integer(2), "Float 0x1.8p+0"},
        {"%", integer(7), number(2.5), "Int 2"},
        {"%", integer(kMin), integer(-1), "Int 0"},
        {"%", integer(kMax), integer(10), "Int 7"},
        {"%", big("100000000000000000001"), integer(3), "Int 2"},
        {"%", big("-100000000000000000001"), integer(7), "Int -3"},
        {"%", integer(9007199254740993), integer(2), "Int 1"},
        {"/", integer(1), integer(0), zero},
        {"~/", integer(1), number(0.0), zero},
        {"%", integer(5), integer(0), zero},
        {"%", number(5.0), number(-0.0), zero},
        {"/", number(1.0), integer(0), "Float inf"},
        {"/", integer(-1), number(0.0), "Float -inf"},
        {"/", number(0.0), integer(0), "Float nan"},
        {"/", big(ten_to_400.c_str()), big(ten_to_399.c_str()), "Float 0x1.4p+3"},
        {"/", integer(kMax), integer(kMax), "Float 0x1p+0"},
        {"~/", number(1e308), number(1e-308),
         "ÇevrilməXətası: sonsuz və ya ƏdədDeyil tam ədədə çevrilmir [SRV-R005]"},
    });
}

TEST(BinaryOperation, OverflowIntoBigIntegersAndBack) {
    // Kept for the next check, where taking 1 away again must shrink the big integer back to a
    // plain one.
    Flow grown = apply("+", integer(kMax), integer(1));
    EXPECT_EQ(describe(grown), "BigInt 9223372036854775808");
    EXPECT_EQ(describe(apply("-", grown.value(), integer(1))), "Int 9223372036854775807");
    EXPECT_EQ(describe(apply("-", integer(kMin), integer(1))), "BigInt -9223372036854775809");
    EXPECT_EQ(describe(apply("*", integer(kMin), integer(-1))), "BigInt 9223372036854775808");
    // The operand is one below the smallest 64-bit integer, so adding 1 lands exactly on it and
    // the result has to be Int again.
    EXPECT_EQ(describe(apply("+", big("-9223372036854775809"), integer(1))),
              "Int -9223372036854775808");
}

// An exponent of 2^32 is refused whatever the base, even for 1. One less is accepted, but 2 still
// fails there because its result would be too large, while 1 and -1 give 1 and -1, the exponent
// being odd. A negative integer exponent leads to a float, except that a zero base is a division
// by zero.
TEST(BinaryOperation, Powers) {
    const std::string too_big = "DaşmaXətası: qüvvət çox böyükdür [SRV-R001]";
    check_table({
        {"**", integer(2), integer(10), "Int 1024"},
        {"**", integer(2), integer(-1), "Float 0x1p-1"},
        {"**", integer(0), integer(0), "Int 1"},
        {"**", integer(0), integer(-1), "BölməXətası: sıfıra bölmək olmaz [SRV-R001]"},
        {"**", number(0.0), number(-1.0), "BölməXətası: sıfıra bölmək olmaz [SRV-R001]"},
        {"**", integer(2), integer(int64_t{1} << 32), too_big},
        {"**", integer(1), integer(int64_t{1} << 32), too_big},
        {"**", integer(2), big("100000000000000000000"), too_big},
        {"**", integer(2), integer((int64_t{1} << 32) - 1), too_big},
        {"**", integer(1), integer((int64_t{1} << 32) - 1), "Int 1"},
        {"**", integer(-1), integer((int64_t{1} << 32) - 1), "Int -1"},
        {"**", integer(2), integer(64), "BigInt 18446744073709551616"},
        {"**", integer(-2), integer(63), "Int -9223372036854775808"},
        {"**", integer(2), number(0.5), "Float 0x1.6a09e667f3bcdp+0"},
        {"**", integer(4), big("-100000000000000000000"), "Float 0x0p+0"},
    });
}

// Right shifts round downward, so negative numbers end at -1 and not 0. A negative right shift
// gives the same outcome as a very long one: 0 for 5 and -1 for -5. A left shift by a negative
// count or by 2^64 returns the number unchanged.
TEST(BinaryOperation, BitsAndShifts) {
    const std::string needs_integers =
        "TipXətası: bit əməliyyatları tam ədəd tələb edir [SRV-T008]";
    // `>>>` works on the low 64 bits read as unsigned: -1 becomes 2^64 - 1, and shifted by one it
    // is 2^63 - 1. For -2^64 - 1 the low 64 bits are all ones too, so it gives the same 2^64 - 1.
    // Zero can be shifted left by any amount, as it needs no room, but 1 by 2^40 is refused.
    check_table({
        {"<<", integer(1), integer(3), "Int 8"},
        {"<<", integer(1), integer(-1), "Int 1"},
        {"<<", integer(1), big("18446744073709551616"), "Int 1"},
        {"<<", integer(0), integer(int64_t{1} << 40), "Int 0"},
        {"<<", integer(1), integer(int64_t{1} << 40),
         "DaşmaXətası: sürüşdürmə nəticəsi çox böyükdür [SRV-R001]"},
        {"<<", integer(-1), integer(63), "Int -9223372036854775808"},
        {"<<", integer(1), integer(63), "BigInt 9223372036854775808"},
        {">>", integer(-8), integer(1), "Int -4"},
        {">>", integer(-1), integer(200000), "Int -1"},
        {">>", integer(5), integer(-1), "Int 0"},
        {">>", integer(-5), integer(-1), "Int -1"},
        {">>", big("-100000000000000000000"), integer(100001), "Int -1"},
        {">>", integer(-7), integer(99), "Int -1"},
        {">>>", integer(-1), integer(0), "BigInt 18446744073709551615"},
        {">>>", integer(-1), integer(1), "Int 9223372036854775807"},
        {">>>", integer(-1), integer(-5), "BigInt 18446744073709551615"},
        {">>>", big("-18446744073709551617"), integer(0), "BigInt 18446744073709551615"},
        {"&", number(1.5), integer(1), needs_integers},
        {"<<", integer(1), number(2.0), needs_integers},
        {"&", Value::from_bool(true), integer(1),
         "TipXətası: `&` operatoru `məntiq` və `tam` tiplərinə tətbiq edilmir [SRV-T008]"},
    });
}

TEST(BinaryOperation, TextsListsAndTypeErrors) {
    // An integer and a text together, so the error texts below name the element type as
    // `istənilən`.
    Value list = list_value_new({integer(1), text("a")});
    Flow repeated = apply("*", list, Value::from_bool(true));
    ASSERT_TRUE(repeated.is_ok());
    // Multiplying by true counts as once but still builds a new list; returning the operand would
    // let a later change show up in both.
    EXPECT_NE(repeated.value().payload_address(), list.payload_address());
    EXPECT_EQ(repeated.value().as_list().items.size(), 2u);
    EXPECT_EQ(apply("*", list, integer(3)).value().as_list().items.size(), 6u);
    // A negative count gives an empty list, as it gives an empty text in the table below.
    EXPECT_EQ(apply("*", list, integer(-3)).value().as_list().items.size(), 0u);
    EXPECT_EQ(apply("+", list, list).value().as_list().items.size(), 4u);

    // The order of operands matters: a text may be multiplied by an integer, but 2 * "a" is a type
    // error. A list accepts true as a count while a text does not. Booleans are not numbers for
    // `+`, and sets combine with `|` but not with `+`.
    check_table({
        {"+", text("şə"), text("ki"), "Text şəki"},
        {"*", text("ab"), integer(3), "Text ababab"},
        {"*", text("ab"), integer(-2), "Text "},
        {"*", text("ab"), Value::from_bool(true),
         "TipXətası: mətn yalnız tam ədədə vurula bilər [SRV-T008]"},
        {"*", text("ab"), big("100000000000000000000"),
         "TipXətası: mətn yalnız tam ədədə vurula bilər [SRV-T008]"},
        {"*", text("ab"), integer(int64_t{1} << 40), "DaşmaXətası: mətn çox böyükdür [SRV-R002]"},
        {"*", list, integer(int64_t{1} << 40), "DaşmaXətası: siyahı çox böyükdür [SRV-R002]"},
        {"*", integer(2), text("a"),
         "TipXətası: `*` operatoru `tam` və `mətn` tiplərinə tətbiq edilmir [SRV-T008]"},
        {"+", text("a"), integer(1), "TipXətası: `mətn` və `tam` toplanmır [SRV-T008]"},
        {"-", text("a"), text("b"),
         "TipXətası: `-` operatoru `mətn` və `mətn` tiplərinə tətbiq edilmir [SRV-T008]"},
        {"+", list, tuple_value_new({integer(1)}),
         "TipXətası: `siyahı` və `kortej[tam]` toplanmır [SRV-T008]"},
        {"*", list, text("x"),
         "TipXətası: `*` operatoru `siyahı[istənilən]` və `mətn` tiplərinə tətbiq edilmir "
         "[SRV-T008]"},
        {"+", Value::from_bool(true), integer(1),
         "TipXətası: `+` operatoru `məntiq` və `tam` tiplərinə tətbiq edilmir [SRV-T008]"},
        {"|", set_of({1}), list_value_new({integer(1)}),
         "TipXətası: dəst əməliyyatı dəst tələb edir [SRV-T008]"},
        {"+", set_of({1}), set_of({2}),
         "TipXətası: `+` operatoru `dəst` və `dəst` tiplərinə tətbiq edilmir [SRV-T008]"},
        {"|", dict_value_new(), dict_value_new(),
         "TipXətası: `|` operatoru `lüğət` və `lüğət` tiplərinə tətbiq edilmir [SRV-T008]"},
        {"+", Value::null(), Value::null(),
         "TipXətası: `+` operatoru `heç` və `heç` tiplərinə tətbiq edilmir [SRV-T008]"},
        {"??", integer(1), integer(2), "DaxiliXəta: naməlum operator `??` []"},
        {"??", text("a"), integer(2),
         "TipXətası: `??` operatoru `mətn` və `tam` tiplərinə tətbiq edilmir [SRV-T008]"},
    });
    Flow error = apply("*", integer(2), text("a"));
    ASSERT_TRUE(error.is_error());
    // A type error carries the position of the operation, so the user can be shown where it
    // happened.
    EXPECT_EQ(error.error().span, (Yer{0, 1, 2}));
}

TEST(BinaryOperation, SetOperations) {
    // The second set is deliberately out of order and overlaps in 2 and 4, so the results show
    // whose order wins.
    Value a = set_of({1, 2, 3, 4}), b = set_of({5, 4, 2, 6});
    struct {
        const char* op;
        const char* expected;
    } cases[] = {{"&", "2 4 "}, {"-", "1 3 "}, {"|", "1 2 3 4 5 6 "}, {"^", "1 3 5 6 "}};
    for (const auto& c : cases) {
        Flow r = apply(c.op, a, b);
        ASSERT_TRUE(r.is_ok()) << c.op;
        EXPECT_EQ(set_text(r.value().as_set()), c.expected) << c.op;
    }
    // Called directly, the routine treats an operator that it does not know as `^`, so the choice
    // of operator has to be checked before this call.
    EXPECT_EQ(set_text(set_operation("?", a.as_set(), b.as_set())), "1 3 5 6 ");
}

TEST(BinaryOperation, NumberConversions) {
    struct {
        double x;
        const char* expected;
    } floats[] = {
        {-3.7, "Int -3"},
        {1e19, "BigInt 10000000000000000000"},
        {9.2e18, "Int 9200000000000000000"},
        {-9.3e18, "BigInt -9300000000000000000"},
        {kInf, "ÇevrilməXətası: sonsuz və ya ƏdədDeyil tam ədədə çevrilmir [SRV-R005]"},
        {std::nan(""), "ÇevrilməXətası: sonsuz və ya ƏdədDeyil tam ədədə çevrilmir [SRV-R005]"},
    };
    for (const auto& c : floats)
        EXPECT_EQ(describe(float_to_int_value(c.x)), c.expected) << c.x;
    // Called outside any operator, the conversion has no position to report and leaves the span
    // empty.
    EXPECT_FALSE(float_to_int_value(kInf).error().span);

    // The same edges as for arithmetic: a parsed 2^63 is big, while -2^63 still fits.
    EXPECT_EQ(describe(*parse_int_text("9223372036854775808", 10)), "BigInt 9223372036854775808");
    EXPECT_EQ(describe(*parse_int_text("-9223372036854775808", 10)), "Int -9223372036854775808");
    EXPECT_EQ(describe(*parse_int_text(" -0x1F ", 16)), "Int -31");
    EXPECT_FALSE(parse_int_text("0x", 16));

    BigInt huge = BigInt(1) << 1100;
    // 2^1100 is too large for a double, yet the quotient 2 is exact. Divided by 3 the result
    // itself is still beyond the range and becomes infinity.
    EXPECT_EQ(bigint_true_divide(huge, BigInt(1) << 1099), 2.0);
    EXPECT_EQ(bigint_true_divide(huge, BigInt(3)), kInf);
    EXPECT_EQ(bigint_true_divide(-huge, BigInt(1) << 1098), -4.0);
    EXPECT_EQ(bigint_true_divide(BigInt(1), BigInt(3)), 1.0 / 3.0);
}

namespace {

// Stands in for method calls on objects. An empty optional says that the object has no such
// method, which is different from a method that ran and failed: the first falls back to the
// general type error, the second hands its own error on.
std::optional<Flow> fake_method(Interpreter&, const Value& instance, const TextRef& method,
                                std::span<Value> args, std::optional<Yer>) {
    const std::string_view name = instance.as<Instance>().class_def->name->view();
    if (name != "Vektor") return std::nullopt;
    // The right operand is returned inside the list, so the test can see that it arrived as the
    // argument.
    if (method->view() == "topla") return Flow(list_value_new({args[0], integer(1)}));
    if (method->view() == "çıx") return runtime_error_from_str("DəyərXətası", "çıx olmaz", "");
    return std::nullopt;
}

// Answers with the operator's text, which shows that the call reached the hook and with which
// operator.
Flow fake_quantity_operation(Interpreter&, std::string_view op, const Value&, const Value&,
                             std::optional<Yer>) {
    return text_value_from_str(std::string("kəmiyyət ") + std::string(op));
}

}  // namespace

TEST(BinaryOperation, OperatorMethodsAndQuantities) {
    // The hooks are shared by the whole program. They must be set before the first apply and are
    // put back at the end so that other tests do not run with these fakes.
    runtime_hooks().call_instance_method = fake_method;
    quantity_hooks().quantity_binary_operation = fake_quantity_operation;
    Value vektor = instance_of("Vektor");
    Flow sum = apply("+", vektor, integer(5));
    ASSERT_TRUE(sum.is_ok());
    EXPECT_EQ(describe(Flow(sum.value().as_list().items[0])), "Int 5");
    // The method's error passes through unchanged, with its empty code, and is not replaced by the
    // general type error.
    EXPECT_EQ(describe(apply("-", vektor, integer(5))), "DəyərXətası: çıx olmaz []");
    // Without the method, or with the object on the right: the general error.
    EXPECT_EQ(describe(apply("*", vektor, integer(5))),
              "TipXətası: `*` operatoru `Vektor` və `tam` tiplərinə tətbiq edilmir [SRV-T008]");
    // An object is asked for its method only when it stands on the left; here the integer does, so
    // `topla` is never called.
    EXPECT_EQ(describe(apply("+", integer(5), vektor)),
              "TipXətası: `+` operatoru `tam` və `Vektor` tiplərinə tətbiq edilmir [SRV-T008]");

    // A native object of this kind is sent to the quantity hook from either side. The `soket`
    // object below is native too, but its kind is different and it gets the ordinary type error.
    Value quantity = Value::from(native_object_new("kəmiyyət"));
    EXPECT_EQ(describe(apply("*", integer(2), quantity)), "Text kəmiyyət *");
    EXPECT_EQ(describe(apply("<", quantity, integer(2))), "Text kəmiyyət <");
    Value other = Value::from(native_object_new("soket"));
    EXPECT_EQ(describe(apply("*", integer(2), other)),
              "TipXətası: `*` operatoru `tam` və `soket` tiplərinə tətbiq edilmir [SRV-T008]");
    // Cleared again, because the function pointers would otherwise outlive this test.
    runtime_hooks().call_instance_method = nullptr;
    quantity_hooks().quantity_binary_operation = nullptr;
}

// The quick routes for two operands of the same kind must give what the general routine gives,
// errors included. A change to one of the two has to keep pace with the other.
TEST(BinaryOperation, FastPathsAgreeWithTheGeneralRoutine) {
    // The integers straddle the edges of the integer rules: -1 and zero as
    // divisors, 32 bits for the short division, 64 bits for overflow.
    const Value samples[] = {
        integer(0),         integer(-7),  integer(kMax),      integer(kMin),
        integer(3),         integer(-1),  integer(INT32_MIN), integer(-(1LL << 31) - 1),
        integer(1LL << 40), number(2.5),  number(-0.0),       number(std::nan("")),
        number(kInf),       number(1e300)};
    // `**`, the shifts and `<=>` are left out of this list; they are covered by their own tests or
    // by the tables.
    for (Operator op :
         {Operator::Add, Operator::Sub, Operator::Mul, Operator::Div, Operator::IntDiv,
          Operator::Mod, Operator::Eq, Operator::Ne, Operator::Lt, Operator::Gt, Operator::Le,
          Operator::Ge, Operator::BitAnd, Operator::BitOr, Operator::BitXor}) {
        for (const Value& a : samples) {
            for (const Value& b : samples) {
                // Leaves the pairs of two integers and of two floats. Mixed pairs are compared
                // exactly in the tests against Python.
                if (a.tag() != b.tag()) continue;
                // Descriptions are compared instead of values, since NaN would be unequal to
                // itself, and so that the kind of number and the error text have to agree as well.
                EXPECT_EQ(
                    describe(binary_operation(no_interpreter(), op, a, b, std::nullopt)),
                    describe(binary_operation_general(no_interpreter(), op, a, b, std::nullopt)))
                    << operator_text(op);
            }
        }
    }
}

// Every operator on every pair of sample values gives a value or an error
// with a code (only the unknown operator's internal error has none).
TEST(BinaryOperation, EveryPairGivesAValueOrAnError) {
    // At least one value of each common kind, with the awkward numbers added: zero as a divisor,
    // the smallest integer, -2^128, negative zero, NaN and infinity. Nineteen samples and 21
    // operators make 19 * 19 * 21 = 7581 combinations.
    std::vector<Value> samples = {Value::null(),
                                  Value::from_bool(false),
                                  integer(0),
                                  integer(-1),
                                  integer(kMin),
                                  big("-340282366920938463463374607431768211456"),
                                  number(-0.0),
                                  number(std::nan("")),
                                  number(-kInf),
                                  number(1e308),
                                  text(""),
                                  text("şə"),
                                  bytes_value_new("ab"),
                                  list_value_new({integer(1)}),
                                  tuple_value_new({text("a")}),
                                  set_of({1, 2}),
                                  dict_value_new(),
                                  range_value_new(1, 3, 1, false),
                                  Value::from(native_object_new("soket"))};
    const char* ops[] = {"+",  "-",   "*",  "/",  "~/", "%", "**", "&",  "|",   "^", "<<",
                         ">>", ">>>", "==", "!=", "<",  ">", "<=", ">=", "<=>", "??"};
    for (const char* op : ops) {
        for (const Value& a : samples) {
            for (const Value& b : samples) {
                Flow r = apply(op, a, b);
                // Rules out the other kinds of flow, such as Break or Return: an operator may end
                // only in a value or an error.
                ASSERT_TRUE(r.is_ok() || r.is_error()) << op;
                if (r.is_error() && std::string_view(op) != "??") {
                    // Users meet the code along with the message, so an error built without one is
                    // reported here with its full description.
                    EXPECT_FALSE(r.error().code.empty()) << describe(r);
                }
            }
        }
    }
}
