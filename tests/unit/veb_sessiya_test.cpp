// The session store of a web application: one session per client however
// many values a request stores, ids of 32 URL-safe characters, cookies the
// store does not hold, clearing, and the end of a session 86,400 s after
// it was made (with a sweep of the sessions nobody asks for again).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "modullar/veb/veb_sessiya.h"

using namespace sirav;

namespace {

// A new request of the application at a given time, with its cookie.
Rc<WebRequest> request(const Rc<WebApp>& app, std::optional<std::string> id) {
    Rc<WebRequest> r = make_rc<WebRequest>();
    r->app = app;
    if (id) r->headers.emplace_back("cookie", "x=1; sirav_sessiya=" + *id);
    return r;
}

void put(WebRequest& r, std::string_view key, int64_t value, double now) {
    ASSERT_TRUE(session_store_value(r, key, Value::from_int(value), now).is_ok());
}

std::optional<int64_t> get(WebRequest& r, std::string_view key, double now) {
    for (const auto& [name, value] : session_for_request(r, now)->values)
        if (name == key) return value.as_int();
    return std::nullopt;
}

// The id a request made, taken as the request handling does.
std::string take_new_id(WebApp& app) {
    std::string id = app.new_session_id.value_or("");
    app.new_session_id.reset();
    return id;
}

}  // namespace

TEST(VebSessiya, OneSessionForANewClientAndItsCookieLater) {
    Rc<WebApp> app = make_rc<WebApp>();
    Rc<WebRequest> first = request(app, std::nullopt);
    put(*first, "a", 1, 10);
    put(*first, "b", 2, 10);
    EXPECT_EQ(get(*first, "a", 10), 1);
    std::string id = take_new_id(*app);
    EXPECT_TRUE(std::regex_match(id, std::regex("[A-Za-z0-9_-]{32}"))) << id;
    EXPECT_EQ(app->sessions.size(), 1u);

    Rc<WebRequest> second = request(app, id);
    EXPECT_EQ(get(*second, "b", 20), 2);
    put(*second, "c", 3, 20);
    EXPECT_FALSE(app->new_session_id);
    EXPECT_EQ(session_for_request(*second, 20)->values.size(), 3u);
}

TEST(VebSessiya, UnknownCookiesAndClearedSessionsCountAsNone) {
    Rc<WebApp> app = make_rc<WebApp>();
    Rc<WebRequest> stranger = request(app, "abc");
    EXPECT_EQ(get(*stranger, "a", 10), std::nullopt);
    EXPECT_TRUE(app->sessions.empty());
    put(*stranger, "a", 1, 10);
    std::string id = take_new_id(*app);
    EXPECT_NE(id, "abc");

    Rc<WebRequest> clearing = request(app, id);
    EXPECT_EQ(get(*clearing, "a", 10), 1);
    session_clear(*clearing, 10);
    EXPECT_EQ(get(*clearing, "a", 10), std::nullopt);
    EXPECT_TRUE(app->sessions.empty());
    EXPECT_EQ(get(*request(app, id), "a", 10), std::nullopt);

    Rc<WebRequest> empty = request(app, "");
    session_clear(*empty, 10);
    EXPECT_TRUE(session_for_request(*empty, 10)->values.empty());
}

TEST(VebSessiya, SessionsEndADayAfterTheyWereMade) {
    Rc<WebApp> app = make_rc<WebApp>();
    put(*request(app, std::nullopt), "a", 1, 1000);
    std::string id = take_new_id(*app);

    Rc<WebRequest> late = request(app, id);
    EXPECT_EQ(get(*late, "a", 1000 + kSessionMaxAge - 1), 1);
    put(*late, "a", 2, 1000 + kSessionMaxAge - 1);
    EXPECT_FALSE(app->new_session_id);

    EXPECT_EQ(get(*request(app, id), "a", 1000 + kSessionMaxAge), std::nullopt);
    EXPECT_TRUE(app->sessions.empty());

    // Sessions nobody asks for again are swept out as others are made.
    for (int i = 0; i < 3; ++i) {
        put(*request(app, std::nullopt), "x", i, 5000.0 + i);
        take_new_id(*app);
    }
    EXPECT_EQ(app->sessions.size(), 3u);
    put(*request(app, std::nullopt), "x", 9, 5000.0 + kSessionMaxAge + 10);
    EXPECT_EQ(app->sessions.size(), 1u);
}
