// The records of generators and tasks: `Generator` with its
// `GeneratorSource`, and `Task` with its one-shot job and `TaskOutcome`.
//
// Fields only: resuming generators, running and awaiting tasks belong to
// the evaluator. A coroutine is an `ErasedRc` here; the evaluator owns its
// type.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/izlenen_novler.h"
#include "deyer/tutacaq.h"
#include "ortaq/metn.h"
#include "ortaq/rc.h"

namespace sirav {

struct Generator;

// Where a generator's values come from.
struct GeneratorSource {
    enum Kind : uint8_t { Coroutine, List, Map, Filter, Skip, Empty };

    Kind kind = Empty;
    ErasedRc coroutine;         // Coroutine: the coroutine and its stack
    TextRef name;               // Coroutine: the function's name
    std::vector<Value> values;  // List: the values, handed out from `cursor`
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

// The job of a task: run once, when the task is awaited or started.
using TaskJob = std::function<Flow(Interpreter&)>;

struct TaskOutcome {
    enum Kind : uint8_t { Pending, Done, Failed };

    Kind kind = Pending;
    Flow flow;  // Done: `Flow::Ok` with the value; Failed: the non-Ok flow
};

// The record behind `Value::Task`.
struct Task : RcBase {
    TextRef name;  // interned
    TaskJob job;   // empty once taken
    TaskOutcome outcome;
};

}  // namespace sirav
