// What a generator holds, as a walk over the edges between records sees
// it (`generator_visit_held`): the function, the call's scope and, for a
// body the machine keeps waiting without a stack, what its frames hold;
// a body suspended on a stack of its own is said to hold more than the
// walk sees. Scripts cannot reach the walk; a collector will.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "icra/asinxron/generator.h"
#include "icra/icraci/icraci.h"
#include "muhit/muhit.h"
#include "ortaq/interner.h"
#include "sintaksis/parser.h"
#include "vm/mod.h"

using namespace sirav;

namespace {

constexpr const char* kScript =
    "dəyişən işarə = [1, 2, 3]\n"
    "generator funksiya g(a)\n"
    "    dəyişən yerli = [a, \"yerli\"]\n"
    "    hər x üçün a içində\n"
    "        ver x\n"
    "    son\n"
    "son\n"
    "dəyişən gözləyən = g(işarə)\n"
    "gözləyən.növbəti()\n"
    "generator funksiya h()\n"
    "    seç 1\n"
    "        hal _\n"
    "            ver 1\n"
    "    son\n"
    "son\n"
    "dəyişən yığında = h()\n"
    "yığında.növbəti()\n"
    "dəyişən təzə = g(işarə)\n";

struct Seen {
    std::vector<Value> values;
    size_t scopes = 0;
};

HeldVisitor visitor_of(Seen& seen) {
    return HeldVisitor{
        [](const Value& v, void* raw) { static_cast<Seen*>(raw)->values.push_back(v); },
        [](Environment&, void* raw) { ++static_cast<Seen*>(raw)->scopes; }, &seen};
}

// Runs the script on an interpreter with or without the machine and walks
// each global generator: whether the walk saw all it holds, and whether it
// met the global list `işarə` itself, and the list that holds it.
struct Walked {
    bool complete;
    bool met_mark;
    bool met_holder;
    size_t scopes;
};

std::vector<Walked> walk_generators(const Machine* machine) {
    Diagnostics diagnostics;
    Program program = parse(source_file_new("tutum.srv", kScript), diagnostics);
    EXPECT_FALSE(diagnostics.has_errors());
    Rc<Interpreter> interp = Interpreter::create({}, machine);
    RunOutcome outcome = run_program(*interp, program, {});
    EXPECT_FALSE(std::holds_alternative<UncaughtError>(outcome));
    const Value* mark = env_find_value(*interp->globals, *intern_text("işarə"));
    EXPECT_TRUE(mark && mark->is(Value::List));
    std::vector<Walked> walked;
    for (const char* name : {"gözləyən", "yığında", "təzə"}) {
        const Value* g = env_find_value(*interp->globals, *intern_text(name));
        EXPECT_TRUE(g && g->is(Value::Generator));
        if (!g || !mark) return walked;
        Seen seen;
        bool complete = generator_visit_held(g->as<Generator>(), visitor_of(seen));
        bool met_mark = false, met_holder = false;
        for (const Value& v : seen.values) {
            met_mark = met_mark || same_payload(v, *mark);
            if (v.is(Value::List))
                for (const Value& item : v.as_list().items)
                    met_holder = met_holder || same_payload(item, *mark);
        }
        walked.push_back({complete, met_mark, met_holder, seen.scopes});
    }
    return walked;
}

TEST(GeneratorTutumu, TheMachinesWaitingBodyShowsWhatItsFramesHold) {
    std::vector<Walked> walked = walk_generators(&kBytecodeMachine);
    ASSERT_EQ(walked.size(), 3u);
    // Waiting at its own `ver`: its argument in a slot, the walk over it
    // and the local list that holds it are all seen.
    EXPECT_TRUE(walked[0].complete);
    EXPECT_TRUE(walked[0].met_mark);
    EXPECT_TRUE(walked[0].met_holder);
    EXPECT_GE(walked[0].scopes, 1u);
    // Suspended in a `seç` arm, on its stack: more than the walk sees.
    EXPECT_FALSE(walked[1].complete);
    // Never resumed: the call's scope holds the argument.
    EXPECT_TRUE(walked[2].complete);
    EXPECT_FALSE(walked[2].met_holder);
    EXPECT_GE(walked[2].scopes, 1u);
}

TEST(GeneratorTutumu, TheTreeWalkersSuspendedBodyHoldsMoreThanTheWalkSees) {
    std::vector<Walked> walked = walk_generators(nullptr);
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_FALSE(walked[0].complete);
    EXPECT_FALSE(walked[1].complete);
    EXPECT_TRUE(walked[2].complete);
}

}  // namespace
