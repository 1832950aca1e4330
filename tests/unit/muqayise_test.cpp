// Equality and ordering: `==` against structural equality, exact number
// comparisons, texts by the alphabet, set inclusion, objects through their
// `bərabərdir` and `müqayisə`, the sort order, and self-containing lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "emeliyyat/kancalar.h"
#include "emeliyyat/muqayise.h"
#include "emeliyyat/operator_qarmaqlari.h"
#include "operator_komekci.h"

using namespace sirav;
using namespace sirav::test;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::string equal(const Value& a, const Value& b) {
    return describe(values_equal(no_interpreter(), a, b));
}

std::string compare(std::string_view op, const Value& a, const Value& b) {
    return describe(compare_values(no_interpreter(), op, a, b, Yer{0, 4, 1}));
}

Value set_of(std::initializer_list<int64_t> items) {
    SetRecord s;
    for (int64_t i : items)
        s.add(Value::from_int(i));
    return set_value_new(std::move(s));
}

// "Eşit" objects answer `bərabərdir` with their argument; "Sıra" objects
// answer `müqayisə` with their argument, "Xətalı" ones fail.
std::optional<Flow> fake_method(Interpreter&, const Value& instance, const TextRef& method,
                                std::span<Value> args, std::optional<Yer>) {
    std::string_view name = instance.as<Instance>().class_def->name->view();
    if (name == "Eşit" && method->view() == "bərabərdir") return Flow(args[0]);
    if (name == "Sıra" && method->view() == "müqayisə") return Flow(args[0]);
    if (name == "Xətalı") return runtime_error_from_str("DəyərXətası", "olmaz", "");
    return std::nullopt;
}

class Comparison : public ::testing::Test {
protected:
    void SetUp() override { runtime_hooks().call_instance_method = fake_method; }
    void TearDown() override { runtime_hooks().call_instance_method = nullptr; }
};

}  // namespace

TEST_F(Comparison, Equality) {
    const Value yes = Value::from_bool(true);
    struct {
        Value a, b;
        const char* expected;
    } cases[] = {
        {yes, integer(1), "Bool yanlış"},
        {list_value_new({yes}), list_value_new({integer(1)}), "Bool doğru"},
        {integer(1), number(1.0), "Bool doğru"},
        {big("1180591620717411303424"), number(1180591620717411303424.0), "Bool doğru"},
        {number(0.5), integer(0), "Bool yanlış"},
        {number(kNaN), number(kNaN), "Bool yanlış"},
        {number(0.0), number(-0.0), "Bool doğru"},
        {text("ab"), text("ab"), "Bool doğru"},
        {yes, yes, "Bool doğru"},
        {Value::null(), Value::null(), "Bool doğru"},
        {Value::null(), integer(0), "Bool yanlış"},
        {range_value_new(1, 5, 1, false), range_value_new(1, 5, 1, false), "Bool yanlış"},
        {instance_of("Eşit"), integer(7), "Bool doğru"},
        {instance_of("Eşit"), integer(0), "Bool yanlış"},
        {integer(7), instance_of("Eşit"), "Bool yanlış"},
        {instance_of("Xətalı"), integer(0), "DəyərXətası: olmaz []"},
        {list_value_new({instance_of("Eşit")}), list_value_new({integer(7)}), "Bool yanlış"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(equal(c.a, c.b), c.expected)
            << value_type_text(c.a) << " " << value_type_text(c.b);

    Value nan_list = list_value_new({number(kNaN)});
    EXPECT_EQ(equal(nan_list, nan_list), "Bool doğru");
    EXPECT_EQ(equal(nan_list, list_value_new({number(kNaN)})), "Bool doğru");
    EXPECT_EQ(describe(apply("!=", yes, integer(1))), "Bool doğru");
    EXPECT_EQ(describe(apply("!=", instance_of("Xətalı"), integer(1))), "DəyərXətası: olmaz []");
}

TEST_F(Comparison, Ordering) {
    const std::string not_ordered = "`məntiq` və `tam` müqayisə edilmir";
    struct {
        const char* op;
        Value a, b;
        const char* expected;
    } cases[] = {
        {"<", integer(2), number(2.5), "Bool doğru"},
        {">", big("9223372036854775808"), number(9.2e18), "Bool doğru"},
        {"<", number(9.2e18), big("9223372036854775808"), "Bool doğru"},
        {"<=>", big("-9223372036854775809"), number(-9223372036854775808.0), "Int -1"},
        {"<=>", integer(3), number(3.0), "Int 0"},
        {"<=>", big("100000000000000000000"), number(kInf), "Int -1"},
        {"<", number(kNaN), integer(1), "Bool yanlış"},
        {">", number(kNaN), integer(1), "Bool yanlış"},
        {"<=", integer(1), number(kNaN), "Bool doğru"},
        {">=", number(kNaN), number(kNaN), "Bool doğru"},
        {"<=>", number(kNaN), integer(1), "Int 0"},
        {"<", text("a"), text("A"), "Bool doğru"},
        {"<", text("A"), text("b"), "Bool doğru"},
        {">", text("z"), text("ç"), "Bool doğru"},
        {"<", text("ç"), text("d"), "Bool doğru"},
        {"<=>", text("ab"), text("ab"), "Int 0"},
        {"<", Value::from_bool(true), integer(1),
         "TipXətası: `məntiq` və `tam` müqayisə edilmir [SRV-T008]"},
        {"<", list_value_new({integer(1)}), list_value_new({integer(2)}),
         "TipXətası: `siyahı[tam]` və `siyahı[tam]` müqayisə edilmir [SRV-T008]"},
        {"<", text("1"), integer(1), "TipXətası: `mətn` və `tam` müqayisə edilmir [SRV-T008]"},
        {"<", set_of({1, 2}), set_of({1, 2, 3}), "Bool doğru"},
        {"<", set_of({1, 2}), set_of({2, 1}), "Bool yanlış"},
        {"<=", set_of({1, 2}), set_of({2, 1}), "Bool doğru"},
        {">=", set_of({1, 2, 3}), set_of({3}), "Bool doğru"},
        {">", set_of({1, 2, 3}), set_of({3, 4}), "Bool yanlış"},
        {"<=", set_of({1, 5}), set_of({1, 2, 3}), "Bool yanlış"},
        {"<=>", set_of({1}), set_of({1}),
         "TipXətası: `dəst` və `dəst` müqayisə edilmir [SRV-T008]"},
        {"<", instance_of("Sıra"), number(-2.5), "Bool doğru"},
        {">", instance_of("Sıra"), integer(4), "Bool doğru"},
        {"<", instance_of("Sıra"), number(kNaN), "Bool yanlış"},
        {"<=", instance_of("Sıra"), text("x"), "Bool doğru"},
        {"<=>", instance_of("Sıra"), text("x"), "Text x"},
        {"<", instance_of("Xətalı"), integer(1), "DəyərXətası: olmaz []"},
        {"<", instance_of("Boş"), integer(1),
         "TipXətası: `Boş` və `tam` müqayisə edilmir [SRV-T008]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare(c.op, c.a, c.b), c.expected) << c.op;

    Flow failed = compare_values(no_interpreter(), Operator::Lt, Value::from_bool(true), integer(1),
                                 Yer{3, 4, 5});
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().span, (Yer{3, 4, 5}));
}

TEST(CompareNumbers, ExactAcrossForms) {
    const Value yes = Value::from_bool(true);
    struct {
        Value a, b;
        Ordering expected;
    } cases[] = {
        {yes, number(0.5), Ordering::Greater},
        {yes, integer(1), Ordering::Equal},
        {integer(9007199254740993), number(9007199254740992.0), Ordering::Greater},
        {integer(std::numeric_limits<int64_t>::max()), number(9223372036854775808.0),
         Ordering::Less},
        {integer(std::numeric_limits<int64_t>::min()), number(-9223372036854775808.0),
         Ordering::Equal},
        {integer(-3), number(-2.5), Ordering::Less},
        {integer(-2), number(-2.5), Ordering::Greater},
        {big("-100000000000000000000"), number(-kInf), Ordering::Greater},
        {big("100000000000000000000"), number(1e20), Ordering::Equal},
        {big("100000000000000000001"), number(1e20), Ordering::Greater},
        {number(kNaN), big("100000000000000000000"), Ordering::Unordered},
        {number(2.5), integer(2), Ordering::Greater},
        {big("100000000000000000000"), integer(5), Ordering::Greater},
        {integer(5), big("-100000000000000000000"), Ordering::Greater},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_numbers(c.a, c.b), c.expected)
            << describe(Flow(c.a)) << " " << describe(Flow(c.b));

    NumericView v = numeric_view(number(1180591620717411303424.0));
    EXPECT_EQ(v.kind, NumericView::Integer);
    EXPECT_EQ(v.integer, BigInt("1180591620717411303424"));
    EXPECT_EQ(numeric_view(number(0.5)).kind, NumericView::Float);
    EXPECT_EQ(numeric_view(number(kInf)).kind, NumericView::Float);
    EXPECT_EQ(numeric_view(yes).integer, 1);
    EXPECT_EQ(numeric_view(text("1")).kind, NumericView::NotNumeric);
}

TEST(CompareForSort, TotalOrder) {
    std::vector<Value> items = {integer(3), text("a"), number(1.5), Value::null(), text("B")};
    std::stable_sort(items.begin(), items.end(), [](const Value& a, const Value& b) {
        return compare_for_sort(a, b) == Ordering::Less;
    });
    std::string shown;
    for (const Value& v : items)
        shown += describe(Flow(v)) + "; ";
    EXPECT_EQ(shown, "Float 0x1.8p+0; Int 3; Text a; Text B; Null; ");

    struct {
        Value a, b;
        Ordering expected;
    } cases[] = {
        {text("Ab"), text("ab"), Ordering::Equal},
        {text("ab"), text("abc"), Ordering::Less},
        {text("ç"), text("d"), Ordering::Less},
        {text("w"), text("a"), Ordering::Less},
        {text("z"), integer(100), Ordering::Greater},
        {number(kNaN), integer(1), Ordering::Equal},
        {Value::from_bool(true), number(0.5), Ordering::Greater},
        {list_value_new({integer(1), integer(2)}), list_value_new({integer(1), integer(3)}),
         Ordering::Less},
        {list_value_new({integer(1)}), list_value_new({integer(1), integer(0)}), Ordering::Less},
        {tuple_value_new({text("b")}), tuple_value_new({text("A")}), Ordering::Greater},
        {Value::null(), Value::null(), Ordering::Equal},
        {Value::null(), list_value_new(), Ordering::Less},  // identity keys: 1 before an address
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_for_sort(c.a, c.b), c.expected)
            << describe(Flow(c.a)) << " / " << describe(Flow(c.b));

    std::vector<std::pair<uint32_t, uint32_t>> key = text_sort_key("Çw");
    ASSERT_EQ(key.size(), 2u);
    EXPECT_EQ(key[0], std::make_pair(1u, 3u));
    EXPECT_EQ(key[1], std::make_pair(0u, static_cast<uint32_t>('w')));
}

TEST(CompareForSort, SelfContainingLists) {
    Value a = list_value_new({integer(1)}), b = list_value_new({integer(1)});
    a.as_list().items.push_back(a);
    b.as_list().items.push_back(b);

    EXPECT_EQ(equal(a, a), "Bool doğru");
    EXPECT_EQ(equal(a, b),
              "StekDaşmaXətası: müqayisə dərinliyi 10000 həddini aşdı — özünü "
              "saxlayan kolleksiya? [SRV-R010]");
    EXPECT_TRUE(describe(apply("==", a, b)).starts_with("StekDaşmaXətası"));
    EXPECT_EQ(compare_for_sort_checked(a, a), Ordering::Equal);
    EXPECT_EQ(compare_for_sort_checked(a, b), std::nullopt);
    EXPECT_EQ(compare_for_sort(a, b), Ordering::Equal);

    // Break the cycles so the records are freed.
    a.as_list().items.clear();
    b.as_list().items.clear();
}

TEST(Equality, Quantities) {
    quantity_hooks().quantity_equal = [](const Value&, const Value& b) { return b.is_int(); };
    Value quantity = Value::from(native_object_new("kəmiyyət"));
    EXPECT_EQ(equal(quantity, integer(1)), "Bool doğru");
    EXPECT_EQ(equal(text("x"), quantity), "Bool yanlış");
    EXPECT_EQ(equal(Value::from(native_object_new("soket")), integer(1)), "Bool yanlış");
    quantity_hooks().quantity_equal = nullptr;
}
