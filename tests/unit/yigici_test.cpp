// The collector over record graphs built by hand: what only reaches itself
// is freed, whatever kinds hold it together, and nothing that something
// outside holds is, whether the outside is a value, an opaque record or an
// older generation; the end of a frame tries what was made since it began,
// all of it or, past its bound, nothing; the schedule's table, and the
// checks of a check build.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "deyer/deyerler.h"
#include "muhit/cerceve_sonu.h"
#include "muhit/yigici.h"

using namespace sirav;

namespace {

// A record whose end the test sees: the state of a native object, which
// counts its ends and holds a value it shows to the collector (`shown`)
// and one it keeps to itself (`hidden`, as an opaque record does).
struct Probe final : NativeState {
    explicit Probe(int& ends_counter) : ends(ends_counter) {}
    ~Probe() override { ++ends; }
    void held_values(HeldValueVisitor& visit) override { visit(shown); }
    int& ends;
    Value shown;
    Value hidden;
};

Value probe_value(int& ends) {
    return Value::from(native_object_new("sınaq", make_rc<Probe>(ends)));
}

Probe& probe_of(const Value& object) {
    return static_cast<Probe&>(*object.as<NativeObject>().state);
}

ItemStore& items_of(const Value& list) {
    return list.as<ListRecord>().items;
}

// A function made over `scope`, as a declaration makes one.
Value function_over(const EnvRef& scope) {
    Rc<UserFunction> f = make_rc<UserFunction>();
    f->name = intern_text("f");
    f->closure = ErasedRc(scope);
    scope->mark_captured();
    return Value::from(std::move(f));
}

// A group that holds a probe and only reaches itself once `build`'s answer
// (what holds it from outside) is let go.
struct Shape {
    const char* name;
    std::function<Value(int& ends)> build;
};

const std::vector<Shape>& cycle_shapes() {
    static const std::vector<Shape> shapes = {
        {"a list that holds itself",
         [](int& ends) {
             Value list = list_value_new({probe_value(ends)});
             items_of(list).push_back(list);
             return list;
         }},
        {"two lists that hold each other",
         [](int& ends) {
             Value a = list_value_new({probe_value(ends)});
             Value b = list_value_new({a});
             items_of(a).push_back(b);
             return a;
         }},
        {"a dictionary that holds itself under a key and as a value",
         [](int& ends) {
             Value dict = dict_value_new();
             dict.as<DictRecord>().set(tuple_value_new({dict}), probe_value(ends));
             dict.as<DictRecord>().set(Value::from_int(1), dict);
             return dict;
         }},
        {"a set that holds a tuple that holds a list that holds the set",
         [](int& ends) {
             Value set = set_value_new();
             Value list = list_value_new({probe_value(ends), set});
             set.as<SetRecord>().add(tuple_value_new({list}));
             return set;
         }},
        {"a native state that shows the list that holds its object",
         [](int& ends) {
             Value object = probe_value(ends);
             Value list = list_value_new({object});
             probe_of(object).shown = list;
             return list;
         }},
        {"a function and the scope it was made in, which holds it",
         [](int& ends) {
             EnvRef scope = make_rc<Environment>(make_rc<Environment>());
             Value f = function_over(scope);
             env_define(*scope, "f", f, false);
             env_define(*scope, "p", probe_value(ends), false);
             return f;
         }},
        {"a class whose method is made over the scope that holds the class",
         [](int& ends) {
             EnvRef scope = make_rc<Environment>(make_rc<Environment>());
             Rc<ClassDef> c = make_rc<ClassDef>();
             c->name = intern_text("C");
             c->scope = ErasedRc(scope);
             Value method = function_over(scope);
             c->methods.set(intern_text("m"), Rc<UserFunction>(&method.as<UserFunction>()));
             Rc<Instance> object = Instance::make(c, kFirstObjectRoom);
             object->set_field(intern_text("p"), probe_value(ends));
             env_define(*scope, "C", Value::from(c), false);
             env_define(*scope, "o", Value::from(object), false);
             return Value::from(object);
         }},
        {"a bound method whose object holds it",
         [](int& ends) {
             Rc<Instance> object = Instance::make(make_rc<ClassDef>(), kFirstObjectRoom);
             Rc<BoundMethodRecord> bound = make_rc<BoundMethodRecord>();
             bound->receiver = Value::from(object);
             bound->name = intern_text("m");
             object->set_field(intern_text("b"), Value::from(bound));
             object->set_field(intern_text("p"), probe_value(ends));
             return Value::from(object);
         }},
    };
    return shapes;
}

}  // namespace

TEST(Collector, FreesEveryShapeThatOnlyReachesItself) {
    for (const Shape& shape : cycle_shapes()) {
        int ends = 0;
        Value outside = shape.build(ends);
        collect_everything();
        EXPECT_EQ(ends, 0) << shape.name << ": freed while held from outside";
        outside = Value();
        EXPECT_EQ(ends, 0) << shape.name << ": counting alone freed a cycle";
        collect_everything();
        EXPECT_EQ(ends, 1) << shape.name << ": left after a full collection";
    }
}

TEST(Collector, KeepsWhatAnOpaqueRecordHolds) {
    int ends = 0;
    Value keeper = probe_value(ends);
    {
        Value list = list_value_new({probe_value(ends)});
        items_of(list).push_back(list);
        // The keeper holds the cycle where the collector cannot see.
        probe_of(keeper).hidden = list;
    }
    collect_everything();
    EXPECT_EQ(ends, 0);
    // Once the keeper goes, the cycle only reaches itself.
    keeper = Value();
    EXPECT_EQ(ends, 1);
    collect_everything();
    EXPECT_EQ(ends, 2);
}

// A native state whose end runs a whole collection, as dropping a waiting
// generator's body may end a frame and try what was made since.
struct CollectsAtItsEnd final : NativeState {
    explicit CollectsAtItsEnd(int& ends_counter) : ends(ends_counter) {}
    ~CollectsAtItsEnd() override {
        collect_everything();
        ++ends;
    }
    int& ends;
};

TEST(Collector, LeavesRecordsBeingDestroyedAlone) {
    // The list and the object are being destroyed, their counts gone, when
    // the collection runs: neither is garbage to free a second time, and
    // what the list still holds stays whole.
    int ends = 0;
    {
        Value kept = list_value_new({probe_value(ends)});
        Value list = list_value_new(
            {kept, Value::from(native_object_new("sınaq", make_rc<CollectsAtItsEnd>(ends))),
             probe_value(ends)});
        kept = Value();
    }
    EXPECT_EQ(ends, 3);
    collect_everything();
    EXPECT_EQ(ends, 3);
}

TEST(Collector, YoungCollectionsLeaveTheOlderGenerationsAlone) {
    int ends = 0;
    Value outside = list_value_new({probe_value(ends)});
    items_of(outside).push_back(outside);
    // Survivors move out of the young generation.
    collect_young();
    outside = Value();
    collect_young();
    EXPECT_EQ(ends, 0) << "a young collection looked at an older record";
    collect_everything();
    EXPECT_EQ(ends, 1);
}

TEST(Collector, AYoungCycleHeldByAnOldRecordStays) {
    int ends = 0;
    Value old_holder = list_value_new();
    collect_young();  // the holder is old now
    {
        Value cycle = list_value_new({probe_value(ends)});
        items_of(cycle).push_back(cycle);
        items_of(old_holder).push_back(cycle);
    }
    collect_young();
    EXPECT_EQ(ends, 0);
    items_of(old_holder).clear();
    collect_young();
    collect_everything();
    EXPECT_EQ(ends, 1);
}

// The end of a frame: the run starts where the scope was made, so a record
// made before it and held by its group keeps the group (it counts as held
// from outside), one made after it is tried with it, and the owner's
// reference counts as the run's own.
TEST(FrameEnd, TriesWhatWasMadeSinceTheScopeAndFreesItAtOnce) {
    int ends = 0;
    EnvRef parent = make_rc<Environment>(make_rc<Environment>());
    Value older = list_value_new();  // made before the scope
    Environment* scope = new Environment(parent);
    scope->rc_increment();                             // the owner's reference
    Value list = list_value_new({probe_value(ends)});  // made before the capture
    Value f = function_over(EnvRef(scope));
    env_define(*scope, "f", f, false);
    items_of(list).push_back(f);
    env_define(*scope, "l", list, false);
    items_of(older).push_back(list);
    f = Value();
    list = Value();
    // Held by an older record: the group stays when the frame ends.
    if (EnvRef held = env_let_go(scope)) env_end_captured(std::move(held));
    EXPECT_EQ(ends, 0);
    collect_everything();
    EXPECT_EQ(ends, 0);
    // The same frame without the older holder goes when it ends.
    Environment* second = new Environment(parent);
    second->rc_increment();
    Value kept = list_value_new({probe_value(ends)});
    Value g = function_over(EnvRef(second));
    items_of(kept).push_back(g);
    env_define(*second, "l", kept, false);
    kept = Value();
    g = Value();
    if (EnvRef held = env_let_go(second)) env_end_captured(std::move(held));
    EXPECT_EQ(ends, 1) << "the frame's own group outlived the frame";
    items_of(older).clear();
    collect_everything();
    EXPECT_EQ(ends, 2);
}

// A frame made the way a call makes one: its scope over `parent`, with the
// owner's reference, and a function made over it in its slot `f`.
Environment* frame_with_function(const EnvRef& parent) {
    Environment* scope = new Environment(parent);
    scope->rc_increment();  // the owner's reference
    env_define(*scope, "f", function_over(EnvRef(scope)), false);
    return scope;
}

void end_frame(Environment* scope) {
    if (EnvRef held = env_let_go(scope)) env_end_captured(std::move(held));
}

// Links made on this thread so far: a frame's end knows how many were made
// since it began by this count alone.
uint32_t links_so_far() {
    return detail::t_chain.linked;
}

// What the end of a frame tries is what was made since it began: what the
// frame made and let go goes at its end, whatever shape holds it; what was
// made before is never looked at, however much of it there is.
TEST(FrameEnd, TriesWhatWasMadeSinceItBeganAndNothingOlder) {
    int ends = 0;
    const EnvRef parent = make_rc<Environment>(make_rc<Environment>());
    parent->mark_captured();  // linked before any frame begins
    // Older: a list of many lists, which the frame's scope will refer to.
    Value older = list_value_new();
    for (int i = 0; i < 2000; ++i)
        items_of(older).push_back(list_value_new({older}));
    Environment* scope = frame_with_function(parent);
    env_define(*scope, "older", older, false);
    env_define(*scope, "p", probe_value(ends), false);
    // Made in the frame and let go: cycles, each holding a probe.
    for (int i = 0; i < 500; ++i) {
        Value cycle = list_value_new({probe_value(ends)});
        items_of(cycle).push_back(cycle);
    }
    const uint64_t looked = collector_counts().looked_at;
    end_frame(scope);
    // The scope, its function, the first probe's object and state, and the
    // cycles with theirs, each a list, an object and a state.
    EXPECT_EQ(collector_counts().looked_at - looked, 4u + 3 * 500);
    EXPECT_EQ(ends, 501) << "what the frame made and let go outlived the frame";
    items_of(older).clear();
}

// A frame's end decides from the links made since it began whether its
// run fits the bound, and either tries them all or begins nothing: no run
// is left half done. Over a table of sizes around the bound.
TEST(FrameEnd, FinishesWhatItBeginsOrBeginsNothing) {
    const EnvRef parent = make_rc<Environment>(make_rc<Environment>());
    parent->mark_captured();  // linked before any frame begins
    const uint32_t sizes[] = {0,
                              1,
                              100,
                              kFrameRecords / 2,
                              kFrameRecords - 3,
                              kFrameRecords - 2,
                              kFrameRecords + 1,
                              2 * kFrameRecords};
    for (const uint32_t size : sizes) {
        int ends = 0;
        Environment* scope = frame_with_function(parent);
        const uint32_t began = scope->made_at();
        env_define(*scope, "p", probe_value(ends), false);
        // `size` links in all beside the scope and its function: the
        // probe's two, then lists that hold themselves.
        while (links_so_far() - began < size + 2) {
            Value cycle = list_value_new();
            items_of(cycle).push_back(cycle);
        }
        const uint32_t made = links_so_far() - began;
        const CollectorCounts before = collector_counts();
        end_frame(scope);
        const CollectorCounts& after = collector_counts();
        if (made <= kFrameRecords) {
            EXPECT_EQ(after.frame_runs - before.frame_runs, 1u) << size;
            EXPECT_EQ(after.looked_at - before.looked_at, made) << size;
            EXPECT_EQ(after.freed - before.freed, made) << size;
            EXPECT_EQ(ends, 1) << size << ": a begun run left the frame's group";
        } else {
            EXPECT_EQ(after.frames_left - before.frames_left, 1u) << size;
            EXPECT_EQ(after.looked_at, before.looked_at) << size << ": a run past the bound began";
            EXPECT_EQ(ends, 0) << size;
        }
        collect_everything();
        EXPECT_EQ(ends, 1) << size;
    }
}

// What an inner frame's end tried and found held, an enclosing frame's
// end steps over: a deep recursion whose frames each declare a function
// tries each record once, however deep, and each frame's own group still
// goes at its end.
TEST(FrameEnd, EnclosingFramesStepOverWhatInnerOnesTried) {
    int ends = 0;
    const EnvRef parent = make_rc<Environment>(make_rc<Environment>());
    parent->mark_captured();        // linked before any frame begins
    Value kept = list_value_new();  // held from outside throughout
    constexpr int kDepth = 50;
    constexpr int kLists = 100;
    std::vector<Environment*> frames;
    for (int depth = 0; depth < kDepth; ++depth) {
        frames.push_back(frame_with_function(frames.empty() ? parent : EnvRef(frames.back())));
        env_define(*frames.back(), "p", probe_value(ends), false);
    }
    // The deepest frame makes lists that outlive every frame.
    for (int i = 0; i < kLists; ++i)
        items_of(kept).push_back(list_value_new({kept}));
    const uint64_t looked = collector_counts().looked_at;
    for (int depth = kDepth - 1; depth >= 0; --depth) {
        end_frame(frames[depth]);
        EXPECT_EQ(ends, kDepth - depth) << "a frame's own group outlived it at depth " << depth;
    }
    // Each frame's scope, function, probe object and state, once; the lists
    // once, at the deepest frame's end.
    EXPECT_EQ(collector_counts().looked_at - looked, 4u * kDepth + kLists);
    items_of(kept).clear();
    collect_everything();
}

// A holder that shows one counted reference twice: a fault of the edges.
// A check build stops at the count that goes below zero; a release build
// keeps everything the run looked at, and frees the group once the edges
// are right.
struct ShowsTwice final : NativeState {
    explicit ShowsTwice(int& ends_counter) : ends(ends_counter) {}
    ~ShowsTwice() override { ++ends; }
    void held_values(HeldValueVisitor& visit) override {
        visit(shown);
        if (twice) visit(shown);
    }
    int& ends;
    bool twice = true;
    Value shown;
};

TEST(CollectorChecks, ACountBelowZeroStopsACheckBuildAndKeepsAllInARelease) {
    int ends = 0;
    auto faulty_group = [&ends] {
        Value object = Value::from(native_object_new("sınaq", make_rc<ShowsTwice>(ends)));
        Value list = list_value_new({object});
        static_cast<ShowsTwice&>(*object.as<NativeObject>().state).shown = list;
        return list;
    };
    if constexpr (kCollectorChecks) {
        EXPECT_DEATH(
            {
                faulty_group();
                collect_everything();
            },
            "yığıcı: a count went below zero");
        return;
    }
    Value list = faulty_group();
    ShowsTwice& state = static_cast<ShowsTwice&>(*items_of(list)[0].as<NativeObject>().state);
    list = Value();
    collect_everything();
    EXPECT_EQ(ends, 0) << "a faulty run freed what it looked at";
    state.twice = false;
    collect_everything();
    EXPECT_EQ(ends, 1);
}

// The schedule: every row holds a number; a frame's end looks at less than
// a young collection would; and the generation a due collection takes
// follows the rows, case by case.
TEST(CollectorSchedule, RowsAndTheGenerationDue) {
    for (const ScheduleRow& row : kCollectorSchedule)
        EXPECT_GT(row.value, 0u) << row.name;
    EXPECT_EQ(std::size(kCollectorSchedule), 8u);
    EXPECT_GE(kFrameRecords, kYoungRecords);
    EXPECT_GE(kOldGrowthShare, 2u);

    struct Case {
        uint32_t young_since_middle, middle_since_old;
        size_t old_held, old_gained;
        Generation due;
    };
    const uint32_t y = kYoungPerMiddle, m = kMiddlePerOld;
    const size_t share = 1000 / kOldGrowthShare;
    const Case cases[] = {
        {0, 0, 0, 0, Generation::Young},
        {y - 1, m, 1000, 1000, Generation::Old},
        {y - 1, m - 1, 1000, 1000, Generation::Young},
        {y, m - 1, 1000, 1000, Generation::Middle},
        {y, m, 1000, share, Generation::Middle},   // gained no more than its share
        {y, m, 1000, share + 1, Generation::Old},  // gained past it
        {0, m, 0, 1, Generation::Old},             // an empty old generation gained one
        {0, m, 0, 0, Generation::Young},           // nothing gained, nothing due
        {y * 3, m * 3, 1000, 0, Generation::Middle},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            due_generation(c.young_since_middle, c.middle_since_old, c.old_held, c.old_gained),
            c.due)
            << c.young_since_middle << " " << c.middle_since_old << " " << c.old_held << " "
            << c.old_gained;
}

// Linking past the young threshold asks for a collection at the next safe
// point, and never runs one there and then.
TEST(CollectorSchedule, AsksForACollectionPastTheYoungThreshold) {
    collect_due();
    ASSERT_FALSE(attention_pending());
    auto collections = [] {
        const CollectorCounts& counts = collector_counts();
        return counts.young + counts.middle + counts.old;
    };
    const uint64_t before = collections();
    std::vector<Value> made;
    for (uint32_t i = 0; i < kYoungRecords; ++i)
        made.push_back(list_value_new());
    EXPECT_FALSE(attention_pending());
    made.push_back(list_value_new());
    EXPECT_TRUE(attention_pending());
    EXPECT_EQ(collections(), before);
    collect_due();
    EXPECT_EQ(collections(), before + 1);
    EXPECT_FALSE(attention_pending());
}
