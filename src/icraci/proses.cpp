/*
 * Ties the interpreter to process-wide state: GMP's allocator, the first failed write to standard
 * output, and the stop signals. The handler only records a signal; waits and other checks notice
 * it later, and `stop_for_signal` then flushes the output and ends the process by that same
 * signal.
 */
#include "icraci/proses.h"

#include <gmp.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "icraci/icraci.h"

namespace sirav {

namespace {

std::atomic<int> g_stdout_failure{0};

// GMP does not check its allocator for null, so a failure has to leave as an exception.
void* bigint_allocate(size_t size) {
    void* block = std::malloc(size);
    if (!block) throw std::bad_alloc();
    return block;
}

void* bigint_reallocate(void* block, size_t, size_t size) {
    void* moved = std::realloc(block, size);
    if (!moved) throw std::bad_alloc();
    return moved;
}

void bigint_free(void* block, size_t) {
    std::free(block);
}

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// Also called from the handler, where the signal is blocked; without the unblocking, `raise` would
// only leave it pending. Dying by the default action shows the parent the real cause. The exit
// code is a fallback, 130 for SIGINT (128 + 2).
[[noreturn]] void end_by_signal(int signal) noexcept {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void record_stop_signal(int signal) {
    // A second signal while the first waits for a check (a builtin that
    // runs long) ends the process at once.
    if (detail::g_pending_signal != 0) end_by_signal(signal);
    detail::g_pending_signal = signal;
}

}  // namespace

Flow memory_error(std::optional<Yer> span) {
    return runtime_error_str_with_span("YaddaşBitdiXətası", "yaddaş çatmadı", span, "");
}

// Belongs before the first GMP number takes memory, so that no block is freed by a different
// allocator than the one it came from.
void install_bigint_allocator() noexcept {
    mp_set_memory_functions(bigint_allocate, bigint_reallocate, bigint_free);
}

int stdout_write_failure() noexcept {
    return g_stdout_failure.load(std::memory_order_relaxed);
}

void note_stdout_write_failure(int error) noexcept {
    int none = 0;
    // Only the first failure is kept, as the exchange succeeds only from 0. An error of 0 is
    // stored as EIO, since 0 means no failure.
    g_stdout_failure.compare_exchange_strong(none, error == 0 ? EIO : error,
                                             std::memory_order_relaxed);
}

void install_stop_signal_handlers() noexcept {
    for (int signal : kStopSignals) {
        struct sigaction previous {};
        // A signal ignored from the start, as `nohup` does with SIGHUP, stays ignored.
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = record_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a blocked read returns
        sigaction(signal, &action, nullptr);
    }
}

sigset_t stop_signal_set() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals)
        sigaddset(&set, signal);
    return set;
}

// Gives 1 when the descriptor is ready or polling fails, 0 on timeout and -1 when a stop signal is
// pending. A negative timeout waits without limit.
int wait_for_fd(int fd, short events, int timeout_ms) noexcept {
    // The signals stay blocked from the look at the flag until the wait,
    // which lets them in atomically: one that comes in between still ends
    // the wait.
    sigset_t stops = stop_signal_set();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    timespec deadline{};
    if (timeout_ms >= 0) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeout_ms / 1000;
        deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000;
        // Carries into the seconds: 700 ms past a second plus a 500 ms timeout becomes one second
        // more and 200 ms.
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_nsec -= 1'000'000'000;
            ++deadline.tv_sec;
        }
    }
    int outcome = 1;
    pollfd watched{fd, events, 0};
    while (true) {
        if (signal_pending()) {
            outcome = -1;
            break;
        }
        timespec left{};
        if (timeout_ms >= 0) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            int64_t nanoseconds = (deadline.tv_sec - now.tv_sec) * int64_t{1'000'000'000} +
                                  (deadline.tv_nsec - now.tv_nsec);
            // ppoll rejects a negative time; zero still makes one last check of the descriptor.
            if (nanoseconds < 0) nanoseconds = 0;
            left.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
            left.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
        }
        int ready = ppoll(&watched, 1, timeout_ms >= 0 ? &left : nullptr, &previous);
        if (ready > 0) break;
        if (ready == 0) {
            outcome = 0;
            break;
        }
        // After an interruption the loop looks at the flag again and waits only for the time left.
        if (errno != EINTR) break;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return outcome;
}

bool wait_for_input(int fd) noexcept {
    return wait_for_fd(fd, POLLIN, -1) >= 0;
}

void stop_for_signal(Interpreter& interp) {
    int signal = detail::g_pending_signal;
    // Death by signal runs no exit handlers, so buffered output has to be written first.
    interp.output.flush();
    end_by_signal(signal);
}

}  // namespace sirav
