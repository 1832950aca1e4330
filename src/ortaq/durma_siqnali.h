// Whether the run is to stop: a stop signal (SIGINT, SIGTERM, SIGHUP)
// arrived, or standard output lost its reader. One word for the whole
// process, set by the recording handler and the output sink
// (icra/icraci/proses.h says what it holds) and read by the evaluator, the
// machine, every builtin that waits, which ends its wait early so that the
// run can stop, and every builtin that loops for seconds (sorting, the
// walks of long texts, pattern matches, JSON and display texts), which
// stops between two steps. The stop itself is `stop_if_signalled`
// (emeliyyat/durma.h).
#pragma once

#include <csignal>

namespace sirav {

namespace detail {
inline volatile std::sig_atomic_t g_pending_signal = 0;
}  // namespace detail

// Whether the run is to stop. Inline: every call and loop turn asks; one
// load.
[[gnu::always_inline]] inline bool signal_pending() noexcept {
    return detail::g_pending_signal != 0;
}

}  // namespace sirav
