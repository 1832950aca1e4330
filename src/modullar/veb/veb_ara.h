// The ready-made middlewares of the `veb` module: `jurnal` (a log line per
// request), `CORS` (cross-origin headers, the answer to preflights),
// `sıxma` (gzip of the body), `sürətLimiti` (requests per client address
// and window) and `təhlükəsizlikBaşlıqları` (fixed security headers).
//
// Each constructor gives a builtin of two arguments, a `sorğu` and
// `növbəti`, over the settings it captured; the middlewares change the one
// response record that the rest of the chain gave and hand it back in a
// new `cavab`. A failure of the rest of the chain passes through unchanged.
// The constructors are declared with the module (veb.h) and built in
// veb_ara.cpp.
//
// The helpers below the constructors hold what needs no interpreter (the
// log line, the window, the counting of a rate limiter), so that the unit
// tests reach them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/deyerler.h"
#include "api/yerli.h"

namespace sirav {

// --- Helpers without an interpreter ----------------------------------------------------

// The request-log line: the status coloured (green below 400, yellow
// 400-499, red from 500), the method word padded to 7 characters, the path
// (control characters as "\xNN") padded to 32, the milliseconds in 7 with
// two decimals, and the body's byte count.
std::string request_log_line(int64_t status, std::string_view method_word, std::string_view path,
                             double milliseconds, size_t body_bytes);

// The window of `sürətLimiti` in seconds from its `pəncərə` value: a number
// as seconds, a text such as "1dəq", "30san", "2 saat", "1.5gün", "10s" or
// "45"; anything unreadable gives 60.
double parse_rate_window(const Value& window);

// The whole seconds of a window for "Retry-After": truncated toward zero,
// 0 for NaN, saturated at the 64-bit ends.
int64_t window_whole_seconds(double window) noexcept;

// Whether a content type names a body worth compressing: "text/…", or one
// that holds "json", "javascript" or "svg".
bool body_is_compressible(std::string_view content_type) noexcept;

// The admitted times of each client inside one window. `admit` keeps a
// client's times that are still inside the window and counts the request
// when fewer than `limit` remain. Clients whose times have all left the
// window are swept out now and then, so the map holds only clients seen
// within about one window.
class RateLimitCounter {
public:
    RateLimitCounter(double window_seconds, int64_t limit)
        : m_window(window_seconds), m_limit(limit) {}

    bool admit(const std::string& client, double now);
    double window() const noexcept { return m_window; }
    size_t client_count() const noexcept { return m_clients.size(); }

private:
    void sweep(double now);

    double m_window;
    int64_t m_limit;
    std::unordered_map<std::string, std::vector<double>> m_clients;
    // The map's size after the last sweep; the next comes when it doubles.
    size_t m_sweep_at = 64;
};

}  // namespace sirav
