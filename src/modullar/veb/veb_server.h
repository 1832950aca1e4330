// The web server's sockets and its loop: binding the listening socket, and
// serving many connections at once on the run thread. An event loop over
// non-blocking sockets reads each connection's request (veb_tel.h) as its
// bytes arrive, hands every whole request to the handler in the order it
// became whole, one at a time, and writes each answer as the socket takes
// it; a slow or silent peer holds only its own connection.
//
// The loop knows nothing of scripts: `server.dinlə` gives it a handler that
// runs the application and gives back its answer; the unit tests give it
// plain C++ handlers. Bad input (early answers, silent closes) never
// reaches the handler, and neither a failed accept nor memory that runs
// out for one connection ends the loop; only the handler (by asking to
// stop) or a stop signal does.
#pragma once

#include <cerrno>
#include <cstddef>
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
// address reuse, close-on-exec and a queue of `kHttpListenBacklog`.
HttpListener open_http_listener(const std::string& host, uint16_t port);

// The port a bound socket listens on (0 when it cannot be read).
uint16_t listener_port(int fd) noexcept;

// One request the loop read whole, with the peer's IP address as text
// (empty when it cannot be read).
struct HttpIncoming {
    HttpRequestHead head;
    std::string body;
    std::string peer_ip;
};

// What the handler tells the loop after filling in the answer (an answer
// left empty closes the connection unanswered): go on serving, or stop.
enum class HttpAfterRequest : uint8_t { Next, Stop };
using HttpRequestHandler =
    std::function<HttpAfterRequest(HttpIncoming& request, HttpAnswer& answer)>;

// The default limit of the loop's ledger: `kHttpLedgerDefault`, or the
// `kHttpLedgerAddressShare` of the address-space cap (`ulimit -v`) when
// that is smaller.
size_t http_ledger_limit() noexcept;

// How many connections the file descriptors allow, at most `wanted`: the
// soft descriptor limit is first raised to the hard one, and the table
// stays below the descriptors still free by a reserve (their
// `kHttpDescriptorReserveShare`, at least `kHttpDescriptorReserveLeast`)
// for the files, sockets and databases that handlers open and for the
// loop's own.
size_t http_connection_room(size_t wanted) noexcept;

// The bounds of each connection and of the loop (the defaults of a real
// server; the unit tests shorten them).
//
// A request has one deadline, counted from its accept and never renewed
// by the bytes that come: its head must be whole within `head_ms`, and a
// body adds `body_ms` and a second for every `body_bytes_per_second` of
// its length, so a peer that trickles a byte now and then cannot hold its
// connection for longer than an honest slow one. Besides, a peer that
// moves no byte for `idle_ms` (sends none of its request, or takes none of
// its answer) loses its connection at once. Either way the connection is
// closed without more.
//
// A connection's progress is what it has delivered toward something whole
// for its age: the bytes of its request's body once its head is whole (a
// head is nothing until it ends), or of its answer that its peer has taken.
// When `max_connections` are held (or as many as the descriptors allow,
// `http_connection_room`), or the process has no file descriptor left for
// an accept or a static file, one connection is closed to make room, in
// the one order of `HttpRoomChoice` (veb_defter.h): first those behind
// (past their first second and below `body_bytes_per_second`, or still for
// a second), then those lingering after their answer, then those younger
// than a second and below the rate (a connection with nothing yet to read
// among them), then those keeping the rate; within each, the one that has
// delivered the least for its age, then the one holding the most of the
// ledger, then the one still longest. Never the new one, nor one whose
// request is being handled.
//
// Before a connection that has delivered nothing is closed for its
// deadline or to make room, what its socket holds for it is taken (bytes
// of its request, room for its answer): bytes that came while a handler
// held the loop, or since the accept, count.
//
// Every byte the loop holds for a connection is in one ledger of at most
// `ledger_limit` bytes (`HttpLedger`, veb_defter.h, whose floor of a
// sixteenth only requests and answers of at most `kHttpLedgerSmall` bytes
// may take): a request's head as its text comes, then its parsed form and
// its body's buffer as the body's bytes come (not its announced length);
// an answer that its socket did not take whole, its head and its body's
// bytes, once however many answers write the same bytes and not at all
// when they are sent from a file. A small answer the socket takes whole is
// never held. A head that finds no room is left in its socket until room
// is given back, and closes no one (veb_tel.h). When a body's step or an
// answer does not fit, connections whose close gives some back and that
// have held it without progress past a deadline (`HttpRoomChoice`) are
// closed for it in the same order, and only when those that may go would
// give back enough; else the request is answered 503, a large answer is
// 503 before its first byte goes, and a small answer's rest is held past
// the limit. A request longer than its share of the ledger is answered 503
// before its body is read, and an answer longer than its share before its
// first byte goes.
struct HttpServeLimits {
    int head_ms = kHttpTimeoutMs;
    int body_ms = kHttpTimeoutMs;
    uint64_t body_bytes_per_second = kHttpBodyBytesPerSecond;
    int idle_ms = kHttpIdleMs;
    size_t max_connections = kHttpMaxConnections;
    size_t ledger_limit = http_ledger_limit();
};

// Whether a failed open or accept failed for want of file descriptors,
// of the process (EMFILE) or of the system (ENFILE).
inline bool out_of_descriptors(int error) noexcept {
    return error == EMFILE || error == ENFILE;
}

// Closes one connection of the loop serving on this thread, as a full table
// does to make room, so that its descriptor is free again: for a handler
// whose open failed for want of descriptors (EMFILE, ENFILE), to try once
// more. False when no loop runs or no connection may go.
bool http_free_descriptor() noexcept;

// Memory that runs out for one connection (in reading its request, in the
// handler, or in holding its answer) closes that connection alone, and the
// loop goes on; the report is told the peer's IP address (empty when it
// cannot be read), once per connection.
using HttpMemoryReport = std::function<void(const std::string& peer_ip)>;

// How the loop ended: the handler asked to stop, or a stop signal arrived.
// After a stop the answers already begun are written out (each within its
// bounds, all within `idle_ms` of the stop) and every other connection is
// closed; after a signal everything
// is closed at once. The listening socket stays open either way; the
// caller closes it.
enum class HttpLoopEnd : uint8_t { Stopped, Signal };
HttpLoopEnd serve_http_connections(int listen_fd, const HttpRequestHandler& handler,
                                   const HttpServeLimits& limits = {},
                                   const HttpMemoryReport& report = {});

// The early answer of a status: the body "{status} {reason}" as text/plain,
// the reason also in its status line (411 "Length Required" and 431
// "Request Header Fields Too Large" besides the shared table's); 503 also
// carries "Retry-After" `kHttpRetryAfterSeconds`.
HttpAnswer early_answer(int status);

// --- What `server.dinlə` adds --------------------------------------------------------

// The address to serve on. The port: `PORT`, else `SIRAV_PORT` (each when
// set, UTF-8 and not empty), else the `port` argument, else 8080, read by
// `arg_to_int` under "dinlə"; outside 0-65535 it is refused before any bind
// by `port_in_range` (kit.h: `DəyərXətası` "port must be 0-65535.",
// SRV-R005). The host:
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
