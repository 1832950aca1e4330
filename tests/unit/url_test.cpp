// The URL split against Python's urllib.parse.urlsplit (a generated table),
// and the fixed HTTP texts: method words and reason phrases.
#include <gtest/gtest.h>

#include <string>

#include "modullar/http/http_metn.h"
#include "modullar/kodlasdirma/url.h"

using namespace sirav;

namespace {

// One table row: the input text, then the five parts expected of it. The included table needs this
// type declared first and fills its fields by position. They are C strings, so a row cannot carry
// a zero byte; that case has its own check below.
struct UrlCase {
    const char* text;
    const char* scheme;
    const char* authority;
    const char* path;
    const char* query;
    const char* fragment;
};

#include "cedvel/url_cedveli.inc"

}  // namespace

TEST(Url, SplitsAsPythonDoes) {
    for (const UrlCase& c : kUrlCases) {
        UrlParts expected{c.scheme, c.authority, c.path, c.query, c.fragment};
        UrlParts got = parse_url(c.text);
        EXPECT_EQ(got, expected) << "url: " << c.text << " → " << got.scheme << " | "
                                 << got.authority << " | " << got.path << " | " << got.query
                                 << " | " << got.fragment;
    }
}

TEST(Url, KeepsEveryByteItDoesNotSplitOn) {
    // Python trims these; the split keeps them where they stand.
    UrlParts parts = parse_url(" http://h/a b\t?x\n#\r");
    // With a space in front, `http` is no scheme, so all the text before the `?` becomes the path,
    // tab included.
    EXPECT_EQ(parts.scheme, "");
    EXPECT_EQ(parts.path, " http://h/a b\t");
    EXPECT_EQ(parts.query, "x\n");
    EXPECT_EQ(parts.fragment, "\r");
    // The length 6 is needed: without it the string would end at the zero byte and lose `b?c`.
    std::string with_zero("/a\0b?c", 6);
    EXPECT_EQ(parse_url(with_zero).path, std::string("/a\0b", 4));
}

TEST(HttpTexts, MethodWordsAreExact) {
    const std::pair<const char*, const char*> cases[] = {
        {"GET", "AL"},
        {"POST", "GÖNDƏR"},
        {"PUT", "YENİLƏ"},
        {"PATCH", "YAMAQ"},
        {"DELETE", "SİL"},
        {"HEAD", "BAŞLIQ"},
        {"OPTIONS", "SEÇİMLƏR"},
        {"get", "get"},
        {"PROPFIND", "PROPFIND"},
        {"", ""},
    };
    // The last three rows come back unchanged: matching is case-sensitive, and an unknown or empty
    // method is its own word.
    for (const auto& [method, word] : cases)
        EXPECT_EQ(http_method_alias(method), word) << method;
}

TEST(HttpTexts, ReasonPhrases) {
    const std::pair<int64_t, const char*> cases[] = {
        {200, "OK"},
        {204, "No Content"},
        {302, "Found"},
        {404, "Not Found"},
        {413, "Payload Too Large"},
        {422, "Unprocessable Content"},
        {503, "Service Unavailable"},
        {418, ""},
        {-1, ""},
        {0, ""},
    };
    // A code without a phrase, even a negative one, gives empty text.
    for (const auto& [code, reason] : cases)
        EXPECT_EQ(http_status_reason(code), reason) << code;
}
