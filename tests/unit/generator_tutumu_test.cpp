// What a generator shows the collector (muhit/izleme_kenarlari.h): from the
// call on, the function and the call's scope; for a body the machine keeps
// waiting without a stack, what its frames hold; for a body suspended on a
// stack of its own, its scopes. Everything the body shows is kept: letting
// it go does nothing, and the generator's own reference to the body is the
// one the collector lets go of.
#include <gtest/gtest.h>

#include <set>
#include <variant>
#include <vector>

#include "icra/asinxron/generator.h"
#include "icra/icraci/icraci.h"
#include "muhit/izleme_kenarlari.h"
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
    "generator funksiya h(a)\n"
    "    seç 1\n"
    "        hal _\n"
    "            ver 1\n"
    "    son\n"
    "son\n"
    "dəyişən yığında = h(işarə)\n"
    "yığında.növbəti()\n"
    "dəyişən təzə = g(işarə)\n";

// Each edge of one record, as the collector's walks see it.
struct Edges {
    std::vector<TrackedBase*> targets;
    size_t kept = 0;        // edges whose letting go does nothing
    size_t body_links = 0;  // references to no tracked record (the body itself)

    void to(TrackedBase* target) {
        if (target) targets.push_back(target);
    }
    void value(Value& v) { to(tracked_record(v)); }
    template <typename T>
    void link(Rc<T>& reference) {
        if constexpr (std::is_base_of_v<TrackedBase, T>)
            to(reference.get());
        else if (reference)
            ++body_links;
    }
    void erased(ErasedRc&, TrackedBase* record) { to(record); }
    void values(std::vector<Value>& items) {
        for (Value& item : items)
            value(item);
    }
    template <typename V>
    void table(NameTable<V>&) {}
    void dict(DictRecord&) {}
    void set(SetRecord&) {}
    void shown(TrackedBase& target, void* field, void (*drop)(void*) noexcept) {
        to(&target);
        if (field == nullptr) {
            // Kept: letting it go leaves the reference where it is.
            const uint32_t count = target.rc_count();
            drop(field);
            EXPECT_EQ(target.rc_count(), count);
            ++kept;
        }
    }
};

// What the test learns of one generator.
struct Walked {
    size_t kept;
    size_t body_links;
    bool met_mark;    // the global list itself
    bool met_holder;  // the body's local list that holds it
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
        Edges edges;
        visit_tracked_edges(*tracked_record(*g), edges);
        Walked w{edges.kept, edges.body_links, false, false, 0};
        for (TrackedBase* target : edges.targets) {
            const auto kind = static_cast<TrackedKind>(target->tracked_kind());
            if (kind == TrackedKind::Scope) ++w.scopes;
            if (target == tracked_record(*mark)) w.met_mark = true;
            if (kind == TrackedKind::List)
                for (const Value& item : static_cast<ListRecord*>(target)->items)
                    w.met_holder = w.met_holder || same_payload(item, *mark);
        }
        walked.push_back(w);
    }
    return walked;
}

// On either engine: no record was made over the bodies' scopes, so what
// the call's scope and the scopes of the blocks a body waits in hold is
// shown as the body's own.
TEST(GeneratorTutumu, TheMachinesWaitingBodyShowsWhatItsFramesHold) {
    std::vector<Walked> walked = walk_generators(&kBytecodeMachine);
    ASSERT_EQ(walked.size(), 3u);
    // Waiting at its own `ver`: its walk over the argument and the local
    // list that holds it are seen.
    EXPECT_TRUE(walked[0].met_mark);
    EXPECT_TRUE(walked[0].met_holder);
    // Suspended in a `seç` arm, on its stack: its function, and its scope
    // with the argument.
    EXPECT_TRUE(walked[1].met_mark);
    // Never resumed: the function and the call's scope, which holds the
    // argument.
    EXPECT_TRUE(walked[2].met_mark);
    EXPECT_FALSE(walked[2].met_holder);
    for (const Walked& w : walked) {
        EXPECT_GE(w.scopes, 1u);
        EXPECT_GE(w.kept, 2u);
        EXPECT_EQ(w.body_links, 1u);
    }
}

TEST(GeneratorTutumu, TheTreeWalkersBodyShowsItsScopes) {
    std::vector<Walked> walked = walk_generators(nullptr);
    ASSERT_EQ(walked.size(), 3u);
    // Waiting on its stack in a loop: the local list in the call's scope.
    EXPECT_TRUE(walked[0].met_holder);
    EXPECT_FALSE(walked[2].met_holder);
    for (const Walked& w : walked) {
        EXPECT_TRUE(w.met_mark);
        EXPECT_GE(w.scopes, 1u);
        EXPECT_GE(w.kept, 2u);
        EXPECT_EQ(w.body_links, 1u);
    }
}

}  // namespace
