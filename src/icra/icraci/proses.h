// What the process as a whole can run into while a script runs: memory
// that runs out, a failed write to standard output, a stop signal (SIGINT,
// SIGTERM, SIGHUP).
//
// A failed allocation becomes `YaddaşBitdiXətası` at the statement, or the
// instruction of the machine, that was running; making that error needs no
// memory (a prepared record, and a reserve of address space given back
// first, leave room for its report and for the handler that catches it).
// A failed write does not stop the
// script (a server whose output goes nowhere keeps serving), but a command
// that would end with status 0 then ends with 1; only a reader that went
// away (EPIPE) ends the run, at the next place that asks for a stop signal,
// with the same message and status. The signal handler only records the
// signal; the evaluator and the machine ask for it where they already ask
// for the stack (calls and loop back-edges) and before every builtin, so
// that nothing the script says runs after it; long builtins ask between
// their steps, and a blocked read of standard input or a pause returns
// early. The run then writes out what the script already printed and ends
// the process by the same signal, so the shell sees the usual status. A
// second signal, while the first still waits for a check (a builtin that
// runs long), ends the process at once from the handler, after it wrote
// out the output buffer as the sink last published it.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "deyer/axin.h"
#include "elanlar/icra_funksiyalari.h"
#include "ortaq/durma_siqnali.h"

namespace sirav {

class Interpreter;

// `YaddaşBitdiXətası` "yaddaş çatmadı", a critical error that only
// `tut (e: KritikXəta)` catches. Gives the reserve back, then fills in the
// record prepared for this thread: it allocates only when neither is held
// (a second failure before a handler made room again).
Flow memory_error(std::optional<Yer> span);

// Sets aside the reserve (address space only) and this thread's prepared
// record of the memory error, where they are missing and there is room
// for them: at start-up, and after a handler caught the memory error.
void keep_memory_reserve() noexcept;

// A handler caught `error`: after the memory error the reserve is set
// aside again, where the unwinding left room for it.
void note_caught_error(const RuntimeError& error) noexcept;

// Makes the big-integer library's failed allocations throw
// `std::bad_alloc` like every other, instead of ending the process. Called
// once at start-up, before any thread is started.
void install_bigint_allocator() noexcept;

// The first failed write to standard output in this process, as an error
// number; 0 while none failed.
int stdout_write_failure() noexcept;
// Records a failed write; EPIPE also asks the run to stop.
void note_stdout_write_failure(int error) noexcept;
// "standart çıxışa yazıla bilmədi: Broken pipe (os error 32)": what a
// command that could not write its output says.
std::string stdout_write_failure_text(int error);

namespace detail {
// The stop signal that arrived; kOutputClosed when standard output lost
// its reader. One word, so the checks on hot paths stay one load.
constexpr std::int16_t kOutputClosed = -1;

// The bytes the output sink holds and has not started writing, for the
// handler of a second signal. The buffer does not move while published.
inline std::atomic<const char*> g_unwritten_data{nullptr};
inline std::atomic<size_t> g_unwritten_size{0};
}  // namespace detail

// Whether a stop signal itself arrived (not only a closed output).
inline bool stop_signal_received() noexcept {
    return pending_signal() > 0;
}

// The output sink publishes its buffer after each append: `size` bytes at
// `data` are written by the handler of a second signal. A sink that starts
// writing the buffer itself withdraws it first (`size` 0), so no byte is
// written twice; what a write in progress still holds can then be lost.
inline void publish_unwritten_output(const char* data, size_t size) noexcept {
    if (detail::g_unwritten_data.load(std::memory_order_relaxed) != data) {
        detail::g_unwritten_size.store(0, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        detail::g_unwritten_data.store(data, std::memory_order_relaxed);
    }
    detail::g_unwritten_size.store(size, std::memory_order_release);
}

// Installs the recording handler for the three signals, except those the
// process was started with ignored. Reads are not restarted after them.
void install_stop_signal_handlers() noexcept;

// Waits until `fd` has input (or an error or end of input to report);
// false when a stop signal arrived first, also one that arrived just
// before the wait began.
bool wait_for_input(int fd) noexcept;

// The same wait for any poll events with a time limit (`wait_for_fd`) and
// the pause a stop ends (`pause_unless_stopped`) are declared with the
// module interface's functions (elanlar/icra_funksiyalari.h).

// Writes out the interpreter's buffered output and ends the process by the
// pending signal; for a closed output, says so on standard error and ends
// with status 1. The command calls it when a run ends by a signal, and
// `stop_if_signalled` through `RuntimeHooks`.
[[noreturn]] void stop_for_signal(Interpreter& interp);

}  // namespace sirav
