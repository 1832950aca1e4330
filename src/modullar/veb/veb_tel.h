// The HTTP/1.1 wire format of the web server: reading one request from an
// accepted socket (the head with its limits, then the body) and writing one
// response with "Connection: close".
//
// Reading never runs script code and never fails loudly: a request it
// cannot take gives an early answer (400, 411, 413, 431), a peer that
// closes, errs or stays silent past its deadline gives a silent close. The
// head must be whole within its deadline counted from the accept; each
// receive of the body waits at most its own time-out.
//
// Writing sends the head and the body with as few `sendmsg` calls as the
// socket allows (one in the common case), never raising the broken-pipe
// signal; a write that fails or makes no progress for the write time-out
// abandons the answer silently. The framing lines (Content-Length,
// Connection, Transfer-Encoding) are the writer's alone, and no written
// line holds CR or LF.
//
// Nothing here knows the interpreter: the server loop (veb_server.h) and
// the unit tests drive it with plain structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sirav {

// Bytes asked of each receive call.
inline constexpr size_t kHttpReceiveChunk = 8192;
// The most that is read while the head's end has not been found.
inline constexpr size_t kHttpHeadLimit = 65536;
// The largest accepted Content-Length.
inline constexpr uint64_t kHttpBodyLimit = 16777216;
// Default deadlines in milliseconds: the whole head from the accept, each
// receive of the body, and each wait of a write for the peer to take more.
inline constexpr int kHttpTimeoutMs = 30000;

using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

// The parsed head of one request: the method and target as received, the
// headers in order (duplicates kept, names in their received case) and the
// content length (0 when absent or unreadable).
struct HttpRequestHead {
    std::string method;
    std::string target;
    HttpHeaderList headers;
    uint64_t content_length = 0;
};

// The offset of the first CR LF CR LF in `buffer`, or npos.
size_t find_head_end(std::string_view buffer) noexcept;

// The head bytes (everything before CR LF CR LF) parsed, or the status of
// the early answer: 400 for a request line that is not three words ending
// in an "HTTP/" version or for Content-Length headers that differ, 411 for
// a request with Transfer-Encoding, 413 for a content length above the
// limit.
struct HttpHeadParse {
    int early_status = 0;
    HttpRequestHead head;
};
HttpHeadParse parse_request_head(std::string_view head_bytes);

// An unsigned decimal with an optional leading "+"; anything else, and a
// value too large for 64 bits, gives 0.
uint64_t parse_content_length(std::string_view text) noexcept;

// What reading one request from a socket gave.
struct HttpReadOutcome {
    enum Kind : uint8_t {
        Request,      // `head` and `body` hold the request
        EarlyAnswer,  // `early_status` is to be answered; no script runs
        SilentClose,  // the peer closed, failed or was silent too long
        Signal,       // a stop signal arrived while waiting
    };
    Kind kind = SilentClose;
    int early_status = 0;
    HttpRequestHead head;
    std::string body;
    // Whether bytes the peer sent may still wait unread: the socket is then
    // drained briefly before it is closed, so the peer reads the answer
    // instead of a reset.
    bool unread_input = false;
};

// Reads one request from a non-blocking socket. `head_deadline_ms` counts
// from the call; `receive_timeout_ms` bounds each wait for body bytes.
HttpReadOutcome read_http_request(int fd, int head_deadline_ms = kHttpTimeoutMs,
                                  int receive_timeout_ms = kHttpTimeoutMs);

// The date of a response head: "Sun, 06 Nov 1994 08:49:37 GMT" for the
// given seconds since 1970 (earlier counts as 1970-01-01 00:00:00).
std::string http_date_text(int64_t unix_seconds);

// What the writer needs of a response; it owns nothing.
struct HttpResponseView {
    int64_t status = 200;
    std::string_view reason;  // the phrase after the status; may be empty
    std::span<const std::pair<std::string, std::string>> headers;
    std::span<const std::string> cookies;
    std::string_view body;
};

// 1xx, 204 and 304 go out with "Content-Length: 0" and no body.
constexpr bool status_forbids_body(int64_t status) noexcept {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// The whole head text: status line, "Server: Sirav ", the date, the
// response's headers in order (framing names and lines holding CR or LF
// left out), one Set-Cookie line per cookie, then Content-Length and
// "Connection: close" and the blank line.
std::string http_response_head_text(const HttpResponseView& response, int64_t unix_seconds);

// Writes the response to a non-blocking socket: the head, then the body
// unless the method is exactly "HEAD" or the status forbids a body.
// Failures are ignored.
void http_write_response_head(int fd, std::string_view method, const HttpResponseView& response,
                              int write_timeout_ms = kHttpTimeoutMs);

// Closes an answered connection. With `unread_input` the sending side is
// shut first and what the peer still sends is read and dropped for a short
// while, so that the close does not reset the connection under the answer.
void close_http_connection(int fd, bool unread_input);

}  // namespace sirav
