// The argument helpers of builtins: the named-argument binder, the
// readers of one argument and their shared messages, and calling back a
// handler that may be asynchronous.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "api/icra.h"
#include "api/yerli.h"
#include "deyer/deyerler.h"
#include "emeliyyat/arqument_oxuma.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "muhit/muhit.h"
#include "operator_komekci.h"
#include "sintaksis/parser.h"
#include "vm/mod.h"

using namespace sirav;
using sirav::test::describe;

namespace {

// The order of the names sets the slots: `mətn` is slot 0, `ayırıcı` 1, `başlıq` 2 and `çevir` 3,
// and the expected strings below list the slots in that order.
constexpr std::string_view kCsvRead[] = {"mətn", "ayırıcı", "başlıq", "çevir"};

Value T(std::string_view s) {
    return text_value_from_str(s);
}

// An empty slot prints as `_`, which keeps an argument that was never given apart from one given
// as null. Each slot is followed by a space, so the expected strings end in one.
std::string slots_text(const ArgSlots& slots) {
    std::string out;
    for (const Value& v : slots)
        out += v.is_empty() ? "_ " : describe(Flow(v)) + " ";
    return out;
}

// Gives either the filled slots or the binder's error as one string, so a test compares success
// and failure in the same way.
std::string bound(std::vector<Value> positional, std::vector<NamedArg> named) {
    Result<ArgSlots> r = bind_named_args("oxu", positional, named, kCsvRead);
    if (!r.is_ok()) return describe(std::move(r).propagate());
    return slots_text(r.value());
}

NamedArg named(std::string_view name, Value v) {
    return NamedArg{intern_text(name), std::move(v)};
}

// `limit` is the argument name handed to the reader. It shows up in the type errors, while the
// errors for unreadable text quote the text instead.
std::string as_int(const Value& v) {
    Result<int64_t> r = arg_to_int(v, "limit");
    if (!r.is_ok()) return describe(std::move(r).propagate());
    return std::to_string(r.value());
}

}  // namespace

TEST(ArgumentBinder, PositionsAndNames) {
    // The position fills slot 0 and the name finds slot 1. The two parameters nobody gave stay
    // empty instead of becoming null.
    EXPECT_EQ(bound({T("t")}, {named("ayırıcı", T("s"))}), "Text t Text s _ _ ");
    // Named arguments land by their place in the table, not by their order in the call: `çevir`
    // comes first here and still goes to slot 3.
    EXPECT_EQ(bound({}, {named("çevir", Value::from_bool(true)), named("mətn", T("x"))}),
              "Text x _ _ Bool doğru ");
    // A name whose slot a position has already filled is refused with the same message as a name
    // given twice.
    EXPECT_EQ(bound({T("t")}, {named("mətn", T("u"))}),
              "ArqumentXətası: `oxu`: `mətn` arqumenti iki dəfə verilib [SRV-T003]");
    EXPECT_EQ(bound({}, {named("başlıq", T("a")), named("başlıq", T("b"))}),
              "ArqumentXətası: `oxu`: `başlıq` arqumenti iki dəfə verilib [SRV-T003]");
    // Names must match letter for letter: `ayirici` with dotted i is not `ayırıcı`.
    EXPECT_EQ(bound({}, {named("ayirici", T("s"))}),
              "ArqumentXətası: `oxu` funksiyasının `ayirici` parametri yoxdur [SRV-T003]");
    // Five positions against a table of four names are not an error for the binder. It keeps the
    // fifth as an extra slot, so the result can be longer than the table.
    std::vector<Value> five;
    for (int i = 1; i <= 5; ++i)
        five.push_back(Value::from_int(i));
    EXPECT_EQ(bound(five, {}), "Int 1 Int 2 Int 3 Int 4 Int 5 ");

    // With no parameter names in the table, a named argument can only be unknown.
    std::vector<Value> none;
    std::vector<NamedArg> one = {named("a", Value())};
    Result<ArgSlots> empty_table = bind_named_args("f", none, one, {});
    ASSERT_FALSE(empty_table.is_ok());
    EXPECT_EQ(describe(std::move(empty_table).propagate()),
              "ArqumentXətası: `f` funksiyasının `a` parametri yoxdur [SRV-T003]");

    // An empty slot and an index past the end both read as null, so a caller need not check how
    // many slots there are. Here slot 1 is empty and slot 7 does not exist.
    ArgSlots slots = {T("x"), Value::empty()};
    EXPECT_EQ(describe(Flow(optional_arg(slots, 0))), "Text x");
    EXPECT_TRUE(optional_arg(slots, 1).is_null());
    EXPECT_TRUE(optional_arg(slots, 7).is_null());
}

TEST(ArgumentReaders, Integers) {
    // `expected` holds either the decimal digits of the result or the whole error text. Floats
    // lose their fraction toward zero (-3.9 gives -3) and clamp at the 64-bit limits: 2^63 is one
    // above the largest integer and gives 9223372036854775807. Text is never clamped, so the same
    // number written as text is an error. Text may carry outer white space, Unicode spaces
    // included, one sign and underscores: " -4_2 " gives -42. Infinity, NaN and integers beyond 64
    // bits are type errors.
    struct Case {
        Value v;
        const char* expected;
    } cases[] = {
        {Value::from_bool(true), "1"},
        {Value::from_int(-7), "-7"},
        {Value::from_float(-3.9), "-3"},
        {Value::from_float(1e300), "9223372036854775807"},
        {Value::from_float(-1e300), "-9223372036854775808"},
        {Value::from_float(0x1p63), "9223372036854775807"},
        {T(" -4_2 "), "-42"},
        {T("_1_000_"), "1000"},
        {T("+5"), "5"},
        {T("\u00a09\u2003"), "9"},
        {T("-9223372036854775808"), "-9223372036854775808"},
        {T("+"), "DəyərXətası: invalid literal for int() with base 10: '+' [SRV-R005]"},
        {T(""), "DəyərXətası: invalid literal for int() with base 10: '' [SRV-R005]"},
        {T("12a"), "DəyərXətası: invalid literal for int() with base 10: '12a' [SRV-R005]"},
        {T("--1"), "DəyərXətası: invalid literal for int() with base 10: '--1' [SRV-R005]"},
        {T("9223372036854775808"),
         "DəyərXətası: invalid literal for int() with base 10: '9223372036854775808' [SRV-R005]"},
        {T("99999999999999999999"),
         "DəyərXətası: invalid literal for int() with base 10: '99999999999999999999' [SRV-R005]"},
        {T("it's"), "DəyərXətası: invalid literal for int() with base 10: \"it's\" [SRV-R005]"},
        {int_value_from_bigint(BigInt("1180591620717411303424")),
         "TipXətası: `limit` tam ədəd gözləyir, `tam` gəlib [SRV-T004]"},
        {Value::from_float(INFINITY),
         "TipXətası: `limit` tam ədəd gözləyir, `onluq` gəlib [SRV-T004]"},
        {Value::from_float(NAN), "TipXətası: `limit` tam ədəd gözləyir, `onluq` gəlib [SRV-T004]"},
        {Value(), "TipXətası: `limit` tam ədəd gözləyir, `heç` gəlib [SRV-T004]"},
    };
    // The value is added to the failure message because the rows have no names of their own.
    for (const Case& c : cases)
        EXPECT_EQ(as_int(c.v), c.expected) << describe(Flow(c.v));
}

TEST(ArgumentReaders, TextsTruthAndKeys) {
    // Text comes back as its UTF-8 bytes: the single letter `ə` is the two bytes C9 99.
    Result<std::string> bytes = arg_text_or_bytes(T("ə"), "gzipAç");
    ASSERT_TRUE(bytes.is_ok());
    EXPECT_EQ(bytes.value(), "\xc9\x99");
    // The length 2 is given explicitly because the first byte is zero, and a string built from the
    // literal alone would end there.
    EXPECT_EQ(arg_text_or_bytes(bytes_value_new(std::string("\0\xff", 2)), "x").value(),
              std::string("\0\xff", 2));
    Result<std::string> refused = arg_text_or_bytes(Value::from_int(1), "gzipAç");
    ASSERT_FALSE(refused.is_ok());
    EXPECT_EQ(describe(std::move(refused).propagate()),
              "TipXətası: `gzipAç` mətn və ya bayt gözləyir, `tam` gəlib [SRV-T001]");

    EXPECT_TRUE(arg_is_truthy(range_value_new(0, 0, 1, true)));
    // NaN counts as true because it is not equal to zero, while -0.0 is equal to zero and counts
    // as false.
    EXPECT_TRUE(arg_is_truthy(Value::from_float(NAN)));
    EXPECT_FALSE(arg_is_truthy(Value::from_float(-0.0)));
    EXPECT_FALSE(arg_is_truthy(dict_value_new()));
    EXPECT_TRUE(arg_is_truthy(int_value_from_bigint(BigInt("100000000000000000000"))));

    // The integer key 1 must not answer a lookup of the text "1": the lookup matches text keys
    // only. A value that is not a dictionary gives no result instead of an error.
    DictRecord d;
    d.set(Value::from_int(1), T("int"));
    d.set(T("a"), T("text"));
    Value dict = dict_value_new(std::move(d));
    EXPECT_FALSE(dict_get_text_key(dict, "1").has_value());
    EXPECT_EQ(describe(Flow(*dict_get_text_key(dict, "a"))), "Text text");
    EXPECT_FALSE(dict_get_text_key(T("a"), "a").has_value());
}

TEST(ArgumentReaders, StrictIntegersTextsAndNumbers) {
    // The strict reader returns a Value rather than a 64-bit number, which lets a big integer
    // through whole. Unlike `arg_to_int`, it refuses booleans and floats, even a whole one such as
    // 4.0.
    auto integer = [](const Value& v) {
        Result<Value> r = expect_integer_arg(v, "tam");
        return r.is_ok() ? describe(Flow(r.value())) : describe(std::move(r).propagate());
    };
    EXPECT_EQ(integer(Value::from_int(-3)), "Int -3");
    EXPECT_EQ(integer(int_value_from_bigint(BigInt("100000000000000000000"))),
              "BigInt 100000000000000000000");
    EXPECT_EQ(integer(Value::from_bool(true)),
              "TipXətası: `tam` tam ədəd gözləyir, `məntiq` gəlib [SRV-T004]");
    EXPECT_EQ(integer(Value::from_float(4.0)),
              "TipXətası: `tam` tam ədəd gözləyir, `onluq` gəlib [SRV-T004]");

    Value text = T("söz");
    Result<TextRef> shared = expect_text_arg(text, "şəkilçi");
    ASSERT_TRUE(shared.is_ok());
    // Comparing addresses shows that the reader hands back the argument's own text object and not
    // a copy.
    EXPECT_EQ(shared.value().get(), &text.as_text());
    Result<TextRef> refused = expect_text_arg(Value::from_int(5), "simvol");
    ASSERT_FALSE(refused.is_ok());
    EXPECT_EQ(describe(std::move(refused).propagate()),
              "TipXətası: `simvol` mətn gözləyir, `tam` gəlib [SRV-T004]");

    auto number = [](const Value& v) {
        Result<double> r = expect_number_arg(v, "kök");
        return r.is_ok() ? std::to_string(r.value()) : describe(std::move(r).propagate());
    };
    EXPECT_EQ(number(Value::from_bool(true)), "1.000000");
    EXPECT_EQ(number(Value::from_int(-2)), "-2.000000");
    // 2^2000 is far above the largest double, about 1.8 × 10^308, so it becomes infinity instead
    // of an error.
    EXPECT_EQ(number(int_value_from_bigint(BigInt(1) << 2000)), "inf");
    EXPECT_EQ(number(T("a")), "TipXətası: `kök` ədəd gözləyir, `mətn` gəlib [SRV-T004]");
}

TEST(CallAndAwait, AwaitsTasksUntilAPlainValue) {
    // `işlədi` counts how often the body of `beş` runs. `zəncir` returns the call to `beş` without
    // awaiting it, so its own task resolves to another task.
    SourceRef source = source_file_new("gozle.srv",
                                       "dəyişən işlədi = 0\n"
                                       "asinxron funksiya beş()\n"
                                       "  işlədi += 1\n"
                                       "  qaytar 5\n"
                                       "son\n"
                                       "asinxron funksiya zəncir()\n"
                                       "  qaytar beş()\n"
                                       "son\n"
                                       "asinxron funksiya uğursuz(x)\n"
                                       "  at DəyərXətası(\"pis \" + x)\n"
                                       "son\n"
                                       "funksiya cəm(a, b)\n"
                                       "  qaytar a + b\n"
                                       "son\n");
    Diagnostics diagnostics;
    Program program = parse(source, diagnostics);
    ASSERT_FALSE(diagnostics.has_errors());
    Rc<Interpreter> interp = Interpreter::create({}, &kBytecodeMachine);
    // Running the program defines the functions and the counter as globals, so it must come before
    // the lookups below. The script calls nothing itself, which leaves the counter at 0.
    RunOutcome outcome = run_program(*interp, program, {});
    ASSERT_FALSE(std::holds_alternative<UncaughtError>(outcome));
    // A name that is not found becomes null, so a misspelt one would show up as a failed call
    // rather than a null pointer.
    auto global = [&](std::string_view name) {
        const Value* v = env_find_value(*interp->globals, *intern_text(name));
        return v ? *v : Value();
    };
    auto called = [&](std::string_view name, std::vector<Value> args) {
        return describe(call_and_await(*interp, global(name), args));
    };

    EXPECT_EQ(called("beş", {}), "Int 5");
    // A task resolving to a task is awaited again.
    EXPECT_EQ(called("zəncir", {}), "Int 5");
    // One run came from calling `beş` directly and one through `zəncir`; awaiting the chain must
    // not run the body again.
    EXPECT_EQ(global("işlədi").as_int(), 2);
    // An error thrown inside the asynchronous body comes back as the result of the call. It has no
    // code yet, hence the empty brackets.
    EXPECT_EQ(called("uğursuz", {T("iş")}), "DəyərXətası: pis iş []");
    EXPECT_EQ(called("cəm", {Value::from_int(2), Value::from_int(3)}), "Int 5");
    // `işlədi` holds an integer, so the call fails with an error that names the value's type.
    EXPECT_EQ(called("işlədi", {}), "TipXətası: `tam` çağırıla bilməz [SRV-T008]");
}

// A part that is not built yet fails clearly, naming it, instead of giving
// boş; the code is left to the report, which shows SRV-R000.
TEST(NotBuiltYet, NamesThePartAndKeepsTheSpan) {
    // The middle number of the span, 3, is the one read back as `başlanğıc` below.
    Flow f = not_built_yet("`x` modulu", Yer{0, 3, 2});
    EXPECT_EQ(describe(f), "DaxiliXəta: `x` modulu hələ hazır deyil []");
    ASSERT_TRUE(f.error().span.has_value());
    EXPECT_EQ(f.error().span->başlanğıc, 3u);
}
