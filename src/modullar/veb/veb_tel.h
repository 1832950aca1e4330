// The HTTP/1.1 wire format of the web server: the request of one
// connection read piece by piece as its bytes arrive (the head with its
// limits, then the body), and the bytes of one response with
// "Connection: close" written as the socket takes them.
//
// Reading never runs script code, never blocks and never fails loudly: a
// request it cannot take gives an early answer (400, 411, 413, 431, and 503
// for a head or a body the ledger has no room for), a peer that closes or
// errs gives a silent close. Deadlines are the serve loop's
// (veb_server.h): the reader only says whether the head is whole and how
// many bytes came. Memory that runs out while reading throws
// `std::bad_alloc`; the loop closes that connection alone.
//
// Writing sends the head and the body with as few `sendmsg` calls as the
// socket allows (one in the common case), never raising the broken-pipe
// signal, and stops where the socket is full or a slice of a large answer
// went out. The framing lines (Content-Length, Connection,
// Transfer-Encoding) are the writer's alone, and no written line holds CR
// or LF.
//
// Nothing here knows the interpreter: the server loop and the unit tests
// drive it with plain structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modullar/veb/veb_defter.h"
#include "modullar/veb/veb_govde.h"
#include "modullar/veb/veb_hedler.h"

namespace sirav {

using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

// The parsed head of one request: the method and target as received, the
// headers in order (duplicates kept, names in their received case) and the
// content length (0 when absent or unreadable).
struct HttpRequestHead {
    std::string method;
    std::string target;
    HttpHeaderList headers;
    uint64_t content_length = 0;

    // The bytes its texts and its list hold in memory (what the ledger
    // counts of a parsed head).
    size_t held_bytes() const noexcept;
};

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

// The request of one connection, read as its bytes arrive. The head's end
// is looked for after every receive of at most one chunk; a head without
// an end is refused at the first receive that takes it past 65,536 bytes.
// With a ledger (veb_defter.h), every byte the reader holds is counted:
// the head's text as it comes, in a buffer that grows (at least doubling)
// as its bytes do; once the head is whole, its parsed form instead (the
// text is let go) and the body's buffer, which keeps only the body's bytes
// that came with the head and grows as the rest comes (at least doubling,
// never past the announced length).
//
// A head's text takes the ledger below the cap of a large request (its
// floor is for small requests, and a head is nothing until it ends), except
// the bytes that end it, which may take the floor; a head whole in one
// chunk is read even past the limit, its text counted only until it is
// parsed at once. A head never closes another connection for its room:
// when the ledger has none, its bytes are left in the kernel (`receive`
// reads no more than there is room for, and says `NoRoom`) until room is
// given back, so a peer closed for room that comes back at once costs the
// server nothing until there is room for it. A small request is read
// however full the ledger is, and its parsed head and body then take room
// as any small request's do.
//
// Once the head is whole, each step is taken from the ledger below the
// request's cap (`cap_for` its parsed head and announced length); when the
// doubled step does not fit, the step is what is left below the cap, at
// least what came, and room for it is made through the connection
// (`HttpRoomMaker`) when the ledger is short of that; a step that cannot be
// had is answered 503 at once, and so is a request whose announced length
// its cap could not hold. A head that only announces a body holds its
// parsed form and nothing more.
class HttpRequestReader {
public:
    HttpRequestReader() = default;
    explicit HttpRequestReader(HttpLedger* ledger, HttpRoomMaker* room_maker = nullptr) noexcept
        : m_ledger(ledger), m_room_maker(room_maker) {}
    ~HttpRequestReader() { give_back(); }
    HttpRequestReader(const HttpRequestReader&) = delete;
    HttpRequestReader& operator=(const HttpRequestReader&) = delete;

    enum class Step : uint8_t {
        More,         // nothing decided yet: wait for more bytes
        Request,      // `head()` and `body()` hold the request
        EarlyAnswer,  // `early_status()` is to be answered; no script runs
        SilentClose,  // the peer closed before its head was whole, or failed
        NoRoom,       // the ledger has no room for the head's next bytes: they
                      // wait in the socket until some is given back
    };

    // Takes what a non-blocking socket holds now (a bounded number of
    // chunks, so that one fast peer cannot hold the loop), of a head no
    // more than the ledger has room for.
    Step receive(int fd);
    // One received chunk of at most `kHttpReceiveChunk` bytes. A head's
    // bytes that find no room are answered 503 (`receive` never takes such).
    Step take(std::string_view chunk);
    // The peer closed its sending side: a body shorter than its length is
    // taken as it is; a head that is not whole ends silently.
    Step end_of_input();

    // Whether the head's end was found (the body is being read).
    bool head_done() const noexcept { return m_head_done; }
    int early_status() const noexcept { return m_early_status; }
    // Whether bytes the peer sent may still wait unread: the socket is then
    // drained briefly after the answer, so the peer reads the answer instead
    // of a reset.
    bool unread_input() const noexcept { return m_unread_input; }
    // The bytes received so far, head and body.
    uint64_t received() const noexcept { return m_received; }
    // The bytes delivered toward the whole request: its body's, once its
    // head is whole (a head is nothing until it ends). The peer's progress.
    uint64_t delivered() const noexcept { return m_head_done ? m_buffer.size() : 0; }
    // What the request holds of the ledger now.
    size_t held() const noexcept { return m_ledger ? m_room + m_head_held : 0; }
    // After `NoRoom`: whether the bytes that end the head wait in the socket
    // (the floor has no room for them yet), or the rest of the head waits for
    // room below a large request's cap.
    bool end_waits() const noexcept { return m_end_waits; }
    // The head's content length, once the head is whole.
    uint64_t content_length() const noexcept { return m_head.content_length; }
    // Whether the request, once its head is parsed, is small (its parsed
    // head and its length within `kHttpLedgerSmall`): the floor is for it.
    bool small() const noexcept { return m_small; }
    HttpRequestHead& head() noexcept { return m_head; }
    std::string& body() noexcept { return m_buffer; }
    // The body handed on, with the head: the ledger no longer counts
    // either.
    std::string take_body() noexcept {
        give_back();
        return std::move(m_buffer);
    }

private:
    // How many of the head's next bytes there is room for: what the
    // buffer has left and the ledger below a large request's cap, or, when
    // that is none, the bytes in the socket (`fd`) that end the head, when
    // the floor has room for them or the head is whole in them. Zero: none.
    // The socket's end or failure gives 1, for the receive to see.
    size_t head_room(int fd);
    // Where the head's end lies in `bytes` coming after the buffer: the
    // count of them up to and including its last byte, or 0.
    size_t head_end_within(std::string_view bytes) const noexcept;
    Step begin_body(size_t body_start);
    Step append_body(std::string_view bytes);
    // Grows the buffer's room to hold `needed` bytes: at least doubling,
    // at most `most` (or what is needed), taken from the ledger below `cap`
    // (made room for when short, when `may_close`).
    bool grow_room(size_t needed, size_t most, size_t cap, bool may_close = true);
    // Takes `bytes` of the ledger below `cap`, made room for when short and
    // `may_close`.
    bool take_room(size_t bytes, size_t cap, bool may_close = true);
    Step early(int status);
    void give_back() noexcept {
        if (m_ledger) m_ledger->give_back(m_room + m_head_held);
        m_room = 0;
        m_head_held = 0;
    }

    HttpLedger* m_ledger = nullptr;
    HttpRoomMaker* m_room_maker = nullptr;
    // The buffer's room: the bytes it may hold without growing (the head's
    // text, then the body's), all of them counted by the ledger.
    size_t m_room = 0;
    // The parsed head's bytes, counted once the head is whole.
    size_t m_head_held = 0;
    // The request's cap of the ledger, once its head is whole.
    size_t m_cap = 0;
    uint64_t m_received = 0;
    // The head while it is read; after it, the body.
    std::string m_buffer;
    HttpRequestHead m_head;
    bool m_head_done = false;
    bool m_small = false;
    bool m_end_waits = false;
    bool m_unread_input = false;
    int m_early_status = 0;
};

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

// The bytes of one answer: the head text, then the body (empty for a
// method of exactly "HEAD" and for a status that forbids a body), and how
// many of them the socket has taken. The body is shared with every other
// answer that writes the same bytes; a body in a file is sent from it.
struct HttpAnswer {
    std::string head;
    HttpBody body;
    size_t sent = 0;

    bool empty() const noexcept { return head.empty(); }
};

// The answer to `method` dated now, with a copy of the response's body.
HttpAnswer http_answer(std::string_view method, const HttpResponseView& response);
// The same with `body` as the response's body (its bytes shared instead of
// copied, or left in their file; the view's `body` is not read).
HttpAnswer http_answer(std::string_view method, const HttpResponseView& response, HttpBody body);

// Writes what the socket takes now of the rest of the answer, at most
// `kHttpSendSlice` bytes (veb_hedler.h); a body in a file goes from the file to the
// socket (`sendfile`) without passing through memory. Blocked: the rest
// waits until the socket is writable again (it is full, or a slice went
// out). Failed: the socket failed, or the file holds less than the length
// its head announced (it was cut short since).
enum class HttpSendStep : uint8_t { Done, Blocked, Failed };
HttpSendStep send_http_answer(int fd, HttpAnswer& answer);

// Reads and drops what the socket holds now, counting into `dropped`:
// true when the lingering is over (end of input, failure, or
// `kHttpLingerBytes` reached), false while the peer may still send.
bool drain_http_input(int fd, size_t& dropped);

}  // namespace sirav
