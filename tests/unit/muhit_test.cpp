// Scopes: definition order, the index from the thirteenth slot, constants,
// global names, and names compared by identity or bytes.
#include <gtest/gtest.h>

#include <string>

#include "deyer/deyerler.h"
#include "muhit/muhit.h"
#include "sintaksis/agac.h"

using namespace sirav;

namespace {

int64_t lookup_int(const Environment& scope, std::string_view name) {
    Flow f = env_lookup(scope, name);
    EXPECT_TRUE(f.is_ok()) << name;
    return f.is_ok() ? f.value().as_int() : -1;
}

}  // namespace

TEST(Environment, ThirteenthSlotBuildsIndexAndKeepsPositions) {
    EnvRef scope = make_rc<Environment>();
    for (int i = 0; i < 40; ++i)
        env_define(*scope, "ad" + std::to_string(i), Value::from_int(i), false);
    ASSERT_EQ(scope->slots.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(*env_find_slot(*scope, "ad" + std::to_string(i)), static_cast<uint32_t>(i));
        EXPECT_EQ(lookup_int(*scope, "ad" + std::to_string(i)), i);
    }
    EXPECT_FALSE(env_find_slot(*scope, "yoxdur").has_value());
    // Redefinition keeps the position and does not add a slot.
    env_define(*scope, "ad5", Value::from_int(500), false);
    EXPECT_EQ(scope->slots.size(), 40u);
    EXPECT_EQ(lookup_int(*scope, "ad5"), 500);
}

TEST(Environment, NamesMatchByBytesWhenNotInterned) {
    EnvRef scope = make_rc<Environment>();
    TextRef parsed = Text::make("dəyər");  // as a parser makes it, not interned
    env_define(*scope, parsed, Value::from_int(1), false);
    EXPECT_EQ(lookup_int(*scope, "dəyər"), 1);
    EXPECT_TRUE(env_find_value(*scope, *Text::make("dəyər")));
    EXPECT_FALSE(env_find_value(*scope, *Text::make("dəyə")));
}

// A small scope is scanned by identity, then by bytes only where its name
// bits admit the name: every name must still be found through another text
// with the same bytes, and no absent name may be.
TEST(Environment, SmallScopeFindsEqualTextsAndNoOthers) {
    EnvRef scope = make_rc<Environment>();
    for (int i = 0; i < 12; ++i)
        env_define(*scope, Text::make("n" + std::to_string(i)), Value::from_int(i), false);
    for (int i = 0; i < 12; ++i) {
        TextRef other = Text::make("n" + std::to_string(i));
        EXPECT_EQ(scope->find_slot(*other), i);
        EXPECT_EQ(lookup_int(*scope, "n" + std::to_string(i)), i);
    }
    for (int i = 12; i < 200; ++i)
        EXPECT_EQ(scope->find_slot(*Text::make("n" + std::to_string(i))), -1) << i;
}

TEST(Environment, ConstantsStayConstant) {
    EnvRef scope = make_rc<Environment>();
    env_define(*scope, "s", Value::from_int(1), true);
    env_define(*scope, "s", Value::from_int(2), false);
    EXPECT_EQ(lookup_int(*scope, "s"), 2);
    Flow f = env_assign(*scope, *intern_text("s"), Value::from_int(3));
    ASSERT_TRUE(f.is_error());
    EXPECT_EQ(f.error().code, "SRV-T020");
    EXPECT_EQ(f.error().message, "`s` sabitdir, dəyişdirilə bilməz");
    EXPECT_EQ(lookup_int(*scope, "s"), 2);
}

TEST(Environment, AssignmentWalksOutwardsAndNeverCreates) {
    EnvRef global = make_rc<Environment>();
    env_define(*global, "x", Value::from_int(1), false);
    EnvRef inner = env_new_child(env_new_child(global));
    ASSERT_TRUE(env_assign(*inner, *intern_text("x"), Value::from_int(2)).is_ok());
    EXPECT_EQ(lookup_int(*global, "x"), 2);
    Flow f = env_assign(*inner, *intern_text("y"), Value::from_int(1));
    ASSERT_TRUE(f.is_error());
    EXPECT_EQ(f.error().code, "SRV-T022");
    EXPECT_EQ(f.error().message, "`y` təyin edilməyib");
    EXPECT_FALSE(f.error().span.has_value());
}

TEST(Environment, GlobalNamesGoToTheRoot) {
    EnvRef global = make_rc<Environment>();
    EnvRef frame = env_new_child(global);
    env_define(*frame, "g", Value::from_int(7), false);  // a nearer binding
    frame->global_names.push_back(intern_text("g"));
    ASSERT_TRUE(env_assign(*frame, *intern_text("g"), Value::from_int(5)).is_ok());
    EXPECT_EQ(lookup_int(*global, "g"), 5);
    // Lookup ignores `global`: the nearer binding is read.
    EXPECT_EQ(lookup_int(*frame, "g"), 7);
}

TEST(Environment, BlockScopeOnlyForDeclaringStatements) {
    StatementList plain;
    plain.items.push_back(make_stmt<Statement::Dayan>(Yer{}));
    EXPECT_FALSE(block_declares(plain));
    StatementList declaring;
    declaring.items.push_back(make_stmt<Statement::Dayan>(Yer{}));
    declaring.items.push_back(make_stmt<Statement::Global>(Yer{}));
    EXPECT_TRUE(block_declares(declaring));
}

TEST(Environment, SnapshotInDefinitionOrder) {
    EnvRef scope = make_rc<Environment>();
    env_define(*scope, "b", Value::from_int(1), false);
    env_define(*scope, "a", Value::from_int(2), false);
    auto snapshot = env_snapshot(*scope);
    ASSERT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(snapshot[0].first->view(), "b");
    EXPECT_EQ(snapshot[1].first->view(), "a");
}
