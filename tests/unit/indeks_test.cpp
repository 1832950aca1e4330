// Indexing, slicing and ranges on values: text slices and indexes against
// Python, the other containers and every error message from tables, and
// objects that answer `al` and `qoy`.
#include <gtest/gtest.h>

#include <limits>

#include "emeliyyat/dilim.h"
#include "emeliyyat/indeks.h"
#include "emeliyyat/kancalar.h"
#include "icra/icraci/sorgu_setirleri.h"
#include "operator_komekci.h"
#include "ortaq/utf8.h"

using namespace sirav;
using namespace sirav::test;

namespace {

#include "cedvel/dilim_cedveli.inc"

// Handed to the calls that take a position and compared with the span of the errors that come
// back, so an error that loses its position on the way is noticed.
const Yer kSpan{0, 4, 2};

// Builds a fresh list on each call. The writing tests depend on that, because a store changes its
// container in place and a shared list would carry one row's change into the next.
Value list_of(std::initializer_list<int64_t> xs) {
    std::vector<Value> items;
    for (int64_t x : xs)
        items.push_back(integer(x));
    return list_value_new(std::move(items));
}

Value tuple_of(std::initializer_list<int64_t> xs) {
    std::vector<Value> items;
    for (int64_t x : xs)
        items.push_back(integer(x));
    return tuple_value_new(std::move(items));
}

// 10^20 lies beyond the 64-bit limit of about 9.22 * 10^18, so it is an integer that fits no
// int64_t. The tests expect three different answers to it: out of range as an index, a type error
// as a slice bound, an overflow error as a range bound.
Value big_int() {
    return big("100000000000000000000");
}

// Folds success and failure into one string, so a table can keep displayed values and error
// messages in the same column. The failure branch has to come first, since value() is read only
// from a flow that is ok.
std::string show(const Flow& flow) {
    if (!flow.is_ok()) return describe(flow);
    auto text = value_to_text(no_interpreter(), flow.value());
    return text.is_ok() ? text.value() : "<display failed>";
}

// Evaluates one index and returns its display or its message. The span is checked on the side with
// EXPECT, which doesn't stop the run, so the caller still compares the text when the span is
// wrong.
std::string index(const Value& container, const Value& i) {
    Flow f = eval_index(no_interpreter(), container, i, kSpan);
    // Errors of this layer carry the span; a method's own error and the key
    // check of the tables are left as they are.
    if (f.is_error() && f.error().code != "SRV-R005" && f.error().code != "SRV-T001") {
        EXPECT_EQ(f.error().span, std::optional<Yer>(kSpan));
    }
    return show(f);
}

// Works in two steps: the length is measured first, then passed to eval_slice with the bounds. A
// container that slice_length refuses never reaches the second step. A null start or end pointer
// means that side is left open.
std::string slice(const Value& v, const Value* start, const Value* end, bool exclusive) {
    Result<int64_t> length = slice_length(v, kSpan);
    if (!length.is_ok()) return show(std::move(length).propagate());
    return show(eval_slice(no_interpreter(), v, length.value(), start, end, exclusive, kSpan));
}

// Keeps a boolean bound a boolean instead of turning it into 0 or 1 here, so that the code under
// test has to do that conversion. A bound of kind None also produces an integer, but the caller
// passes nullptr in its place and the number goes unused.
Value from_bound(const SliceBound& b) {
    return b.kind == SliceBound::Bool ? Value::from_bool(b.value != 0) : integer(b.value);
}

TEST(Dilim, TextSlicesAgreeWithPython) {
    for (const TextSliceCase& c : kTextSliceCases) {
        Value text = text_value_from_str(c.text);
        Value start = from_bound(c.start), end = from_bound(c.end);
        // The length is given in characters, not bytes: "əab" takes four bytes but counts as
        // three. A byte length would shift negative bounds and open ends on any text with
        // non-ASCII letters.
        Flow f = eval_slice(no_interpreter(), text, int64_t(text.as_text().char_count()),
                            c.start.kind == SliceBound::None ? nullptr : &start,
                            c.end.kind == SliceBound::None ? nullptr : &end, c.exclusive, kSpan);
        // ASSERT rather than EXPECT, because the lines below read the value and there is none
        // after a failure.
        ASSERT_TRUE(f.is_ok());
        const Value& out = f.value();
        ASSERT_TRUE(out.is_text());
        EXPECT_EQ(out.text_view(), c.expected)
            << c.text << " " << c.start.value << " " << c.end.value << " " << c.exclusive;
        // Equal bytes don't prove that the new text carries the right character count, so the
        // count is checked on its own against a fresh count of the expected bytes.
        EXPECT_EQ(out.as_text().char_count(), utf8::count(c.expected));
    }
}

TEST(Dilim, TextIndexesAgreeWithPython) {
    for (const TextIndexCase& c : kTextIndexCases) {
        Value text = text_value_from_str(c.text);
        Flow f = eval_index(no_interpreter(), text, integer(c.index), kSpan);
        // A null expected text marks an index outside the text. The message must then quote the
        // index as it was given, negative sign included, and the length in characters.
        if (c.expected) {
            ASSERT_TRUE(f.is_ok()) << c.text << " " << c.index;
            EXPECT_EQ(f.value().text_view(), c.expected);
            // One character may take several bytes, yet the resulting text must still count as
            // one.
            EXPECT_EQ(f.value().as_text().char_count(), 1u);
        } else {
            EXPECT_EQ(describe(f), "İndeksXətası: indeks " + std::to_string(c.index) +
                                       " diapazondan kənardır (uzunluq " +
                                       std::to_string(utf8::count(c.text)) + ") [SRV-R002]");
        }
    }
}

// Bounds are inclusive unless the flag says otherwise: on five elements 1 to 3 gives [1, 2, 3],
// and [1, 2] when exclusive. Negative bounds count from the end, so an end of -2 on three elements
// is position 1 and the slice is [1, 2]. Bounds past either end are cut to the container, crossed
// bounds give an empty slice, and an open end reaches the last element even with the exclusive
// flag set.
TEST(Dilim, SlicesOfEveryKind) {
    Value five = list_of({0, 1, 2, 3, 4});
    Value t = Value::from_bool(true);
    // The bounds are named variables because the rows hold pointers to them, and they must live
    // until the loop is done. The two 64-bit limits catch arithmetic done before clamping: adding
    // one to an inclusive end of max would overflow.
    Value i0 = integer(0), i1 = integer(1), i2 = integer(2), i3 = integer(3), in1 = integer(-1),
          in2 = integer(-2), i100 = integer(100),
          max = integer(std::numeric_limits<int64_t>::max()),
          min = integer(std::numeric_limits<int64_t>::min());
    struct Case {
        Value value;
        const Value* start;
        const Value* end;
        bool exclusive;
        const char* expected;
    } cases[] = {
        {five, &i1, &i3, false, "[1, 2, 3]"},
        {five, &i1, &i3, true, "[1, 2]"},
        {five, &in2, nullptr, false, "[3, 4]"},
        {five, &i0, &in1, false, "[0, 1, 2, 3, 4]"},
        {five, &i3, &i1, false, "[]"},
        {five, &i2, &i100, false, "[2, 3, 4]"},
        {five, &t, &t, false, "[1]"},
        {five, nullptr, nullptr, true, "[0, 1, 2, 3, 4]"},
        {five, &min, &max, false, "[0, 1, 2, 3, 4]"},
        {five, &max, &min, true, "[]"},
        {list_of({1, 2, 3}), nullptr, &in2, false, "[1, 2]"},
        {list_of({1, 2, 3}), &i2, &i0, false, "[]"},
        {tuple_of({1, 2, 3}), &i1, nullptr, false, "(2, 3)"},
        {tuple_of({1, 2, 3}), &i1, &i2, true, "(2,)"},
        {bytes_value_new("abcd"), &i1, &i2, false, "b\"bc\""},
        {text_value_from_str("salam"), &i1, &i3, false, "ala"},
        {text_value_from_str("salam"), &i1, &i3, true, "al"},
        {text_value_from_str("əab"), &i1, nullptr, false, "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(slice(c.value, c.start, c.end, c.exclusive), c.expected) << c.expected;

    // The slice is a new value; a list slice shares its elements.
    Value inner = list_of({7});
    Value outer = list_value_new({inner});
    // The length 1 is written out because outer holds exactly one element, and both bounds are
    // open so the slice covers the whole list.
    Flow copy = eval_slice(no_interpreter(), outer, 1, nullptr, nullptr, false, kSpan);
    ASSERT_TRUE(copy.is_ok());
    // Even a slice of everything must not hand back the same list, or a later write to the slice
    // would change the original.
    EXPECT_NE(copy.value().payload_address(), outer.payload_address());
    EXPECT_EQ(copy.value().as_list().items[0].payload_address(), inner.payload_address());
}

// Three values that must not pass as bounds: a float, although 1.0 is whole, an integer too large
// for 64 bits, and a text that looks like a number. They share one message.
TEST(Dilim, SliceErrors) {
    Value f = number(1.0), b = big_int(), s = text_value_from_str("1");
    Value five = list_of({0, 1, 2, 3, 4});
    // Each bad value is tried as the start of an inclusive slice and as the end of an exclusive
    // one, with the other side open, so neither bound can skip the check.
    for (const Value* bad : {&f, &b, &s}) {
        EXPECT_EQ(slice(five, bad, nullptr, false),
                  "TipXətası: dilim hədləri tam ədəd olmalıdır [SRV-T009]");
        EXPECT_EQ(slice(five, nullptr, bad, true),
                  "TipXətası: dilim hədləri tam ədəd olmalıdır [SRV-T009]");
    }
    // With both bounds open, the kind of the value is the only thing left to refuse. The
    // dictionary and the set show that having elements is not enough to be sliced.
    EXPECT_EQ(slice(dict_value_new(), nullptr, nullptr, false),
              "TipXətası: `lüğət` dilimlənə bilməz [SRV-T009]");
    EXPECT_EQ(slice(set_value_new(), nullptr, nullptr, false),
              "TipXətası: `dəst` dilimlənə bilməz [SRV-T009]");
    EXPECT_EQ(slice(integer(5), nullptr, nullptr, false),
              "TipXətası: `tam` dilimlənə bilməz [SRV-T009]");
}

// Positions count from the end when negative: on "salam", -1 becomes 4 and gives "m", while -6
// becomes -1 and fails. The message quotes the index as written, not the adjusted position.
// Booleans work as 0 and 1 but are still printed as True in an error. An integer too large for 64
// bits is out of range, while a float or a text is a type error, and a byte is read as a number,
// so \xff gives 255.
TEST(Indeks, ReadingByTag) {
    // Holds one text key and one integer key. The integer key 2 is also looked up as 2.0, which
    // must find the same entry because equal numbers are one key.
    DictRecord table;
    table.set(text("a"), integer(1));
    table.set(integer(2), text("iki"));
    Value dict = dict_value_new(std::move(table));
    Value list = list_of({1, 2, 3});
    struct Case {
        Value container;
        Value index;
        const char* expected;
    } cases[] = {
        {text("salam"), integer(-1), "m"},
        {text("şəki"), integer(1), "ə"},
        {text("salam"), integer(5),
         "İndeksXətası: indeks 5 diapazondan kənardır (uzunluq 5) [SRV-R002]"},
        {text("salam"), integer(-6),
         "İndeksXətası: indeks -6 diapazondan kənardır (uzunluq 5) [SRV-R002]"},
        {text(""), integer(0),
         "İndeksXətası: indeks 0 diapazondan kənardır (uzunluq 0) [SRV-R002]"},
        {list, Value::from_bool(true), "2"},
        {list, Value::from_bool(false), "1"},
        {list, integer(-3), "1"},
        {list, integer(-4), "İndeksXətası: indeks -4 diapazondan kənardır (uzunluq 3) [SRV-R002]"},
        {list, big_int(),
         "İndeksXətası: indeks 100000000000000000000 diapazondan kənardır (uzunluq 3) [SRV-R002]"},
        {list, text("a"), "TipXətası: indeks tam ədəd olmalıdır, `mətn` gəlib [SRV-T009]"},
        {list, number(1.0), "TipXətası: indeks tam ədəd olmalıdır, `onluq` gəlib [SRV-T009]"},
        {list, Value::null(), "TipXətası: indeks tam ədəd olmalıdır, `heç` gəlib [SRV-T009]"},
        {tuple_of({1, 2}), integer(0), "1"},
        {tuple_of({1, 2}), integer(2),
         "İndeksXətası: indeks 2 diapazondan kənardır (uzunluq 2) [SRV-R002]"},
        {bytes_value_new("\x01\xff"), integer(-1), "255"},
        {bytes_value_new("\x01\xff"), Value::from_bool(true), "255"},
        {bytes_value_new(""), Value::from_bool(true),
         "İndeksXətası: indeks True diapazondan kənardır (uzunluq 0) [SRV-R002]"},
        {dict, text("a"), "1"},
        {dict, integer(2), "iki"},
        {dict, number(2.0), "iki"},
        {dict, text("ad"), "AçarXətası: lüğətdə `ad` açarı yoxdur [SRV-R003]"},
        {dict, tuple_value_new({text("x"), integer(1)}),
         "AçarXətası: lüğətdə `(\"x\", 1)` açarı yoxdur [SRV-R003]"},
        {dict, list_of({}), "TipXətası: `siyahı` lüğət açarı ola bilməz [SRV-T001]"},
        {set_value_new(), integer(0), "TipXətası: `dəst` indekslənə bilməz [SRV-T009]"},
        {range_value_new(0, 5, 1, false), integer(0),
         "TipXətası: `diapazon` indekslənə bilməz [SRV-T009]"},
        {integer(5), integer(0), "TipXətası: `tam` indekslənə bilməz [SRV-T009]"},
        {Value::null(), integer(0), "TipXətası: `heç` indekslənə bilməz [SRV-T009]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(index(c.container, c.index), c.expected) << c.expected;
}

// A list element is shared, not copied.
TEST(Indeks, ReadingSharesTheElement) {
    Value inner = list_of({1});
    Value outer = list_value_new({inner});
    Flow f = eval_index(no_interpreter(), outer, integer(0), kSpan);
    ASSERT_TRUE(f.is_ok());
    // Compares addresses because a copied element would display the same and go unnoticed.
    EXPECT_EQ(f.value().payload_address(), inner.payload_address());
}

// On success returns the display of the container, not the result of the assignment, so a row
// passes only if the write is visible through the handle the caller still holds.
std::string store(const Value& container, Value i, Value v) {
    Flow f = assign_index(no_interpreter(), container, std::move(i), std::move(v), kSpan);
    if (f.is_error()) {
        // The key check of the tables carries no span.
        if (f.error().code != "SRV-T001") {
            EXPECT_EQ(f.error().span, std::optional<Yer>(kSpan));
        }
        return describe(f);
    }
    return show(Flow(container));
}

// Lists and dictionaries accept writes; texts, tuples, bytes, sets and ranges refuse them. Writing
// to an absent dictionary key adds it, whereas a list never grows: index 3 on three elements
// fails, and so does -4, which becomes -1. The tuple message spells out the element types, and
// text has a message and code of its own.
TEST(Indeks, WritingByTag) {
    struct Case {
        Value container;
        Value index;
        Value value;
        const char* expected;
    } cases[] = {
        {list_of({1, 2, 3}), integer(0), integer(9), "[9, 2, 3]"},
        {list_of({1, 2, 3}), integer(-1), integer(9), "[1, 2, 9]"},
        {list_of({1, 2, 3}), Value::from_bool(true), integer(9), "[1, 9, 3]"},
        {list_of({1, 2, 3}), integer(3), integer(9),
         "İndeksXətası: indeks 3 diapazondan kənardır (uzunluq 3) [SRV-R002]"},
        {list_of({1, 2, 3}), integer(-4), integer(9),
         "İndeksXətası: indeks -4 diapazondan kənardır (uzunluq 3) [SRV-R002]"},
        // Another index type is out of range here, not a type error.
        {list_of({1, 2, 3}), text("a"), integer(9),
         "İndeksXətası: indeks a diapazondan kənardır (uzunluq 3) [SRV-R002]"},
        {list_of({1, 2, 3}), big_int(), integer(9),
         "İndeksXətası: indeks 100000000000000000000 diapazondan kənardır (uzunluq 3) [SRV-R002]"},
        {dict_value_new(), text("a"), integer(1), "{\"a\": 1}"},
        {dict_value_new(), list_of({}), integer(1),
         "TipXətası: `siyahı` lüğət açarı ola bilməz [SRV-T001]"},
        {text("salam"), integer(0), text("S"),
         "TipXətası: `mətn` dəyişməzdir — simvolu dəyişmək olmaz [SRV-T021]"},
        {tuple_of({1, 2}), integer(0), integer(9),
         "TipXətası: `kortej[tam, tam]` indekslə dəyişdirilə bilməz [SRV-T009]"},
        {bytes_value_new("a"), integer(0), integer(9),
         "TipXətası: `bayt` indekslə dəyişdirilə bilməz [SRV-T009]"},
        {set_value_new(), integer(0), integer(9),
         "TipXətası: `dəst` indekslə dəyişdirilə bilməz [SRV-T009]"},
        {range_value_new(0, 5, 1, false), integer(0), integer(9),
         "TipXətası: `diapazon` indekslə dəyişdirilə bilməz [SRV-T009]"},
    };
    for (Case& c : cases)
        EXPECT_EQ(store(c.container, c.index, c.value), c.expected) << c.expected;
}

TEST(Indeks, DictionaryWriteKeepsThePosition) {
    Value dict = dict_value_new();
    for (const char* k : {"a", "b", "c"})
        ASSERT_TRUE(assign_index(no_interpreter(), dict, text(k), integer(0), kSpan).is_ok());
    // The second write to "a" replaces its value and must leave it in first place, not move it
    // behind "c".
    ASSERT_TRUE(assign_index(no_interpreter(), dict, text("a"), integer(5), kSpan).is_ok());
    // 1.0 and 1 are equal keys, so the next two writes hit one entry. The key stays as first
    // written, 1.0, and only the value goes from 6 to 7.
    ASSERT_TRUE(assign_index(no_interpreter(), dict, number(1.0), integer(6), kSpan).is_ok());
    ASSERT_TRUE(assign_index(no_interpreter(), dict, integer(1), integer(7), kSpan).is_ok());
    EXPECT_EQ(show(Flow(dict)), "{\"a\": 5, \"b\": 0, \"c\": 0, 1.0: 7}");
}

// Objects: "Qutu" answers `al` with twice the index and records `qoy`;
// "Pis" fails in both; every other class has neither method.
std::vector<std::string> g_calls;
// Stands in for the interpreter's method call. An empty optional says the class has no such
// method, which the caller turns into its own type error; a returned error says the method ran and
// failed, and must come through unchanged.
std::optional<Flow> object_methods(Interpreter&, const Value& obj, const TextRef& method,
                                   std::span<Value> args, std::optional<Yer> span) {
    std::string_view cls = obj.as<Instance>().class_def->name->view();
    // The hook must receive the position of the index expression, for reads and writes alike.
    EXPECT_EQ(span, std::optional<Yer>(kSpan));
    if (cls == "Qutu" && method->view() == "al") {
        EXPECT_EQ(args.size(), 1u);
        return binary_operation(no_interpreter(), "*", args[0], integer(2), span);
    }
    if (cls == "Qutu" && method->view() == "qoy") {
        EXPECT_EQ(args.size(), 2u);
        // Records key and value in argument order, for example "k=3", so swapped arguments would
        // show as "3=k".
        g_calls.push_back(show(Flow(args[0])) + "=" + show(Flow(args[1])));
        return Flow(text("nəticə atılır"));
    }
    // Uses the code SRV-R005, which index() leaves out of its span check, since this error is
    // created without a position.
    if (cls == "Pis") return runtime_error_from_str("DəyərXətası", "olmadı", "SRV-R005");
    return std::nullopt;
}

// The class gets a name and no methods, because object_methods decides by the class name alone.
Value object_of(const char* class_name) {
    auto c = make_rc<ClassDef>();
    c->name = intern_text(class_name);
    return Value::from(Instance::make(c, kFirstObjectRoom));
}

TEST(Indeks, ObjectsAnswerThroughAlAndQoy) {
    // The hook table is shared by the whole process. The checks below use EXPECT, so a failed one
    // still lets the test reach the last line, where the hook is taken out again.
    runtime_hooks().call_instance_method = &object_methods;
    // The record is a global, so entries from an earlier run of this test would spoil the exact
    // comparison below.
    g_calls.clear();
    Value box = object_of("Qutu"), bad = object_of("Pis"), plain = object_of("Boş");

    EXPECT_EQ(index(box, integer(21)), "42");
    EXPECT_EQ(index(bad, integer(0)), "DəyərXətası: olmadı [SRV-R005]");
    // A class without the method is named in the message itself, `Boş`, rather than by a general
    // word for objects.
    EXPECT_EQ(index(plain, integer(0)), "TipXətası: `Boş` indekslənə bilməz [SRV-T009]");

    EXPECT_TRUE(assign_index(no_interpreter(), box, text("k"), integer(3), kSpan).is_ok());
    EXPECT_EQ(g_calls, std::vector<std::string>{"k=3"});
    EXPECT_EQ(describe(assign_index(no_interpreter(), bad, integer(0), integer(0), kSpan)),
              "DəyərXətası: olmadı [SRV-R005]");
    EXPECT_EQ(describe(assign_index(no_interpreter(), plain, integer(0), integer(0), kSpan)),
              "TipXətası: `Boş` indekslə dəyişdirilə bilməz [SRV-T009]");
    runtime_hooks().call_instance_method = nullptr;
}

// Shows the fields of the range record without walking it, so a step pointing the wrong way can be
// seen too. make_range takes no position, so here an error must carry no span, unlike in index()
// and slice().
std::string range(const Value& start, const Value& end, const Value* step, bool exclusive) {
    Flow f = make_range(start, end, step, exclusive);
    if (f.is_error()) {
        EXPECT_FALSE(f.error().span.has_value());
        return describe(f);
    }
    const RangeRecord& r = f.value().as_range();
    return std::to_string(r.start) + (r.exclusive ? "..<" : "..") + std::to_string(r.end) +
           " step " + std::to_string(r.step);
}

// Without a step, or with a null one, the direction of the bounds decides: 1 to 5 gives 1, 5 to 1
// gives -1, and equal bounds give 1. A given step is kept even when it leads away from the end, as
// in 1..9 step -3. Zero and non-integers are refused, while True counts as 1.
TEST(Dilim, Ranges) {
    Value null = Value::null(), two = integer(2), zero = integer(0), t = Value::from_bool(true),
          f = number(1.0), s = text("a"), b = big_int(), minus = integer(-3);
    EXPECT_EQ(range(integer(1), integer(5), nullptr, false), "1..5 step 1");
    EXPECT_EQ(range(integer(5), integer(1), nullptr, false), "5..1 step -1");
    EXPECT_EQ(range(integer(5), integer(5), &null, true), "5..<5 step 1");
    EXPECT_EQ(range(integer(1), integer(9), &two, true), "1..<9 step 2");
    EXPECT_EQ(range(integer(1), integer(9), &minus, false), "1..9 step -3");
    EXPECT_EQ(range(Value::from_bool(false), t, &t, false), "0..1 step 1");
    EXPECT_EQ(range(integer(5), integer(1), &zero, false),
              "ArqumentXətası: diapazon addımı 0 ola bilməz [SRV-R002]");
    EXPECT_EQ(range(integer(5), integer(1), &f, false),
              "TipXətası: diapazon addımı tam ədəd olmalıdır, `onluq` gəlib [SRV-T001]");
    EXPECT_EQ(range(integer(5), integer(1), &s, false),
              "TipXətası: diapazon addımı tam ədəd olmalıdır, `mətn` gəlib [SRV-T001]");
    EXPECT_EQ(range(b, integer(1), nullptr, false),
              "DaşmaXətası: diapazon hədləri çox böyükdür [SRV-R002]");
    // Both the end and the step are bad here. The overflow message shows that the bounds are
    // checked before the step.
    EXPECT_EQ(range(integer(1), b, &zero, false),
              "DaşmaXətası: diapazon hədləri çox böyükdür [SRV-R002]");
}

TEST(Dilim, KeysAndCharacters) {
    // A tuple made only of valid keys is itself a valid key and comes back as it was.
    EXPECT_EQ(describe(require_key_value(tuple_value_new({text("a"), text("b")}))),
              "kortej[mətn, mətn] ('a', 'b')");
    // The check goes into the tuple: the 1 is fine, the list inside is not, and the message names
    // the list rather than the tuple.
    EXPECT_EQ(describe(require_key_value(tuple_value_new({integer(1), list_of({})}))),
              "TipXətası: `siyahı` lüğət açarı ola bilməz [SRV-T001]");

    // The three characters take one, two and four bytes, so splitting by bytes would give seven
    // pieces instead of three.
    std::vector<Value> chars = collect_text_chars("aə😀");
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[1].text_view(), "ə");
    EXPECT_EQ(chars[2].text_view(), "😀");
    EXPECT_EQ(chars[2].as_text().char_count(), 1u);
    EXPECT_TRUE(collect_text_chars("").empty());

    DictRecord table;
    table.set(text("x"), integer(1));
    table.set(integer(2), integer(2));
    // Removes the oldest key and then adds another. The collected keys must skip the removed entry
    // and keep the order of the rest: 2, then "y".
    table.remove(text("x"));
    table.set(text("y"), integer(3));
    std::vector<Value> keys = collect_dict_keys(table);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].as_int(), 2);
    EXPECT_EQ(keys[1].text_view(), "y");
}

}  // namespace

namespace {

// Every line gets a line break, the empty one and the last one included. The queue is emptied by
// the call, so a second call has nothing to join and returns an empty text.
TEST(Dilim, QueuedLinesAreJoinedAndDrained) {
    std::deque<std::string> queue{"a", "", "ş"};
    EXPECT_EQ(join_queued_lines(queue), "a\n\nş\n");
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(join_queued_lines(queue), "");
}

// Each row gets a name as its value and a list of sort keys, one for each sort position. The names
// let a test read the final order as a single string.
std::vector<KeyedQueryRow> keyed(
    std::initializer_list<std::pair<const char*, std::vector<Value>>> rows) {
    std::vector<KeyedQueryRow> out;
    for (const auto& [name, keys] : rows)
        out.push_back(KeyedQueryRow{QueryRow{EnvRef(), text(name)}, keys});
    return out;
}

std::string names(const std::vector<Value>& values) {
    std::string out;
    for (const Value& v : values)
        out += v.text_view();
    return out;
}

TEST(Dilim, QueryRowSteps) {
    // Takes one descending flag for each key position. The rows are taken by value and moved on,
    // so every call needs a freshly built set.
    auto sorted = [](std::vector<KeyedQueryRow> rows, std::vector<bool> descending) {
        Result<std::vector<QueryRow>> r = strip_sort_keys(std::move(rows), descending, kSpan);
        if (!r.is_ok()) return describe(std::move(r).propagate());
        return names(row_values(std::move(r).release_value()));
    };
    // Ties keep their order; the second key decides only among equals of
    // the first; a descending key reverses only its own position.
    EXPECT_EQ(sorted(keyed({{"a", {integer(2), text("x")}},
                            {"b", {integer(1), text("y")}},
                            {"c", {integer(2), text("w")}},
                            {"d", {integer(1), text("y")}}}),
                     {false, false}),
              "bdca");
    // The first key is descending, so the rows with 2 come first. Within them the second key still
    // ascends, "w" before "x", giving c, a; then "y" before "z" gives b, d.
    EXPECT_EQ(sorted(keyed({{"a", {integer(2), text("x")}},
                            {"b", {integer(1), text("y")}},
                            {"c", {integer(2), text("w")}},
                            {"d", {integer(1), text("z")}}}),
                     {true, false}),
              "cabd");
    EXPECT_EQ(
        sorted(keyed({{"a", {text("b")}}, {"b", {integer(10)}}, {"c", {text("A")}}}), {false}),
        "bca");
    // A list that holds itself cannot be compared to the end.
    Value self = list_value_new();
    // Comparing the two lists means comparing their first elements, which are the same two lists
    // again, so only a depth limit can end it.
    self.as_list().items.push_back(self);
    Value other = list_value_new();
    other.as_list().items.push_back(other);
    // rfind with position 0 returns 0 only if the text begins with the given word, so the rest of
    // the message is left open.
    EXPECT_EQ(sorted(keyed({{"a", {self}}, {"b", {other}}}), {false}).rfind("StekDaşmaXətası", 0),
              0u);
    // Each list holds a counted reference to itself. Clearing the items breaks the cycle;
    // otherwise the count would never drop to zero and the lists would leak.
    self.as_list().items.clear();
    other.as_list().items.clear();

    // With first set, the first n rows are kept; without it, they are dropped and the rest is
    // kept. On three rows n = 2 gives "ab" or "c". A count past the end, such as 99, keeps
    // everything or drops everything.
    auto cut = [](uint64_t n, bool first) {
        std::vector<Value> rows = {text("a"), text("b"), text("c")};
        return names(take_row_range(std::move(rows), n, first));
    };
    EXPECT_EQ(cut(2, true), "ab");
    EXPECT_EQ(cut(2, false), "c");
    EXPECT_EQ(cut(0, true), "");
    EXPECT_EQ(cut(0, false), "abc");
    EXPECT_EQ(cut(99, true), "abc");
    EXPECT_EQ(cut(99, false), "");
}

}  // namespace
