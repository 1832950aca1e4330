// The wall clock and local time: the conversion every local-time text goes
// through, and the token template of `format_local_time`.
#include <time.h>

#include <array>
#include <cstdio>

#include "modullar/vaxt/vaxt.h"

namespace sirav {

namespace {

// Builds the result in a separate text and goes on searching after each match, so inserted text is
// not searched again in this call: "MMM" with "MM" as "03" becomes "03M". `token` must not be
// empty, or the search would not advance.
void replace_all(std::string& text, std::string_view token, std::string_view value) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, from)) {
        out.append(text, from, at - from);
        out += value;
        from = at + token.size();
    }
    // A match leaves `from` at least the token's length, so 0 means there was none and `text`
    // stays as it is.
    if (from == 0) return;
    out.append(text, from);
    text = std::move(out);
}

std::string two_digits(int value) {
    std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02d", value);
    return buffer.data();
}

}  // namespace

double wall_clock_seconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0) return 0.0;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

LocalTime local_time_of(std::optional<int64_t> seconds) {
    time_t when = seconds ? time_t(*seconds) : time_t(wall_clock_seconds());
    // The zone is read again each time: a TZ the script has just set counts.
    tzset();
    tm fields{};
    if (!localtime_r(&when, &fields)) return {};
    return {int64_t(fields.tm_year) + 1900,
            fields.tm_mon + 1,
            fields.tm_mday,
            fields.tm_hour,
            fields.tm_min,
            fields.tm_sec,
            fields.tm_wday};
}

std::string format_local_time(std::string_view tmpl, std::optional<int64_t> seconds) {
    std::string text(tmpl);
    // The shortest token has two characters, so a shorter template cannot hold one and the time
    // conversion is skipped.
    if (text.size() < 2) return text;
    LocalTime local = local_time_of(seconds);
    std::array<char, 32> year{};
    std::snprintf(year.data(), year.size(), "%04lld", static_cast<long long>(local.year));
    // The replacements are digits, with a minus for a negative year, so no step can create a token
    // for a later one.
    replace_all(text, "YYYY", year.data());
    replace_all(text, "MM", two_digits(local.month));
    replace_all(text, "DD", two_digits(local.day));
    replace_all(text, "HH", two_digits(local.hour));
    replace_all(text, "mm", two_digits(local.minute));
    replace_all(text, "ss", two_digits(local.second));
    return text;
}

}  // namespace sirav
