// Tasks: the one-shot jobs of asynchronous calls, actor messages and
// `Gələcək`, and awaiting them. Nothing runs in the background: a job runs on
// the run thread, to completion, the first time its task is awaited
// (`await_task`) or started (`run_pending_task`); its outcome is stored in
// the task and every later awaiter receives its own copy. `await_value` is
// the `gözlə` operation. These and `task_new` and `started_task_job` are
// defined in gorev.cpp and declared with the module interface's functions
// (elanlar/icra_funksiyalari.h).
//
// A job is taken out of its task before it runs and the outcome written
// after it returns, so a job may await other tasks or its own (which then
// gives `boş`).
#pragma once

#include "elanlar/icra_funksiyalari.h"
