// The running interpreter as a builtin sees it. `Interpreter` stays an
// incomplete type here: a module reaches the run only through functions,
// never through its fields, and nothing here includes the evaluator. The
// runtime's functions are declared once, in elanlar/icra_funksiyalari.h, which
// the runtime's own headers include too, so a module's call is the
// evaluator's own call.
//
// - Calling back into script code: `call_value` for any callable value,
//   `call_and_await` for a callback that may be asynchronous,
//   `collect_iterable` for any iterable, `call_builtin_method` for the
//   built-in methods of a value by name (what `mətn.formatla` runs).
// - The value a `tut` clause binds for an error (`error_to_value`), and
//   the place of its span (`span_location_text`, menbe/yer_metni.h).
// - The language's own membership test (`eval_membership`), so that a
//   module's `ehtiva` answers as `içindədir` does.
// - Output and input: `write_output_line`, `write_output`,
//   `write_error_line`, `flush_output` and `read_input_line`, which honour
//   the run's quiet flag, its captures and its scripted input.
// - Expressions of the language written in a text, parsed and evaluated
//   in a scope the module builds (metn_ifadesi.h), for template tags.
// - Whether a stop signal arrived (`signal_pending`, ortaq/durma_siqnali.h),
//   the stop of the run where one has (`stop_if_signalled`,
//   emeliyyat/durma.h) and a wait that a stop signal ends (`wait_for_fd`).
// - The run's own state: the script's arguments and directory, the moment
//   the run started and its random generator (mersenne.h).
// - Tasks, whose records are in the value model, and the stable sort that
//   tolerates an inconsistent order (ortaq/dozumlu_siralama.h).
#pragma once

#include <span>

#include "api/deyerler.h"
#include "api/metn_ifadesi.h"
#include "deyer/gorev_qeydleri.h"
#include "elanlar/icra_funksiyalari.h"
#include "emeliyyat/durma.h"
#include "emeliyyat/mersenne.h"
#include "menbe/yer_metni.h"
#include "ortaq/dozumlu_siralama.h"
#include "ortaq/durma_siqnali.h"
#include "ortaq/rc.h"
#include "ortaq/yer.h"

namespace sirav {

class Interpreter;

// Calls `callee` with `positional` (consumed; no named arguments, no span)
// and, while the result is a task, awaits it, running its job if it has not
// run: a handler that is an `asinxron` function gives its final value. Any
// failure of the call or of an awaited job is passed on unchanged. The one
// function the interface adds on top of the runtime (icra.cpp).
Flow call_and_await(Interpreter& interp, const Value& callee, std::span<Value> positional);

}  // namespace sirav
