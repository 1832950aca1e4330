// The HTTP client, the `http` module: what its files share.
//
// - http_sorgu.cpp: request descriptions (`HttpRequestSpec`): method words,
//   URL checking and normalisation, the named options, the body setters,
//   form encoding, shown URLs (a password as "***") and the builder object
//   `httpSorğusu`.
// - http_icra.cpp: the lazy request task and the execution of one request
//   over libcurl (a fresh easy handle per request, driven by a multi handle
//   so that the timeout is an idle deadline), redirects, the reading of
//   the reply and the table that maps transport failures to errors.
// - http_curl.cpp: libcurl itself, opened on the first request.
// - http_cavab.cpp: the response object `httpCavabı`, the charset decoders
//   of bodies and `http_status_error`.
// - http_fayl.cpp: `http.faylYüklə` (download in 64 KiB steps with
//   progress) and `http.faylGöndər` (multipart upload).
// - http_modul.cpp: the module table.
//
// Nothing is sent while a description is built: a request goes out only
// when its task runs. Script code (a progress function, an object's text
// method) never runs inside a libcurl callback.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/deyerler.h"
#include "api/icra.h"
#include "api/yerli.h"

namespace sirav {

using StringPairs = std::vector<std::pair<std::string, std::string>>;

// One client request, before it is sent. `headers` holds no two names equal
// in ASCII case-insensitive comparison.
struct HttpRequestSpec {
    std::string url;  // normalised, without `params`
    StringPairs headers;
    StringPairs params;  // appended to the query when sent; names may repeat
    std::optional<std::string> body;
    std::string method;  // one of the seven canonical words
    double timeout_secs = 30.0;
    bool follow_redirects = true;
};

// A finished response, whatever its status.
struct HttpReply {
    StringPairs headers;  // lower-case names, unique, in order of first appearance
    std::string body;     // empty for HEAD and for a download
    std::string url;      // the final URL
    uint16_t status = 0;
};

// Where `http.faylYüklə` writes the body of a 2xx answer, and the function
// told each new whole percentage (`boş`: none).
struct DownloadTarget {
    std::string path;
    Value progress;
};

Value register_http_module(Interpreter& interp);

// --- Descriptions (http_sorgu.cpp) --------------------------------------------------

// Checks the method word and the URL and fills the other fields with their
// initial values.
Result<HttpRequestSpec> http_request_from_args(const Value& method, const Value& url);
// `http_request_from_args`, then the named options in the order given,
// then at most one body.
Result<HttpRequestSpec> http_request_options(Interpreter& interp, std::string_view method,
                                             const Value& url, std::span<NamedArg> named);
// The builder object `httpSorğusu` over the description.
Value http_request_object_new(HttpRequestSpec spec);
// The URL that is sent: `url` with `params` appended.
std::string http_request_url_text(const HttpRequestSpec& spec);
// The URL with a password in its user info shown as "***".
std::string http_shown_url(std::string_view url);

// Sets a header, replacing the value of an entry whose name is equal in any
// ASCII case. A name or value holding CR, LF or NUL is refused.
Flow http_set_header(HttpRequestSpec& spec, std::string name, std::string value);
// Adds "Content-Type" unless an entry of that name (any ASCII case) exists.
void http_set_default_content_type(HttpRequestSpec& spec, std::string_view content_type);
Flow http_set_body(HttpRequestSpec& spec, Interpreter& interp, const Value& value);
Flow http_set_json_body(HttpRequestSpec& spec, Interpreter& interp, const Value& value);
Flow http_set_form_body(HttpRequestSpec& spec, const Value& value);

// Form encoding: ASCII letters, digits, "-", ".", "_" and "~" kept, a space
// as "+", every other byte as "%XX".
std::string percent_encode_query(std::string_view text);
// "name=value" pairs, each side form-encoded, joined with "&".
std::string query_string_build(const StringPairs& pairs);

// Whether two header names are equal in ASCII case-insensitive comparison.
bool header_names_equal(std::string_view a, std::string_view b) noexcept;

// --- Execution (http_icra.cpp) ------------------------------------------------------

// A pending task named "http {method} {shown url}" that runs the request
// once, giving an `httpCavabı` or the mapped failure.
Value http_request_task_new(HttpRequestSpec spec);
// Sends the request (following redirects when asked) and reads the reply;
// with a target, the body of a 2xx answer goes to the target's file.
Result<HttpReply> http_execute_request(const HttpRequestSpec& spec, Interpreter& interp,
                                       DownloadTarget* target);
// Six significant digits, no trailing zeros: 30, 2.5, 1.23457e+06.
std::string seconds_text(double seconds);

// A failure of the client before any answer: its message, what it was
// doing, and the system error underneath (0 when none).
struct TransportFailure {
    enum Stage : uint8_t { Other, Resolve, Connect };
    std::string message;
    Stage stage = Other;
    int os_error = 0;
    bool timed_out = false;  // the error underneath is a time-out
};
// The error of a transport failure: `url` is the shown URL.
Flow transport_failure_error(const TransportFailure& failure, std::string_view url,
                             double timeout_secs);

// --- The response (http_cavab.cpp) --------------------------------------------------

Value http_response_object_new(HttpReply reply);
// The body decoded by the charset of its Content-Type.
std::string http_response_text(const HttpReply& reply);
// The body decoded by the charset name (already trimmed and lower-cased):
// ASCII, Latin-1, windows-1254, or UTF-8 for every other name.
std::string decode_body_charset(std::string_view charset, std::string_view bytes);
// `boş` for a 2xx status; otherwise `HTTPXətası` (SRV-R010) "{status} —
// {shown url}: {the first 200 characters of the body}".
Flow http_status_error(const HttpReply& reply);

// --- Files (http_fayl.cpp) ----------------------------------------------------------

// The file side of a download: the body of a 2xx answer goes chunk by chunk
// into "<target>.yüklənir", which is renamed to the target at the end. The
// request loop calls it between transfers of libcurl, never from inside a
// callback, so the progress function may run script code. Whatever the
// outcome, the temporary file this writer made is gone when it is
// destroyed, unless it became the target.
class DownloadWriter {
public:
    DownloadWriter(Interpreter& interp, DownloadTarget& target)
        : m_interp(interp), m_target(target) {}
    ~DownloadWriter();
    DownloadWriter(const DownloadWriter&) = delete;
    DownloadWriter& operator=(const DownloadWriter&) = delete;

    bool started() const noexcept { return m_fd >= 0 || m_done; }
    // Creates the temporary file; the total size comes from Content-Length.
    Flow begin(const StringPairs& headers);
    Flow write(std::string_view chunk);
    // Closes and renames the file, then reports 100 if it was not the last.
    Flow finish();

private:
    Flow report(uint64_t percent);

    Interpreter& m_interp;
    DownloadTarget& m_target;
    std::string m_temporary;
    int m_fd = -1;
    bool m_done = false;
    uint64_t m_total = 0;
    uint64_t m_received = 0;
    std::optional<uint64_t> m_reported;
};

Flow http_fayl_yukle(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg> named);
Flow http_fayl_gonder(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                      std::span<NamedArg> named);

// The multipart/form-data body of one file and the extra fields.
struct MultipartBody {
    std::string bytes;
    std::string content_type;
};
Result<MultipartBody> multipart_body_build(std::string_view path, std::string_view field,
                                           const Value& extra);

}  // namespace sirav
