// Library conversions: compact JSON text against Python's json.dumps with
// both separator sets (cedvel/json_cedveli.inc), the keys and values where
// the two differ, refusals and self-containing values, the JSON-shaped
// copy, and dictionaries from host pairs.
#include <gtest/gtest.h>

#include <cmath>

#include "api/deyer_cevirme.h"
#include "deyer/deyerler.h"
#include "emeliyyat/gosterim.h"
#include "operator_komekci.h"

using namespace sirav;
using sirav::test::describe;
using sirav::test::no_interpreter;

namespace {

Value N() {
    return Value();
}
Value B(bool b) {
    return Value::from_bool(b);
}
Value I(int64_t i) {
    return Value::from_int(i);
}
// Parsed from decimal text, so a number of any length can be given; one that fits in 64 bits comes
// back as a plain integer, not a big one.
Value G(const char* decimal) {
    return int_value_from_bigint(BigInt(decimal));
}
Value F(double d) {
    return Value::from_float(d);
}
Value T(std::string_view s) {
    return text_value_from_str(s);
}
Value L(std::vector<Value> items) {
    return list_value_new(std::move(items));
}
Value P(std::vector<Value> items) {
    return tuple_value_new(std::move(items));
}
// Entries are taken by value so that keys and values can be moved into the record, and they are
// set in list order, which the expected texts rely on.
Value D(std::vector<std::pair<Value, Value>> entries) {
    DictRecord d;
    for (auto& [k, v] : entries)
        d.set(std::move(k), std::move(v));
    return dict_value_new(std::move(d));
}
// Items go in in the order given, which lets the tests tell insertion order from the sorted order
// that a set of numbers is shown in.
Value S(std::vector<Value> items) {
    SetRecord s;
    for (Value& v : items)
        s.add(std::move(v));
    return set_value_new(std::move(s));
}

#include "cedvel/json_cedveli.inc"

// Gives either the JSON text or the description of the error, so one string comparison covers both
// outcomes. On failure the half-written text is dropped.
std::string json(const Value& v, bool spaced = true) {
    std::string out;
    Flow f = value_to_json_text(no_interpreter(), v, spaced ? ", " : ",", spaced ? ": " : ":", out);
    return f.is_ok() ? out : describe(f);
}

// A failed display turns into a fixed marker, which then shows up as a mismatch instead of ending
// the test.
std::string shown(const Value& v) {
    auto r = value_to_text(no_interpreter(), v);
    return r.is_ok() ? r.value() : "<xəta>";
}

}  // namespace

TEST(JsonText, AgreesWithPython) {
    for (const JsonCase& c : json_cases()) {
        EXPECT_EQ(json(c.value, true), c.spaced);
        EXPECT_EQ(json(c.value, false), c.tight);
    }
}

TEST(JsonText, WhereItDiffersFromPython) {
    // Keys that Python refuses or spells otherwise.
    EXPECT_EQ(json(D({{P({I(1), I(2)}), I(1)}})), "{\"(1, 2)\": 1}");
    // The same NaN is spelt two ways: as a key it takes its display text in quotes, as a value it
    // is the bare word NaN.
    EXPECT_EQ(json(D({{F(NAN), F(NAN)}})), "{\"nan\": NaN}");
    // A list as key is written by its display text too. That text puts single quotes around 'a',
    // so nothing inside the key needs escaping.
    EXPECT_EQ(json(D({{F(INFINITY), I(1)}, {L({T("a")}), I(2)}})), "{\"inf\": 1, \"['a']\": 2}");
    // Sets in display order, objects by their fields, members by name.
    EXPECT_EQ(json(S({I(3), I(1), I(2)})), "[1, 2, 3]");
    // One text among the numbers stops the sorting: 3, "a", 1 come out as they were added.
    EXPECT_EQ(json(S({I(3), T("a"), I(1)}), false), "[3,\"a\",1]");
    Value object = test::instance_of("Nöqtə");
    object.as<Instance>().set_field(intern_text("x"), I(1));
    object.as<Instance>().set_field(intern_text("ad"), T("ə"));
    EXPECT_EQ(json(object), "{\"x\": 1, \"ad\": \"ə\"}");
    auto member = make_rc<EnumMember>();
    member->variant = intern_text("Uğur");
    member->fields.set(intern_text("d"), I(5));
    // The member's field d = 5 leaves no trace in the output; the variant's name stands for the
    // whole member.
    EXPECT_EQ(json(L({Value::from(member)})), "[\"Uğur\"]");
}

TEST(JsonText, Refusals) {
    EXPECT_EQ(json(L({I(1), bytes_value_new("x")})),
              "TipXətası: Object of type bayt is not JSON serializable [SRV-T001]");
    EXPECT_EQ(json(D({{T("r"), range_value_new(0, 3, 1, false)}})),
              "TipXətası: Object of type diapazon is not JSON serializable [SRV-T001]");
    // A partial text stays for the caller to drop.
    std::string out;
    Flow f = value_to_json_text(no_interpreter(), L({I(1), bytes_value_new("")}), ",", ":", out);
    EXPECT_TRUE(f.is_error());
    // The first element and the comma were already appended when the bytes value was refused, and
    // the writer does not take them back.
    EXPECT_EQ(out, "[1,");

    Value list = L({I(1)});
    // The list now holds a counted reference to itself, so it could not be released by counting
    // alone; the clear() further down breaks the loop.
    list.as_list().items.push_back(list);
    EXPECT_EQ(json(list), "DəyərXətası: Circular reference detected [SRV-R005]");
    Value dict = D({});
    // Here the cycle runs through a list in between, so the check has to follow both kinds of
    // container.
    dict.as_dict().set(T("self"), L({dict}));
    EXPECT_EQ(json(dict), "DəyərXətası: Circular reference detected [SRV-R005]");
    Result<Value> shaped = value_to_json_compatible(dict);
    ASSERT_FALSE(shaped.is_ok());
    EXPECT_EQ(describe(std::move(shaped).propagate()),
              "DəyərXətası: Circular reference detected [SRV-R005]");
    // The same list twice is no cycle.
    Value shared = L({I(7)});
    // What counts is a container met again inside itself. A sibling that was already finished may
    // be written once more.
    EXPECT_EQ(json(L({shared, shared})), "[[7], [7]]");
    // Copies share one payload, so emptying it through this handle removes the self-reference and
    // lets the count reach zero.
    list.as_list().items.clear();
    dict.as_dict().clear();

    // The nesting goes a few levels past kValueDepthLimit, so the encoder recurses up to the limit
    // before it refuses; the larger stack leaves room for that.
    test::on_big_stack([] {
        Value deep = L({});
        for (int i = 0; i < kValueDepthLimit + 5; ++i)
            deep = L({deep});
        EXPECT_EQ(json(deep),
                  "DəyərXətası: maximum recursion depth exceeded while encoding a JSON object "
                  "[SRV-R005]");
    });
}

TEST(JsonText, EscapeInto) {
    std::string out = "x";
    // The explicit length counts bytes: seven single-byte characters and two for ə make 9. The
    // function appends to what is there and adds both quotes itself; 0x7f and the slash pass
    // unescaped.
    json_escape_into(std::string_view("\"\\\n\x1f\x7f/ə\x01", 9), out);
    EXPECT_EQ(out, "x\"\\\"\\\\\\n\\u001f\x7f/ə\\u0001\"");
}

TEST(JsonCompatible, ShapesAndKeys) {
    Value nested = P({S({I(2), I(1)}), D({{B(true), N()}})});
    // The integer 1 and the text "1" become the same key. The later value 20 wins but keeps the
    // place of the first, so four entries remain out of five.
    Value shaped = value_to_json_compatible(D({{I(1), I(10)},
                                               {T("1"), I(20)},
                                               {N(), nested},
                                               {F(0.5), I(3)},
                                               {P({I(1), I(2)}), I(4)}}))
                       .release_value();
    EXPECT_EQ(shown(shaped),
              "{\"1\": 20, \"None\": [[1, 2], {\"True\": boş}], \"0.5\": 3, \"(1, 2)\": 4}");
    // Sets in display order both ways; a set with a text keeps its order.
    EXPECT_EQ(shown(value_to_json_compatible(S({I(3), I(1), I(2)})).release_value()), "[1, 2, 3]");
    EXPECT_EQ(shown(value_to_json_compatible(S({T("b"), I(1)})).release_value()), "[\"b\", 1]");
    // Everything else is shared; containers are new.
    Value text = T("t");
    Value same = value_to_json_compatible(text).release_value();
    // Equal addresses prove that the text was shared, which a comparison of contents could not
    // show.
    EXPECT_EQ(same.payload_address(), text.payload_address());
    Value list = L({I(1)});
    // A list is rebuilt even when nothing in it had to change, so changing the result leaves the
    // source alone.
    EXPECT_NE(value_to_json_compatible(list).release_value().payload_address(),
              list.payload_address());
}

TEST(HostPairs, DictionariesAndEntries) {
    // A repeated key overwrites the value and keeps its first position: "a" stays ahead of "b" but
    // ends as 3.
    Value d = dict_value_from_entries({{"a", I(1)}, {"b", I(2)}, {"a", I(3)}});
    EXPECT_EQ(shown(d), "{\"a\": 3, \"b\": 2}");
    Value s = dict_value_from_string_pairs({{"x", T("1")}, {"y", N()}});
    EXPECT_EQ(shown(s), "{\"x\": \"1\", \"y\": boş}");
    auto entries = dict_or_object_entries(d);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ(shown((*entries)[0].second), "3");
    // An empty list yields no entries object at all, which differs from an empty dictionary's
    // empty list of entries.
    EXPECT_FALSE(dict_or_object_entries(L({})).has_value());
}
