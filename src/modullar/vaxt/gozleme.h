// The pause that `sap.gözlə`, `vaxt.gözlə` and `vaxt.gözləSaniyə` share:
// pending output is flushed, then the run thread sleeps on the monotonic
// clock for the whole duration, past interrupted sleeps. Nothing else of
// the script runs meanwhile. A stop signal (or a closed standard output)
// ends the pause and the run: the pause does not return.
#pragma once

#include <string_view>

#include "api/icra.h"
#include "api/yerli.h"

namespace sirav {

// Flushes standard output (even when the argument is then refused), reads
// `duration` as a number (`TipXətası` SRV-T004 naming `name` otherwise) and
// sleeps for `duration * milliseconds_per_unit` milliseconds when that is
// greater than 0. A pause of 2^63 nanoseconds or more (infinity included)
// is refused with `DəyərXətası` "gözləmə müddəti çox uzundur" (SRV-R005).
Flow pause_after_flush(Interpreter& interp, const Value& duration, std::string_view name,
                       double milliseconds_per_unit);

}  // namespace sirav
