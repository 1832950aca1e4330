// The value model: layout and reference counting of `Value`, number
// conversions, truthiness, ranges, `Flow` and the error-kind table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "deyer/deyerler.h"

using namespace sirav;

namespace {

#include "cedvel/deyer_cedveli.inc"

}  // namespace

TEST(Value, LayoutAndTags) {
    // Checked at compile time, so a member that makes a value or a flow larger stops the build
    // before a test runs.
    static_assert(sizeof(Value) == 16);
    static_assert(sizeof(Flow) <= 24);
    EXPECT_EQ(Value().tag(), Value::Null);
    // empty() is a state of its own with tag 255, apart from the null value that a
    // default-constructed Value holds.
    EXPECT_EQ(Value::empty().tag(), 255);
    // Tags are compared with plain numbers here, so moving an entry in the tag enumeration fails
    // the test even if the code still compiles.
    EXPECT_EQ(Value::from_int(7).tag(), 2);
    EXPECT_EQ(list_value_new().tag(), 7);
    EXPECT_EQ(Value::from(make_rc<CancelToken>()).tag(), 29);

    // Only the shared payloads are heap values.
    EXPECT_FALSE(Value().is_heap());
    EXPECT_FALSE(Value::empty().is_heap());
    EXPECT_FALSE(Value::from_bool(true).is_heap());
    EXPECT_FALSE(Value::from_int(-1).is_heap());
    EXPECT_FALSE(Value::from_float(1.5).is_heap());
    // 10^20 lies beyond 64 bits and therefore needs a shared payload, while the integer -1 above
    // sits in the value itself.
    EXPECT_TRUE(int_value_from_bigint(BigInt("100000000000000000000")).is_heap());
    EXPECT_TRUE(text_value_from_str("a").is_heap());
    EXPECT_TRUE(Value::from(make_rc<NativeObject>("x", nullptr)).is_heap());
}

// One list is followed through copy, move, self-assignment and overwriting. The count is read
// through `a` throughout, since `a` keeps its reference to the end.
TEST(Value, CopyAddsOneReferenceAndMoveNone) {
    Value a = list_value_new({Value::from_int(1)});
    EXPECT_EQ(a.payload_refcount(), 1u);
    Value b = a;
    EXPECT_EQ(a.payload_refcount(), 2u);
    // The reference passes from b to c, so the count stays at 2 and b is left null, not merely
    // unspecified.
    Value c = std::move(b);
    EXPECT_EQ(a.payload_refcount(), 2u);
    EXPECT_TRUE(b.is_null());
    c = c;  // self-assignment keeps the value
    EXPECT_EQ(a.payload_refcount(), 2u);
    // Overwriting c gives up the reference it held, which leaves `a` as the sole owner again.
    c = Value::from_int(3);
    EXPECT_EQ(a.payload_refcount(), 1u);

    // A copied list is the same list.
    Value d = a;
    // The push goes through d and is seen through a: copying a value never copies the items of a
    // list.
    d.as_list().items.push_back(Value::from_int(2));
    EXPECT_EQ(a.as_list().items.size(), 2u);
}

TEST(Value, LongChainsAreReleasedWithoutDeepRecursion) {
    // A million nested lists, and a million-link chain of tuples in lists:
    // the release must not recurse once per level.
    Value chain = list_value_new();
    // Each turn wraps the previous chain in a new list and moves it in, so every level ends up
    // owned by the one above it.
    for (int i = 0; i < 1000000; ++i)
        chain = list_value_new({std::move(chain)});
    // A second owner of the outermost list. Dropping `chain` must then free nothing, which the
    // size check confirms before the last owner goes.
    Value other = chain;
    chain = Value();
    EXPECT_EQ(other.as_list().items.size(), 1u);
    // The last reference goes here, and with it a million levels; one stack frame per level would
    // overflow the stack.
    other = Value();

    Value mixed;
    // Each turn adds a tuple and a list, so the 300,000 turns give 600,000 nested containers of
    // alternating kinds. A release that unrolled only lists in lists would still recurse here.
    for (int i = 0; i < 300000; ++i)
        mixed = tuple_value_new({list_value_new({std::move(mixed)}), Value::from_int(i)});
    mixed = Value();
}

// The 64-bit range is tested from both sides: -2^63 and 2^63 - 1 must become plain integers, while
// one step further out in either direction must stay big.
TEST(Numbers, IntFromBigIntAtTheEdges) {
    BigInt two63 = BigInt(1) << 63;
    Value min = int_value_from_bigint(BigInt(-two63));
    // Fatal, because as_int() on the next line is only meaningful once the tag is known to be Int.
    ASSERT_TRUE(min.is_int());
    EXPECT_EQ(min.as_int(), std::numeric_limits<int64_t>::min());
    Value max = int_value_from_bigint(BigInt(two63 - 1));
    ASSERT_TRUE(max.is_int());
    EXPECT_EQ(max.as_int(), std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(int_value_from_bigint(two63).is(Value::BigInt));
    EXPECT_TRUE(int_value_from_bigint(BigInt(-two63 - 1)).is(Value::BigInt));
    EXPECT_EQ(int_value_from_bigint(BigInt(0)).as_int(), 0);
}

// Each row holds an integer in hexadecimal and the expected double as a bit pattern, so the
// rounding is checked to the last bit without a decimal float in between.
TEST(Numbers, BigIntToFloatIsCorrectlyRounded) {
    for (const auto& c : kBigFloatCases) {
        std::string hex = c.hex;
        bool negative = hex[0] == '-';
        // The digits are parsed without the sign, which is put back afterwards. "-ff" thus becomes
        // 255 and then -255.
        BigInt n(negative ? hex.substr(1) : hex, 16);
        if (negative) n = -n;
        double d = bigint_to_float(n);
        // Rows too large for a double are marked by a word instead of bits; infinity and its sign
        // are then checked separately.
        if (std::string(c.bits) == "inf") {
            EXPECT_TRUE(std::isinf(d)) << c.hex;
            EXPECT_EQ(d < 0, negative) << c.hex;
        } else {
            // The pattern is read as a decimal number and reinterpreted as a double, so no
            // conversion can round the expected value.
            EXPECT_EQ(d, std::bit_cast<double>(uint64_t{std::stoull(c.bits)})) << c.hex;
        }
        // The same number through a Value must agree, whether it was stored as a plain or as a big
        // integer.
        EXPECT_EQ(value_to_float(int_value_from_bigint(n)), d);
    }
    // A double ends just below 2^1024, so 2^1100 becomes infinity instead of failing.
    EXPECT_EQ(bigint_to_float(BigInt(1) << 1100), HUGE_VAL);
}

TEST(Numbers, ConversionsByTag) {
    EXPECT_EQ(value_to_float(Value::from_bool(true)), 1.0);
    EXPECT_EQ(value_to_float(Value::from_int(-3)), -3.0);
    EXPECT_EQ(value_to_float(Value::from_float(2.5)), 2.5);
    EXPECT_EQ(value_to_float(text_value_from_str("1")), std::nullopt);
    EXPECT_EQ(value_to_bigint(Value::from_bool(true)), BigInt(1));
    EXPECT_EQ(value_to_bigint(Value::from_int(-5)), BigInt(-5));
    EXPECT_EQ(value_to_bigint(Value::from_float(2.0)), std::nullopt);
}

// Numbers are false at zero and texts, bytes and containers when empty. NaN is not zero and so
// counts as true, and a list holding just null is not empty.
TEST(Values, Truthiness) {
    struct Case {
        Value v;
        bool truthy;
    } cases[] = {
        {Value(), false},
        {Value::from_bool(false), false},
        {Value::from_bool(true), true},
        {Value::from_int(0), false},
        {Value::from_int(-2), true},
        {int_value_from_bigint(BigInt(1) << 70), true},
        {Value::from_float(0.0), false},
        {Value::from_float(-0.0), false},
        {Value::from_float(NAN), true},
        {text_value_from_str(""), false},
        {text_value_from_str("a"), true},
        {bytes_value_new(""), false},
        {bytes_value_new("x"), true},
        {list_value_new(), false},
        {list_value_new({Value()}), true},
        {dict_value_new(), false},
        {set_value_new(), false},
        {tuple_value_new(), false},
        {tuple_value_new({Value()}), true},
        {range_value_new(5, 1, 1, false), true},  // empty, still truthy
        {Value::from(make_rc<CancelToken>()), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_is_truthy(c.v), c.truthy) << "tag " << int(c.v.tag());
}

// Lengths at the edges of 64 bits, where end - start no longer fits. From kMin to kMax with step
// kMax the values are kMin, -1 and kMax - 1, hence 3; a further step would leave the range.
TEST(Ranges, LengthsWithoutOverflow) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        int64_t start, end, step;
        bool exclusive;
        int64_t length;
    } cases[] = {
        {1, 5, 1, false, 5},
        {1, 5, 1, true, 4},
        {5, 1, -1, false, 5},
        {5, 1, -1, true, 4},
        {0, 9, 2, false, 5},
        {1, 10, 2, true, 5},
        {5, 1, 1, false, 0},
        {1, 5, -1, false, 0},
        {3, 3, 1, true, 0},
        {3, 3, 1, false, 1},
        {0, kMax, 1, false, kMax},  // the end saturates: as if exclusive
        {0, kMax, 1, true, kMax},
        {-1, kMin, -1, false, kMax},
        {0, kMin, -1, true, kMax},
        {kMin, kMax, kMax, false, 3},
        {kMax, 0, kMin, false, 1},
        {kMin, kMax, 1, true, kMax},  // 2^64 - 1 values: the count saturates
        {kMax, kMin, -1, false, kMax},
    };
    for (const auto& c : cases) {
        // The record takes the bounds as they are; direction, saturation and the empty case are
        // settled when the length is asked for. From 1 to 10 by 2 without the end gives 1, 3, 5,
        // 7, 9, so 5.
        RangeRecord r(c.start, c.end, c.step, c.exclusive);
        EXPECT_EQ(range_length(r), c.length) << c.start << " " << c.end << " " << c.step;
    }
}

// Membership has to hold without walking the range or trusting its saturated length. From 10 down
// by 3 the members are 10, 7, 4 and 1; 2 lies between the bounds but off the step, and -2 is on
// the step but past the end.
TEST(Ranges, Membership) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        int64_t start, end, step;
        bool exclusive;
        int64_t x;
        bool member;
    } cases[] = {
        {1, 10, 1, false, 10, true},
        {1, 10, 1, true, 10, false},
        {1, 10, 1, false, 1, true},
        {1, 10, 1, false, 0, false},
        {10, 1, -3, false, 10, true},
        {10, 1, -3, false, 7, true},
        {10, 1, -3, false, 4, true},
        {10, 1, -3, false, 1, true},
        {10, 1, -3, false, 2, false},
        {10, 1, -3, false, -2, false},
        {0, 9, 2, false, 9, false},
        {0, 9, 2, false, 8, true},
        {kMin, kMax, 1, true, kMax - 1, true},  // beyond what the length can count
        {0, kMax, 1, false, kMax, false},       // the end saturates: as if exclusive
        {kMax, kMin, kMin, false, -1, true},
    };
    // In the last row the first step goes from kMax to kMax + kMin = -1, so -1 is a member
    // although the step itself has no positive counterpart in 64 bits.
    for (const auto& c : cases) {
        RangeRecord r(c.start, c.end, c.step, c.exclusive);
        EXPECT_EQ(range_contains(r, c.x), c.member)
            << c.start << " " << c.end << " " << c.step << " " << c.x;
    }
}

TEST(Ranges, Materialisation) {
    RangeRecord r(0, 9, 2, false);
    auto values = range_to_values(r);
    ASSERT_TRUE(values.is_ok());
    std::vector<int64_t> got;
    for (const Value& v : values.value())
        got.push_back(v.as_int());
    // The inclusive end 9 is not reached by steps of 2 from 0: after 8 the next value would be 10.
    EXPECT_EQ(got, (std::vector<int64_t>{0, 2, 4, 6, 8}));

    // Starts two below the maximum, so stepping past the last value without care would overflow.
    RangeRecord top(std::numeric_limits<int64_t>::max() - 2, std::numeric_limits<int64_t>::max(), 1,
                    false);
    auto near_end = range_to_values(top);
    ASSERT_TRUE(near_end.is_ok());
    // The inclusive end 2^63 - 1 saturates: the range stops just before it.
    EXPECT_EQ(near_end.value().size(), 2u);
    EXPECT_EQ(near_end.value().back().as_int(), std::numeric_limits<int64_t>::max() - 1);

    // A range of 2^63 - 1 values is refused with an error, since a list of that length could not
    // be held in memory.
    RangeRecord huge(0, std::numeric_limits<int64_t>::max(), 1, false);
    auto refused = range_to_values(huge);
    ASSERT_FALSE(refused.is_ok());
    Flow f = std::move(refused).propagate();
    EXPECT_EQ(f.error().kind->view(), "DaşmaXətası");
    EXPECT_EQ(f.error().message, "diapazon çox böyükdür");
    EXPECT_EQ(f.error().code, "SRV-R002");
}

TEST(Flows, VariantsAndOwnership) {
    // A plain Value converts to an Ok flow, which is why functions returning Flow can return
    // values directly.
    Flow ok = Value::from_int(4);
    EXPECT_TRUE(ok.is_ok());
    EXPECT_EQ(ok.value().as_int(), 4);

    Flow err = runtime_error_with_span("İndeksXətası", "indeks 5 diapazondan kənardır (uzunluq 2)",
                                       Yer{1, 2, 3}, "SRV-R002");
    ASSERT_TRUE(err.is_error());
    // Kinds are interned, so equal names give the same object and pointers can be compared instead
    // of texts.
    EXPECT_EQ(err.error().kind.get(), intern_text("İndeksXətası").get());
    EXPECT_EQ(err.error().span, (Yer{1, 2, 3}));
    EXPECT_FALSE(err.error().has_thrown());

    // A second flow with the same error is made by an explicit clone(). It gets an error object of
    // its own, with an address that differs and a message that agrees.
    Flow copy = err.clone();
    ASSERT_TRUE(copy.is_error());
    EXPECT_NE(&copy.error(), &err.error());
    EXPECT_EQ(copy.error().message, err.error().message);

    Flow moved = std::move(err);
    EXPECT_TRUE(moved.is_error());
    EXPECT_TRUE(err.is_ok());  // a moved-from flow holds nothing

    // A loop label travels with the break; a continue made without one reports has_label() as
    // false.
    Flow brk = Flow::break_loop(intern_text("xarici"));
    EXPECT_EQ(brk.kind(), Flow::Break);
    EXPECT_EQ(brk.label()->view(), "xarici");
    EXPECT_FALSE(Flow::continue_loop().has_label());
    EXPECT_EQ(Flow::exit(Value::from_int(3)).value().as_int(), 3);
    EXPECT_EQ(Flow::return_value(Value()).kind(), Flow::Return);
    EXPECT_EQ(Flow::yield_value(Value()).kind(), Flow::Yield);
}

namespace {

// Takes the flow by reference and clones it because TRY consumes its operand. The addition is
// reached only for an Ok flow; any other kind leaves the function at the TRY line.
Flow add_checked(const Flow& a_in, int64_t b) {
    Flow a = a_in.clone();
    Value v = TRY(std::move(a));
    return Value::from_int(v.as_int() + b);
}

Result<int> length_or_error(bool fail) {
    if (fail) return runtime_error_from_str("Xəta", "olmaz", "");
    return 5;
}

// The TRY here crosses types: an error inside Result<int> leaves as a Flow, and otherwise the
// plain int is unpacked.
Flow use_result(bool fail) {
    int n = TRY(length_or_error(fail));
    return Value::from_int(n);
}

}  // namespace

TEST(Flows, TryHandsOnNonOk) {
    EXPECT_EQ(add_checked(Value::from_int(1), 2).value().as_int(), 3);
    // The Return flow holds 9 and must come out as 9 with its kind kept; 11 would mean that TRY
    // had treated it as an ordinary value.
    Flow r = add_checked(Flow::return_value(Value::from_int(9)), 2);
    EXPECT_EQ(r.kind(), Flow::Return);
    EXPECT_EQ(r.value().as_int(), 9);
    EXPECT_EQ(use_result(false).value().as_int(), 5);
    EXPECT_EQ(use_result(true).error().message, "olmaz");
}

TEST(Flows, MessageTemplates) {
    EXPECT_EQ(format_message("`{}` və `{}` müqayisə edilmir", {"məntiq", "tam"}),
              "`məntiq` və `tam` müqayisə edilmir");
    // Arguments fill the placeholders from left to right, and a placeholder without an argument
    // stays in the text as it is.
    EXPECT_EQ(format_message("{} {}", {"a"}), "a {}");
}

// First the table is checked as a tree: one root in row 0, each row descending from it, and each
// named parent present as a row. Chosen pairs then check the ancestry itself.
TEST(ErrorKinds, TableAndAncestry) {
    EXPECT_EQ(kErrorKinds.size(), 50u);
    EXPECT_EQ(kErrorKinds[0].name, "Atılan");
    EXPECT_TRUE(kErrorKinds[0].parent.empty());
    for (const ErrorKindRow& row : kErrorKinds) {
        // Holds for the root row as well, since a kind counts as its own descendant.
        EXPECT_TRUE(error_kind_is_a(row.name, "Atılan")) << row.name;
        if (!row.parent.empty()) {
            EXPECT_NE(error_kind_row(row.parent), nullptr) << row.name;
        }
    }
    // Ancestry is followed over several levels and in one direction only. A name outside the
    // table, such as MənimXətam, matches just itself and not even the root, so callers cannot
    // assume that all kinds descend from Atılan.
    struct Case {
        const char* kind;
        const char* ancestor;
        bool is_a;
    } cases[] = {
        {"İndeksXətası", "Xəta", true},
        {"İndeksXətası", "Atılan", true},
        {"İndeksXətası", "KolleksiyaXətası", true},
        {"VahidXətası", "ArqumentXətası", true},
        {"TipXətası", "ArqumentXətası", true},
        {"DaxiliXəta", "Xəta", false},
        {"DaxiliXəta", "KritikXəta", true},
        {"İddiaXətası", "Xəta", false},
        {"Xəta", "İndeksXətası", false},
        {"MənimXətam", "MənimXətam", true},
        {"MənimXətam", "Xəta", false},
        {"MənimXətam", "Atılan", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_kind_is_a(c.kind, c.ancestor), c.is_a) << c.kind << " / " << c.ancestor;
}
