// Hashing, key equality, identity keys and the dictionary-key check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "deyer/deyerler.h"

using namespace sirav;

namespace {

Value I(int64_t i) {
    return Value::from_int(i);
}
Value F(double d) {
    return Value::from_float(d);
}
// Takes the number as decimal text because the values of interest lie outside the 64-bit range and
// could not be written as integer literals.
Value B(const char* decimal) {
    return int_value_from_bigint(BigInt(decimal));
}
Value T(std::string_view s) {
    return text_value_from_str(s);
}

Rc<ClassDef> make_class(const char* name, ClassKind kind) {
    auto c = make_rc<ClassDef>();
    c->name = intern_text(name);
    c->kind = kind;
    return c;
}

// The class is passed in, not made here, so that two objects can share one definition and differ
// in their field alone.
Value make_instance(const Rc<ClassDef>& cls, int64_t x) {
    Rc<Instance> inst = Instance::make(cls, kFirstObjectRoom);
    inst->set_field(intern_text("x"), I(x));
    return Value::from(inst);
}

}  // namespace

// The property behind every table: equal keys hash alike.
TEST(Hash, EqualKeysHashEqual) {
    // The two kinds compare differently as keys: struct objects by their fields, ordinary class
    // objects by identity.
    auto point = make_class("Nöqtə", ClassKind::Struktur);
    auto plain = make_class("Sinif", ClassKind::Sinif);
    // 2^63 is one more than the largest 64-bit integer and is exact as a double. As a key it has
    // to match the big integer of that value, not a 64-bit one.
    const double two63 = 9223372036854775808.0;
    // The pool holds the same number under several tags, such as true, 1 and 1.0, or 2^70 as a big
    // integer and as a float. These are the keys most likely to compare equal while being hashed
    // by different paths.
    std::vector<Value> pool = {Value(),
                               Value::from_bool(false),
                               Value::from_bool(true),
                               I(0),
                               I(1),
                               I(3),
                               I(-7),
                               I(std::numeric_limits<int64_t>::max()),
                               I(std::numeric_limits<int64_t>::min()),
                               I(9200000000000000000),
                               F(0.0),
                               F(-0.0),
                               F(1.0),
                               F(3.0),
                               F(-7.0),
                               F(0.5),
                               F(9.2e18),
                               F(two63),
                               F(-two63),
                               F(std::ldexp(1.0, 70)),
                               F(1e300),
                               F(NAN),
                               F(INFINITY),
                               F(-INFINITY),
                               B("9223372036854775808"),
                               B("-9223372036854775809"),
                               B("1180591620717411303424"),
                               B("1000000000000000000000000000000"),
                               T("a"),
                               Value::from_text(intern_text("a")),
                               T(""),
                               bytes_value_new("a"),
                               bytes_value_new("a"),
                               tuple_value_new({I(3), T("a")}),
                               tuple_value_new({F(3.0), Value::from_text(intern_text("a"))}),
                               tuple_value_new(),
                               tuple_value_new({tuple_value_new({Value::from_bool(true)})}),
                               tuple_value_new({tuple_value_new({I(1)})}),
                               make_instance(point, 1),
                               make_instance(point, 1),
                               make_instance(point, 2),
                               make_instance(plain, 1),
                               list_value_new()};
    // Counts ordered pairs, including a value paired with itself.
    int equal_pairs = 0;
    for (size_t i = 0; i < pool.size(); ++i) {
        for (size_t j = 0; j < pool.size(); ++j) {
            // Unequal keys may hash alike or not; nothing is required of them.
            if (!value_key_equal(pool[i], pool[j])) continue;
            ++equal_pairs;
            EXPECT_EQ(value_hash(pool[i]), value_hash(pool[j])) << i << " vs " << j;
        }
    }
    // Guards the loop itself: an equality that said no to nearly everything would skip all the
    // pairs and let the test pass without comparing hashes. The number must exceed what the 43
    // values give by matching themselves.
    EXPECT_GT(equal_pairs, static_cast<int>(pool.size()) + 10);

    // These pairs must be equal, whereas the loop above just skips a pair it finds unequal. They
    // include the limits where a float meets a 64-bit integer or a big one.
    struct Pair {
        Value a, b;
    } equal[] = {
        {I(3), F(3.0)},
        {Value::from_bool(true), I(1)},
        {F(0.0), F(-0.0)},
        {B("1180591620717411303424"), F(std::ldexp(1.0, 70))},
        {I(9200000000000000000), F(9.2e18)},
        {B("9223372036854775808"), F(two63)},
        {I(std::numeric_limits<int64_t>::min()), F(-two63)},
        {T("a"), Value::from_text(intern_text("a"))},
        {make_instance(point, 1), make_instance(point, 1)},
    };
    for (const auto& p : equal) {
        EXPECT_TRUE(value_key_equal(p.a, p.b));
        EXPECT_EQ(value_hash(p.a), value_hash(p.b));
    }
}

// Fixes the exact words fed to the hasher. The first word tells the kind: 0 for integers, booleans
// and floats with an integer value such as -0.0, 1 for a big integer, 2 for another float, 3 for a
// text and 4 for the empty value. Sharing 0 is what lets true, 1 and 1.0 meet in one place of a
// table.
TEST(Hash, FeedsOfTheTable) {
    auto feed = [](std::initializer_list<uint64_t> words) {
        FxHasher h;
        for (uint64_t w : words)
            h.mix(w);
        return h.finish();
    };
    EXPECT_EQ(value_hash(I(3)), feed({0, 3}));
    EXPECT_EQ(value_hash(Value::from_bool(true)), feed({0, 1}));
    EXPECT_EQ(value_hash(F(-0.0)), feed({0, 0}));
    EXPECT_EQ(value_hash(Value()), feed({4}));
    // The digits are not fed at all. The float 2^63 equals this key, so by the test above it must
    // produce the same hash.
    EXPECT_EQ(value_hash(B("9223372036854775808")), feed({1}));
    // Kept in a variable so that the bits hashed and the bits expected come from the same NaN.
    Value nan = F(NAN);
    EXPECT_EQ(value_hash(nan), feed({2, nan.raw_bits()}));
    EXPECT_EQ(value_hash(T("ab")), feed({3, fx_hash_text("ab")}));
    // Hashing a plain text without making a value must agree with the hash of the stored key, or a
    // lookup by text would miss its entry.
    EXPECT_EQ(text_key_hash("ab"), value_hash(T("ab")));
}

TEST(Hash, IdentityKeys) {
    EXPECT_EQ(value_identity_key(Value()), 1u);
    EXPECT_EQ(value_identity_key(Value::from_bool(false)), 2u);
    EXPECT_EQ(value_identity_key(Value::from_bool(true)), 3u);
    // The key of -1 is its 64-bit pattern with all bits set.
    EXPECT_EQ(value_identity_key(I(-1)), ~uint64_t(0));
    Value a = list_value_new({I(1)});
    Value b = list_value_new({I(1)});
    // Lists with equal contents still have different identities; a copy of the value refers to the
    // same list and keeps its key.
    EXPECT_NE(value_identity_key(a), value_identity_key(b));
    EXPECT_EQ(value_identity_key(a), value_identity_key(Value(a)));
}

TEST(Hash, CheckDictKey) {
    // The check looks inside tuples, and the message names the list that cannot be a key,
    // "siyahı[tam]", not the tuple around it.
    Flow refused = check_dict_key(tuple_value_new({I(1), list_value_new({I(2)})}));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().kind->view(), "TipXətası");
    EXPECT_EQ(refused.error().message, "`siyahı[tam]` lüğət açarı ola bilməz");
    EXPECT_EQ(refused.error().code, "SRV-T001");
    // The error carries no source position at this point.
    EXPECT_FALSE(refused.error().span.has_value());

    EXPECT_EQ(check_dict_key(dict_value_new()).error().message, "`lüğət` lüğət açarı ola bilməz");
    EXPECT_EQ(check_dict_key(set_value_new()).error().message, "`dəst` lüğət açarı ola bilməz");
    EXPECT_EQ(check_dict_key(Value::from(make_rc<HtmlNodeRecord>())).error().message,
              "`element` lüğət açarı ola bilməz");

    // Tuples are accepted at any depth shown here as long as their elements are. Ranges and
    // ordinary class objects are accepted too, although they compare by identity.
    EXPECT_TRUE(check_dict_key(tuple_value_new({tuple_value_new({I(1), I(2)})})).is_ok());
    EXPECT_TRUE(check_dict_key(B("100000000000000000000")).is_ok());
    EXPECT_TRUE(check_dict_key(range_value_new(1, 2, 1, false)).is_ok());
    EXPECT_TRUE(check_dict_key(make_instance(make_class("A", ClassKind::Sinif), 1)).is_ok());
}

TEST(KeyEquality, Table) {
    auto point = make_class("Nöqtə", ClassKind::Struktur);
    auto plain = make_class("Sinif", ClassKind::Sinif);
    // A list equals itself without its elements being compared, so the NaN inside does not matter.
    Value nan_list = list_value_new({F(NAN)});
    Value nan = F(NAN);
    Value r1 = range_value_new(1, 5, 1, false);
    // NaN differs from NaN when compared directly, but inside a list an element with identical
    // bits counts as equal. Two ranges with the same bounds are different keys. The last two rows
    // show that big integers are compared with floats exactly: 2^70 + 1 would round to 2^70 if it
    // were first turned into a double.
    struct Case {
        Value a, b;
        bool equal;
    } cases[] = {
        {Value::from_bool(true), I(1), true},
        {list_value_new({Value::from_bool(true)}), list_value_new({I(1)}), true},
        {I(1), F(1.0), true},
        {F(0.5), I(0), false},
        {F(NAN), F(NAN), false},
        {nan_list, nan_list, true},
        {nan_list, list_value_new({nan}), true},  // the same NaN bits are identical
        {r1, r1, true},
        {r1, range_value_new(1, 5, 1, false), false},
        {T("ab"), T("ab"), true},
        {T("ab"), bytes_value_new("ab"), false},
        {bytes_value_new("ab"), bytes_value_new("ab"), true},
        {tuple_value_new({I(1), T("x")}), tuple_value_new({F(1.0), T("x")}), true},
        {tuple_value_new({I(1)}), list_value_new({I(1)}), false},
        {make_instance(point, 1), make_instance(point, 1), true},
        {make_instance(point, 1), make_instance(point, 2), false},
        {make_instance(plain, 1), make_instance(plain, 1), false},
        {Value(), Value::from_bool(false), false},
        {B("1180591620717411303424"), F(std::ldexp(1.0, 70)), true},
        {B("1180591620717411303425"), F(std::ldexp(1.0, 70)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_key_equal(c.a, c.b), c.equal) << int(c.a.tag()) << " vs " << int(c.b.tag());

    DictRecord d1, d2;
    d1.set(I(1), T("a"));
    d1.set(T("k"), list_value_new({I(2)}));
    // Filled in the opposite order and with 2.0 and 1.0 for 2 and 1, so equality must look entries
    // up by key instead of walking both dictionaries side by side.
    d2.set(T("k"), list_value_new({F(2.0)}));
    d2.set(F(1.0), T("a"));
    EXPECT_TRUE(value_key_equal(dict_value_new(d1), dict_value_new(d2)));
    // The keys 1 and 1.0 are equal, so this replaces the value of the existing entry; the
    // dictionaries then differ in "a" against "b".
    d2.set(I(1), T("b"));
    EXPECT_FALSE(value_key_equal(dict_value_new(d1), dict_value_new(d2)));

    SetRecord s1, s2;
    s1.add(I(1));
    s1.add(I(2));
    // 2.0 and true stand for 2 and 1, again in the other order.
    s2.add(F(2.0));
    s2.add(Value::from_bool(true));
    EXPECT_TRUE(value_key_equal(set_value_new(s1), set_value_new(s2)));
}

TEST(KeyEquality, SelfContainingListsStopAtTheDepthLimit) {
    Value a = list_value_new();
    Value b = list_value_new();
    a.as_list().items.push_back(a);
    b.as_list().items.push_back(b);
    // The same list on both sides is settled by identity, without going into the cycle.
    EXPECT_TRUE(value_key_equal(a, a));
    // Here the two lists are different objects at each level, so the comparison goes down until
    // the depth limit stops it. The full result tells this apart from a real difference, while the
    // yes-or-no form below reports it as not equal.
    EXPECT_EQ(value_key_equality(a, b), KeyEquality::TooDeep);
    EXPECT_FALSE(value_key_equal(a, b));
    // Break the cycles so the lists are freed.
    a.as_list().items.clear();
    // Each list held a reference to itself, so both have to be emptied.
    b.as_list().items.clear();
}

TEST(KeyEquality, Identity) {
    Value nan = F(NAN);
    // Identity compares the bits of a float, so a copied NaN is identical to itself even though it
    // is not equal to itself as a number.
    EXPECT_TRUE(values_identical(nan, Value(nan)));
    // As keys these two are equal; their sign bits make them different here.
    EXPECT_FALSE(values_identical(F(0.0), F(-0.0)));
    // Two texts made separately are identical by content, whereas the two big integers of the same
    // value below are not.
    EXPECT_TRUE(values_identical(T("a"), T("a")));
    EXPECT_FALSE(values_identical(B("100000000000000000000"), B("100000000000000000000")));
    EXPECT_FALSE(values_identical(I(1), F(1.0)));
}
