// The web server's sockets and its loop: binding the listening socket,
// accepting one connection at a time on the run thread, reading its request
// (veb_tel.h), handing it to a handler, and closing it.
//
// The loop knows nothing of scripts: `server.dinlə` gives it a handler that
// runs the application and writes the answer; the unit tests give it plain
// C++ handlers. Bad input (early answers, silent closes) never reaches the
// handler, and a failed accept never ends the loop; only the handler (by
// asking to stop) or a stop signal does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "api/icra.h"
#include "modullar/veb/veb_tel.h"

namespace sirav {

// The listening socket of a host and port: its descriptor, or -1 with the
// system's text of the failure (no error number appended).
struct HttpListener {
    int fd = -1;
    std::string error;
};

// Resolves `host` (an IP literal directly, a name through the resolver),
// tries its addresses in order and keeps the first that binds, with
// address reuse, close-on-exec and a backlog of 128.
HttpListener open_http_listener(const std::string& host, uint16_t port);

// The port a bound socket listens on (0 when it cannot be read).
uint16_t listener_port(int fd) noexcept;

// One request the loop read whole, with the peer's IP address as text
// (empty when it cannot be read).
struct HttpIncoming {
    HttpRequestHead head;
    std::string body;
    std::string peer_ip;
    bool unread_input = false;
};

// What the handler tells the loop after answering on `fd` (which the loop
// closes): go on with the next connection, or stop.
enum class HttpAfterRequest : uint8_t { Next, Stop };
using HttpRequestHandler = std::function<HttpAfterRequest(int fd, HttpIncoming& request)>;

// Deadlines of one connection (the defaults of a real server; the unit
// tests shorten them).
struct HttpServeTimeouts {
    int head_ms = kHttpTimeoutMs;
    int receive_ms = kHttpTimeoutMs;
    int write_ms = kHttpTimeoutMs;
};

// How the loop ended: the handler asked to stop, or a stop signal arrived.
// The listening socket stays open either way; the caller closes it.
enum class HttpLoopEnd : uint8_t { Stopped, Signal };
HttpLoopEnd serve_http_connections(int listen_fd, const HttpRequestHandler& handler,
                                   const HttpServeTimeouts& timeouts = {});

// The early answer of a status: the body "{status} {reason}" as text/plain.
// 411 carries the reason "Length Required" in its status line and body.
void write_early_answer(int fd, int status, int write_timeout_ms = kHttpTimeoutMs);

// --- What `server.dinlə` adds --------------------------------------------------------

// The address to serve on. The port: `PORT`, else `SIRAV_PORT` (each when
// set, UTF-8 and not empty), else the `port` argument, else 8080, read by
// `arg_to_int` under "dinlə"; outside 0-65535 it is refused before any bind
// (`DəyərXətası` "port must be 0-65535.", SRV-R005). The host:
// `SIRAV_HOST`, else the `host` argument's `key_text`, else "127.0.0.1".
// A null argument is one not given.
struct ServeAddress {
    std::string host = "127.0.0.1";
    int64_t port = 8080;
};
Result<ServeAddress> serve_address(const Value* port_arg, const Value* host_arg);

// The listening socket, or `ŞəbəkəXətası` "{host}:{port} dinlənilə bilmədi —
// {system text}. Port məşğuldurmu?" (SRV-R013).
Result<int> bind_serve_address(const ServeAddress& address);

// The three banner lines, then a flush of the output.
void write_serve_banner(Interpreter& interp, const ServeAddress& address, size_t routes,
                        size_t middlewares);

}  // namespace sirav
