// The method dispatcher and what scripts cannot reach: the per-type rows
// and the numbering of names, the errors of receivers without methods,
// lossy decoding of byte strings that are not UTF-8, the lenient Base64
// reader, rounding at the edges of the float range, number words of big
// integers, the shared collection helpers, and the list shuffle against
// Python's `random.seed(42); random.shuffle`.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "emeliyyat/mersenne.h"
#include "icra/icraci/icraci.h"
#include "icra/metodlar/bayt_metodlari.h"
#include "icra/metodlar/eded_metodlari.h"
#include "icra/metodlar/metod_komekci.h"
#include "icra/metodlar/metodlar.h"
#include "operator_komekci.h"

using namespace sirav;
using namespace sirav::test;

namespace {

// Takes the lists by value so that a test can write them in braces, and hands them to the
// dispatcher as named variables. The shuffle test calls the dispatcher directly, because it needs
// an interpreter with a seeded generator.
Flow call(const Value& receiver, std::string_view name, std::vector<Value> args = {},
          std::vector<NamedArg> named = {}) {
    return call_builtin_method(no_interpreter(), receiver, name, args, named);
}

// Joins the names in row order, so comparing the text checks both the content and the order of a
// row.
std::string row_text(Value::Tag tag) {
    std::string out;
    for (MethodName m : type_method_row(tag)) {
        if (!out.empty()) out += ' ';
        out += method_name_text(m);
    }
    return out;
}

TEST(MethodRows, CountsAndOrderOfEveryTag) {
    const std::pair<Value::Tag, size_t> counts[] = {
        {Value::Bool, 2},  {Value::Int, 11},     {Value::BigInt, 11},     {Value::Float, 10},
        {Value::Text, 52}, {Value::Bytes, 4},    {Value::List, 51},       {Value::Dict, 20},
        {Value::Set, 18},  {Value::Tuple, 4},    {Value::Range, 7},       {Value::Generator, 12},
        {Value::Task, 5},  {Value::HtmlNode, 8}, {Value::CancelToken, 4},
    };
    size_t with_rows = 0;
    // Tags absent from the table must have an empty row, so a type that gains methods fails here
    // until it is listed.
    for (int tag = 0; tag <= Value::NativeObject; ++tag) {
        size_t expected = 0;
        for (auto [t, n] : counts)
            if (t == tag) expected = n;
        with_rows += expected != 0;
        EXPECT_EQ(type_method_row(static_cast<Value::Tag>(tag)).size(), expected) << tag;
    }
    // Fails if a tag is listed twice or lies outside the loop, cases the comparison of sizes alone
    // would let pass.
    EXPECT_EQ(with_rows, std::size(counts));
    EXPECT_EQ(row_text(Value::Bool), "mətnƏt tamƏt");
    EXPECT_EQ(row_text(Value::Bytes), "uzunluq mətnƏt siyahıyaÇevir base64Kodla");
    EXPECT_EQ(row_text(Value::CancelToken), "ləğvEt ləğvolunub gözlə yoxla");
    EXPECT_EQ(method_name_text(type_method_row(Value::Text).back()), "incəSait");
    EXPECT_EQ(type_method_row(Value::Empty).size(), 0u);
}

TEST(MethodRows, NamesAreMatchedExactlyThroughTheirNumbers) {
    EXPECT_EQ(builtin_method_id("uzunluq"), MethodName::uzunluq);
    EXPECT_EQ(builtin_method_id(*intern_text("sıraSayı")), MethodName::sıraSayı);
    // A text that is not interned finds the same number.
    EXPECT_EQ(builtin_method_id(*Text::make("kvadrat")), MethodName::kvadrat);
    // One wrong letter, a different case or an empty name gives None. There is no nearest match.
    EXPECT_EQ(builtin_method_id("uzunlug"), MethodName::None);
    EXPECT_EQ(builtin_method_id("Uzunluq"), MethodName::None);
    EXPECT_EQ(builtin_method_id(""), MethodName::None);
    // Being interned is not enough: the text must also be a method name.
    EXPECT_EQ(builtin_method_id(*intern_text("yaz")), MethodName::None);

    // Both integer representations answer alike, so a script sees no difference when a number
    // outgrows the small one.
    EXPECT_TRUE(type_has_method(Value::Int, MethodName::kvadrat));
    EXPECT_TRUE(type_has_method(Value::BigInt, MethodName::kvadrat));
    EXPECT_FALSE(type_has_method(Value::Float, MethodName::kvadrat));
    EXPECT_FALSE(type_has_method(Value::Text, MethodName::None));
    EXPECT_TRUE(builtin_method_exists(text("a"), *intern_text("formatla")));
    EXPECT_FALSE(builtin_method_exists(Value(), *intern_text("mətnƏt")));

    std::span<const TextRef> names = builtin_method_names(Value::from_float(1.0));
    // The same count as the Float entry in the table of rows; the name at index 2 pins the order
    // as well.
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[2]->view(), "yuvarlaqlaşdır");
    EXPECT_TRUE(names[2]->interned());
}

TEST(MethodDispatch, UnknownNamesAndReceiversWithoutMethods) {
    Value list = list_value_new({integer(1), integer(2)});
    // The message names the receiver's type with its element type, here a list of integers.
    EXPECT_EQ(describe(call(list, "uzunluğ")),
              "ArqumentXətası: `siyahı[tam]` tipində `uzunluğ` üzvü yoxdur [SRV-T006]");
    EXPECT_EQ(describe(call(text("x"), "yox")),
              "ArqumentXətası: `mətn` tipində `yox` üzvü yoxdur [SRV-T006]");
    EXPECT_EQ(describe(call(Value(), "mətnƏt")),
              "ArqumentXətası: `heç` tipində `mətnƏt` üzvü yoxdur [SRV-T006]");
    // `uzunluq` is a method of texts and lists but not of integers. The error is the same as for a
    // name that no type has.
    EXPECT_EQ(describe(call(integer(1), "uzunluq")),
              "ArqumentXətası: `tam` tipində `uzunluq` üzvü yoxdur [SRV-T006]");
}

TEST(MethodDispatch, NamedAndSurplusArgumentsAreIgnored) {
    std::vector<NamedArg> named;
    named.push_back({intern_text("x"), integer(1)});
    // The result is 5 in binary; neither the two extra arguments nor the named one causes an
    // error.
    EXPECT_EQ(describe(call(integer(5), "ikilik", {integer(1), text("a")}, std::move(named))),
              "Text 101");
    EXPECT_EQ(describe(call(text("x"), "uzunluq", {integer(1), integer(2)})), "Int 1");
}

TEST(BytesMethods, TextOfBytesThatAreNotUtf8) {
    // Each maximal invalid part becomes one U+FFFD.
    Value bytes =
        bytes_value_new(std::string("a\xff"
                                    "b\xe2\x82"
                                    "c\xf0\x9f\x98",
                                    9));
    // Six bad bytes give three replacements: FF alone, E2 82 as the start of a three-byte
    // character, and F0 9F 98 as the start of a four-byte one cut off by the end.
    EXPECT_EQ(describe(call(bytes, "mətnƏt")),
              "Text a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c\xEF\xBF\xBD");
    // The length is passed because the string would otherwise end at the zero byte, which counts
    // like any other byte.
    EXPECT_EQ(describe(call(bytes_value_new(std::string("\0x", 2)), "uzunluq")), "Int 2");
}

TEST(Base64, LenientReader) {
    Interpreter interp;
    // Gives either the decoded bytes or the text of the error, so both outcomes compare as
    // strings.
    auto decoded = [&](std::string_view s) {
        Result<std::string> r = base64_decode_text(interp, s);
        return r.is_ok() ? r.value() : describe(std::move(r).propagate());
    };
    EXPECT_EQ(decoded("aGk=\n"), "hi");
    // One character carries only 6 bits, too few for a byte, and is dropped without an error.
    EXPECT_EQ(decoded("a"), "");
    EXPECT_EQ(decoded(""), "");
    // Equals signs are skipped wherever they stand, as are tab, carriage return, form feed and
    // space. What remains is aGk: 18 bits, two bytes and 2 bits left over.
    EXPECT_EQ(decoded("=a=G\tk\r\f ="), "hi");
    EXPECT_EQ(decoded("////"), "\xff\xff\xff");
    EXPECT_EQ(decoded("YWJjZGVm"), "abcdef");
    const std::string bad = "KodlaşdırmaXətası: base64 formatı pozulub [SRV-L001]";
    EXPECT_EQ(decoded("YW*j"), bad);
    // A vertical tab is not among the skipped characters, unlike the form feed above.
    EXPECT_EQ(decoded("YW\vj"), bad);
    EXPECT_EQ(decoded("YW-j"), bad);
    EXPECT_EQ(decoded("YWé"), bad);
}

// The flag tells whether a digit count was given. Without it the result is an integer; with it the
// result stays a float, even for negative counts.
TEST(FloatRound, EdgesOfTheFloatRange) {
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const int64_t min64 = std::numeric_limits<int64_t>::min();
    // Halves go to the even neighbour, so 2.5 gives 2, and -0.5 gives a plain integer 0 without a
    // sign.
    EXPECT_EQ(describe(float_round(2.5, false, 0)), "Int 2");
    EXPECT_EQ(describe(float_round(-0.5, false, 0)), "Int 0");
    // 9.3e18 is above the int64 maximum of about 9.22e18, so the result must be a BigInt.
    EXPECT_EQ(describe(float_round(9.3e18, false, 0)), "BigInt 9300000000000000000");
    // With 400 digits there is nothing to round away. A scale of 10^400 would not fit a double, so
    // the value has to come back unchanged.
    EXPECT_EQ(describe(float_round(max, true, 400)), describe(Value::from_float(max)));
    EXPECT_EQ(describe(float_round(tiny, true, 400)), describe(Value::from_float(tiny)));
    EXPECT_EQ(describe(float_round(tiny, true, 300)), describe(Value::from_float(0.0)));
    // A negative count rounds left of the point: 1234.5 / 100 is 12.345, which rounds to 12 and
    // gives 1200.
    EXPECT_EQ(describe(float_round(1234.5, true, -2)), describe(Value::from_float(1200.0)));
    // max / 1e308 rounds to 2, and twice 1e308 is beyond the range.
    EXPECT_EQ(describe(float_round(max, true, -308)), describe(Value::from_float(INFINITY)));
    // max / 1e309 is about 0.18, so it rounds to 0 instead of overflowing as one digit less does.
    EXPECT_EQ(describe(float_round(max, true, -309)), describe(Value::from_float(0.0)));
    // The smallest int64 has no positive counterpart in the type, so the count cannot simply be
    // negated. The zero keeps the sign of the input.
    EXPECT_EQ(describe(float_round(-5.0, true, min64)), describe(Value::from_float(-0.0)));
    EXPECT_EQ(describe(float_round(7.0, true, -1000)), describe(Value::from_float(0.0)));
    // NaN is not equal to itself, so it is tested with isnan.
    EXPECT_TRUE(std::isnan(float_round(std::nan(""), true, -3).value().as_float()));
    EXPECT_EQ(describe(float_round(-INFINITY, true, 2)), describe(Value::from_float(-INFINITY)));
    EXPECT_EQ(describe(float_round(INFINITY, false, 0)),
              "ÇevrilməXətası: sonsuz və ya ƏdədDeyil tam ədədə çevrilmir [SRV-R005]");
}

TEST(NumberWords, BigIntegersAndOrdinals) {
    EXPECT_EQ(integer_to_words(BigInt("999999")),
              "doqquz yüz doxsan doqquz min doqquz yüz "
              "doxsan doqquz");
    // Words repeat `min` for each factor of a thousand: 1000001000 is 1000001 thousands, and
    // 1000001 is a thousand thousands and one. A leading single thousand is `min`, not `bir min`.
    EXPECT_EQ(integer_to_words(BigInt("1000001000")), "min min bir min");
    EXPECT_EQ(integer_to_words(BigInt("-110")), "mənfi yüz on");
    EXPECT_EQ(integer_to_words(BigInt("20000000000000000000")), "iyirmi min min min min min min");
    auto ordinal = [](const Value& v) {
        return integer_to_ordinal_word(no_interpreter(), v).value();
    };
    // True counts as 1 and gets a word. False, an integer beyond int64 and a float, even a whole
    // one, get their text with `-ci` instead.
    EXPECT_EQ(ordinal(Value::from_bool(true)), "birinci");
    EXPECT_EQ(ordinal(Value::from_bool(false)), "yanlış-ci");
    EXPECT_EQ(ordinal(big("100000000000000000000")), "100000000000000000000-ci");
    EXPECT_EQ(ordinal(number(2.0)), "2.0-ci");
}

TEST(MethodHelpers, SumsExtremesAndArguments) {
    EXPECT_EQ(describe(sum_values(no_interpreter(), {})), "Int 0");
    std::vector<Value> numbers = {integer(2), number(0.5), big("9223372036854775808")};
    // Near 2^63 neighbouring doubles are at least 1024 apart, so the 2.5 from the first two
    // numbers is lost.
    EXPECT_EQ(describe(sum_values(no_interpreter(), numbers)), "Float 0x1p+63");
    std::vector<Value> texts = {text("a"), text("b")};
    // The sum starts from the integer 0, so even the first text fails, and the message names `tam`
    // as the left type.
    EXPECT_EQ(describe(sum_values(no_interpreter(), texts)),
              "TipXətası: `+` operatoru `tam` və `mətn` tiplərinə tətbiq edilmir [SRV-T008]");
    std::vector<Value> ties = {integer(2), integer(1), number(1.0)};
    // 1 and 1.0 compare equal and the earlier one is kept, so the order of the list decides which
    // type comes back.
    EXPECT_EQ(describe(select_extreme_value(ties, false)), "Int 1");
    EXPECT_EQ(describe(select_extreme_value(ties, true)), "Int 2");

    std::vector<Value> args = {integer(3)};
    EXPECT_EQ(describe(method_argument(args, 1)),
              "ArqumentXətası: metod üçün arqument çatmır [SRV-T003]");
    // The value is 2^63, one more than int64 holds. It fails like a wrong type, although the
    // message names `tam` as both expected and received.
    Result<int64_t> big_count = method_integer_argument(big("9223372036854775808"), "m");
    EXPECT_EQ(describe(std::move(big_count).propagate()),
              "TipXətası: `m` tam ədəd gözləyir, `tam` gəlib [SRV-T004]");
    EXPECT_EQ(method_integer_argument(Value::from_bool(true), "m").value(), 1);
}

}  // namespace

TEST(ListMethods, ShuffleFollowsTheSeededGenerator) {
    Interpreter interp;
    // Seeds the generator held by this interpreter, which the method draws from. Any draw between
    // here and the call would change the order.
    run_random(interp) = mt_seed_from_integer(BigInt(42));
    std::vector<Value> items;
    for (int64_t i = 0; i < 10; ++i)
        items.push_back(integer(i));
    Value list = list_value_new(std::move(items));
    std::vector<Value> args;
    std::vector<NamedArg> named;
    ASSERT_EQ(describe(call_builtin_method(interp, list, "qarışdır", args, named)), "Null");
    std::vector<int64_t> order;
    // The method shuffles in place and returns Null, so the new order is read from the list
    // itself.
    for (const Value& v : list.as_list().items)
        order.push_back(v.as_int());
    EXPECT_EQ(order, (std::vector<int64_t>{7, 3, 2, 8, 5, 6, 9, 4, 0, 1}));
}

// The order of the calls matters: the cancelled state stays in the token between calls.
// `ləğvolunub` reports it as a Bool, while `yoxla` turns the same state into an error.
TEST(CancelTokenMethods, CheckFailsOnlyAfterCancel) {
    Value token = Value::from(make_rc<CancelToken>());
    EXPECT_EQ(describe(call(token, "yoxla")), "Null");
    EXPECT_EQ(describe(call(token, "ləğvolunub")), "Bool yanlış");
    EXPECT_EQ(describe(call(token, "ləğvEt")), "Null");
    EXPECT_EQ(describe(call(token, "ləğvolunub")), "Bool doğru");
    EXPECT_EQ(describe(call(token, "gözlə")), "Bool doğru");
    EXPECT_EQ(describe(call(token, "yoxla")), "Xəta: əməliyyat ləğv edildi [SRV-R021]");
}
