// The time module `vaxt` and the local-time formatter it shares with the
// log lines and the templates (`format_local_time`).
//
// Local time is worked out afresh at every conversion (`tzset`, then
// `localtime_r`), so a time zone that a script sets in the environment
// counts from its next call. A time the system cannot convert (a year
// beyond its range) shows every field as 0 instead of failing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/yerli.h"

namespace sirav {

// A local broken-down time; every field 0 when the system cannot convert.
struct LocalTime {
    int64_t year = 0;
    int month = 0;    // 1..12
    int day = 0;      // 1..31
    int hour = 0;     // 0..23
    int minute = 0;   // 0..59
    int second = 0;   // 0..60
    int weekday = 0;  // 0 Sunday .. 6 Saturday
};

// `seconds` since 1970-01-01T00:00:00 UTC, or the current whole second,
// in the process's time zone as the environment now names it.
LocalTime local_time_of(std::optional<int64_t> seconds);

// The template with every "YYYY" (the year, at least four digits), "MM",
// "DD", "HH", "mm" and "ss" (two digits each) replaced, in that order, by
// the local time of `seconds` since 1970-01-01T00:00:00 UTC, or of the
// current whole second. Other text is copied unchanged. Never fails.
std::string format_local_time(std::string_view tmpl, std::optional<int64_t> seconds);

// The wall clock in seconds since 1970 (0 for a clock set before it).
double wall_clock_seconds();

Value build_vaxt_module(Interpreter& interp);

}  // namespace sirav
