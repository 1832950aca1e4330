// The running interpreter as a builtin sees it. `Interpreter` stays an
// incomplete type here: a module reaches the run only through these
// functions, never through its fields, and nothing here includes the
// evaluator. Each function is the evaluator's own (declared again here,
// checked against the evaluator's declaration by api/icra.cpp), so a
// module's call costs what the evaluator's own call costs.
//
// - Calling back into script code: `call_value` for any callable value,
//   `call_and_await` for a callback that may be asynchronous,
//   `collect_iterable` for any iterable, `call_builtin_method` for the
//   built-in methods of a value by name (what `mətn.formatla` runs).
// - The value a `tut` clause binds for an error (`error_to_value`), and
//   the place of its span (`span_location_text`).
// - The language's own membership test and conversions by type name
//   (`eval_membership`, `convert_value`), so that a module's `ehtiva` or
//   conversion answers as `içindədir` and `kimi` do.
// - Output and input: `write_output_line`, `write_output`,
//   `write_error_line`, `flush_output`, `read_input_line` and
//   `read_all_input`, which honour the run's quiet flag, its captures and
//   its scripted input.
// - Expressions of the language written in a text, parsed and evaluated
//   in a scope the module builds (metn_ifadesi.h), for template tags.
// - Whether a stop signal arrived (`signal_pending`, ortaq/durma_siqnali.h)
//   and a wait that a stop signal ends (`wait_for_fd`).
// - The run's own state: the script's arguments and directory, the moment
//   the run started and its random generator (mersenne.h).
// - Tasks, whose records are in the value model, and the stable sort that
//   tolerates an inconsistent order (ortaq/dozumlu_siralama.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/deyerler.h"
#include "api/metn_ifadesi.h"
#include "deyer/gorev_qeydleri.h"
#include "emeliyyat/mersenne.h"
#include "ortaq/dozumlu_siralama.h"
#include "ortaq/durma_siqnali.h"
#include "ortaq/rc.h"
#include "ortaq/yer.h"

namespace sirav {

class Interpreter;

// --- Calling script code -------------------------------------------------------------

// Calls any callable value: user functions, builtins (after the count check,
// SRV-T003), bound methods, classes, error kinds, variant constructors and
// callable modules. The callee is borrowed; the arguments are consumed, so
// the caller must not read them afterwards. Not callable: `TipXətası`
// "`{}` çağırıla bilməz" (SRV-T008).
Flow call_value(Interpreter& interp, const Value& callee, std::span<Value> args,
                std::span<NamedArg> named, const std::optional<Yer>& span);

// The value a `tut` clause binds: the thrown value, or a new object of a
// class named after the kind with the fields `mesaj`, `kod` (`boş` when
// empty) and `tip`.
Value error_to_value(const RuntimeError& error);

// "{path}:{line}:{column}" of a span (line and column from 1, counted in
// characters) in the run thread's source registry; "?" for a span whose
// source is not registered. What an error report shows as its place.
std::string span_location_text(const Yer& yer);

// --- The run's state -----------------------------------------------------------------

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

// --- Iteration, membership and conversion -------------------------------------------

// Every element of an iterable value (list, tuple, set, dictionary keys,
// text characters, range, generator, channel, object with an iterator),
// in order. Not iterable: `TipXətası`.
Result<std::vector<Value>> collect_iterable(Interpreter& interp, const Value& value,
                                            std::optional<Yer> span);

// `needle içindədir container`, as the operator answers it.
Flow eval_membership(Interpreter& interp, const Value& needle, const Value& container,
                     std::optional<Yer> span);

// `value kimi target`: the conversion by the name of a type.
Flow convert_value(Interpreter& interp, const Value& value, std::string_view target,
                   std::optional<Yer> span);

// The built-in method `name` of `receiver` (what `mətn.formatla` runs).
Flow call_builtin_method(Interpreter& interp, const Value& receiver, std::string_view name,
                         std::span<Value> args, std::span<NamedArg> named);

// Calls `callee` with `positional` (consumed; no named arguments, no span)
// and, while the result is a task, awaits it, running its job if it has not
// run: a handler that is an `asinxron` function gives its final value. Any
// failure of the call or of an awaited job is passed on unchanged.
Flow call_and_await(Interpreter& interp, const Value& callee, std::span<Value> positional);

// --- Output and input ----------------------------------------------------------------
// They honour the run's quiet flag, its captures and its scripted input.
// The writers answer false when a write to standard output failed.

bool write_output_line(Interpreter& interp, std::string_view text);
bool write_output(Interpreter& interp, std::string_view text);
void write_error_line(Interpreter& interp, std::string_view text);
void flush_output(Interpreter& interp);
// One line of input without its end; none at the end of input.
std::optional<std::string> read_input_line(Interpreter& interp);
// Whether the run's input comes from a scripted queue, not a terminal.
bool input_is_scripted(const Interpreter& interp);
std::string read_all_input(Interpreter& interp);

// The wait of a builtin on a descriptor, ended early by a stop signal
// (`signal_pending`): 1 when `fd` is ready (or has an error to report), 0
// when `timeout_ms` ran out (a negative count waits without end), -1 when
// a stop signal arrived first.
int wait_for_fd(int fd, short events, int timeout_ms) noexcept;

// Sleeps `nanoseconds` on the monotonic clock; false when a stop came
// first, also one that came just before the sleep began.
bool pause_unless_stopped(int64_t nanoseconds) noexcept;

// Writes out the interpreter's buffered output and ends the process by the
// pending signal: what a builtin does when its wait ended by one.
[[noreturn]] void stop_for_signal(Interpreter& interp);

// --- Tasks ---------------------------------------------------------------------------
// The `Task` record and its `TaskJob` are in the value model.

// A pending task with the job; the name is interned.
Rc<Task> task_new(TextRef name, TaskJob job);
// The job that calls `function` with `args` (handed over: a job runs once).
TaskJob started_task_job(Value function, std::vector<Value> args);
// Runs the job if it has not run, then the stored outcome.
Flow await_task(Interpreter& interp, Task& task);
// Runs the job if it has not run and stores the outcome.
void run_pending_task(Interpreter& interp, Task& task);
// `gözlə`: a task is awaited; a list or tuple holding tasks has them all
// started, then each awaited; any other value is the result.
Flow await_value(Interpreter& interp, Value value, std::optional<Yer> span);

}  // namespace sirav
