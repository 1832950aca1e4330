// Insertion-ordered tables: dictionaries and sets keyed by values, name
// tables keyed by interned texts, and the interner itself.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "deyer/deyerler.h"

using namespace sirav;

namespace {

Value I(int64_t i) {
    return Value::from_int(i);
}
Value T(std::string_view s) {
    return text_value_from_str(s);
}

// Reads each key with as_int, so it suits only tables whose stored keys are Int; the random model
// test below converts its keys itself.
std::vector<int64_t> int_keys(const DictRecord& d) {
    std::vector<int64_t> out;
    d.for_each([&](const Value& k, const Value&) { out.push_back(k.as_int()); });
    return out;
}

}  // namespace

TEST(Dict, KeepsInsertionOrderAndPositionOnReplace) {
    DictRecord d;
    EXPECT_TRUE(d.set(I(3), T("c")));
    EXPECT_TRUE(d.set(I(1), T("a")));
    EXPECT_TRUE(d.set(I(2), T("b")));
    EXPECT_FALSE(d.set(Value::from_float(1.0), T("A")));  // 1.0 is the key 1
    // Replacing the value of key 1 leaves it in the middle, where it was first inserted.
    EXPECT_EQ(int_keys(d), (std::vector<int64_t>{3, 1, 2}));
    EXPECT_EQ(d.find(I(1))->text_view(), "A");
    // Bool, Int and Float keys that are numerically equal are one key, so true finds the entry of
    // 1.
    EXPECT_EQ(d.find(Value::from_bool(true))->text_view(), "A");
    EXPECT_EQ(d.find(I(4)), nullptr);

    EXPECT_EQ(d.remove(I(1))->text_view(), "A");
    EXPECT_FALSE(d.remove(I(1)).has_value());
    // A key that was removed counts as new and goes to the end, unlike a replaced one: 3, 1, 2
    // becomes 3, 2, 1.
    d.set(I(1), T("again"));
    EXPECT_EQ(int_keys(d), (std::vector<int64_t>{3, 2, 1}));
    auto last = d.pop_last();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->first.as_int(), 1);
    EXPECT_EQ(d.size(), 2u);
}

TEST(Dict, TextKeysByContentAndByBytes) {
    DictRecord d;
    d.set(T("ad"), I(1));
    // The key goes in as an interned text and must be found by its content, not by the identity of
    // the record.
    d.set(Value::from_text(intern_text("yaş")), I(2));
    EXPECT_EQ(d.find(T("yaş"))->as_int(), 2);
    EXPECT_EQ(d.find_text("ad")->as_int(), 1);
    EXPECT_EQ(d.find_text("yox"), nullptr);
    // Repeats the lookups in a much larger table, where the early key "ad" must still be found.
    for (int i = 0; i < 100; ++i)
        d.set(T("k" + std::to_string(i)), I(i));
    EXPECT_EQ(d.find_text("k57")->as_int(), 57);
    EXPECT_EQ(d.find_text("ad")->as_int(), 1);
}

// Random inserts, replacements and removals against a reference model that
// keeps the order explicitly; the table crosses its linear limit, grows its
// index and squeezes holes many times over.
TEST(Dict, MatchesAnOrderedModelUnderRandomChanges) {
    std::mt19937_64 rng(42);
    DictRecord d;
    // The vector's order is the expected insertion order; a linear search is enough because there
    // are at most 64 keys.
    std::vector<std::pair<int64_t, int64_t>> model;
    auto model_find = [&](int64_t k) {
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i].first == k) return static_cast<int64_t>(i);
        return int64_t(-1);
    };
    for (int step = 0; step < 20000; ++step) {
        // With 64 keys over 20000 steps each key is hit about 312 times, so replacements, removals
        // of absent keys and insertions after removal all occur often. Two of three steps set, one
        // removes.
        int64_t k = static_cast<int64_t>(rng() % 64);
        switch (rng() % 3) {
            case 0:
            case 1: {
                int64_t v = static_cast<int64_t>(rng() % 1000);
                // Keys alternate between equal Int and Float forms.
                Value key = (k % 2) ? I(k) : Value::from_float(static_cast<double>(k));
                // set returns true only for a new key. The key is moved from here, so the model
                // works with k.
                bool fresh = d.set(std::move(key), I(v));
                int64_t pos = model_find(k);
                EXPECT_EQ(fresh, pos < 0);
                if (pos < 0)
                    model.emplace_back(k, v);
                else
                    model[static_cast<size_t>(pos)].second = v;
                break;
            }
            default: {
                auto removed = d.remove(I(k));
                int64_t pos = model_find(k);
                EXPECT_EQ(removed.has_value(), pos >= 0);
                // Erasing shifts the later pairs down, which keeps the order of those left.
                if (pos >= 0) model.erase(model.begin() + pos);
            }
        }
        // An ASSERT, so the run stops at the first step where the two sizes part.
        ASSERT_EQ(d.size(), model.size());
    }
    std::vector<std::pair<int64_t, int64_t>> got;
    d.for_each([&](const Value& k, const Value& v) {
        // Even keys were stored as Float, so each key is read by its own kind before the
        // comparison, which covers order as well as content.
        int64_t key = k.is_int() ? k.as_int() : static_cast<int64_t>(k.as_float());
        got.emplace_back(key, v.as_int());
    });
    EXPECT_EQ(got, model);
    // Looks up every key in its Int form, including those stored as Float, so the copy must find
    // entries across number kinds too.
    DictRecord copy = d;
    EXPECT_EQ(copy.size(), d.size());
    for (const auto& [k, v] : model)
        EXPECT_EQ(copy.find(I(k))->as_int(), v);
}

TEST(Dict, ManyRemovalsFromTheFrontStayCompact) {
    DictRecord d;
    for (int i = 0; i < 1000; ++i)
        d.set(I(i), I(i));
    for (int i = 0; i < 990; ++i)
        d.remove(I(i));
    EXPECT_EQ(d.size(), 10u);
    // Ten entries remain of 1000. Without squeezing out the holes the table would still span 1000
    // slots; the bound allows some slack, up to three slots per live entry.
    EXPECT_LE(d.slot_count(), 30u);
    EXPECT_EQ(int_keys(d).front(), 990);
}

// Tables large enough that their entries outgrow the allocator's blocks and
// move to storage of their own: growth, removal, copying and clearing keep
// every entry.
TEST(Dict, LargeTablesKeepEveryEntryThroughGrowthRemovalAndClear) {
    constexpr int64_t n = 100000;
    DictRecord d;
    SetRecord s;
    for (int64_t i = 0; i < n; ++i) {
        d.set(I(i), I(i * 2));
        s.add(I(i));
    }
    // Removes 0, 3, 6 and so on up to 99999, which is 33334 keys and leaves 66666.
    for (int64_t i = 0; i < n; i += 3) {
        d.remove(I(i));
        s.remove(I(i));
    }
    // Copied while the table has had removals all through it, so the copy must carry over the gaps
    // correctly. The lookups below go to the copy, while later removals change only d.
    DictRecord copy = d;
    for (int64_t i = 0; i < n; ++i) {
        const Value* v = copy.find(I(i));
        ASSERT_EQ(v != nullptr, i % 3 != 0) << i;
        if (v) {
            EXPECT_EQ(v->as_int(), i * 2);
        }
        EXPECT_EQ(s.contains(I(i)), i % 3 != 0) << i;
    }
    // A third of these keys are already gone, so this also removes absent keys, which must change
    // nothing.
    for (int64_t i = 0; i < n - 10; ++i) {
        d.remove(I(i));
        s.remove(I(i));
    }
    // Of the last ten keys, those not a multiple of three are left.
    EXPECT_EQ(int_keys(d), (std::vector<int64_t>{n - 9, n - 8, n - 6, n - 5, n - 3, n - 2}));
    EXPECT_EQ(s.size(), 6u);
    d.clear();
    EXPECT_TRUE(d.empty());
    // A cleared table must be usable again. The values are now -i instead of 2i, so a leftover
    // entry would show.
    for (int64_t i = 0; i < n; ++i)
        d.set(I(i), I(-i));
    EXPECT_EQ(d.size(), static_cast<size_t>(n));
    EXPECT_EQ(d.find(I(n - 1))->as_int(), -(n - 1));
}

TEST(Set, MembershipOrderAndRemoval) {
    SetRecord s;
    EXPECT_TRUE(s.add(I(3)));
    EXPECT_TRUE(s.add(T("a")));
    EXPECT_FALSE(s.add(Value::from_float(3.0)));
    EXPECT_TRUE(s.add(tuple_value_new({I(1), T("x")})));
    // Tuples match by their elements, and 1.0 inside a tuple equals 1 just as it does outside.
    EXPECT_TRUE(s.contains(tuple_value_new({Value::from_float(1.0), T("x")})));
    EXPECT_FALSE(s.contains(Value::from_float(NAN)));
    EXPECT_TRUE(s.remove(T("a")));
    EXPECT_FALSE(s.remove(T("a")));
    auto items = s.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].as_int(), 3);
    // None of these multiples equals 3: the first is 0 and the next 7919. All 500 are new and join
    // the two members left, giving 502.
    for (int i = 0; i < 500; ++i)
        s.add(I(i * 7919));
    EXPECT_TRUE(s.contains(I(499 * 7919)));
    EXPECT_EQ(s.size(), 502u);
}

TEST(Set, NaNMembersAreDistinct) {
    SetRecord s;
    EXPECT_TRUE(s.add(Value::from_float(NAN)));
    EXPECT_TRUE(s.add(Value::from_float(NAN)));  // NaN equals nothing
    EXPECT_EQ(s.size(), 2u);
}

TEST(NameTable, OrderReplaceRemoveAndIndex) {
    NameTable<Value> t;
    t.set(intern_text("x"), I(1));
    t.set(intern_text("y"), I(2));
    EXPECT_FALSE(t.set(intern_text("x"), I(3)));
    // Replacing "x" changes its value but keeps it at index 0.
    EXPECT_EQ(t.entries()[0].value.as_int(), 3);
    // A non-interned name with the same bytes finds the entry.
    EXPECT_EQ(t.find(*Text::make("y"))->as_int(), 2);
    EXPECT_EQ(t.find("y")->as_int(), 2);
    for (int i = 0; i < 40; ++i)
        t.set(intern_text("f" + std::to_string(i)), I(i));
    EXPECT_EQ(t.find("f33")->as_int(), 33);
    EXPECT_EQ(t.find(*intern_text("f7"))->as_int(), 7);
    // "f0" is at index 2, behind "x" and "y". Its removal moves every later entry down by one, so
    // the lookup of "f39" checks that positions were adjusted, and "f1" is now at index 2.
    EXPECT_TRUE(t.remove(*intern_text("f0")).has_value());
    EXPECT_EQ(t.find("f0"), nullptr);
    EXPECT_EQ(t.find("f39")->as_int(), 39);
    EXPECT_EQ(t.entries()[2].name->view(), "f1");
    NameTable<Value> copy = t;
    EXPECT_EQ(copy.find("f20")->as_int(), 20);
    EXPECT_EQ(copy.size(), t.size());
}

TEST(Interner, EqualTextsShareOneRecord) {
    TextRef a = intern_text("salam");
    // Built at run time, so its bytes lie elsewhere than the literal's; sharing a record must come
    // from equal content.
    TextRef b = intern_text(std::string("sal") + "am");
    EXPECT_EQ(a.get(), b.get());
    EXPECT_TRUE(a->interned());
    TextRef empty1 = intern_text("");
    EXPECT_EQ(empty1.get(), intern_text("").get());
    TextRef fresh = Text::make("dünya");
    // Interning an existing record and interning the same bytes must end at one shared record.
    TextRef interned = intern_text(fresh);
    EXPECT_EQ(interned.get(), intern_text("dünya").get());
    // The exact count below needs all 5000 names to be new, so no test that runs earlier in the
    // same process may intern "ad0" to "ad4999". The returned references are dropped at once, yet
    // the texts must still be counted.
    size_t before = interned_text_count();
    for (int i = 0; i < 5000; ++i)
        intern_text("ad" + std::to_string(i));
    EXPECT_EQ(interned_text_count(), before + 5000);
    EXPECT_EQ(intern_text("ad4321").get(), intern_text("ad4321").get());
    // An interned name equals a separately made one with the same bytes, so differing records
    // alone do not mean differing names.
    EXPECT_TRUE(name_equal(*intern_text("x"), *Text::make("x")));
    EXPECT_FALSE(name_equal(*intern_text("x"), *intern_text("y")));
}
