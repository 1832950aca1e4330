// The serve loop: one epoll set over the listening socket and every held
// connection, level-triggered, on the run thread. Each turn reads what the
// ready sockets hold, closes the connections past their deadlines, then
// runs the handler for every request that became whole, in that order, and
// writes each answer at once; what the socket does not take waits for it
// to drain, held in the ledger. When the table is full or the ledger short,
// the loop tells the ledger's one order (`HttpRoomChoice`, veb_defter.h) of
// every connection that may go and closes the one it picks; it keeps no
// order of its own.
//
// A head the ledger has no room for is not read (its bytes wait in the
// kernel) and closes no one: its connection waits, woken by new bytes (which
// may end the head, and the floor takes those) or by room given back, in
// the order they began to wait.
//
// Memory that runs out (`std::bad_alloc`) while one connection is served
// closes that connection, reported once, and the loop goes on: nothing the
// loop shares is left half changed, since each shared list is grown before
// a connection is put in it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "api/icra.h"
#include "modullar/veb/veb_server.h"
#include "ortaq/korutin.h"

namespace sirav {

namespace {

// The epoll tag of the listening socket; a connection's tag is its slot
// and the slot's generation, so that a stale event finds nothing.
constexpr uint64_t kListenerTag = UINT64_MAX;
constexpr int64_t kNever = INT64_MAX;

int64_t now_ms() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::string peer_ip_text(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text)) return text;
    } else if (address.ss_family == AF_INET6) {
        // glibc writes the RFC 5952 form, an IPv4-mapped address as
        // "::ffff:" and its dotted form.
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text)) return text;
    }
    return {};
}

class ServeLoop;

// One accepted connection. Its phases run one way: reading the request,
// waiting for the handler, writing the answer, lingering (reading and
// dropping what the peer still sends after the answer), closed. When the
// ledger is short for its request or its answer, it has the loop make room
// for it (`HttpRoomMaker`).
struct Connection final : HttpRoomMaker {
    enum class Phase : uint8_t { Reading, Waiting, Writing, Lingering };

    Connection(HttpLedger& ledger, ServeLoop& owner) noexcept
        : loop(&owner), reader(&ledger, this) {}
    HttpRoomChoice ledger_choice() override;
    void gather(HttpRoomChoice& choice) override;
    void close_for_room(uint32_t victim) override;

    ServeLoop* loop;
    int fd = -1;
    uint32_t slot = 0;
    Phase phase = Phase::Reading;
    uint32_t watched = 0;  // the epoll events asked for; 0 outside the set
    int64_t accepted = 0;
    // When the peer last moved a byte (sent one of its request, or took one
    // of its answer).
    int64_t moved = 0;
    int64_t deadline = kNever;
    // The last round of freeing a place in the table that read what its
    // socket held (each is read at most once a round).
    uint64_t caught_up = 0;
    sockaddr_storage peer{};
    HttpRequestReader reader;
    HttpAnswer answer;
    // Whether the ledger counts the answer: from when the socket first
    // leaves some of it unwritten until the answer is done.
    bool answer_held = false;
    // Its head waits for room in the ledger, its bytes in the socket.
    bool waits_for_room = false;
    size_t dropped = 0;
};

class ServeLoop {
public:
    ServeLoop(int listen_fd, const HttpRequestHandler& handler, const HttpServeLimits& limits,
              const HttpMemoryReport& report)
        : m_listen_fd(listen_fd),
          m_handler(handler),
          m_report(report),
          m_limits(limits),
          m_ledger(limits.ledger_limit, limits.ledger_limit / kHttpLedgerFloorShare) {
        m_limits.max_connections =
            std::max<size_t>(http_connection_room(m_limits.max_connections), 1);
    }
    ~ServeLoop() {
        for (const std::unique_ptr<Connection>& connection : m_slots)
            if (connection) ::close(connection->fd);
        if (m_epoll >= 0) ::close(m_epoll);
    }
    ServeLoop(const ServeLoop&) = delete;
    ServeLoop& operator=(const ServeLoop&) = delete;

    HttpLoopEnd run();
    // Closes, for a place in the table, the connection first in the
    // ledger's order (`HttpRoomChoice::for_table`), never one waiting for
    // the handler; one that has delivered nothing is first read for what
    // its socket holds, and judged again. False when none may go.
    bool free_table_place() noexcept;
    // What `Connection` asks for its room in the ledger: the order for
    // it, the others that may give way to it, and their close.
    HttpRoomChoice ledger_choice_for(const Connection& asker) const noexcept;
    void gather_for(const Connection& asker, HttpRoomChoice& choice) const noexcept;
    void close_connection(uint32_t slot);

private:
    // The count of ready events, or -1 when a stop signal arrived.
    int wait(epoll_event* events);
    void dispatch(const epoll_event& event);
    Connection* find(uint64_t tag) noexcept;
    uint64_t tag_of(uint32_t slot) const noexcept {
        return (uint64_t{m_generations[slot]} << 32) | slot;
    }

    void accept_ready();
    void open_connection(int fd, const sockaddr_storage& peer);
    uint32_t take_slot();
    void pause_accepting();
    void update_listener();
    // Whether a connection may be closed for a place: one not waiting for
    // the handler.
    bool can_free_table_place() const noexcept { return m_open > m_waiting_count; }
    // What the chooser is told of a connection.
    HttpHolder holder(const Connection& connection, int64_t now) const noexcept;
    void enter_phase(Connection& connection, Connection::Phase phase) noexcept;
    // What closing a connection gives back of the ledger, as far as it is
    // worth the close: a reader's request, a writer's body that no other
    // answer holds (with its head).
    size_t held_by(const Connection& connection) const noexcept;

    void on_readable(uint32_t slot, Connection& connection);
    // Leaves the rest of a head in the socket until room comes: woken by
    // new bytes only, with the request's deadline but not the idle time
    // (the silence is the server's).
    void wait_for_room(uint32_t slot, Connection& connection);
    // Reads again, in the order they began to wait, the heads that wait
    // for room the ledger now has.
    void resume_waiting_heads();
    void note_bytes_read(Connection& connection);
    void run_handlers();
    void begin_stop(uint32_t keep);
    void on_writable(uint32_t slot, Connection& connection);
    void finish_answer(uint32_t slot, Connection& connection);
    void on_lingering(uint32_t slot, Connection& connection);
    // Writes a handler's answer at once. A small one the socket does not
    // take whole is held for the rest (`hold_answer`); a large one is first
    // made room for in the ledger, and is 503 instead when none can be, so
    // that it is refused before its first byte goes.
    void begin_answer(uint32_t slot, Connection& connection);
    // Counts what the socket left of an answer in the ledger, making room
    // for it; a small one is held even when none can be made (past the
    // limit: the floor is for it, and its holder gives way first when
    // another asks).
    void hold_answer(Connection& connection);
    void release_answer(Connection& connection) noexcept;
    void report_out_of_memory(const sockaddr_storage& peer) noexcept;
    void drop_for_memory(uint64_t tag) noexcept;

    // The end of the time a request has, from its accept: the head's time,
    // and once the head is read its body's (the length is 0 until then and
    // fixed from then on, so the bytes that come never move it).
    int64_t request_deadline(const Connection& connection) const noexcept {
        uint64_t rate = std::max<uint64_t>(m_limits.body_bytes_per_second, 1);
        uint64_t length = connection.reader.content_length();
        int64_t body_ms =
            length == 0 ? 0 : m_limits.body_ms + static_cast<int64_t>(length * 1000 / rate);
        return connection.accepted + m_limits.head_ms + body_ms;
    }
    // The deadline of a reader: the whole request's, or sooner the end of
    // the time the peer may send nothing.
    int64_t reading_deadline(const Connection& connection) const noexcept {
        return std::min(request_deadline(connection), connection.moved + m_limits.idle_ms);
    }
    bool watch(uint32_t slot, Connection& connection, uint32_t events);
    void set_deadline(Connection& connection, int64_t deadline) noexcept;
    // Closes the connections past their deadlines, each after taking what
    // its socket holds for it.
    void sweep(int64_t now);
    void catch_up(uint32_t slot, Connection& connection);

    int m_listen_fd;
    const HttpRequestHandler& m_handler;
    const HttpMemoryReport& m_report;
    HttpServeLimits m_limits;
    int m_epoll = -1;
    // Before the slots: the connections' readers give their bodies' bytes
    // back as they go.
    HttpLedger m_ledger;
    // A free slot holds null; its generation grows with each use. Slots are
    // never given back, so their count stays within the connection limit;
    // the free list has room for every slot, so closing allocates nothing.
    std::vector<std::unique_ptr<Connection>> m_slots;
    std::vector<uint32_t> m_generations;
    std::vector<uint32_t> m_free_slots;
    size_t m_open = 0;
    // How many connections wait for the handler (phase Waiting).
    size_t m_waiting_count = 0;
    // The rounds of freeing a place in the table so far.
    uint64_t m_place_rounds = 0;
    // The tags of whole requests in the order they became whole; room for
    // every connection is taken at the start.
    std::vector<uint64_t> m_waiting;
    // The tags of heads waiting for room, in the order they began to wait
    // (a connection that left the wait stays until the next walk); room for
    // two per connection is taken at the start, and the list is walked when
    // full.
    std::vector<uint64_t> m_waiting_heads;
    bool m_listening = false;
    // The end of the pause after a failed accept; 0 when none.
    int64_t m_accept_resume = 0;
    // No deadline falls before it: a deadline that is set pulls it earlier,
    // and a sweep sets it to the earliest one.
    int64_t m_next_sweep = kNever;
    bool m_stopping = false;
    int64_t m_stop_deadline = kNever;
};

// The loop serving on this thread, for `http_free_descriptor`; a handler
// that serves again inside one makes its loop the current one until it ends.
thread_local ServeLoop* t_serving = nullptr;

class ServingOnThisThread {
public:
    explicit ServingOnThisThread(ServeLoop& loop) noexcept : m_outer(t_serving) {
        t_serving = &loop;
    }
    ~ServingOnThisThread() { t_serving = m_outer; }
    ServingOnThisThread(const ServingOnThisThread&) = delete;
    ServingOnThisThread& operator=(const ServingOnThisThread&) = delete;

private:
    ServeLoop* m_outer;
};

HttpLoopEnd ServeLoop::run() {
    ServingOnThisThread serving(*this);
    while ((m_epoll = ::epoll_create1(EPOLL_CLOEXEC)) < 0)
        if (wait_for_fd(-1, 0, kHttpAcceptBackoffMs) < 0) return HttpLoopEnd::Signal;
    while (true) {
        try {
            m_waiting.reserve(m_limits.max_connections);
            m_waiting_heads.reserve(2 * m_limits.max_connections + 1);
            break;
        } catch (const std::bad_alloc&) {
            if (wait_for_fd(-1, 0, kHttpAcceptBackoffMs) < 0) return HttpLoopEnd::Signal;
        }
    }
    update_listener();
    std::array<epoll_event, kHttpEventsPerWait> events;
    while (true) {
        if (signal_pending()) return HttpLoopEnd::Signal;
        if (m_stopping && m_open == 0) return HttpLoopEnd::Stopped;
        int count = wait(events.data());
        if (count < 0) return HttpLoopEnd::Signal;
        for (int i = 0; i < count; ++i)
            dispatch(events[static_cast<size_t>(i)]);
        // After the reads and before the handlers: bytes that came while
        // a handler ran have come in time.
        int64_t now = now_ms();
        if (now >= m_next_sweep) sweep(now);
        // Handing requests on gives room back, and heads that waited for
        // it may then become whole: they are handled in this turn too.
        run_handlers();
        while (!m_waiting_heads.empty()) {
            resume_waiting_heads();
            if (m_waiting.empty()) break;
            run_handlers();
        }
        // Phases changed: whether a connection could make room did too.
        update_listener();
    }
}

int ServeLoop::wait(epoll_event* events) {
    int count = ::epoll_wait(m_epoll, events, kHttpEventsPerWait, 0);
    if (count != 0) return std::max(count, 0);
    // Nothing is ready: sleep until an event or the next deadline, in the
    // wait that a stop signal ends (an epoll set is readable while any of
    // its events is ready).
    int timeout = -1;
    if (m_next_sweep != kNever)
        timeout = static_cast<int>(std::clamp<int64_t>(m_next_sweep - now_ms(), 0, INT_MAX));
    int ready = wait_for_fd(m_epoll, POLLIN, timeout);
    if (ready <= 0) return ready;
    return std::max(::epoll_wait(m_epoll, events, kHttpEventsPerWait, 0), 0);
}

Connection* ServeLoop::find(uint64_t tag) noexcept {
    uint32_t slot = static_cast<uint32_t>(tag);
    if (slot >= m_slots.size() || m_generations[slot] != static_cast<uint32_t>(tag >> 32))
        return nullptr;
    return m_slots[slot].get();
}

void ServeLoop::dispatch(const epoll_event& event) {
    if (event.data.u64 == kListenerTag) {
        accept_ready();
        return;
    }
    Connection* connection = find(event.data.u64);
    if (!connection) return;
    uint32_t slot = static_cast<uint32_t>(event.data.u64);
    // Errors and hang-ups show in the call that each phase makes next.
    try {
        switch (connection->phase) {
            case Connection::Phase::Reading:
                on_readable(slot, *connection);
                break;
            case Connection::Phase::Writing:
                on_writable(slot, *connection);
                break;
            case Connection::Phase::Lingering:
                on_lingering(slot, *connection);
                break;
            case Connection::Phase::Waiting:
                break;
        }
    } catch (const std::bad_alloc&) {
        drop_for_memory(event.data.u64);
    }
}

// Whether a connection waits in the listening socket's backlog.
bool connection_pending(int listen_fd) noexcept {
    pollfd ready{listen_fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);
}

void ServeLoop::accept_ready() {
    for (int round = 0; round < kHttpAcceptsPerWake; ++round) {
        bool full = m_open >= m_limits.max_connections;
        if (full && !can_free_table_place()) break;
        sockaddr_storage peer{};
        socklen_t peer_length = sizeof peer;
        int fd = ::accept4(m_listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            if (full) free_table_place();
            open_connection(fd, peer);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Out of descriptors: a connection gives its own up for the one
        // waiting. The accept fails so before it looks at the backlog, so
        // the backlog is asked first.
        if (out_of_descriptors(errno) && connection_pending(m_listen_fd) && free_table_place())
            continue;
        pause_accepting();
        break;
    }
    update_listener();
}

bool ServeLoop::free_table_place() noexcept {
    ++m_place_rounds;
    while (true) {
        int64_t now = now_ms();
        HttpRoomChoice choice = HttpRoomChoice::for_table(m_limits.body_bytes_per_second);
        for (const std::unique_ptr<Connection>& connection : m_slots)
            if (connection && connection->phase != Connection::Phase::Waiting)
                choice.consider(holder(*connection, now));
        std::optional<uint32_t> chosen = choice.chosen();
        if (!chosen) return false;
        Connection& victim = *m_slots[*chosen];
        // One that has delivered nothing may have its request waiting in
        // its socket (it came while a handler held the loop, or a moment
        // after the accept): that is read first, once a round, and when
        // bytes came the order is asked again. A connection taken up on
        // the way (its peer gone, its request refused and answered at
        // once) made the room.
        if (victim.phase == Connection::Phase::Reading && victim.reader.delivered() == 0 &&
            victim.caught_up != m_place_rounds) {
            victim.caught_up = m_place_rounds;
            size_t open = m_open;
            uint64_t received = victim.reader.received();
            catch_up(*chosen, victim);
            if (m_open < open) return true;
            if (victim.reader.received() != received) continue;
        }
        close_connection(*chosen);
        return true;
    }
}

HttpHolder ServeLoop::holder(const Connection& connection, int64_t now) const noexcept {
    HttpHolder holder;
    holder.slot = connection.slot;
    holder.done = connection.phase == Connection::Phase::Lingering;
    holder.frees = held_by(connection);
    if (connection.phase == Connection::Phase::Reading)
        holder.progress.moved = connection.reader.delivered();
    else if (connection.phase == Connection::Phase::Writing)
        holder.progress.moved = connection.answer.sent;
    holder.progress.age_ms = static_cast<uint64_t>(std::max<int64_t>(now - connection.accepted, 1));
    // A head left in the socket for want of room is still by the server's
    // choice, not its peer's.
    holder.progress.still_ms = connection.waits_for_room ? 0 : now - connection.moved;
    return holder;
}

size_t ServeLoop::held_by(const Connection& connection) const noexcept {
    if (connection.phase == Connection::Phase::Reading) return connection.reader.held();
    if (connection.phase != Connection::Phase::Writing || !connection.answer_held) return 0;
    return m_ledger.answer_frees(connection.answer.head.size(), connection.answer.body);
}

HttpRoomChoice ServeLoop::ledger_choice_for(const Connection& asker) const noexcept {
    if (asker.phase != Connection::Phase::Reading) {
        size_t need = m_ledger.answer_need(asker.answer.head.size(), asker.answer.body);
        return HttpRoomChoice::for_ledger(m_limits.body_bytes_per_second, nullptr,
                                          need <= kHttpLedgerSmall);
    }
    HttpProgress progress = holder(asker, now_ms()).progress;
    return HttpRoomChoice::for_ledger(m_limits.body_bytes_per_second, &progress,
                                      asker.reader.small());
}

void ServeLoop::gather_for(const Connection& asker, HttpRoomChoice& choice) const noexcept {
    int64_t now = now_ms();
    for (const std::unique_ptr<Connection>& connection : m_slots)
        if (connection && connection.get() != &asker &&
            connection->phase != Connection::Phase::Waiting)
            choice.consider(holder(*connection, now));
}

HttpRoomChoice Connection::ledger_choice() {
    return loop->ledger_choice_for(*this);
}

void Connection::gather(HttpRoomChoice& choice) {
    loop->gather_for(*this, choice);
}

void Connection::close_for_room(uint32_t victim) {
    loop->close_connection(victim);
}

void ServeLoop::enter_phase(Connection& connection, Connection::Phase phase) noexcept {
    if (connection.phase == Connection::Phase::Waiting) --m_waiting_count;
    if (phase == Connection::Phase::Waiting) ++m_waiting_count;
    connection.phase = phase;
}

void ServeLoop::pause_accepting() {
    m_accept_resume = now_ms() + kHttpAcceptBackoffMs;
    m_next_sweep = std::min(m_next_sweep, m_accept_resume);
}

void ServeLoop::update_listener() {
    bool wanted = !m_stopping && m_accept_resume == 0 &&
                  (m_open < m_limits.max_connections || can_free_table_place());
    if (wanted == m_listening) return;
    if (wanted) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kListenerTag;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen_fd, &event) != 0) {
            pause_accepting();
            return;
        }
    } else {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_listen_fd, nullptr);
    }
    m_listening = wanted;
}

uint32_t ServeLoop::take_slot() {
    if (!m_free_slots.empty()) {
        uint32_t slot = m_free_slots.back();
        m_free_slots.pop_back();
        return slot;
    }
    // Every list grows (by doubling) before any changes, so a failure
    // leaves them as they were.
    size_t count = m_slots.size() + 1;
    auto grow = [count](auto& list) {
        if (list.capacity() < count) list.reserve(std::max(count, list.capacity() * 2));
    };
    grow(m_slots);
    grow(m_generations);
    grow(m_free_slots);
    m_slots.emplace_back();
    m_generations.push_back(0);
    return static_cast<uint32_t>(count - 1);
}

void ServeLoop::open_connection(int fd, const sockaddr_storage& peer) {
    uint32_t slot;
    try {
        std::unique_ptr<Connection> fresh = std::make_unique<Connection>(m_ledger, *this);
        slot = take_slot();
        m_slots[slot] = std::move(fresh);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        report_out_of_memory(peer);
        return;
    }
    ++m_generations[slot];
    Connection& connection = *m_slots[slot];
    connection.fd = fd;
    connection.slot = slot;
    connection.peer = peer;
    connection.accepted = connection.moved = now_ms();
    enter_phase(connection, Connection::Phase::Reading);
    ++m_open;
    set_deadline(connection, reading_deadline(connection));
    // The request has mostly come by the time its connection is accepted:
    // reading it now spares a turn of the loop, and a connection answered
    // at once never enters the epoll set.
    try {
        on_readable(slot, connection);
    } catch (const std::bad_alloc&) {
        drop_for_memory(tag_of(slot));
    }
}

void ServeLoop::on_readable(uint32_t slot, Connection& connection) {
    uint64_t received = connection.reader.received();
    HttpRequestReader::Step step = connection.reader.receive(connection.fd);
    if (step != HttpRequestReader::Step::NoRoom) connection.waits_for_room = false;
    switch (step) {
        case HttpRequestReader::Step::More:
            if (connection.reader.received() != received) note_bytes_read(connection);
            watch(slot, connection, EPOLLIN);
            return;
        case HttpRequestReader::Step::NoRoom:
            if (connection.reader.received() != received) note_bytes_read(connection);
            wait_for_room(slot, connection);
            return;
        case HttpRequestReader::Step::Request:
            enter_phase(connection, Connection::Phase::Waiting);
            connection.deadline = kNever;
            m_waiting.push_back(tag_of(slot));
            return;
        case HttpRequestReader::Step::EarlyAnswer:
            connection.answer = early_answer(connection.reader.early_status());
            enter_phase(connection, Connection::Phase::Writing);
            on_writable(slot, connection);
            return;
        case HttpRequestReader::Step::SilentClose:
            close_connection(slot);
            return;
    }
}

void ServeLoop::wait_for_room(uint32_t slot, Connection& connection) {
    if (!connection.waits_for_room) {
        // The list has room for two entries per connection; when it is full,
        // those that left the wait are dropped first.
        if (m_waiting_heads.size() == m_waiting_heads.capacity())
            std::erase_if(m_waiting_heads, [this](uint64_t tag) {
                Connection* waiting = find(tag);
                return !waiting || !waiting->waits_for_room;
            });
        m_waiting_heads.push_back(tag_of(slot));
        connection.waits_for_room = true;
    }
    // Edge-triggered: bytes that came before stay unread without waking
    // the loop again; new ones wake it once.
    if (watch(slot, connection, EPOLLIN | EPOLLET))
        set_deadline(connection, request_deadline(connection));
}

void ServeLoop::resume_waiting_heads() {
    size_t left = m_ledger.left(m_ledger.cap_for(kHttpLedgerSmall));
    if (left == 0) return;
    size_t large_left = m_ledger.left(m_ledger.cap_for(kHttpLedgerSmall + 1));
    // Those resumed that wait again are put at the end, past `count`; those
    // that still find no room keep their places at the front.
    size_t count = m_waiting_heads.size();
    size_t kept = 0;
    for (size_t k = 0; k < count; ++k) {
        uint64_t tag = m_waiting_heads[k];
        Connection* connection = find(tag);
        if (!connection || !connection->waits_for_room) continue;
        bool room = connection->reader.end_waits() ? left > 0 : large_left > 0;
        if (!room) {
            m_waiting_heads[kept++] = tag;
            continue;
        }
        connection->waits_for_room = false;
        // Its idle time counts from now: it could send nothing while it
        // waited.
        connection->moved = now_ms();
        set_deadline(*connection, reading_deadline(*connection));
        try {
            on_readable(static_cast<uint32_t>(tag), *connection);
        } catch (const std::bad_alloc&) {
            drop_for_memory(tag);
        }
        left = m_ledger.left(m_ledger.cap_for(kHttpLedgerSmall));
        large_left = m_ledger.left(m_ledger.cap_for(kHttpLedgerSmall + 1));
    }
    auto resumed_end = m_waiting_heads.begin() + static_cast<ptrdiff_t>(count);
    auto moved_end = std::move(resumed_end, m_waiting_heads.end(),
                               m_waiting_heads.begin() + static_cast<ptrdiff_t>(kept));
    m_waiting_heads.erase(moved_end, m_waiting_heads.end());
}

void ServeLoop::note_bytes_read(Connection& connection) {
    // The whole request's deadline counts from the accept, once its length
    // is known; the bytes that come never move it, only the time the peer
    // may next stay silent.
    connection.moved = now_ms();
    set_deadline(connection, reading_deadline(connection));
}

void ServeLoop::run_handlers() {
    // The handler reaches the loop only through `http_free_descriptor`,
    // which closes no connection whose request is whole but may take what a
    // silent one's socket holds and find its request whole: that one joins
    // the end of the list and is handled in this walk. Only `begin_stop`
    // closes connections that the list names.
    for (size_t next = 0; next < m_waiting.size(); ++next) {
        uint64_t tag = m_waiting[next];
        Connection* connection = find(tag);
        if (!connection) continue;
        uint32_t slot = static_cast<uint32_t>(tag);
        try {
            HttpIncoming incoming{std::move(connection->reader.head()),
                                  connection->reader.take_body(), peer_ip_text(connection->peer)};
            HttpAfterRequest after = m_handler(incoming, connection->answer);
            enter_phase(*connection, Connection::Phase::Writing);
            if (after == HttpAfterRequest::Stop) begin_stop(slot);
            if (connection->answer.empty())
                close_connection(slot);
            else
                begin_answer(slot, *connection);
        } catch (const std::bad_alloc&) {
            drop_for_memory(tag);
        }
    }
    m_waiting.clear();
}

void ServeLoop::begin_stop(uint32_t keep) {
    m_stopping = true;
    m_stop_deadline = now_ms() + m_limits.idle_ms;
    update_listener();
    // Requests whose answer has not begun are dropped, as those waiting in
    // a listening socket's backlog are; answers under way are written out
    // within one idle time from now, however slowly their peers read.
    for (uint32_t slot = 0; slot < m_slots.size(); ++slot) {
        const Connection* connection = m_slots[slot].get();
        if (slot != keep && connection &&
            (connection->phase == Connection::Phase::Reading ||
             connection->phase == Connection::Phase::Waiting))
            close_connection(slot);
    }
}

void ServeLoop::on_writable(uint32_t slot, Connection& connection) {
    size_t before = connection.answer.sent;
    switch (send_http_answer(connection.fd, connection.answer)) {
        case HttpSendStep::Done:
            finish_answer(slot, connection);
            return;
        case HttpSendStep::Failed:
            close_connection(slot);
            return;
        case HttpSendStep::Blocked:
            // Only progress renews the time the peer has to take more; what
            // it sends meanwhile is not read.
            if (connection.answer.sent != before || connection.watched != EPOLLOUT) {
                connection.moved = now_ms();
                set_deadline(connection, connection.moved + m_limits.idle_ms);
            }
            hold_answer(connection);
            watch(slot, connection, EPOLLOUT);
            return;
    }
}

void ServeLoop::finish_answer(uint32_t slot, Connection& connection) {
    release_answer(connection);
    if (!connection.reader.unread_input() || ::shutdown(connection.fd, SHUT_WR) != 0) {
        close_connection(slot);
        return;
    }
    enter_phase(connection, Connection::Phase::Lingering);
    std::string().swap(connection.answer.head);
    connection.answer.body = HttpBody();
    set_deadline(connection, now_ms() + kHttpLingerMs);
    on_lingering(slot, connection);
}

void ServeLoop::on_lingering(uint32_t slot, Connection& connection) {
    if (drain_http_input(connection.fd, connection.dropped))
        close_connection(slot);
    else
        watch(slot, connection, EPOLLIN);
}

void ServeLoop::begin_answer(uint32_t slot, Connection& connection) {
    size_t need = m_ledger.answer_need(connection.answer.head.size(), connection.answer.body);
    // A large answer is seldom taken whole, and is refused while none of
    // it has gone when no room can be made for it.
    if (need > kHttpLedgerSmall &&
        !m_ledger.make_room_for_bytes(need, m_ledger.cap_for(need), &connection))
        connection.answer = early_answer(503);
    on_writable(slot, connection);
}

void ServeLoop::hold_answer(Connection& connection) {
    if (connection.answer_held) return;
    size_t need = m_ledger.answer_need(connection.answer.head.size(), connection.answer.body);
    m_ledger.make_room_for_bytes(need, m_ledger.cap_for(need), &connection);
    m_ledger.hold_answer(connection.answer.head.size(), connection.answer.body);
    connection.answer_held = true;
}

void ServeLoop::release_answer(Connection& connection) noexcept {
    if (!connection.answer_held) return;
    connection.answer_held = false;
    m_ledger.release_answer(connection.answer.head.size(), connection.answer.body);
}

void ServeLoop::report_out_of_memory(const sockaddr_storage& peer) noexcept {
    if (!m_report) return;
    // The report needs memory too; without it the close goes unreported.
    try {
        m_report(peer_ip_text(peer));
    } catch (...) {
    }
}

void ServeLoop::drop_for_memory(uint64_t tag) noexcept {
    Connection* connection = find(tag);
    if (!connection) return;
    // The buffers go first, so that the report finds some memory.
    sockaddr_storage peer = connection->peer;
    close_connection(static_cast<uint32_t>(tag));
    report_out_of_memory(peer);
}

bool ServeLoop::watch(uint32_t slot, Connection& connection, uint32_t events) {
    if (connection.watched == events) return true;
    epoll_event event{};
    event.events = events;
    event.data.u64 = tag_of(slot);
    int operation = connection.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (::epoll_ctl(m_epoll, operation, connection.fd, &event) != 0) {
        close_connection(slot);
        return false;
    }
    connection.watched = events;
    return true;
}

void ServeLoop::set_deadline(Connection& connection, int64_t deadline) noexcept {
    if (m_stopping) deadline = std::min(deadline, m_stop_deadline);
    connection.deadline = deadline;
    m_next_sweep = std::min(m_next_sweep, deadline);
}

void ServeLoop::sweep(int64_t now) {
    int64_t next = kNever;
    for (uint32_t slot = 0; slot < m_slots.size(); ++slot) {
        Connection* connection = m_slots[slot].get();
        if (!connection) continue;
        // Bytes that came count before any deadline: a turn takes a bounded
        // number of events, and a handler may have held the loop past the
        // time a peer had, so what waits in the socket (bytes of the
        // request, room for the answer) is taken first.
        if (connection->deadline <= now) catch_up(slot, *connection);
        connection = m_slots[slot].get();
        if (!connection) continue;
        if (connection->deadline <= now)
            close_connection(slot);
        else
            next = std::min(next, connection->deadline);
    }
    if (m_accept_resume != 0 && m_accept_resume <= now) m_accept_resume = 0;
    if (m_accept_resume != 0) next = std::min(next, m_accept_resume);
    m_next_sweep = next;
    update_listener();
}

void ServeLoop::catch_up(uint32_t slot, Connection& connection) {
    try {
        if (connection.phase == Connection::Phase::Reading)
            on_readable(slot, connection);
        else if (connection.phase == Connection::Phase::Writing)
            on_writable(slot, connection);
    } catch (const std::bad_alloc&) {
        drop_for_memory(tag_of(slot));
    }
}

void ServeLoop::close_connection(uint32_t slot) {
    Connection& connection = *m_slots[slot];
    if (connection.phase == Connection::Phase::Waiting) --m_waiting_count;
    release_answer(connection);
    // Closing the descriptor also takes it out of the epoll set.
    ::close(connection.fd);
    m_slots[slot].reset();
    m_free_slots.push_back(slot);
    --m_open;
    update_listener();
}

}  // namespace

HttpLoopEnd serve_http_connections(int listen_fd, const HttpRequestHandler& handler,
                                   const HttpServeLimits& limits, const HttpMemoryReport& report) {
    // The thread reaches the loop (`http_free_descriptor`) whatever body
    // runs: it never stands where another body's frames may be copied in.
    if (on_shared_stack()) [[unlikely]]
        return on_fresh_stack(
            [&] { return serve_http_connections(listen_fd, handler, limits, report); },
            FreshStack::Native);
    ServeLoop loop(listen_fd, handler, limits, report);
    return loop.run();
}

bool http_free_descriptor() noexcept {
    return t_serving && t_serving->free_table_place();
}

}  // namespace sirav
