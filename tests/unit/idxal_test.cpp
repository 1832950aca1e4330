// Module import that scripts cannot reach through the command line's table:
// a library module built by its row on the first import and kept per
// interpreter, a row without a builder, and the prelude's text.
#include <gtest/gtest.h>

#include "deyer/yerli.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/idxal.h"
#include "icra/icraci/prelud.h"
#include "sintaksis/parser.h"
#include "vm/mod.h"

using namespace sirav;

namespace {

int g_builds = 0;

Value build_sinaq(Interpreter&) {
    ++g_builds;
    return module_value(module_value_new("sınaq", {{"x", Value::from_int(1)}}));
}

constexpr ModuleRow kRows[] = {
    {"sınaq", ModuleRow::OnImport, &build_sinaq},
    {"hazırdeyil", ModuleRow::OnImport, nullptr},
};

TEST(LibraryModule, BuiltOnFirstImportAndKeptPerInterpreter) {
    g_builds = 0;
    Rc<Interpreter> first = Interpreter::create(kRows, &kBytecodeMachine);
    Rc<Interpreter> second = Interpreter::create(kRows, &kBytecodeMachine);
    EXPECT_EQ(g_builds, 0);

    Flow a = import_module(*first, "sınaq", std::nullopt);
    Flow b = import_module(*first, "sınaq", std::nullopt);
    ASSERT_TRUE(a.is_ok() && b.is_ok());
    EXPECT_EQ(&a.value().as<ModuleRecord>(), &b.value().as<ModuleRecord>());
    EXPECT_EQ(g_builds, 1);

    Flow c = import_module(*second, "sınaq", std::nullopt);
    ASSERT_TRUE(c.is_ok());
    EXPECT_NE(&a.value().as<ModuleRecord>(), &c.value().as<ModuleRecord>());
    EXPECT_EQ(g_builds, 2);
}

TEST(LibraryModule, NamesWithoutAModule) {
    Rc<Interpreter> interp = Interpreter::create(kRows, &kBytecodeMachine);
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"hazırdeyil", "`hazırdeyil` modulu bu interpretatorda hələ mövcud deyil"},
        {"yaml", "`yaml` modulu bu interpretatorda hələ mövcud deyil"},
        {"başqa", "`başqa` modulu tapılmadı"},
    };
    for (const Case& c : cases) {
        Flow r = import_module(*interp, c.name, std::nullopt);
        ASSERT_TRUE(r.is_error()) << c.name;
        EXPECT_EQ(r.error().kind->view(), "ArqumentXətası");
        EXPECT_EQ(r.error().code, "SRV-M001");
        EXPECT_EQ(r.error().message, c.message);
    }
    EXPECT_FALSE(import_library_module(*interp, "başqa", std::nullopt));
}

TEST(Prelude, ParsesCleanAndDefinesItsNames) {
    Diagnostics diagnostics;
    Program program = parse(source_file_new("<prelüd>", prelude_text()), diagnostics);
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_FALSE(program.empty());

    Rc<Interpreter> interp = Interpreter::create({}, &kBytecodeMachine);
    for (const char* name : {"Nəticə", "Uğur", "Uğursuz"})
        EXPECT_TRUE(env_find_value(*interp->globals, *intern_text(name))) << name;
}

// The prelude runs on first need: it binds exactly the names it announces,
// in the room reserved for them, so no slot moves under a pointer held
// while the first search ran.
TEST(Prelude, BindsItsAnnouncedNamesInReservedRoom) {
    Rc<Interpreter> interp = Interpreter::create({}, &kBytecodeMachine);
    Environment& globals = *interp->globals;
    const uint32_t before = globals.slots.size();
    const EnvSlot* storage = globals.slots.begin();
    EXPECT_FALSE(env_find_value(globals, *intern_text("Nəticəx")));
    EXPECT_EQ(globals.slots.size(), before);

    env_bind_deferred(globals);
    std::vector<std::string_view> bound;
    for (uint32_t i = before; i < globals.slots.size(); ++i)
        bound.push_back(globals.slots[i].name->view());
    std::span<const std::string_view> announced = prelude_names();
    EXPECT_EQ(bound, std::vector<std::string_view>(announced.begin(), announced.end()));
    EXPECT_EQ(globals.slots.begin(), storage);
}

// Each interpreter on a thread gets its own prelude: a second one binds the
// first's before taking the thread's deferral, and one that goes away
// unbound leaves nothing behind for the next.
TEST(Prelude, SeveralInterpretersOnOneThread) {
    Rc<Interpreter> first = Interpreter::create({}, &kBytecodeMachine);
    Rc<Interpreter> second = Interpreter::create({}, &kBytecodeMachine);
    second.reset();
    Rc<Interpreter> third = Interpreter::create({}, &kBytecodeMachine);
    for (const Rc<Interpreter>& interp : {first, third}) {
        const Value* made = env_find_value(*interp->globals, *intern_text("Nəticə"));
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->is(Value::Enum));
    }
    EXPECT_NE(env_find_value(*first->globals, *intern_text("Uğur")),
              env_find_value(*third->globals, *intern_text("Uğur")));
}

}  // namespace
