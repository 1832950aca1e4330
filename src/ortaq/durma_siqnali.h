// Whether the run needs the engines' attention at their next safe point (a
// call, a loop turn): a stop signal (SIGINT, SIGTERM, SIGHUP) arrived or
// standard output lost its reader, or a collection of the records that can
// form cycles is due (ortaq/izlenen.h).
//
// One word for the whole process, in two halves that are written apart, so
// that neither writer's store can undo the other's: the signal half by the
// recording handler and the output sink (icra/icraci/proses.h says what it
// holds), the collection half by the tracking of records. The engines read
// the whole word at every call and loop turn, one load. Every builtin that
// waits, which ends its wait early so that the run can stop, and every
// builtin that loops for seconds (sorting, the walks of long texts, pattern
// matches, JSON and display texts), which stops between two steps, read the
// signal half alone: a due collection never cuts a wait short. The stop
// itself is `stop_if_signalled` (emeliyyat/durma.h).
#pragma once

#include <cstdint>

namespace sirav {

namespace detail {
// GCC reads a union through another member than the one last written, as
// documented; each half is stored whole by a single instruction, which a
// signal handler may do.
union Attention {
    struct {
        std::int16_t signal;   // the stop signal, or kOutputClosed; 0 for none
        std::int16_t collect;  // 1 while a collection is due
    } half;
    std::int32_t whole;
};
inline volatile Attention g_attention{};
}  // namespace detail

// Whether the run is to stop. Inline: every builtin that loops asks; one
// load.
[[gnu::always_inline]] inline bool signal_pending() noexcept {
    return detail::g_attention.half.signal != 0;
}

// The stop signal that arrived, kOutputClosed for a closed output, or 0.
[[gnu::always_inline]] inline int pending_signal() noexcept {
    return detail::g_attention.half.signal;
}

// Whether a stop or a collection waits for the engines. Inline: every call
// and loop turn asks; one load.
[[gnu::always_inline]] inline bool attention_pending() noexcept {
    return detail::g_attention.whole != 0;
}

}  // namespace sirav
