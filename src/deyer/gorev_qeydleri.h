// The records of generators and tasks: `Generator` with its
// `GeneratorSource`, and `Task` with its one-shot `TaskJob` and
// `TaskOutcome`.
//
// Fields only: resuming generators, running and awaiting tasks belong to
// the evaluator. A generator function's call is a `GeneratorBody` here, a
// coroutine whose type the evaluator owns and that shows the collector what
// the body holds. A job is made by whoever starts the task, and shows the
// collector the values it holds until it runs, as a native state does.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/deyer_saxlayan.h"
#include "deyer/izlenen_novler.h"
#include "ortaq/korutin.h"
#include "ortaq/metn.h"
#include "ortaq/rc.h"

namespace sirav {

struct Generator;

// The coroutine of one call of a generator function, from the call to the
// body's end; what it is belongs to the evaluator (icra/asinxron/
// generator.h). It shows the counted references the body holds, all as
// kept (deyer_saxlayan.h): the function, the call's scope, the value being
// handed out and what the body's frames hold while it waits, wherever it
// waits. The generator asks for them only while it is the body's one
// owner (a resumption holds the body too while it runs), and the collector
// lets go of the body as a whole, through the generator.
struct GeneratorBody : Coroutine {
    ~GeneratorBody() override = default;
    virtual void held_values(HeldValueVisitor& visit) = 0;
};

// Where a generator's values come from.
struct GeneratorSource {
    enum Kind : uint8_t { Coroutine, List, Map, Filter, Skip, Empty };

    Kind kind = Empty;
    Rc<GeneratorBody> coroutine;  // Coroutine: the coroutine and its stack
    TextRef name;                 // Coroutine: the function's name
    std::vector<Value> values;    // List: the values, handed out from `cursor`
    size_t cursor = 0;
    Value function;        // Map: the function; Filter: the predicate; Skip: the limit
    Rc<Generator> inner;   // Map, Filter, Skip
    uint64_t counter = 0;  // Skip
};

// The record behind `Value::Generator`.
struct Generator : Tracked<TrackedKind::Generator> {
    bool busy = false;  // set while one resumption runs
    GeneratorSource source;
    bool finished = false;
    bool coroutine_done = false;
};

// The job of a task: run once, when the task is awaited or started. Until
// then it shows the values it holds (deyer/deyer_saxlayan.h says how); a
// job that holds none shows nothing.
struct TaskJob {
    virtual ~TaskJob() = default;
    virtual Flow run(Interpreter& interp) = 0;
    virtual void held_values(HeldValueVisitor& visit) { (void)visit; }
};

// A job over a closure that holds no script values.
template <typename F>
struct ClosureJob final : TaskJob {
    explicit ClosureJob(F f) : closure(std::move(f)) {}
    Flow run(Interpreter& interp) override { return closure(interp); }
    F closure;
};
template <typename F>
std::unique_ptr<TaskJob> closure_job(F closure) {
    return std::make_unique<ClosureJob<std::decay_t<F>>>(std::move(closure));
}

struct TaskOutcome {
    enum Kind : uint8_t { Pending, Done, Failed };

    Kind kind = Pending;
    Flow flow;  // Done: `Flow::Ok` with the value; Failed: the non-Ok flow
};

// The record behind `Value::Task`.
struct Task : Tracked<TrackedKind::Task> {
    TextRef name;                  // interned
    std::unique_ptr<TaskJob> job;  // null once taken
    TaskOutcome outcome;
};

}  // namespace sirav
