// The iteration protocol: what each kind of value yields and in which
// order, ranges against Python's range, walks that see (or do not see)
// changes made meanwhile, objects walked through their methods, and the
// errors.
#include <gtest/gtest.h>

#include <limits>

#include "emeliyyat/kancalar.h"
#include "icra/icraci/iterasiya.h"
#include "operator_komekci.h"

using namespace sirav;
using namespace sirav::test;

namespace {

#include "cedvel/dilim_cedveli.inc"

// Passed to the iteration calls and compared with the span that errors and the object hook
// receive.
const Yer kSpan{0, 7, 3};
// Ranges that end at these limits have no room for one more step, so an iterator that advances
// before testing for the end would overflow.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

std::string show_value(const Value& v) {
    auto text = value_to_text(no_interpreter(), v);
    return text.is_ok() ? text.value() : "<display failed>";
}

// The values of a walk joined by spaces, or the error that ended it.
std::string walk(const Value& v) {
    // A walk can fail in two places. An error while the iterator is being made is returned bare;
    // one raised by a later step is put after "! ", behind the values already produced. The
    // expected texts therefore also say when an error appears.
    Result<ValueIterator> it = iterate_value(no_interpreter(), v, kSpan);
    if (!it.is_ok()) return describe(std::move(it).propagate());
    std::string out;
    for (;;) {
        Flow next = iterator_next(it.value(), no_interpreter(), kSpan);
        if (!next.is_ok()) return out + "! " + describe(next);
        // An empty value marks the end of the walk; it is not an element.
        if (next.value().is_empty()) break;
        if (!out.empty()) out += ' ';
        out += show_value(next.value());
    }
    return out;
}

// Runs the same values through collect_iterable and shows them as a list, so texts appear in
// quotes here, unlike in walk().
std::string collected(const Value& v) {
    Result<std::vector<Value>> items = collect_iterable(no_interpreter(), v, kSpan);
    if (!items.is_ok()) return describe(std::move(items).propagate());
    return show_value(list_value_new(std::move(items).release_value()));
}

Value ints(std::initializer_list<int64_t> xs) {
    std::vector<Value> items;
    for (int64_t x : xs)
        items.push_back(integer(x));
    return list_value_new(std::move(items));
}

// A dictionary yields its keys in the order they were added. A set of integers comes out
// ascending, 2 7 10 after adding 10, 2, 7, while a mixed set keeps the order of adding. A range
// whose step leads away from its end yields nothing.
TEST(Iterasiya, WhatEachKindYields) {
    DictRecord dict;
    dict.set(text("b"), integer(1));
    dict.set(integer(1), integer(2));
    SetRecord small, mixed;
    for (int64_t x : {10, 2, 7})
        small.add(integer(x));
    mixed.add(integer(10));
    mixed.add(text("a"));
    mixed.add(integer(2));
    // The ranges at the limits stop where the next step would not fit: from kMax - 3 by 2 come
    // ...804 and ...806, and ...808 is past the maximum. The bytes row states its length because a
    // zero byte would otherwise end the string.
    struct Case {
        Value value;
        const char* expected;
    } cases[] = {
        {text("aəb"), "a ə b"},
        {text(""), ""},
        {bytes_value_new(std::string("\x00\xff", 2)), "0 255"},
        {ints({3, 1, 2}), "3 1 2"},
        {dict_value_new(std::move(dict)), "b 1"},
        {set_value_new(std::move(small)), "2 7 10"},
        {set_value_new(std::move(mixed)), "10 a 2"},
        {tuple_value_new({text("x"), integer(1)}), "x 1"},
        {range_value_new(1, 3, 1, false), "1 2 3"},
        {range_value_new(1, 3, 1, true), "1 2"},
        {range_value_new(3, 1, -1, false), "3 2 1"},
        {range_value_new(1, 5, -1, false), ""},
        // An inclusive range visits its end at the 64-bit limits too.
        {range_value_new(kMax - 2, kMax, 1, false),
         "9223372036854775805 9223372036854775806 9223372036854775807"},
        {range_value_new(kMax - 2, kMax, 1, true), "9223372036854775805 9223372036854775806"},
        {range_value_new(kMax - 3, kMax, 2, false), "9223372036854775804 9223372036854775806"},
        {range_value_new(kMin + 1, kMin, -1, false), "-9223372036854775807 -9223372036854775808"},
        {range_value_new(kMax, kMax, 1, false), "9223372036854775807"},
        {range_value_new(kMin, kMin, -1, false), "-9223372036854775808"},
        {range_value_new(0, kMin, 1, true), ""},
        {range_value_new(kMin + 3, kMin, -3, true), "-9223372036854775805"},
        {integer(5), "TipXətası: `tam` üzərində dövr qurulmur [SRV-T009]"},
        {Value::null(), "TipXətası: `heç` üzərində dövr qurulmur [SRV-T009]"},
        {number(1.5), "TipXətası: `onluq` üzərində dövr qurulmur [SRV-T009]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walk(c.value), c.expected) << c.expected;

    // walk() returns only text, so the span of a refused value is checked separately here.
    Result<ValueIterator> bad = iterate_value(no_interpreter(), integer(5), kSpan);
    ASSERT_FALSE(bad.is_ok());
    EXPECT_EQ(std::move(bad).propagate().error().span, std::optional<Yer>(kSpan));
}

// Each row holds the values expected for its bounds, step and exclusive flag, and the collected
// sequence must match in values, order and length.
TEST(Iterasiya, RangesAgreeWithPython) {
    for (const RangeWalkCase& c : kRangeWalkCases) {
        Value range = range_value_new(c.start, c.end, c.step, c.exclusive);
        Result<std::vector<Value>> items = collect_iterable(no_interpreter(), range, kSpan);
        ASSERT_TRUE(items.is_ok());
        std::vector<int64_t> got;
        for (const Value& v : items.value())
            got.push_back(v.as_int());
        EXPECT_EQ(got, c.values) << c.start << (c.exclusive ? "..<" : "..") << c.end << " by "
                                 << c.step;
    }
}

TEST(Iterasiya, TheEndStaysTheEnd) {
    Value list = ints({1});
    Result<ValueIterator> it = iterate_value(no_interpreter(), list, kSpan);
    ASSERT_TRUE(it.is_ok());
    EXPECT_EQ(iterator_next(it.value(), no_interpreter(), kSpan).value().as_int(), 1);
    // Asking again after the end must keep giving the end, not an error or a repeated element.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(iterator_next(it.value(), no_interpreter(), kSpan).value().is_empty());
    // A list that grew after its end was reported goes on.
    list.as_list().items.push_back(integer(2));
    EXPECT_EQ(iterator_next(it.value(), no_interpreter(), kSpan).value().as_int(), 2);

    // The next value, kMax + 4, does not fit in 64 bits. The range has to count as finished at
    // that point; wrapping around would restart it from negative numbers.
    Value saturated = range_value_new(kMax - 1, kMax, 5, false);
    Result<ValueIterator> r = iterate_value(no_interpreter(), saturated, kSpan);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(iterator_next(r.value(), no_interpreter(), kSpan).value().as_int(), kMax - 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(iterator_next(r.value(), no_interpreter(), kSpan).value().is_empty());
}

// A walk over a list sees elements appended meanwhile; one over a
// dictionary works on the keys it started with.
TEST(Iterasiya, ChangesDuringTheWalk) {
    Value list = ints({1, 2});
    Result<ValueIterator> it = iterate_value(no_interpreter(), list, kSpan);
    ASSERT_TRUE(it.is_ok());
    std::vector<int64_t> seen;
    for (;;) {
        Flow next = iterator_next(it.value(), no_interpreter(), kSpan);
        if (next.value().is_empty()) break;
        seen.push_back(next.value().as_int());
        // Appends 11, 12 and 13 after the first three elements are seen. The limit is what ends
        // the loop: a walk that sees every append would otherwise never run out.
        if (seen.size() < 4) list.as_list().items.push_back(integer(10 + int64_t(seen.size())));
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 11, 12, 13}));

    Value dict = dict_value_new();
    dict.as_dict().set(text("a"), integer(1));
    Result<ValueIterator> keys = iterate_value(no_interpreter(), dict, kSpan);
    ASSERT_TRUE(keys.is_ok());
    // Both changes come after the iterator is made. The walk must still yield the removed "a" and
    // must not yield the new "b".
    dict.as_dict().set(text("b"), integer(2));
    dict.as_dict().remove(text("a"));
    EXPECT_EQ(iterator_next(keys.value(), no_interpreter(), kSpan).value().text_view(), "a");
    EXPECT_TRUE(iterator_next(keys.value(), no_interpreter(), kSpan).value().is_empty());
}

TEST(Iterasiya, Collecting) {
    Value list = ints({1, 2});
    Result<std::vector<Value>> copy = collect_iterable(no_interpreter(), list, kSpan);
    ASSERT_TRUE(copy.is_ok());
    // Changing the collected vector must leave the list as it was, so collecting can't hand out
    // the list's own storage.
    copy.value().push_back(integer(3));
    EXPECT_EQ(show_value(list), "[1, 2]");

    EXPECT_EQ(collected(text("şə")), "[\"ş\", \"ə\"]");
    EXPECT_EQ(collected(range_value_new(5, 1, -2, false)), "[5, 3, 1]");
    // Such a range is refused before anything is collected. From 0 to kMax there are 2^63
    // elements, and the next case has 2^64, a count that doesn't even fit in an unsigned 64-bit
    // number.
    EXPECT_EQ(collected(range_value_new(0, kMax, 1, false)),
              "DaşmaXətası: diapazon çox böyükdür [SRV-R002]");
    EXPECT_EQ(collected(range_value_new(kMax, kMin, -1, false)),
              "DaşmaXətası: diapazon çox böyükdür [SRV-R002]");
    EXPECT_EQ(collected(integer(1)), "TipXətası: `tam` üzərində dövr qurulmur [SRV-T009]");

    // What is left after a step is handed over.
    Result<ValueIterator> it = iterate_value(
        no_interpreter(), tuple_value_new({integer(1), integer(2), integer(3)}), kSpan);
    ASSERT_TRUE(it.is_ok());
    ASSERT_EQ(iterator_next(it.value(), no_interpreter(), kSpan).value().as_int(), 1);
    // Collecting continues from where the iterator stands, so the 1 already taken does not come
    // back.
    Result<std::vector<Value>> rest = iterator_collect(it.value(), no_interpreter(), kSpan);
    ASSERT_TRUE(rest.is_ok());
    EXPECT_EQ(show_value(list_value_new(rest.value())), "[2, 3]");
}

// Three names are declared but only two have members, so the walk yields two values, in the order
// of the names, and passes over the name without a member.
TEST(Iterasiya, Enumerations) {
    auto def = make_rc<EnumDef>();
    def->name = intern_text("Rəng");
    for (const char* name : {"Qırmızı", "Yaşıl", "Göy"}) {
        def->variant_names.push_back(intern_text(name));
        if (std::string_view(name) == "Yaşıl") continue;  // a name without a member
        auto member = make_rc<EnumMember>();
        member->variant = intern_text(name);
        member->value = text(name);
        def->members.set(intern_text(name), Value::from(member));
    }
    Result<std::vector<Value>> members =
        collect_iterable(no_interpreter(), Value::from(def), kSpan);
    ASSERT_TRUE(members.is_ok());
    ASSERT_EQ(members.value().size(), 2u);
    EXPECT_EQ(members.value()[0].as<EnumMember>().variant->view(), "Qırmızı");
    EXPECT_EQ(members.value()[1].as<EnumMember>().variant->view(), "Göy");
}

TEST(Iterasiya, GeneratorsOverAList) {
    auto gen = make_rc<Generator>();
    gen->source.kind = GeneratorSource::List;
    gen->source.values = {integer(1), integer(2)};
    Value g = Value::from(gen);
    // The progress is kept in the generator, not in the iterator. The first walk uses it up and
    // marks it finished, so a second walk over the same generator yields nothing.
    EXPECT_EQ(walk(g), "1 2");
    EXPECT_TRUE(gen->finished);
    EXPECT_EQ(walk(g), "");

    auto busy = make_rc<Generator>();
    busy->source.kind = GeneratorSource::List;
    busy->source.values = {integer(1)};
    // Set by hand to imitate a generator that is already running. Making the iterator still
    // succeeds and the error comes with the first step, which is why the expected text starts with
    // "! ".
    busy->busy = true;
    EXPECT_EQ(walk(Value::from(busy)), "! Xəta: generator artıq icra olunur [SRV-R014]");
}

// Objects: a class with methods named by the class name's parts. "Say"
// has `uzunluq` (2) and `al` (ten times the index); "Mətnli" has an
// `uzunluq` that returns a text; "Siyahılı" has an `iterator` that returns
// a list; "Dövr" one that returns the object itself; "Pis" fails in every
// method.
std::optional<Flow> object_methods(Interpreter&, const Value& obj, const TextRef& method,
                                   std::span<Value> args, std::optional<Yer> span) {
    std::string_view cls = obj.as<Instance>().class_def->name->view();
    std::string_view m = method->view();
    bool found = false;
    // Looks in the object's own class first and then up the chain of bases, stopping at the first
    // class that has the method.
    for (const ClassDef* c = obj.as<Instance>().class_def.get(); c && !found; c = c->base.get())
        found = c->methods.contains(m);
    if (!found) return std::nullopt;
    // Comes after the lookup, so "Pis" fails only in methods the test gave it; the others still
    // count as missing.
    if (cls == "Pis") return runtime_error_from_str("DəyərXətası", "olmadı", "SRV-R005");
    if (m == "uzunluq") {
        // The length is asked for without a position, while `iterator` further down must receive
        // the span of the walk.
        EXPECT_FALSE(span.has_value());
        return cls == "Mətnli" ? Flow(text("iki")) : Flow(integer(2));
    }
    if (m == "al") {
        EXPECT_EQ(args.size(), 1u);
        return binary_operation(no_interpreter(), "*", args[0], integer(10), span);
    }
    if (m == "iterator") {
        EXPECT_EQ(span, std::optional<Yer>(kSpan));
        return cls == "Dövr" ? Flow(obj) : Flow(ints({7, 8}));
    }
    return std::nullopt;
}

// The functions are empty, as only their names matter: object_methods supplies the answers. The
// optional base lets a class inherit methods it doesn't declare.
Value object_of(const char* class_name, std::initializer_list<const char*> methods,
                Rc<ClassDef> base = {}) {
    auto c = make_rc<ClassDef>();
    c->name = intern_text(class_name);
    c->base = std::move(base);
    for (const char* m : methods)
        c->methods.set(intern_text(m), make_rc<UserFunction>());
    return Value::from(Instance::make(c, kFirstObjectRoom));
}

TEST(Iterasiya, ObjectsWalkThroughTheirMethods) {
    // The hook is process-wide and is taken out again at the end. The checks in between use
    // EXPECT, so a failed one does not skip that.
    runtime_hooks().call_instance_method = &object_methods;
    // With a length of 2 the walk asks for indexes 0 and 1 and gets ten times each, "0 10".
    Value counted = object_of("Say", {"uzunluq", "al"});
    EXPECT_EQ(walk(counted), "0 10");
    // The methods may come from a base class.
    Value derived = object_of("Say", {}, counted.as<Instance>().class_def);
    EXPECT_EQ(walk(derived), "0 10");
    // A length that is not an integer ends the walk without elements and without an error.
    EXPECT_EQ(walk(object_of("Mətnli", {"uzunluq", "al"})), "");
    // All three methods are present and the result comes from `iterator`, so it takes precedence
    // over the pair of length and index.
    EXPECT_EQ(walk(object_of("Siyahılı", {"iterator", "uzunluq", "al"})), "7 8");
    // Each call returns the same object, which must be asked for its iterator again. The depth
    // limit of 1000 turns that endless chain into an error.
    EXPECT_EQ(walk(object_of("Dövr", {"iterator"})),
              "StekDaşmaXətası: çağırış dərinliyi 1000 həddini aşdı — sonsuz rekursiya? "
              "[SRV-R010]");
    EXPECT_EQ(walk(object_of("Pis", {"iterator"})), "DəyərXətası: olmadı [SRV-R005]");
    // No "! " precedes the message, so the failing length is already asked for when the iterator
    // is made, not at the first step.
    EXPECT_EQ(walk(object_of("Pis", {"uzunluq", "al"})), "DəyərXətası: olmadı [SRV-R005]");
    // A length alone is not enough to walk an object, so it is refused like a value that can't be
    // iterated.
    EXPECT_EQ(walk(object_of("Yarım", {"uzunluq"})),
              "TipXətası: `Yarım` üzərində dövr qurulmur [SRV-T009]");
    runtime_hooks().call_instance_method = nullptr;
}

}  // namespace
