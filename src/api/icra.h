// The running interpreter as a builtin sees it. `Interpreter` stays an
// incomplete type here: a module reaches the run only through these
// functions, never through its fields.
//
// - Calling back into script code: `call_value` for any callable value,
//   `collect_iterable` and the iteration protocol for any iterable,
//   `call_builtin_method` for the built-in methods of a value by name (what
//   `mətn.formatla` runs), and the sorts of script values
//   (`sort_values_by_key`, which may call a key function, and
//   `sort_values_with_comparator`).
// - The value a `tut` clause binds for an error (`error_to_value`), and
//   the place of its span (`span_location_text`).
// - The language's own membership test and conversions by type name
//   (`eval_membership`, `convert_value`), so that a module's `ehtiva` or
//   conversion answers as `içindədir` and `kimi` do.
// - Output and input: `write_output_line`, `write_output`,
//   `write_error_line`, `flush_output`, `read_input_line` and
//   `read_all_input`, which honour the run's quiet flag, its captures and
//   its scripted input (cixis.h).
// - Expressions of the language written in a text, parsed and evaluated
//   in a scope the module builds (`parse_expression_text`,
//   `eval_parsed_expression`, `ScopeHandle`: metn_ifadesi.h), for the
//   tags of templates.
// - Whether a stop signal arrived (`signal_pending`, proses.h): a builtin
//   that waits ends its wait early, and the run then stops.
// - The run's own state: the script's arguments and directory, the moment
//   the run started and its random generator (mersenne.h).
// - Tasks and channels, whose records are in the value model.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/deyerler.h"
#include "api/metn_ifadesi.h"
#include "asinxron/gorev.h"
#include "asinxron/kanal.h"
#include "emeliyyat/mersenne.h"
#include "icraci/cevirme.h"
#include "icraci/cixis.h"
#include "icraci/iterasiya.h"
#include "icraci/proses.h"
#include "icraci/siralama.h"
#include "icraci/uzvluk.h"
#include "metodlar/metodlar.h"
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

// --- Tasks and channels --------------------------------------------------------------
// Making a task (`task_new`), awaiting it (`await_task`, and `await_value`
// for any value `gözlə` takes), starting it (`run_pending_task`): gorev.h.
// Making a channel (`channel_new`) and reaching its queue (`channel_state`,
// `channel_receive`): kanal.h. The `Task` record is in the value model.

}  // namespace sirav
