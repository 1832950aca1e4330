// What the middlewares compute without an interpreter: the log line, the
// rate-limit window and its counting, the compressible content types.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "modullar/kit/kit.h"
#include "modullar/veb/veb_ara.h"
#include "ortaq/unikod.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so "dəq", four bytes long,
// counts as 3. The text is not validated.
size_t char_count(std::string_view text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

void append_padded(std::string& out, std::string_view text, size_t width) {
    out += text;
    // `width` is in code points, not bytes, so letters such as "ə" do not shift the columns. A
    // text already wider is kept whole and pushes the rest of the line right.
    for (size_t n = char_count(text); n < width; ++n)
        out.push_back(' ');
}

// The path as the log shows it: C0 controls, DEL and C1 controls as
// "\xNN", so a request cannot move the cursor or recolour the terminal.
std::string printable_path(std::string_view path) {
    std::string out;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t start = pos;
        char32_t c = utf8::decode(path, pos);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.append(path.substr(start, pos - start));
        }
    }
    return out;
}

struct WindowUnit {
    std::string_view ending;
    double seconds;
};

// The number before a unit: white space trimmed, "1" when nothing is left;
// none when it is no number.
std::optional<double> window_number(std::string_view text) {
    text = trim_white_space(text);
    if (text.empty()) return 1.0;
    // The reader drops underscores, which a window text must not contain.
    if (text.find('_') != std::string_view::npos) return std::nullopt;
    return parse_float_text(text);
}

// An unreadable number gives 60 seconds flat, not 60 units: "2 saat" is 2 * 3600 = 7200, while "x
// saat" is 60.
double window_from(std::string_view number, double unit_seconds) {
    std::optional<double> value = window_number(number);
    return value ? *value * unit_seconds : 60.0;
}

}  // namespace

std::string request_log_line(int64_t status, std::string_view method_word, std::string_view path,
                             double milliseconds, size_t body_bytes) {
    std::string line = status < 400 ? "\x1b[32m" : status < 500 ? "\x1b[33m" : "\x1b[31m";
    line += std::to_string(status);
    line += "\x1b[0m ";
    append_padded(line, method_word, 7);
    line.push_back(' ');
    append_padded(line, printable_path(path), 32);
    char time_text[64];
    std::snprintf(time_text, sizeof time_text, " %7.2f ms  ", milliseconds);
    line += time_text;
    line += std::to_string(body_bytes);
    line += " bayt";
    return line;
}

double parse_rate_window(const Value& window) {
    if (window.is_int()) return static_cast<double>(window.as_int());
    if (window.is_float()) return window.as_float();
    if (window.is(Value::BigInt)) {
        Result<double> seconds = expect_number_arg_general(window, "sürətLimiti");
        return seconds.is_ok() ? seconds.value() : 60.0;
    }
    std::string text = unicode_lowercase(trim_white_space(library_value_text(window)));
    std::string_view view = text;
    static constexpr WindowUnit kLongEndings[] = {{"saat", 3600}, {"san", 1},     {"dəq", 60},
                                                  {"deq", 60},    {"gün", 86400}, {"gun", 86400}};
    static constexpr WindowUnit kWholeWords[] = {{"san", 1}, {"deq", 60}, {"gun", 86400}};
    static constexpr WindowUnit kShortEndings[] = {{"dq", 60}, {"s/", 3600}};
    // Sizes are in bytes: "dəq" and "gün" take four, so a bare "dəq" comes through here, leaves an
    // empty number and gives 1 * 60. A bare "san", "deq" or "gun" has three and is matched whole
    // below.
    if (view.size() >= 4) {
        for (const WindowUnit& unit : kLongEndings)
            if (view.ends_with(unit.ending))
                return window_from(view.substr(0, view.size() - unit.ending.size()), unit.seconds);
    } else if (view.size() == 3) {
        for (const WindowUnit& unit : kWholeWords)
            if (view == unit.ending) return unit.seconds;
    }
    if (view.size() >= 2) {
        for (const WindowUnit& unit : kShortEndings)
            if (view.ends_with(unit.ending))
                return window_from(view.substr(0, view.size() - unit.ending.size()), unit.seconds);
    }
    if (view.ends_with('s')) return window_from(view.substr(0, view.size() - 1), 1);
    // An empty text is caught first, since `window_number` would read it as 1 and the result must
    // be 60.
    std::optional<double> seconds = view.empty() ? std::nullopt : window_number(view);
    return seconds ? *seconds : 60.0;
}

int64_t window_whole_seconds(double window) noexcept {
    // Casting NaN or a double outside the 64-bit range to an integer is undefined, so these cases
    // return first. The upper literal rounds to 2^63, one past INT64_MAX, hence `>=`.
    if (std::isnan(window)) return 0;
    if (window >= 9223372036854775807.0) return INT64_MAX;
    if (window <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(window);
}

bool body_is_compressible(std::string_view content_type) noexcept {
    return content_type.starts_with("text/") ||
           content_type.find("json") != std::string_view::npos ||
           content_type.find("javascript") != std::string_view::npos ||
           content_type.find("svg") != std::string_view::npos;
}

bool RateLimitCounter::admit(const std::string& client, double now) {
    // Sweeping must come before the lookup, as it could erase this client's entry and leave
    // `times` dangling.
    if (m_clients.size() >= m_sweep_at) sweep(now);
    std::vector<double>& times = m_clients[client];
    // With a window of 60 and a limit of 2, times 0 and 10 are admitted and 20 is refused; at 60
    // the first has aged out (60 - 0 is not below 60), so the request passes. A refused request is
    // not recorded and so does not prolong the wait.
    std::erase_if(times, [&](double t) { return !(now - t < m_window); });
    if (static_cast<int64_t>(times.size()) >= m_limit) return false;
    times.push_back(now);
    return true;
}

void RateLimitCounter::sweep(double now) {
    // The last time is the newest as long as `now` does not go back, so it alone decides for the
    // client. A limit of 0 leaves entries without times.
    std::erase_if(m_clients, [&](const auto& entry) {
        return entry.second.empty() || !(now - entry.second.back() < m_window);
    });
    m_sweep_at = std::max<size_t>(64, m_clients.size() * 2);
}

}  // namespace sirav
