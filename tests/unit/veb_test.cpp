// The web module's pieces that scripts see only through whole requests:
// route patterns and their matching, the unsafe-path test, the JSON body
// reader's positions, the Set-Cookie layout and the header rules.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <variant>

#include "modullar/naxis/naxis.h"
#include "modullar/veb/veb.h"

using namespace sirav;

namespace {

// Builds a route by turning the pattern into an expression with compile_route_pattern and
// compiling that, so the matching tests also exercise the translation. The check is an EXPECT
// because gtest's ASSERT macros need a function that returns void.
Rc<WebRoute> route_of(std::string_view pattern) {
    Rc<WebRoute> route = make_rc<WebRoute>();
    RoutePatternSource source = compile_route_pattern(pattern);
    Result<Rc<CompiledPattern>> compiled = compile_pattern_uncached(source.expression, "");
    EXPECT_TRUE(compiled.is_ok()) << pattern;
    route->regex = std::move(compiled).release_value();
    route->param_names = source.param_names;
    return route;
}

}  // namespace

TEST(VebRoutes, PatternsBecomeAnchoredExpressions) {
    struct Case {
        const char* pattern;
        const char* expression;
        std::vector<std::string> names;
    };
    // A name may start with a letter such as ş or an underscore, but not with a digit or é, so
    // "10:30" and "/:éa" stay literal, while é is accepted later in a name. An optional parameter
    // takes its slash into the optional group, which lets "/istifadəçi" match alone. After a
    // wildcard, "?" is an ordinary character and gets escaped. The closing "/?" is added even
    // after a pattern's own slash, hence "^//?$" for "/".
    const Case cases[] = {
        {"/kitab/:id", "^/kitab/([^/]+)/?$", {"id"}},
        {"/istifadəçi/:ad?", "^/istifadəçi(?:/([^/]+))?/?$", {"ad"}},
        {"/fayllar/*yol", "^/fayllar/(.*)/?$", {"yol"}},
        {"/fayllar/*", "^/fayllar/.*/?$", {}},
        {"/", "^//?$", {}},
        {"/a/", "^/a//?$", {}},
        {"/saat/10:30", "^/saat/10:30/?$", {}},
        {"/:1", "^/:1/?$", {}},
        {":ad?", "^(?:/([^/]+))?/?$", {"ad"}},
        {"/:şəhər/:_id/:1ad", "^/([^/]+)/([^/]+)/:1ad/?$", {"şəhər", "_id"}},
        {"/:aé", "^/([^/]+)/?$", {"aé"}},
        {"/:éa", "^/:éa/?$", {}},
        {"/a.b+c(d)[e]{f}|g^h$i#j\\k",
         "^/a\\.b\\+c\\(d\\)\\[e\\]\\{f\\}\\|g\\^h\\$i\\#j\\\\k/?$",
         {}},
        {"/*x?", "^/(.*)\\?/?$", {"x"}},
        {"5", "^5/?$", {}},
        {"", "^/?$", {}},
    };
    for (const Case& c : cases) {
        RoutePatternSource source = compile_route_pattern(c.pattern);
        EXPECT_EQ(source.expression, c.expression) << c.pattern;
        EXPECT_EQ(source.param_names, c.names) << c.pattern;
    }
}

TEST(VebRoutes, MatchWholePathsAndCaptureParameters) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
        std::vector<std::optional<std::string>> groups;
    };
    // An absent optional parameter gives nullopt, while a wildcard that matched nothing gives an
    // empty string. For "/u/" the parameter needs at least one character after its slash, so the
    // closing "/?" takes the slash and the group stays unset. The "/a\n" case pins that "$" does
    // not accept a final newline.
    const Case cases[] = {
        {"/kitab/:id", "/kitab/5", true, {"5"}},
        {"/kitab/:id", "/kitab/5/", true, {"5"}},
        {"/kitab/:id", "/kitab", false, {}},
        {"/kitab/:id", "/kitab/5/x", false, {}},
        {"/u/:ad?", "/u", true, {std::nullopt}},
        {"/u/:ad?", "/u/", true, {std::nullopt}},
        {"/u/:ad?", "/u/Əli", true, {"Əli"}},
        {"/f/*yol", "/f/a/b.txt", true, {"a/b.txt"}},
        {"/f/*yol", "/f/", true, {""}},
        {"/a.b", "/axb", false, {}},
        {"/x+y", "/xxy", false, {}},
        {"/", "//", true, {}},
        {"/a/", "/a", false, {}},
        {"/a", "/a\n", false, {}},
        {"5", "/5", false, {}},
    };
    for (const Case& c : cases) {
        Rc<WebRoute> route = route_of(c.pattern);
        std::vector<std::optional<std::string>> groups;
        EXPECT_EQ(route_matches(*route, c.path, &groups), c.matches) << c.pattern << " " << c.path;
        if (c.matches) {
            EXPECT_EQ(groups, c.groups) << c.pattern << " " << c.path;
        }
        // Captures are optional: passing null must give the same answer as passing a list.
        EXPECT_EQ(route_matches(*route, c.path, nullptr), c.matches);
    }
}

TEST(VebRoutes, EngineFailureIsNoMatch) {
    // Three wildcards over a long path that fails at its end: the match
    // limit is reached long before an answer, which counts as no match.
    Rc<WebRoute> route = route_of("/*a*b*c*d*e/z");
    std::string path = "/" + std::string(20000, 'x');
    EXPECT_FALSE(route_matches(*route, path, nullptr));
    // A parameter takes any character but a slash, so what refuses this path is the byte 0xff,
    // which is not valid UTF-8.
    EXPECT_FALSE(route_matches(*route_of("/:a"), "/\xff", nullptr));
    // Two wildcards on a path that fails at its end give up within a bound
    // that grows with the path, and an honest long path still matches (as
    // Python's re module splits it).
    std::string steps;
    for (int k = 0; k < 20000; ++k)
        steps += "x/";
    EXPECT_FALSE(route_matches(*route_of("/w/*/x/*/z"), "/w/" + steps + "z/q", nullptr));
    std::vector<std::optional<std::string>> groups;
    EXPECT_TRUE(route_matches(*route_of("/w/*a/x/*b/z"), "/w/" + steps + "z", &groups));
    // The captures are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(groups.size(), 2u);
    // The first wildcard is greedy and leaves only what the rest needs. The steps end in "/x/x/":
    // "/x/" is the literal middle, "x" goes to the second wildcard and the last slash belongs to
    // "/z". That is 5 of 40000 bytes, leaving 39995.
    EXPECT_EQ(groups[0]->size(), steps.size() - 5);
    EXPECT_EQ(groups[1], "x");
}

TEST(VebRequests, UnsafePaths) {
    // The flag is true for unsafe paths. Empty, "." and ".." segments, a backslash and an empty
    // path count as unsafe; one trailing slash does not, nor do names that merely begin with dots,
    // such as "..x".
    const std::pair<const char*, bool> cases[] = {
        {"/", false},    {"/a/b", false},   {"/a/", false},    {"a", false},
        {"", true},      {"/a/./b", true},  {"/a/../b", true}, {"/a//b", true},
        {"//a", true},   {"..", true},      {".", true},       {"/..", true},
        {"/a\\b", true}, {"/a/..x", false}, {"/.a", false},    {"/a/.", true},
    };
    for (const auto& [path, unsafe] : cases)
        EXPECT_EQ(is_unsafe_request_path(path), unsafe) << path;
    // The length is given explicitly because a plain C string, as in the table above, would end at
    // the NUL.
    EXPECT_TRUE(is_unsafe_request_path(std::string("/a\0b", 4)));
}

TEST(VebRequests, HeadersMergeUnderLowerCaseNames) {
    // Seeded heads of few and of many names (past those searched in
    // place), each name drawn from a pool and written in a drawn case: the
    // merged list holds each lower-cased name once, in the place of its
    // first pair, with its last pair's value, as computed here.
    std::mt19937 random(6);
    for (size_t count : {0u, 3u, 16u, 17u, 40u, 3000u}) {
        // Fewer names than headers forces repeats: 3 headers draw from 2 names, 3000 from 2000.
        // The lower bound of 1 keeps the pool from being zero when count is 0.
        size_t pool = std::max<size_t>(1, count * 2 / 3);
        HeaderPairs received;
        HeaderPairs expected;
        std::unordered_map<std::string, size_t> places;
        for (size_t k = 0; k < count; ++k) {
            std::string lower = "x-" + std::to_string(random() % pool) + "-ə";
            std::string name = lower;
            if (random() % 2) name[0] = 'X';
            // Both forms of the letter take two bytes in UTF-8, so the last two bytes are swapped
            // whole. Lower-casing that handled ASCII alone would leave these names unmerged.
            if (random() % 2) name.replace(name.size() - 2, 2, "Ə");
            std::string value = std::to_string(k);
            received.emplace_back(name, value);
            // The size is read before the append, so it is the index the new entry will get. For a
            // repeated name try_emplace keeps the stored index, and only the value there is
            // replaced.
            auto [place, first] = places.try_emplace(lower, expected.size());
            if (first)
                expected.emplace_back(lower, value);
            else
                expected[place->second].second = value;
        }
        Value request = web_request_new(make_rc<WebApp>(), "GET", "/", "", received, "", "");
        Rc<WebRequest> state = web_request_of(request);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->headers, expected) << count;
        for (const auto& [name, value] : expected)
            EXPECT_EQ(request_header_value(*state, name), value) << count;
    }
}

TEST(VebRequests, JsonBodyPositions) {
    struct Case {
        const char* text;
        const char* error;  // empty: parses
    };
    const Case cases[] = {
        {"{} x", "Extra data: line 1 column 4 (char 3)"},
        {"", "Expecting value: line 1 column 1 (char 0)"},
        {"[1,", "Expecting value: line 1 column 4 (char 3)"},
        {"{\"a\"\n: x}", "Expecting value: line 2 column 3 (char 7)"},
        {"\"ə\" ə", "Extra data: line 1 column 5 (char 4)"},
        {" [1, 2] \r\n\t", ""},
        {"null", ""},
    };
    for (const Case& c : cases) {
        auto parsed = parse_json_body(c.text);
        if (*c.error == 0) {
            EXPECT_TRUE(std::holds_alternative<Value>(parsed)) << c.text;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<JsonBodyError>(parsed)) << c.text;
        const JsonBodyError& error = std::get<JsonBodyError>(parsed);
        EXPECT_EQ(json_error_text(c.text, error.message, error.index), c.error) << c.text;
    }
    // An index past the end is not clamped: the last newline is at 2, so the column is 99 - 2 =
    // 97.
    EXPECT_EQ(json_error_text("ab\ncd", "m", 99), "m: line 2 column 97 (char 99)");
}

TEST(VebResponses, HeadersOnePerNameAndCookies) {
    Rc<WebResponse> response = web_response_new("x", 200, kTextPlain);
    // The name matches regardless of case, so this replaces the value of the existing header,
    // which keeps its place and its spelling "Content-Type".
    EXPECT_TRUE(response_set_header(*response, "content-type", "text/csv").is_ok());
    EXPECT_TRUE(response_set_header(*response, "X-A", "1").is_ok());
    ASSERT_EQ(response->headers.size(), 2u);
    EXPECT_EQ(response->headers[0].first, "Content-Type");
    EXPECT_EQ(response->headers[0].second, "text/csv");
    EXPECT_EQ(response_header(*response, "x-a"), "1");
    // CR, LF and NUL are refused in values, and LF in names too, since a line break would start a
    // new header line. A refused call leaves the list as it was, which the size check below
    // confirms.
    EXPECT_FALSE(response_set_header(*response, "X-B", "a\r\nb").is_ok());
    EXPECT_FALSE(response_set_header(*response, "X\nB", "a").is_ok());
    EXPECT_FALSE(response_set_header(*response, "X-B", std::string("a\0b", 3)).is_ok());
    EXPECT_EQ(response->headers.size(), 2u);

    CookieSpec cookie;
    cookie.name = "dil";
    cookie.value = "az ç/;=";
    // This cookie sets only name and value, so the first expected string also pins the defaults:
    // path "/", SameSite=Lax, HttpOnly and no Max-Age.
    EXPECT_TRUE(set_cookie_header(*response, cookie).is_ok());
    cookie.max_age = -1;
    cookie.http_only = false;
    cookie.secure = true;
    cookie.same_site = "None";
    cookie.path = "/app";
    EXPECT_TRUE(set_cookie_header(*response, cookie).is_ok());
    // A line break in the path is refused rather than escaped, and no cookie is added.
    cookie.path = "/\n";
    EXPECT_FALSE(set_cookie_header(*response, cookie).is_ok());
    // Cookies are kept apart from the headers and are not merged by name, so both "dil" entries
    // remain.
    ASSERT_EQ(response->cookies.size(), 2u);
    // The value is percent-encoded byte by byte, so ç becomes %C3%A7, while the slash stays as it
    // is.
    EXPECT_EQ(response->cookies[0], "dil=az%20%C3%A7/%3B%3D; Path=/; SameSite=Lax; HttpOnly");
    EXPECT_EQ(response->cookies[1],
              "dil=az%20%C3%A7/%3B%3D; Path=/app; SameSite=None; Max-Age=-1; Secure");
    // Only "<", ">" and "&" are replaced; both kinds of quote pass through, so the result suits
    // element text, not attribute values.
    EXPECT_EQ(html_escape_basic("<a href=\"x\">&'</a>"), "&lt;a href=\"x\"&gt;&amp;'&lt;/a&gt;");
}
