/*
 * Makes tasks, runs their jobs and collects what they gave. Both await_task and run_pending_task
 * start a job through run_job, which leaves the outcome in the task. For a list or tuple,
 * await_value first runs the tasks in it, then gathers the results into a new container of the
 * same kind.
 */
#include "icra/asinxron/gorev.h"

#include <utility>
#include <vector>

#include "deyer/deyerler.h"
#include "icra/icraci/icraci.h"
#include "ortaq/interner.h"

namespace sirav {

namespace {

// Takes the job out, runs it and stores what it gave.
void run_job(Interpreter& interp, Task& task) {
    std::unique_ptr<TaskJob> job = std::move(task.job);
    Flow result = job->run(interp);
    task.outcome.kind = result.is_ok() ? TaskOutcome::Done : TaskOutcome::Failed;
    task.outcome.flow = std::move(result);
}

bool holds_task(const std::vector<Value>& items) noexcept {
    for (const Value& v : items)
        if (v.is(Value::Task)) return true;
    return false;
}

// The call of a function with positional arguments: the job of `Gələcək`
// and of the tasks the task module starts.
struct StartedCall final : TaskJob {
    StartedCall(Value f, std::vector<Value> a) : function(std::move(f)), args(std::move(a)) {}
    Flow run(Interpreter& interp) override {
        return call_value(interp, function, args, {}, std::nullopt);
    }
    void held_values(HeldValueVisitor& visit) override {
        visit(function);
        for (Value& arg : args)
            visit(arg);
    }
    Value function;
    std::vector<Value> args;
};

}  // namespace

Rc<Task> task_new(TextRef name, std::unique_ptr<TaskJob> job) {
    auto task = make_rc<Task>();
    task->name = intern_text(name);
    task->job = std::move(job);
    return task;
}

std::unique_ptr<TaskJob> started_task_job(Value function, std::vector<Value> args) {
    return std::make_unique<StartedCall>(std::move(function), std::move(args));
}

Flow await_task(Interpreter& interp, Task& task) {
    // The running job may drop the last other reference to the task, whose outcome is still
    // written afterwards.
    Rc<Task> keep(&task);
    if (task.outcome.kind == TaskOutcome::Pending && task.job) run_job(interp, task);
    if (task.outcome.kind == TaskOutcome::Pending) return Value();
    return task.outcome.flow.clone();
}

void run_pending_task(Interpreter& interp, Task& task) {
    if (task.outcome.kind != TaskOutcome::Pending || !task.job) return;
    Rc<Task> keep(&task);
    // Calls made by the job take their outside-a-body form, even when a generator body started it.
    Yielder* yielder = std::exchange(interp.current_yielder, nullptr);
    run_job(interp, task);
    interp.current_yielder = yielder;
}

Flow await_value(Interpreter& interp, Value value, std::optional<Yer> span) {
    if (value.is(Value::Task)) return await_task(interp, value.as<Task>());
    bool is_list = value.is(Value::List);
    if (!is_list && !value.is(Value::Tuple)) return value;
    // A copy, since a running job may change the list being awaited.
    std::vector<Value> items = is_list ? value.as_list().items : value.as_tuple().items;
    // Only direct items count: [[t]] comes back as it is, while in [t, [u]] the recursion below
    // awaits u too.
    if (!holds_task(items)) return value;
    // A failure does not stop this pass: in [a, b] with a failing, b still runs before the next
    // loop returns the failure of a.
    for (const Value& v : items)
        if (v.is(Value::Task)) run_pending_task(interp, v.as<Task>());
    std::vector<Value> results;
    results.reserve(items.size());
    for (Value& v : items)
        results.push_back(TRY(await_value(interp, std::move(v), span)));
    return is_list ? list_value_new(std::move(results)) : tuple_value_new(std::move(results));
}

}  // namespace sirav
