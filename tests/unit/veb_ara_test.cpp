// What the web middlewares compute without a request: the log line, the
// rate-limit window texts, Retry-After, the compressible content types and
// the rate limiter's counting with its sweep of idle clients.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modullar/veb/veb_ara.h"

using namespace sirav;

namespace {

TEST(VebAra, LogLine) {
    // The method column counts characters, not bytes: GÖNDƏR and its two spaces fill the same
    // eight places as AL and its six.
    EXPECT_EQ(request_log_line(200, "AL", "/", 1.234, 5),
              "\x1b[32m200\x1b[0m AL      /" + std::string(31, ' ') + "    1.23 ms  5 bayt");
    std::string long_path = "/" + std::string(39, 'y');
    // A path longer than its column is kept whole and pushes the rest of the line right.
    EXPECT_EQ(request_log_line(404, "GÖNDƏR", long_path, 12345.678, 0),
              "\x1b[33m404\x1b[0m GÖNDƏR  " + long_path + " 12345.68 ms  0 bayt");
    // Control bytes are written out as visible text before padding: the escaped path is 13
    // characters, so 19 spaces follow, reaching 32 as "/" and its 31 do.
    EXPECT_EQ(request_log_line(503, "X", "/ə\x1b[2J\x7f", 0, 1),
              "\x1b[31m503\x1b[0m X       /ə\\x1b[2J\\x7f" + std::string(19, ' ') +
                  "    0.00 ms  1 bayt");
    EXPECT_TRUE(request_log_line(-1, "AL", "/", 0, 0).starts_with("\x1b[32m-1\x1b[0m "));
}

TEST(VebAra, Window) {
    // A unit alone counts as one of it ("san" is 1), and text with no number or known unit ("abc")
    // falls back to 60.
    const std::pair<const char*, double> cases[] = {
        {"1dəq", 60},   {"30san", 30},    {"2 saat", 7200}, {"1.5gün", 129600}, {"10s", 10},
        {"45", 45},     {"5dq", 300},     {"abc", 60},      {"2 SAAT", 7200},   {"1s/", 3600},
        {"saniyə", 60}, {"san", 1},       {"deq", 60},      {"gun", 86400},     {"s", 1},
        {"", 60},       {" 3 deq ", 180}, {"xdəq", 60},     {"-2san", -2},      {"1e1s", 10},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(parse_rate_window(text_value_from_str(text)), seconds) << text;
    EXPECT_EQ(parse_rate_window(Value::from_int(7)), 7);
    EXPECT_EQ(parse_rate_window(Value::from_float(1.9)), 1.9);
    // Infinity passes through here; window_whole_seconds is what caps it.
    EXPECT_TRUE(std::isinf(parse_rate_window(text_value_from_str("infsan"))));
}

TEST(VebAra, RetryAfterSeconds) {
    // Fractions are cut toward zero. NaN and values past int64 need answers of their own, since
    // casting them is undefined.
    EXPECT_EQ(window_whole_seconds(1.9), 1);
    EXPECT_EQ(window_whole_seconds(-1.9), -1);
    EXPECT_EQ(window_whole_seconds(std::nan("")), 0);
    EXPECT_EQ(window_whole_seconds(std::numeric_limits<double>::infinity()), INT64_MAX);
    EXPECT_EQ(window_whole_seconds(1e300), INT64_MAX);
}

TEST(VebAra, CompressibleTypes) {
    for (const char* type : {"text/html; charset=utf-8", "application/json; charset=utf-8",
                             "image/svg+xml", "application/javascript"})
        EXPECT_TRUE(body_is_compressible(type)) << type;
    // The match is case-sensitive, so "Text/html" is refused.
    for (const char* type : {"image/png", "", "Text/html", "application/octet-stream"})
        EXPECT_FALSE(body_is_compressible(type)) << type;
}

TEST(VebAra, RateLimitCounter) {
    RateLimitCounter counter(60, 2);
    EXPECT_TRUE(counter.admit("a", 1000));
    EXPECT_TRUE(counter.admit("a", 1001));
    EXPECT_FALSE(counter.admit("a", 1002));
    EXPECT_TRUE(counter.admit("b", 1002));
    EXPECT_FALSE(counter.admit("a", 1059.9));
    // The hit at 1000 is now exactly 60 old and no longer counts, and the refusals since have not
    // prolonged the wait.
    EXPECT_TRUE(counter.admit("a", 1060));
    RateLimitCounter none(60, 0);
    EXPECT_FALSE(none.admit("a", 1));

    // Many one-time clients: those gone quiet for a window are swept out.
    RateLimitCounter sweeping(10, 5);
    // Clients come 0.01 apart, so about 1,000 fall within one window of 10; the bound of 3,000
    // leaves slack for sweeps that run only now and then.
    for (int i = 0; i < 100000; ++i)
        sweeping.admit("c" + std::to_string(i), i * 0.01);
    EXPECT_LT(sweeping.client_count(), 3000u);
}

}  // namespace
