#include "icra/icraci/proses.h"

#include <gmp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "icra/icraci/cixis.h"
#include "icra/icraci/icraci.h"
#include "ortaq/interner.h"
#include "ortaq/tecili_yigim.h"

namespace sirav {

namespace {

std::atomic<int> g_stdout_failure{0};

// Address space held back for what follows a failed allocation: unmapped
// the moment the failure becomes the memory error, so that under an
// address-space cap the report, the unwinding and the handler that catches
// it find room for their few allocations. Mapped without access, so it
// costs no memory, only a share of the cap.
constexpr size_t kReserveBytes = size_t{4} << 20;
std::atomic<void*> g_reserve{nullptr};

// The record of the memory error, made ahead on each thread that runs
// script code (kind names are interned per thread). A plain pointer: the
// record of a thread that ends is left to the process's end, since it
// holds a text of that thread's interner.
thread_local RuntimeError* t_prepared_error = nullptr;

void* map_reserve(size_t bytes) noexcept {
    void* mapped =
        mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void release_reserve() noexcept {
    if (void* reserve = g_reserve.exchange(nullptr, std::memory_order_relaxed))
        munmap(reserve, kReserveBytes);
}

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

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

// Async-signal-safe: the published bytes are taken (a nested signal finds
// none left) and written with write(2) alone.
void write_unwritten_output() noexcept {
    size_t left = detail::g_unwritten_size.exchange(0, std::memory_order_acquire);
    const char* data = detail::g_unwritten_data.load(std::memory_order_relaxed);
    while (left > 0 && data) {
        ssize_t n = ::write(STDOUT_FILENO, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

void record_stop_signal(int signal) {
    // A second signal while the first waits for a check (a builtin that
    // runs long) ends the process at once, after the output so far.
    if (pending_signal() > 0) {
        write_unwritten_output();
        end_by_signal(signal);
    }
    detail::g_attention.half.signal = static_cast<std::int16_t>(signal);
}

// A big-integer operation runs long in one call (the display of a number
// of a hundred million digits takes minutes), but allocates every so
// often: a stop signal ends the run there, after the output so far. The
// sink is not in the middle of a write, so what it published is whole.
void stop_in_bigint_if_signalled() noexcept {
    if (!stop_signal_received()) [[likely]]
        return;
    write_unwritten_output();
    end_by_signal(pending_signal());
}

// When memory runs out, a full collection first (ortaq/tecili_yigim.h): it
// frees only numbers that nothing reaches, never one the library works on
// (an operand is held by a value, a result by its caller).
void* bigint_allocate(size_t size) {
    stop_in_bigint_if_signalled();
    void* block = allocate_or_collect([size] { return std::malloc(size); });
    if (!block) throw std::bad_alloc();
    return block;
}

void* bigint_reallocate(void* block, size_t, size_t size) {
    stop_in_bigint_if_signalled();
    void* moved = allocate_or_collect([block, size] { return std::realloc(block, size); });
    if (!moved) throw std::bad_alloc();
    return moved;
}

void bigint_free(void* block, size_t) {
    std::free(block);
}

[[noreturn]] void end_for_closed_output() noexcept {
    std::string line = "✖ " + stdout_write_failure_text(EPIPE) + "\n";
    write_fd(STDERR_FILENO, line);
    _exit(1);
}

}  // namespace

Flow memory_error(std::optional<Yer> span) {
    release_reserve();
    if (RuntimeError* prepared = std::exchange(t_prepared_error, nullptr)) {
        prepared->span = span;
        return Flow::error(std::unique_ptr<RuntimeError>(prepared));
    }
    return runtime_error_str_with_span("YaddaşBitdiXətası", "yaddaş çatmadı", span, "");
}

void keep_memory_reserve() noexcept {
    if (!g_reserve.load(std::memory_order_relaxed)) {
        // Taken back only where twice its size is free, so that what runs
        // next (the handler) keeps as much again.
        if (void* probe = map_reserve(2 * kReserveBytes)) {
            munmap(static_cast<char*>(probe) + kReserveBytes, kReserveBytes);
            void* none = nullptr;
            if (!g_reserve.compare_exchange_strong(none, probe, std::memory_order_relaxed))
                munmap(probe, kReserveBytes);
        }
    }
    if (!t_prepared_error) {
        try {
            auto prepared = std::make_unique<RuntimeError>();
            prepared->kind = intern_text("YaddaşBitdiXətası");
            prepared->message = "yaddaş çatmadı";
            t_prepared_error = prepared.release();
        } catch (const std::bad_alloc&) {
            // Made at the next chance.
        }
    }
}

void note_caught_error(const RuntimeError& error) noexcept {
    if (error.kind->view() == "YaddaşBitdiXətası") keep_memory_reserve();
}

void install_bigint_allocator() noexcept {
    mp_set_memory_functions(bigint_allocate, bigint_reallocate, bigint_free);
}

int stdout_write_failure() noexcept {
    return g_stdout_failure.load(std::memory_order_relaxed);
}

void note_stdout_write_failure(int error) noexcept {
    int none = 0;
    g_stdout_failure.compare_exchange_strong(none, error == 0 ? EIO : error,
                                             std::memory_order_relaxed);
    // Nobody reads what the script prints any more: the run ends at the
    // next check, unless a stop signal is already on its way.
    if (error == EPIPE && pending_signal() == 0)
        detail::g_attention.half.signal = detail::kOutputClosed;
}

std::string stdout_write_failure_text(int error) {
    return "standart çıxışa yazıla bilmədi: " + std::string(std::strerror(error)) + " (os error " +
           std::to_string(error) + ")";
}

void install_stop_signal_handlers() noexcept {
    for (int signal : kStopSignals) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = record_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a blocked read returns
        sigaction(signal, &action, nullptr);
    }
}

namespace {

sigset_t stop_signal_set() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals)
        sigaddset(&set, signal);
    return set;
}

// Waits with the stop signals blocked from the look at the flag until
// ppoll, which lets them in atomically: one that comes in between still
// ends the wait. `deadline` on the monotonic clock, or none. 1 when one of
// `watched` is ready (or has an error to report), 0 when the time ran out,
// -1 when a stop came first.
int wait_until(pollfd* watched, nfds_t count, const timespec* deadline) noexcept {
    sigset_t stops = stop_signal_set();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    int outcome = 1;
    while (true) {
        if (signal_pending()) {
            outcome = -1;
            break;
        }
        timespec left{};
        if (deadline) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            left.tv_sec = deadline->tv_sec - now.tv_sec;
            left.tv_nsec = deadline->tv_nsec - now.tv_nsec;
            if (left.tv_nsec < 0) {
                left.tv_nsec += 1'000'000'000;
                --left.tv_sec;
            }
            if (left.tv_sec < 0) left = {};
        }
        int ready = ppoll(watched, count, deadline ? &left : nullptr, &previous);
        if (ready > 0) break;
        if (ready == 0) {
            outcome = 0;
            break;
        }
        if (errno != EINTR) break;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return outcome;
}

timespec deadline_after(int64_t nanoseconds) noexcept {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    int64_t seconds = nanoseconds / 1'000'000'000 + deadline.tv_sec;
    int64_t rest = nanoseconds % 1'000'000'000 + deadline.tv_nsec;
    if (rest >= 1'000'000'000) {
        rest -= 1'000'000'000;
        ++seconds;
    }
    deadline.tv_sec = static_cast<time_t>(seconds);
    deadline.tv_nsec = static_cast<long>(rest);
    return deadline;
}

}  // namespace

int wait_for_fd(int fd, short events, int timeout_ms) noexcept {
    pollfd watched{fd, events, 0};
    if (timeout_ms < 0) return wait_until(&watched, 1, nullptr);
    timespec deadline = deadline_after(int64_t{timeout_ms} * 1'000'000);
    return wait_until(&watched, 1, &deadline);
}

bool pause_unless_stopped(int64_t nanoseconds) noexcept {
    // Polling nothing: only the time or a stop ends the wait, and an
    // interrupted wait resumes with exactly the time that is left.
    timespec deadline = deadline_after(nanoseconds);
    return wait_until(nullptr, 0, &deadline) >= 0;
}

bool wait_for_input(int fd) noexcept {
    return wait_for_fd(fd, POLLIN, -1) >= 0;
}

void stop_for_signal(Interpreter& interp) {
    interp.output.flush();
    // Read after the flush: a signal that came meanwhile decides.
    int signal = pending_signal();
    if (signal == detail::kOutputClosed) end_for_closed_output();
    end_by_signal(signal);
}

}  // namespace sirav
