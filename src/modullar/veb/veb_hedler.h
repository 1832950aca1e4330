// The web server's bounds, as one table: what a request may hold and how
// long it has, what the ledger of held bytes keeps for small requests, how
// many connections and descriptors the loop takes, and how its listening
// socket queues. A row per number, with the reason for it; nothing else in
// the server holds a number of these, and a number that follows from
// another names that row. The wire format (veb_tel.h), the ledger
// (veb_defter.h), the loop (veb_server.h, veb_server_dovre.cpp) and its
// sizing (veb_server_olcu.cpp) read these rows by name and decide nothing
// the table does not say.
//
// Must not: include anything of the server, or hold a number that the
// process sets at run time (the ledger's limit and the table's size are
// measured from the process's caps by veb_server_olcu.cpp, from these
// rows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sirav {

// name, type, value
#define SIRAV_HTTP_BOUNDS(X)                                                         \
    /* Bytes asked of each receive call: a page pair, so that a request's head       \
       mostly comes in one, and the buffer on the loop's stack stays small. */       \
    X(kHttpReceiveChunk, size_t, 8192)                                               \
    /* Chunks one connection's receive takes before the loop serves the others:      \
       a fast peer moves 64 KiB a turn, and cannot hold the loop from the rest. */   \
    X(kHttpChunksPerReceive, int, 8)                                                 \
    /* The most that is read while a head's end has not been found (431 past it):    \
       what any honest head needs, small enough that a crowd of heads is bounded     \
       by the table times it. */                                                     \
    X(kHttpHeadLimit, size_t, 65536)                                                 \
    /* The largest Content-Length accepted (413 past it, before any body byte):      \
       a body is held in memory whole for its handler. */                            \
    X(kHttpBodyLimit, uint64_t, 16777216)                                            \
    /* The time a head has from its accept, and a body besides its length (in        \
       milliseconds): one deadline per request, never renewed by the bytes that      \
       come, so a peer that trickles cannot hold its place longer than an honest     \
       slow one. */                                                                  \
    X(kHttpTimeoutMs, int, 30000)                                                    \
    /* The slowest a body may come: each this many bytes of its length add a         \
       second to its deadline; also the rate below which a holder is behind. */      \
    X(kHttpBodyBytesPerSecond, uint64_t, 65536)                                      \
    /* The longest a peer may move no byte (send none of its request, take none      \
       of its answer) before it loses its connection. */                             \
    X(kHttpIdleMs, int, 10000)                                                       \
    /* A connection younger than this is not yet behind for its low rate (what it    \
       is to send may be on the way), and one that has moved no byte for this long   \
       has held its room without progress, whatever its rate. */                     \
    X(kHttpGraceMs, int64_t, 1000)                                                   \
    /* How long a peer that keeps moving, yet below the rate, holds its room before  \
       a large request or answer may close it for bytes: a peer closed and come      \
       back must hold this long again before it can be closed again, so a crowd      \
       that reconnects at once costs itself its heads, not the server a close per    \
       reconnect. Small requests take the ledger's floor after the grace instead. */ \
    X(kHttpRoomHoldMs, int64_t, 10000)                                               \
    /* After an answer to a peer whose input may wait unread, the sending side is    \
       shut and what it still sends is read and dropped for this long, at most       \
       this many bytes, so that the close does not reset the answer away. */         \
    X(kHttpLingerMs, int, 1000)                                                      \
    X(kHttpLingerBytes, size_t, size_t{1} << 20)                                     \
    /* The most one write of an answer sends: a large answer goes out over several   \
       turns, so a crowd of them (each of which the kernel would take megabytes      \
       of) cannot hold the loop from the others. */                                  \
    X(kHttpSendSlice, size_t, size_t{128} << 10)                                     \
    /* The most connections held at once (fewer when the descriptors do not allow    \
       as many): each holds a socket and its share of the ledger. */                 \
    X(kHttpMaxConnections, size_t, 1024)                                             \
    /* Descriptors kept free of the table, a share of those left and at least a      \
       few: the files, sockets and databases that handlers open, and the loop's      \
       own, find one. */                                                             \
    X(kHttpDescriptorReserveShare, size_t, 16)                                       \
    X(kHttpDescriptorReserveLeast, size_t, 16)                                       \
    /* Descriptors taken for held when /proc cannot be listed. */                    \
    X(kHttpDescriptorsUnknown, size_t, 16)                                           \
    /* The listening socket's queue: past the kernel's maximum, which it is cut to   \
       (net.core.somaxconn), so a burst of connections waits in the kernel instead   \
       of being dropped, each drop costing its client a second's retry. */           \
    X(kHttpListenBacklog, int, 65535)                                                \
    /* The pause after an accept that failed for want of descriptors, buffers or     \
       memory: the loop waits for some to come free instead of spinning. */          \
    X(kHttpAcceptBackoffMs, int, 50)                                                 \
    /* Events taken from the kernel per wait, and connections accepted per wake of   \
       the listening socket: enough to keep up, few enough that the connections      \
       already held are not starved. */                                              \
    X(kHttpEventsPerWait, int, 256)                                                  \
    X(kHttpAcceptsPerWake, int, 64)                                                  \
    /* The ledger's limit: 256 MiB, or this share of the address-space cap (ulimit   \
       -v) when that is smaller, the rest left to the handlers and the program. */   \
    X(kHttpLedgerDefault, size_t, size_t{256} << 20)                                 \
    X(kHttpLedgerAddressShare, size_t, 4)                                            \
    /* The most bytes a request (its parsed head and its body) or an answer may      \
       hold and still be small: as many as a head may hold. */                       \
    X(kHttpLedgerSmall, size_t, kHttpHeadLimit)                                      \
    /* The floor of the ledger that only small requests and answers may take: a      \
       sixteenth, so a small request finds room beside large ones while they fill    \
       the rest. */                                                                  \
    X(kHttpLedgerFloorShare, size_t, 16)                                             \
    /* The "Retry-After" of a 503: the server is short of memory or descriptors      \
       for now, and a few seconds free some. */                                      \
    X(kHttpRetryAfterSeconds, std::string_view, "5")

#define SIRAV_HTTP_BOUND_CONSTANT(name, type, value) inline constexpr type name = value;
SIRAV_HTTP_BOUNDS(SIRAV_HTTP_BOUND_CONSTANT)
#undef SIRAV_HTTP_BOUND_CONSTANT

}  // namespace sirav
