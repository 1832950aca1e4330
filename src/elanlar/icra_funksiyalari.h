// The runtime's functions that the standard modules call, declared once:
// the runtime's own headers include this file (as a small core's files
// include its public header) and define what it declares, and api/icra.h
// shows it to the modules. Each is the evaluator's own, so a module's call
// costs what the evaluator's own call costs.
//
// Like the other declaration header, metod_funksiyalari.h, it reaches only
// the value core (deyer/, emeliyyat/, ortaq/), below both the runtime and
// the interface, and what it declares never names a scope, a statement,
// the syntax tree or the machine. `Interpreter` stays an incomplete type
// here. A runtime function that no module calls is declared in the
// runtime's own header, not here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/gorev_qeydleri.h"
#include "deyer/yerli.h"
#include "emeliyyat/mersenne.h"
#include "ortaq/metn.h"
#include "ortaq/rc.h"
#include "ortaq/yer.h"

namespace sirav {

class Interpreter;

// --- Calling script code (icra/icraci/cagiris.h, icra/metodlar/metodlar.h) -------------

// Calls any callable value: user functions, builtins (after the count check,
// SRV-T003), bound methods, classes, error kinds, variant constructors and
// callable modules. The callee is borrowed; the arguments are consumed, so
// the caller must not read them afterwards. Not callable: `TipXətası`
// "`{}` çağırıla bilməz" (SRV-T008).
Flow call_value(Interpreter& interp, const Value& callee, std::span<Value> args,
                std::span<NamedArg> named, const std::optional<Yer>& span);

// Runs the built-in method `name` of `receiver` (what `mətn.formatla`
// runs). A name the receiver's type lacks, or a receiver whose type has no
// methods: `ArqumentXətası` "`{}` tipində `{}` üzvü yoxdur" (SRV-T006).
// Errors carry no span; callers add theirs.
Flow call_builtin_method(Interpreter& interp, const Value& receiver, std::string_view name,
                         std::span<Value> args, std::span<NamedArg> named);

// The value a `tut` clause binds: the thrown value, or a new object of a
// class named after the kind with the fields `mesaj`, `kod` (`boş` when
// empty) and `tip` (icra/icraci/cagiris_komekci.h).
Value error_to_value(const RuntimeError& error);

// --- The run's state (icra/icraci/icraci.h) --------------------------------------------

// The arguments after "--" on the command line, in order.
const std::vector<std::string>& script_arguments(const Interpreter& interp);
// The directory of the running script; none when it came from standard input.
const std::optional<std::string>& script_directory(const Interpreter& interp);
// Monotonic seconds (`monotonic_seconds`) at the moment the run was set up.
double run_start_time(const Interpreter& interp);
// The run's one generator, seeded from the clock on first use; every draw
// of the library and of the list methods comes from it, so a seed makes
// them all repeat.
MersenneTwister& run_random(Interpreter& interp);
// Monotonic seconds since a process-wide instant fixed on first use.
double monotonic_seconds();

// --- Iteration and membership (icra/icraci/iterasiya.h, uzvluk.h) ----------------------

// Every element of an iterable value (list, tuple, set, dictionary keys,
// text characters, range, generator, channel, object with an iterator),
// in order; a list's elements are copied without an iterator. Not
// iterable: `TipXətası`.
Result<std::vector<Value>> collect_iterable(Interpreter& interp, const Value& value,
                                            std::optional<Yer> span);

// `needle içindədir container`, as the operator answers it: `Flow::Ok`
// with a `Value::Bool` (icra/icraci/uzvluk.h says how each kind answers).
// A text container wants a text needle, and a container other than a
// text, list, tuple, dictionary, set, range or object with an `ehtiva`
// method fails: `TipXətası` (SRV-T008) at the span.
Flow eval_membership(Interpreter& interp, const Value& needle, const Value& container,
                     std::optional<Yer> span);

// --- Output and input (icra/icraci/cixis.h) --------------------------------------------
// Nothing is written while the interpreter is quiet; the run's captures and
// its scripted input are honoured. The writers answer false when a write to
// standard output failed.

// The line goes into the sink without flushing.
bool write_output_line(Interpreter& interp, std::string_view text);
// The text goes into the sink, which is then flushed.
bool write_output(Interpreter& interp, std::string_view text);
// One line on standard error (or into the error capture), after the sink
// is flushed.
void write_error_line(Interpreter& interp, std::string_view text);
void flush_output(Interpreter& interp);

// The next input line without its "\n" (and a "\r" before it): scripted
// input first, else standard input after the sink is flushed. None at end
// of input, on a read error or for a line that is not UTF-8.
std::optional<std::string> read_input_line(Interpreter& interp);
// Whether input lines come from the scripted queue rather than standard
// input (a prompt that hides what is typed only needs the terminal then).
bool input_is_scripted(const Interpreter& interp);

// --- Waits that a stop signal ends (icra/icraci/proses.h) ------------------------------

// The wait of a builtin for any poll `events` of `fd`, at most `timeout_ms`
// milliseconds (a negative count waits without end): 1 when `fd` is ready
// (or has an error to report), 0 when the time ran out, -1 when a stop
// signal arrived first (`signal_pending`).
int wait_for_fd(int fd, short events, int timeout_ms) noexcept;

// Sleeps `nanoseconds` on the monotonic clock; false when a stop came
// first, also one that came just before the sleep began.
bool pause_unless_stopped(int64_t nanoseconds) noexcept;

// --- Tasks (icra/asinxron/gorev.h) -----------------------------------------------------
// The `Task` record and its `TaskJob` are in the value model.

// A pending task with the job; the name is interned.
Rc<Task> task_new(TextRef name, std::unique_ptr<TaskJob> job);

// The job that calls `function` with `args` (handed over: a job runs once)
// and no named arguments: the job of `Gələcək` (no arguments) and of the
// tasks the task module starts.
std::unique_ptr<TaskJob> started_task_job(Value function, std::vector<Value> args);

// Runs the job if it has not run, with `current_yielder` cleared (a task
// started inside a generator never suspends it), and stores the outcome;
// nothing for a task that has run or is running.
void run_pending_task(Interpreter& interp, Task& task);

// `gözlə`: a task is awaited; a list or tuple holding tasks has them all
// started in order, then each element awaited, giving a list or tuple of
// the results (the first failure ends it); any other value is the result.
Flow await_value(Interpreter& interp, Value value, std::optional<Yer> span);

}  // namespace sirav
