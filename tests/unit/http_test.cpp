// The HTTP client's pure parts: URL checking and normalisation, shown URLs,
// form encoding, the timeout text, the charset decoders (windows-1254
// against Python's codec) and the table that maps transport failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "modullar/http/http.h"
#include "operator_komekci.h"

using namespace sirav;
using sirav::test::describe;

namespace {

std::string normalised(std::string_view method, std::string_view url) {
    Result<HttpRequestSpec> spec =
        http_request_from_args(text_value_from_str(method), text_value_from_str(url));
    if (!spec.is_ok()) return describe(std::move(spec).propagate());
    return spec.value().method + " " + spec.value().url;
}

TEST(HttpUrl, NormalisesMethodsAndUrls) {
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"GET", "HTTPS://Host:443/a b?q=a b"}, "GET https://host:443/a%20b?q=a%20b"},
        {{"SİL", "http://ad:gizli@host/"}, "DELETE http://ad:gizli@host/"},
        {{"delete", "http://ad@host/"}, "DELETE http://ad:@host/"},
        {{"al", "http://host:0/"}, "GET http://host/"},
        {{"Göndər", "http://host:/"}, "POST http://host/"},
        {{"başlıq", "http://host:+080/x"}, "HEAD http://host:80/x"},
        {{"yamaq", "http://[::1]:8080/x"}, "PATCH http://[::1]:8080/x"},
        {{"seçİmlər", "http://[::1]x/"}, "OPTIONS http://[::1]/"},
        {{"PUT", "http://[::1/"}, "PUT http://[::1/"},
        {{"GET", "http://h?x y#f g"}, "GET http://h?x%20y#f g"},
        {{"GET", "http://h/%zz/ş?a=%41&b=ğ"}, "GET http://h/%zz/%C5%9F?a=%41&b=%C4%9F"},
        {{"GET", "http://a@b@h:1/"}, "GET http://a@b:@h:1/"},
        {{"GET", "http://Şəhər.TEST/"}, "GET http://xn--hr-eta41hba.test/"},
        {{"sil", "http://h/"},
         "DəyərXətası: `sil` HTTP metodu deyil — AL, GÖNDƏR, YENİLƏ, YAMAQ, SİL [SRV-T001]"},
        {{"GET", "http://h:80a/"},
         "DəyərXətası: Port could not be cast to integer value as '80a' [SRV-R005]"},
        {{"GET", "http://h:+/"},
         "DəyərXətası: Port could not be cast to integer value as '+' [SRV-R005]"},
        {{"GET", "http://h:65536/"},
         "DəyərXətası: Port could not be cast to integer value as '65536' [SRV-R005]"},
        {{"GET", "ftp://h/"},
         "DəyərXətası: `ftp://h/` — yalnız http:// və https:// ünvanlarına icazə var [SRV-T001]"},
        {{"GET", "http://u:p@/"}, "GET http://u:p@/"},
        {{"GET", "ftp://u:p@h/"},
         "DəyərXətası: `ftp://u:***@h/` — yalnız http:// və https:// ünvanlarına icazə var "
         "[SRV-T001]"},
        {{"GET", "http:///x"},
         "DəyərXətası: `http:///x` — yalnız http:// və https:// ünvanlarına icazə var [SRV-T001]"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalised(input.first, input.second), expected) << input.second;
    Result<HttpRequestSpec> not_text = http_request_from_args(text_value_from_str("GET"), Value());
    EXPECT_EQ(describe(std::move(not_text).propagate()),
              "TipXətası: URL mətn olmalıdır, `heç` gəlib [SRV-T001]");
}

TEST(HttpUrl, ShownUrlsAndQueries) {
    EXPECT_EQ(http_shown_url("http://ad:gizli@host/x"), "http://ad:***@host/x");
    EXPECT_EQ(http_shown_url("http://ad:gi@zli@host:1/"), "http://ad:***@host:1/");
    EXPECT_EQ(http_shown_url("http://ad@host:1/"), "http://ad@host:1/");
    EXPECT_EQ(http_shown_url("http://host:1/a:b@c"), "http://host:1/a:b@c");
    EXPECT_EQ(query_string_build({{"a b", "c+d&e"}, {"ş", "~-._"}, {"x", ""}}),
              "a+b=c%2Bd%26e&%C5%9F=~-._&x=");
    HttpRequestSpec spec;
    spec.url = "http://h/?q=1";
    EXPECT_EQ(http_request_url_text(spec), "http://h/?q=1");
    spec.params = {{"a", "1"}, {"a", "2"}};
    EXPECT_EQ(http_request_url_text(spec), "http://h/?q=1&a=1&a=2");
    spec.url = "http://h/";
    EXPECT_EQ(http_request_url_text(spec), "http://h/?a=1&a=2");
}

TEST(HttpUrl, HeadersMatchInAnyAsciiCase) {
    HttpRequestSpec spec;
    ASSERT_TRUE(http_set_header(spec, "content-type", "a/b").is_ok());
    http_set_default_content_type(spec, "text/plain");
    ASSERT_TRUE(http_set_header(spec, "Content-TYPE", "c/d").is_ok());
    ASSERT_EQ(spec.headers.size(), 1u);
    EXPECT_EQ(spec.headers[0], (std::pair<std::string, std::string>("content-type", "c/d")));
    EXPECT_EQ(describe(http_set_header(spec, "X", std::string("a\0b", 3))),
              "DəyərXətası: `X` başlığında CR, LF və ya NUL ola bilməz [SRV-R005]");
    EXPECT_FALSE(http_set_header(spec, "X\r", "a").is_ok());
    EXPECT_EQ(spec.headers.size(), 1u);
}

TEST(HttpTimeout, SecondsText) {
    const std::pair<double, const char*> cases[] = {
        {30, "30"},
        {2.5, "2.5"},
        {0.001, "0.001"},
        {1.5, "1.5"},
        {2.5e-6, "2.5e-06"},
        {1234567, "1.23457e+06"},
        {0.0000123, "0.0000123"},
        {0, "0"},
        {100000, "100000"},
        {123456.7, "123457"},
        {1e6, "1e+06"},
        {0.1, "0.1"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(seconds_text(seconds), expected) << seconds;
}

// Python's windows-1254, with the bytes it leaves undefined mapped to the
// control characters of the same number, as the WHATWG index does.
TEST(HttpCharset, Windows1254MatchesPython) {
    FILE* pipe = popen(
        "python3 -c \"import sys\n"
        "for b in range(256):\n"
        "    try: c = bytes([b]).decode('cp1254')\n"
        "    except UnicodeDecodeError: c = chr(b)\n"
        "    sys.stdout.buffer.write(c.encode())\"",
        "r");
    ASSERT_NE(pipe, nullptr);
    std::string expected;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        expected.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(decode_body_charset("cp1254", all), expected);
    EXPECT_EQ(decode_body_charset("windows-1254", "\xFD\xD0"), "ıĞ");
}

TEST(HttpCharset, OtherDecoders) {
    EXPECT_EQ(decode_body_charset("latin1", "\xE9\xFF"), "éÿ");
    EXPECT_EQ(decode_body_charset("iso-8859-1", "\xE9"), "é");
    EXPECT_EQ(decode_body_charset("us-ascii", "A\xE9"), "A\uFFFD");
    EXPECT_EQ(decode_body_charset("utf-8", "A\xFF\xEF\xBB\xBF"), "A\uFFFD\uFEFF");
    EXPECT_EQ(decode_body_charset("\"latin1\"", "\xE9"), "\uFFFD");
    HttpReply reply;
    reply.body = "\xE9";
    reply.headers = {{"content-type", "text/plain; charset= LATIN1 ; x=1"}};
    EXPECT_EQ(http_response_text(reply), "é");
    reply.headers = {{"content-type", "text/plain; Charset=latin1"}};
    EXPECT_EQ(http_response_text(reply), "\uFFFD");
}

TEST(HttpFailure, StatusError) {
    HttpReply reply;
    reply.url = "http://a:b@h/x";
    reply.status = 204;
    EXPECT_TRUE(http_status_error(reply).is_ok());
    reply.status = 302;
    EXPECT_EQ(describe(http_status_error(reply)), "HTTPXətası: 302 — http://a:***@h/x [SRV-R010]");
    reply.status = 500;
    reply.body = std::string(300, 'a');
    EXPECT_EQ(describe(http_status_error(reply)),
              "HTTPXətası: 500 — http://a:***@h/x: " + std::string(200, 'a') + " [SRV-R010]");
}

TEST(HttpFailure, TransportTable) {
    using F = TransportFailure;
    const std::pair<F, const char*> cases[] = {
        {{"Operation timed out after 5 ms", F::Other, 0, false},
         "VaxtBitdiXətası: u: 1.5 s ərzində cavab gəlmədi [SRV-R010]"},
        {{"x", F::Connect, ETIMEDOUT, false},
         "VaxtBitdiXətası: u: 1.5 s ərzində cavab gəlmədi [SRV-R010]"},
        {{"x", F::Other, 0, true}, "VaxtBitdiXətası: u: 1.5 s ərzində cavab gəlmədi [SRV-R010]"},
        {{"Could not resolve host: h", F::Resolve, 0, false},
         "BağlantıXətası: u: [Errno -2] Name or service not known [SRV-R010]"},
        {{"Connection refused", F::Connect, ECONNREFUSED, false},
         "BağlantıXətası: u: [Errno 111] Connection refused [SRV-R010]"},
        {{"refused", F::Connect, 0, false},
         "BağlantıXətası: u: [Errno 111] Connection refused [SRV-R010]"},
        {{"No route to host", F::Connect, EHOSTUNREACH, false},
         "BağlantıXətası: u: [Errno 113] No route to host [SRV-R010]"},
        {{"SSL certificate problem: self-signed CERTIFICATE", F::Other, 0, false},
         "BağlantıXətası: u: TLS sertifikatı yoxlanmadı (SSL certificate problem: self-signed "
         "CERTIFICATE) [SRV-R010]"},
        {{"TLS connect error", F::Other, 0, false},
         "BağlantıXətası: u: TLS sertifikatı yoxlanmadı (TLS connect error) [SRV-R010]"},
        {{"connection closed", F::Other, 0, false},
         "BağlantıXətası: u: Remote end closed connection without response [SRV-R010]"},
        {{"Unexpected EOF", F::Other, 0, false},
         "BağlantıXətası: u: Remote end closed connection without response [SRV-R010]"},
        {{"Received HTTP/0.9 when not allowed", F::Other, 0, false},
         "BağlantıXətası: u: Received HTTP/0.9 when not allowed [SRV-R010]"},
        {{"Recv failure", F::Other, ECONNRESET, false},
         "BağlantıXətası: u: [Errno 104] Connection reset by peer [SRV-R010]"},
    };
    for (const auto& [failure, expected] : cases)
        EXPECT_EQ(describe(transport_failure_error(failure, "u", 1.5)), expected)
            << failure.message;
}

}  // namespace
