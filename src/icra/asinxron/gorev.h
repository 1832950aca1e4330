// Tasks: the one-shot jobs of asynchronous calls, actor messages and
// `Gələcək`, and awaiting them. Nothing runs in the background: a job runs on
// the run thread, to completion, the first time its task is awaited
// (`await_task`) or started (`run_pending_task`); its outcome is stored in
// the task and every later awaiter receives its own copy. `await_value` is
// the `gözlə` operation. All are defined in gorev.cpp; the modules' share
// (`task_new`, `started_task_job`, `run_pending_task`, `await_value`) is
// declared with the module interface's functions
// (elanlar/icra_funksiyalari.h).
//
// A job is taken out of its task before it runs and the outcome written
// after it returns, so a job may await other tasks or its own (which then
// gives `boş`).
#pragma once

#include "elanlar/icra_funksiyalari.h"

namespace sirav {

// Runs the job if it has not run, then the stored outcome: a copy of the
// value, or an independent copy of the failure or signal. `boş` while the
// job is running further up.
Flow await_task(Interpreter& interp, Task& task);

}  // namespace sirav
