#include "modullar/vaxt/gozleme.h"

#include <cstdint>

namespace sirav {

namespace {

// 2^63: the first count of nanoseconds a signed 64-bit clock cannot hold.
constexpr double kNanosecondLimit = 9223372036854775808.0;

}  // namespace

Flow pause_after_flush(Interpreter& interp, const Value& duration, std::string_view name,
                       double milliseconds_per_unit) {
    flush_output(interp);
    double milliseconds = TRY(expect_number_arg(duration, name)) * milliseconds_per_unit;
    if (!(milliseconds > 0)) return Value();
    double nanoseconds = milliseconds * 1e6;
    if (nanoseconds >= kNanosecondLimit)
        return runtime_error_from_str("DəyərXətası", "gözləmə müddəti çox uzundur", "SRV-R005");
    // A stop signal ends the pause and the run together: no statement after
    // the pause runs, on either engine.
    if (!pause_unless_stopped(static_cast<int64_t>(nanoseconds))) stop_if_signalled(interp);
    return Value();
}

}  // namespace sirav
