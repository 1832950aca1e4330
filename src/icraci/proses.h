// What the process as a whole can run into while a script runs: memory
// that runs out, a failed write to standard output, a stop signal (SIGINT,
// SIGTERM, SIGHUP).
//
// A failed allocation becomes `YaddaşBitdiXətası` at the statement, or the
// entry of the machine, that was running. A failed write does not stop the
// script (a server whose output goes nowhere keeps serving), but a command
// that would end with status 0 then ends with 1. The signal handler only
// records the signal; the evaluator and the machine ask for it where they
// already ask for the stack (calls and loop back-edges), and a blocked read
// of standard input returns early. The run then writes out what the script
// already printed and ends the process by the same signal, so the shell
// sees the usual status.
#pragma once

#include <csignal>
#include <optional>

#include "deyer/axin.h"

namespace sirav {

class Interpreter;

// `YaddaşBitdiXətası` "yaddaş çatmadı", a critical error that only
// `tut (e: KritikXəta)` catches.
Flow memory_error(std::optional<Yer> span);

// Makes the big-integer library's failed allocations throw
// `std::bad_alloc` like every other, instead of ending the process. Called
// once at start-up, before any thread is started.
void install_bigint_allocator() noexcept;

// The first failed write to standard output in this process, as an error
// number; 0 while none failed.
int stdout_write_failure() noexcept;
void note_stdout_write_failure(int error) noexcept;

namespace detail {
inline volatile std::sig_atomic_t g_pending_signal = 0;
}  // namespace detail

// Whether a stop signal arrived. Inline: every call and loop turn asks.
[[gnu::always_inline]] inline bool signal_pending() noexcept {
    return detail::g_pending_signal != 0;
}

// Installs the recording handler for the three signals, except those the
// process was started with ignored. Reads are not restarted after them.
void install_stop_signal_handlers() noexcept;

// Waits until `fd` has input (or an error or end of input to report);
// false when a stop signal arrived first, also one that arrived just
// before the wait began.
bool wait_for_input(int fd) noexcept;

// The same wait for any poll `events` of `fd`, at most `timeout_ms`
// milliseconds (a negative count waits without end): 1 when `fd` is ready
// (or has an error to report), 0 when the time ran out, -1 when a stop
// signal arrived first.
int wait_for_fd(int fd, short events, int timeout_ms) noexcept;

// Writes out the interpreter's buffered output and ends the process by the
// pending signal.
[[noreturn]] void stop_for_signal(Interpreter& interp);

}  // namespace sirav
