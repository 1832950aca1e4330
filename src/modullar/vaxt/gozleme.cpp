#include "modullar/vaxt/gozleme.h"

#include <time.h>

#include <cerrno>
#include <cstdint>

namespace sirav {

namespace {

// 2^63: the first count of nanoseconds a signed 64-bit clock cannot hold.
constexpr double kNanosecondLimit = 9223372036854775808.0;

void sleep_nanoseconds(int64_t nanoseconds) {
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
    // An absolute deadline: a sleep interrupted by a signal resumes with
    // exactly the time that is left, unless it is a stop signal.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
        if (signal_pending()) return;
}

}  // namespace

Flow pause_after_flush(Interpreter& interp, const Value& duration, std::string_view name,
                       double milliseconds_per_unit) {
    flush_output(interp);
    double milliseconds = TRY(expect_number_arg(duration, name)) * milliseconds_per_unit;
    if (!(milliseconds > 0)) return Value();
    double nanoseconds = milliseconds * 1e6;
    if (nanoseconds >= kNanosecondLimit)
        return runtime_error_from_str("DəyərXətası", "gözləmə müddəti çox uzundur", "SRV-R005");
    sleep_nanoseconds(static_cast<int64_t>(nanoseconds));
    return Value();
}

}  // namespace sirav
