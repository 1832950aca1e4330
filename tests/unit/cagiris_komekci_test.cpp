// The call helpers that scripts reach only through other statements: which
// `tut` clauses catch an error kind, and which argument lists share a memo
// key.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "deyer/deyer.h"
#include "icra/icraci/cagiris_komekci.h"
#include "ortaq/interner.h"

using namespace sirav;

namespace {

// Builds the type a `tut` clause lists, one interned part for each piece of a dotted name:
// {"modul", "Xətam"} stands for `modul.Xətam`.
TypeAnnotation named_type(std::initializer_list<const char*> path) {
    TypeAnnotation t;
    t.kind = TypeAnnotation::Ad;
    for (const char* part : path)
        t.yol.push_back(intern_text(part));
    return t;
}

TEST(CatchClause, KindsCatchThemselvesAndEverythingBelow) {
    struct Case {
        const char* kind;
        std::vector<const char*> listed;
        bool caught;
    };
    // An empty list catches the error, and otherwise one matching entry is enough. `BölməXətası`
    // is caught by its own name and by `RiyaziXəta`, `Xəta` and `Atılan` above it, but not by the
    // unrelated `TipXətası`. `StekDaşmaXətası` sits under `KritikXəta` and not under `Xəta`, so a
    // clause for `Xəta` lets it pass.
    const Case cases[] = {
        {"BölməXətası", {}, true},
        {"BölməXətası", {"BölməXətası"}, true},
        {"BölməXətası", {"RiyaziXəta"}, true},
        {"BölməXətası", {"Xəta"}, true},
        {"BölməXətası", {"Atılan"}, true},
        {"BölməXətası", {"TipXətası"}, false},
        {"BölməXətası", {"TipXətası", "DaşmaXətası", "RiyaziXəta"}, true},
        {"VahidXətası", {"ArqumentXətası"}, true},
        {"StekDaşmaXətası", {"Xəta"}, false},
        {"StekDaşmaXətası", {"KritikXəta"}, true},
        {"DaxiliXəta", {"Atılan"}, true},
        // A thrown object's class is not in the kind table: only its own
        // name catches it.
        {"MənimXətam", {"MənimXətam"}, true},
        {"MənimXətam", {"Xəta"}, false},
        {"MənimXətam", {"Atılan"}, false},
    };
    for (const Case& c : cases) {
        RuntimeError error;
        error.kind = intern_text(c.kind);
        std::vector<TypeAnnotation> types;
        for (const char* name : c.listed)
            types.push_back(named_type({name}));
        EXPECT_EQ(error_matches_catch(types, error), c.caught) << c.kind;
    }

    // The error carries its kind as one dotted text, while the clause holds two separate parts;
    // the two forms must still match.
    RuntimeError dotted;
    dotted.kind = intern_text("modul.Xətam");
    EXPECT_TRUE(error_matches_catch({named_type({"modul", "Xətam"})}, dotted));
    // A listed type that is not a plain name matches nothing.
    TypeAnnotation tuple;
    tuple.kind = TypeAnnotation::Kortej;
    RuntimeError division;
    division.kind = intern_text("BölməXətası");
    // The list has one entry, so it is not the empty list that catches this same kind in the table
    // above.
    EXPECT_FALSE(error_matches_catch({std::move(tuple)}, division));
}

TEST(MemoKey, NumbersOfOneValueShareAKeyAndObjectsGoByIdentity) {
    auto key = [](std::vector<Value> args) { return memo_key_from_args(args); };
    // Equal keys must also hash alike, or a lookup could miss a stored result. Unequal keys may
    // share a hash, so nothing is checked for them.
    auto same = [&](std::vector<Value> a, std::vector<Value> b) {
        MemoKey x = key(std::move(a)), y = key(std::move(b));
        bool equal = x == y;
        if (equal) {
            EXPECT_EQ(memo_key_hash(x), memo_key_hash(y));
        }
        return equal;
    };
    // 1, 1.0 and true make one key, and so do 0 and -0.0, so calls that differ only in this way
    // share a memo entry.
    EXPECT_TRUE(same({Value::from_int(1)}, {Value::from_float(1.0)}));
    EXPECT_TRUE(same({Value::from_int(1)}, {Value::from_bool(true)}));
    EXPECT_TRUE(same({Value::from_int(0)}, {Value::from_float(-0.0)}));
    EXPECT_TRUE(same({Value::from_int(2), Value()}, {Value::from_float(2.0), Value()}));
    EXPECT_FALSE(same({Value::from_int(2)}, {Value::from_float(2.5)}));
    EXPECT_FALSE(same({Value::from_int(0)}, {Value()}));
    // The number of arguments is part of the key: (1) and (1, 1) differ.
    EXPECT_FALSE(same({Value::from_int(1)}, {Value::from_int(1), Value::from_int(1)}));
    // Whole floats from 9e18 on stay floats.
    EXPECT_FALSE(same({Value::from_float(9e18)}, {Value::from_int(9000000000000000000)}));
    // NaN is not equal to itself, yet it must give equal keys, or a result stored for it could
    // never be found again.
    EXPECT_TRUE(same({Value::from_float(NAN)}, {Value::from_float(NAN)}));
    EXPECT_TRUE(same({text_value_from_str("şəki")}, {text_value_from_str("şəki")}));
    EXPECT_FALSE(same({text_value_from_str("1")}, {Value::from_int(1)}));
    // 2^70 does not fit in 64 bits. Two separately built big integers of that value still share a
    // key, so they compare by value and not by object.
    BigInt big = BigInt(1) << 70;
    EXPECT_TRUE(same({int_value_from_bigint(big)}, {int_value_from_bigint(big)}));
    EXPECT_FALSE(same({int_value_from_bigint(big)}, {int_value_from_bigint(big + 1)}));

    // A list matches only itself. A second list with the same contents makes another key.
    Value list = list_value_new({Value::from_int(1)});
    EXPECT_TRUE(same({list}, {list}));
    EXPECT_FALSE(same({list}, {list_value_new({Value::from_int(1)})}));
}

}  // namespace
