// Tasks: the one-shot jobs of asynchronous calls, actor messages and
// `Gələcək`, and awaiting them. Nothing runs in the background: a job runs on
// the run thread, to completion, the first time its task is awaited
// (`await_task`) or started (`run_pending_task`); its outcome is stored in
// the task and every later awaiter receives its own copy. `await_value` is
// the `gözlə` operation.
//
// A job is taken out of its task before it runs and the outcome written
// after it returns, so a job may await other tasks or its own (which then
// gives `boş`).
#pragma once

#include <optional>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/gorev_qeydleri.h"
#include "ortaq/metn.h"
#include "ortaq/rc.h"
#include "ortaq/yer.h"

namespace sirav {

class Interpreter;

// A pending task with the job; the name is interned.
Rc<Task> task_new(TextRef name, TaskJob job);

// The job that calls `function` with `args` (handed over: a job runs once)
// and no named arguments: the job of `Gələcək` (no arguments) and of the
// tasks the task module starts.
TaskJob started_task_job(Value function, std::vector<Value> args);

// Runs the job if it has not run, then the stored outcome: a copy of the
// value, or an independent copy of the failure or signal. `boş` while the
// job is running further up.
Flow await_task(Interpreter& interp, Task& task);

// Runs the job if it has not run, with `current_yielder` cleared (a task
// started inside a generator never suspends it), and stores the outcome;
// nothing for a task that has run or is running.
void run_pending_task(Interpreter& interp, Task& task);

// `gözlə`: a task is awaited; a list or tuple holding tasks has them all
// started in order, then each element awaited, giving a list or tuple of
// the results (the first failure ends it); any other value is the result.
Flow await_value(Interpreter& interp, Value value, std::optional<Yer> span);

}  // namespace sirav
