// Sorting: the tolerant merge sort against std::stable_sort on consistent
// orders, and the orders that would break a library sort (a comparator that
// answers at random, keys holding NaN, a comparator that fails) finishing
// with every element kept exactly once; texts, sorted by their keys,
// against the comparison of texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "deyer/deyerler.h"
#include "emeliyyat/muqayise.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/siralama.h"
#include "vm/mod.h"

using namespace sirav;

namespace {

// The integers 0 … n-1 shuffled by a fixed seed.
std::vector<Value> shuffled(size_t n, uint32_t seed) {
    // Value i starts at index i, so the result is a permutation of the range by construction.
    std::vector<Value> values;
    for (size_t i = 0; i < n; ++i)
        values.push_back(Value::from_int(static_cast<int64_t>(i)));
    std::mt19937 random(seed);
    std::shuffle(values.begin(), values.end(), random);
    return values;
}

// Whether `values` holds each integer 0 … n-1 exactly once.
bool is_permutation_of_range(const std::vector<Value>& values, size_t n) {
    // With exactly n elements, all in range and none repeated, no integer of the range can be
    // absent, so no final scan of the flags is needed.
    if (values.size() != n) return false;
    std::vector<bool> seen(n);
    for (const Value& v : values) {
        // The order of these tests matters: the type is checked before the integer is read, and
        // the range before the value serves as an index into the flags.
        if (!v.is_int() || v.as_int() < 0 || static_cast<size_t>(v.as_int()) >= n) return false;
        if (seen[v.as_int()]) return false;
        seen[v.as_int()] = true;
    }
    return true;
}

// Default-seeded and shared by every call of the comparator below, so its sequence runs on from
// one sort to the next instead of restarting.
std::mt19937 comparator_random;

// Ignores its arguments, so the same pair may get a different answer each time. The answers mix
// integers, a fraction, NaN and a text; the test using it expects the sort to succeed, so none of
// them may be turned into an error.
Flow random_comparator(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    switch (comparator_random() % 5) {
        case 0:
            return Value::from_int(-1);
        case 1:
            return Value::from_float(NAN);
        case 2:
            return Value::from_float(-0.5);
        case 3:
            return text_value_from_str("a");
        default:
            return Value::from_int(1);
    }
}

// Counts calls for both the failing comparator and the failing key function, so a test sets it to
// zero before each sort that relies on it.
int comparator_calls = 0;

Flow failing_comparator(Interpreter&, const NativeFunction&, std::span<Value>,
                        std::span<NamedArg>) {
    // Only the seventh call fails. A sort that carried on would get ordinary answers again, and
    // the counter would then show more than 7.
    if (++comparator_calls == 7) return runtime_error_new("DəyərXətası", "yeddinci", "SRV-R005");
    return Value::from_int(-1);
}

// A positive answer puts the first argument after the second: for 3 and 5 it gives 5 - 3 = 2, so 5
// comes first. Both arguments must be integers, and with values from 0 to 299 the subtraction
// cannot overflow.
Flow descending_comparator(Interpreter&, const NativeFunction&, std::span<Value> args,
                           std::span<NamedArg>) {
    return Value::from_int(args[1].as_int() - args[0].as_int());
}

TEST(Siralama, MatchesStableSortOnConsistentOrders) {
    // Pairs (key, position): equal keys must keep their positions in order.
    for (size_t n : {0, 1, 2, 19, 20, 21, 40, 41, 100, 1000, 4099}) {
        // Seeding with the size gives each size its own repeatable keys.
        std::mt19937 random(static_cast<uint32_t>(n));
        std::vector<std::pair<int, size_t>> items;
        for (size_t i = 0; i < n; ++i)
            items.push_back({static_cast<int>(random() % 17), i});
        std::vector<std::pair<int, size_t>> expected = items;
        // Looks at the key alone. The position takes no part in the order, so a pair of equal keys
        // that changed places shows up only when whole pairs are compared at the end. With 17
        // possible keys, every size from 18 up is certain to hold equal ones.
        auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
        std::stable_sort(expected.begin(), expected.end(), by_key);
        tolerant_stable_sort(items, by_key);
        EXPECT_EQ(items, expected) << "n = " << n;
    }
}

TEST(Siralama, InconsistentOrdersKeepEveryElement) {
    std::mt19937 random(7);
    for (size_t n : {2, 20, 21, 333, 5000}) {
        std::vector<Value> values = shuffled(n, 1);
        // The comparator draws a fresh random bit per call, so it is neither antisymmetric nor
        // transitive. std::stable_sort has undefined behaviour on such an order; here only the
        // order of the result is left open, which is why the check looks for lost or doubled
        // elements and not for positions.
        tolerant_stable_sort(values, [&](const Value&, const Value&) { return random() % 2 == 0; });
        EXPECT_TRUE(is_permutation_of_range(values, n)) << "n = " << n;
        // An order that says everything goes before everything.
        tolerant_stable_sort(values, [](const Value&, const Value&) { return true; });
        EXPECT_TRUE(is_permutation_of_range(values, n)) << "n = " << n;
    }
}

TEST(Siralama, RandomComparatorKeepsEveryElement) {
    Rc<Interpreter> interp = Interpreter::create({}, &kBytecodeMachine);
    Value comparator = native_function_new("müqayisəçi", 2, 2, &random_comparator);
    for (size_t n : {3, 25, 1000}) {
        std::vector<Value> values = shuffled(n, 3);
        // The vector is sorted in place, and the returned flow only tells success or failure.
        Flow outcome = sort_values_with_comparator(*interp, values, comparator);
        EXPECT_TRUE(outcome.is_ok());
        EXPECT_TRUE(is_permutation_of_range(values, n)) << "n = " << n;
    }
}

TEST(Siralama, ComparatorOrdersAndFailures) {
    Rc<Interpreter> interp = Interpreter::create({}, &kBytecodeMachine);
    std::vector<Value> values = shuffled(300, 4);
    Value descending = native_function_new("azalan", 2, 2, &descending_comparator);
    // The comparator's order is consistent here, so the exact result is known: 299 at index 0 down
    // to 0 at index 299.
    ASSERT_TRUE(sort_values_with_comparator(*interp, values, descending).is_ok());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i].as_int(), static_cast<int64_t>(299 - i));

    // The seventh call fails: no call follows it, and the error comes back.
    comparator_calls = 0;
    // Shuffled anew because the previous sort left the vector in descending order.
    values = shuffled(300, 5);
    Value failing = native_function_new("uğursuz", 2, 2, &failing_comparator);
    Flow outcome = sort_values_with_comparator(*interp, values, failing);
    ASSERT_TRUE(outcome.is_error());
    EXPECT_EQ(outcome.error().message, "yeddinci");
    EXPECT_EQ(comparator_calls, 7);
    // A failed sort must still hand back the whole vector: elements being merged when the error
    // arrives may not be dropped or left doubled.
    EXPECT_TRUE(is_permutation_of_range(values, 300));
}

TEST(Siralama, KeysHoldingNaNKeepEveryElement) {
    Rc<Interpreter> interp = Interpreter::create({}, &kBytecodeMachine);
    // Every third value is NaN, which the value order ties with every
    // number: no consistent order exists, yet nothing may be lost.
    std::vector<Value> values;
    std::mt19937 random(9);
    for (size_t i = 0; i < 2000; ++i)
        values.push_back(i % 3 == 0 ? Value::from_float(NAN)
                                    : Value::from_float(static_cast<double>(random() % 100)));
    // With no key function the values serve as their own keys. The result is a separate vector,
    // and the input is read again below for the expected sum.
    Result<std::vector<Value>> sorted = sort_values_by_key(*interp, values, nullptr);
    ASSERT_TRUE(sorted.is_ok());
    ASSERT_EQ(sorted.value().size(), values.size());
    size_t nans = 0;
    double sum = 0;
    for (const Value& v : sorted.value()) {
        // NaN values are counted apart, since adding one would turn the sum into NaN, which equals
        // nothing, itself included.
        if (std::isnan(v.as_float()))
            ++nans;
        else
            sum += v.as_float();
    }
    double expected_sum = 0;
    for (const Value& v : values)
        if (!std::isnan(v.as_float())) expected_sum += v.as_float();
    // The indices 0, 3, … 1998 hold NaN, which makes 1998 / 3 + 1 = 667.
    EXPECT_EQ(nans, 667u);
    // Exact comparison of doubles works here: the terms are whole numbers below 100, so the
    // additions are exact in any order.
    EXPECT_EQ(sum, expected_sum);
}

TEST(Siralama, KeySortIsStableAndStopsAtTheFirstKeyError) {
    Rc<Interpreter> interp = Interpreter::create({}, &kBytecodeMachine);
    // The key of v is v mod 2.
    Value parity = native_function_new(
        "cütlük", 1, 1,
        [](Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
            return Flow(Value::from_int(args[0].as_int() % 2));
        });
    std::vector<Value> values;
    for (int64_t v : {4, 1, 2, 3})
        values.push_back(Value::from_int(v));
    Result<std::vector<Value>> sorted = sort_values_by_key(*interp, values, &parity);
    ASSERT_TRUE(sorted.is_ok());
    std::vector<int64_t> order;
    for (const Value& v : sorted.value())
        order.push_back(v.as_int());
    // The keys of 4, 1, 2, 3 are 0, 1, 0, 1. The even values come first and each group keeps its
    // input order: 4 before 2, then 1 before 3.
    EXPECT_EQ(order, (std::vector<int64_t>{4, 2, 1, 3}));

    // The key function fails on the third element: no fourth call.
    comparator_calls = 0;
    Value failing_third = native_function_new(
        "üçüncü", 1, 1,
        [](Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
            // The lambda declares no return type, so both returns must have the same one; hence
            // the explicit Flow around the integer below.
            if (++comparator_calls == 3) return runtime_error_new("DəyərXətası", "üç", "SRV-R005");
            return Flow(Value::from_int(0));
        });
    // The input still holds four values, so a fourth call would be possible and would be seen in
    // the counter.
    Result<std::vector<Value>> failed = sort_values_by_key(*interp, values, &failing_third);
    ASSERT_FALSE(failed.is_ok());
    // Moves the error out as a flow; the failed result is not used after this.
    Flow error = std::move(failed).propagate();
    EXPECT_EQ(error.error().message, "üç");
    EXPECT_EQ(comparator_calls, 3);
}

TEST(Siralama, TextsSortAsTheirComparison) {
    // Pieces that meet at tricky places: every case of the alphabet's own
    // letters and of the ASCII ones whose order differs from the code
    // points (x after h, q after k, the dotted and dotless i), letters
    // outside the alphabet, digits, punctuation, NUL, characters of two,
    // three and four bytes, and long equal prefixes.
    const std::vector<std::string> pieces = {"a",
                                             "A",
                                             "b",
                                             "ç",
                                             "Ç",
                                             "c",
                                             "ə",
                                             "Ə",
                                             "e",
                                             "E",
                                             "ğ",
                                             "g",
                                             "h",
                                             "x",
                                             "X",
                                             "ı",
                                             "I",
                                             "i",
                                             "İ",
                                             "k",
                                             "q",
                                             "Q",
                                             "ö",
                                             "o",
                                             "ş",
                                             "S",
                                             "ü",
                                             "u",
                                             "z",
                                             "w",
                                             "W",
                                             "é",
                                             "я",
                                             "€",
                                             "😀",
                                             "0",
                                             "9",
                                             " ",
                                             "-",
                                             "~",
                                             std::string(1, '\0'),
                                             "uzun-ortaq-başlanğıc-"};
    std::mt19937 random(53);
    std::vector<Value> texts;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // The length is drawn once, from 0 to 5 pieces, so empty texts occur too.
        for (size_t n = random() % 6; n > 0; --n)
            text += pieces[random() % pieces.size()];
        texts.push_back(text_value_from_str(text));
    }
    // Copying the values keeps their payload addresses, and the comparison of orders below depends
    // on that.
    std::vector<Value> expected = texts;
    std::stable_sort(expected.begin(), expected.end(), [](const Value& a, const Value& b) {
        // Equal texts must answer false, as std::stable_sort requires a strict order.
        return compare_texts_for_sort(a.text_view(), b.text_view()) == Ordering::Less;
    });
    // Compares payload addresses and not contents, so equal texts with separate payloads that
    // changed places are noticed as well. A failed assertion leaves only this lambda, at the first
    // difference, and the test itself goes on.
    auto same_order = [&](const std::vector<Value>& got) {
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i].payload_address(), expected[i].payload_address()) << "at " << i;
    };
    Rc<Interpreter> interp = Interpreter::create({}, &kBytecodeMachine);
    Result<std::vector<Value>> sorted = sort_values_by_key(*interp, texts, nullptr);
    ASSERT_TRUE(sorted.is_ok());
    same_order(sorted.value());
    // Keys that a function gives: the same order of the values.
    Value identity =
        native_function_new("özü", 1, 1,
                            [](Interpreter&, const NativeFunction&, std::span<Value> args,
                               std::span<NamedArg>) { return Flow(args[0]); });
    // The key function returns its argument, so the keys are the same texts, but they now come
    // from calls through the interpreter.
    Result<std::vector<Value>> keyed = sort_values_by_key(*interp, texts, &identity);
    ASSERT_TRUE(keyed.is_ok());
    same_order(keyed.value());
}

}  // namespace
