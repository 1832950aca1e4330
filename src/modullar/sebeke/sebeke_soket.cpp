// The `soket` object: a connected TCP stream made by `şəbəkə.TCPBağlan`
// or by a server's accept, its reads (in 20 ms slices that serve the
// background servers while one is started), lines from the pending bytes,
// sends that never raise SIGPIPE, and its timeout.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/sebeke/sebeke_daxili.h"

namespace sirav {

namespace {

// Tested between receives, when the pending bytes hold no line feed, so a line may pass it by part
// of one chunk and still be returned.
constexpr size_t kLineLimit = 1'048'576;
constexpr size_t kLineChunk = 4096;
constexpr size_t kDefaultRead = 65536;
// Seconds, then nanoseconds. It bounds how long a newly queued connection waits for the next pump
// while a read is idle.
constexpr Duration kPumpSlice{0, 20'000'000};
// One receive never gives more than the socket's receive buffer (a few
// MiB at the most), so a larger count only caps the buffer, never the
// bytes a read can return, and a script's huge count allocates nothing.
constexpr size_t kLargestReceive = 8u << 20;

// There is no error path: bytes that are not valid UTF-8 still give a text.
std::string lossy_text(std::string_view bytes) {
    std::string text;
    utf8::append_lossy(text, bytes);
    return text;
}

// A closed socket is reported as EBADF without a system call, so sending and receiving on it fail
// alike.
Flow bad_descriptor(std::string_view address) {
    return socket_error_to_runtime_error(SocketFailure::system(EBADF), address);
}

// Marks the state busy for one updating method; a second, nested one (a
// handler run while this socket's read waits) is refused.
class BusyGuard {
public:
    // `m_entered` records whether this guard is the one that set the flag, and must be read before
    // the flag is set.
    explicit BusyGuard(TcpConnectionState& state) : m_state(state), m_entered(!state.busy) {
        if (m_entered) m_state.busy = true;
    }
    // A refused guard leaves the flag alone; clearing it would open the socket to others while the
    // outer method still runs.
    ~BusyGuard() {
        if (m_entered) m_state.busy = false;
    }
    // A copy would clear the flag at its own end while the original was still in use.
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

    Flow refusal() const {
        return runtime_error_new(
            "BağlantıXətası",
            format_message("{}: soket başqa əməliyyatda gözləyir", {m_state.address}), "SRV-R010");
    }
    bool entered() const noexcept { return m_entered; }

private:
    TcpConnectionState& m_state;
    bool m_entered;
};

// A macro, because the return must leave the calling method and the guard must live until that
// method ends. It expands to several statements, so it cannot be the body of an `if` without
// braces.
#define SIRAV_ENTER_SOCKET(guard, state) \
    BusyGuard guard(state);              \
    if (!guard.entered()) return guard.refusal()

// One receive of at most `buffer.size()` bytes: how many came, or the
// system error. An interrupted receive is repeated unless a stop signal
// came.
std::variant<size_t, SocketFailure> receive_once(Interpreter& interp, int fd, std::string& buffer) {
    for (;;) {
        ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Zero is a result, not a failure: the peer has ended its side of the stream.
        if (got >= 0) return static_cast<size_t>(got);
        if (errno == EINTR) {
            stop_if_signalled(interp);
            continue;
        }
        return SocketFailure::system(errno);
    }
}

// 0 to n bytes (none at the end of the stream) from the socket. While a
// background server is started the wait goes in 20 ms slices, each after
// a pump, until `timeout` (if any) has passed.
Result<std::string> socket_recv_with_timeout(TcpConnectionState& state, Interpreter& interp,
                                             size_t n) {
    std::string address = state.address;
    if (!state.stream.is_open()) return bad_descriptor(address);
    // The number stays valid through the pumps below: the caller's busy guard refuses a `bağla`
    // from a handler, so the descriptor cannot be closed and reused during the wait.
    int fd = state.stream.get();
    // A count of 0 is raised to 1, because a receive into an empty buffer returns 0 and would look
    // like the end of the stream.
    std::string buffer(std::clamp<size_t>(n, 1, kLargestReceive), '\0');
    // No pump runs in this branch, so no handler can start a server during the wait, and one
    // blocking receive with the whole limit is enough.
    if (!any_background_servers()) {
        set_socket_timeout(fd, SO_RCVTIMEO, state.timeout);
        auto got = receive_once(interp, fd, buffer);
        if (auto* failure = std::get_if<SocketFailure>(&got))
            return socket_error_to_runtime_error(*failure, address);
        buffer.resize(std::get<size_t>(got));
        return buffer;
    }
    // Taken before the first pump, so the time handlers spend counts towards the limit. The steady
    // clock does not jump when the system time is changed.
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // When this read is itself made by a handler that the pump runs, the call returns at once
        // and the loop only waits in slices.
        pump_background_tcp_servers(interp);
        set_socket_timeout(fd, SO_RCVTIMEO, kPumpSlice);
        auto got = receive_once(interp, fd, buffer);
        if (size_t* count = std::get_if<size_t>(&got)) {
            // Replaces the slice on the descriptor with the script's own limit.
            set_socket_timeout(fd, SO_RCVTIMEO, state.timeout);
            buffer.resize(*count);
            return buffer;
        }
        SocketFailure& failure = std::get<SocketFailure>(got);
        if (!failure.is_timeout()) return socket_error_to_runtime_error(failure, address);
        // With no limit set, an expired slice only leads to the next one, until data, the end of
        // the stream or another error comes.
        if (!state.timeout) continue;
        auto passed = std::chrono::steady_clock::now() - start;
        // The cap keeps the sum within 64-bit nanoseconds, which hold about 9.2 billion seconds;
        // INT32_MAX is about 2.1 billion.
        auto limit = std::chrono::seconds(std::min<int64_t>(state.timeout->seconds, INT32_MAX)) +
                     std::chrono::nanoseconds(state.timeout->nanos);
        // Tested only after a receive, so data that came during a long handler is still returned.
        // With a limit of 50 ms and idle pumps, slices end near 20, 40 and 60 ms, and the third
        // reports the timeout.
        if (passed >= limit) {
            set_socket_timeout(fd, SO_RCVTIMEO, state.timeout);
            return socket_error_to_runtime_error(failure, address);
        }
    }
}

// The body of `soket.sətirAl`: a line without its line feed and the
// carriage returns before it; at the end of the stream what is left, or
// `boş`.
Flow socket_read_line(TcpConnectionState& state, Interpreter& interp) {
    // Counted from `pending_start`, so it stays right when the buffer is compacted. With "abc"
    // pending and "de\n" arriving, the second search starts at 3 and finds the feed at 5.
    size_t searched = 0;
    for (;;) {
        // Taken anew on each turn, since compacting or growing the buffer below invalidates the
        // view.
        std::string_view pending = state.pending_view();
        size_t feed = pending.find('\n', searched);
        if (feed != std::string_view::npos) {
            // For "ab\r\n" the feed is at 3: the line becomes "ab" and four bytes are taken out.
            std::string_view line = pending.substr(0, feed);
            while (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // Copied before `take_pending`, which may clear the buffer that `line` points into.
            std::string text = lossy_text(line);
            (void)state.take_pending(feed + 1);
            return text_value_from_string(std::move(text));
        }
        searched = pending.size();
        // The bytes stay pending after this error, so `al` can still take them.
        if (pending.size() > kLineLimit)
            return runtime_error_from_str("DəyərXətası", "sətir çox uzundur", "SRV-R010");
        // A timeout or error returns here with the pending bytes untouched, so a later call goes
        // on with the same partial line.
        std::string chunk = TRY(socket_recv_with_timeout(state, interp, kLineChunk));
        if (chunk.empty()) {
            if (state.pending_size() == 0) return Value();
            // This last piece keeps its carriage returns: "abc\r" at the end of the stream is
            // returned whole.
            return text_value_from_string(lossy_text(state.take_pending(state.pending_size())));
        }
        // Compacts only when at least half the buffer is used up, so no more bytes are moved than
        // are freed. A start of 3000 in 4000 bytes moves 1000; a start of 1000 is left alone.
        if (state.pending_start > 0 && state.pending_start * 2 >= state.pending.size()) {
            state.pending.erase(0, state.pending_start);
            state.pending_start = 0;
        }
        state.pending += chunk;
    }
}

TcpConnectionState& socket_of(const NativeFunction& self) {
    return self.state_as<TcpConnectionState>();
}

Flow soket_gonder(Interpreter&, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg>) {
    // Converted before the guard, so a wrong type is reported even while the socket is busy.
    std::string data = TRY(bytes_or_text_arg(args[0]));
    TcpConnectionState& state = socket_of(self);
    SIRAV_ENTER_SOCKET(guard, state);
    if (!state.stream.is_open()) return bad_descriptor(state.address);
    size_t sent = 0;
    // One send may take only part: if 65536 of 100000 bytes go, the next turn offers the remaining
    // 34464. Empty data sends nothing and returns 0.
    while (sent < data.size()) {
        ssize_t took =
            ::send(state.stream.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        // When a stop signal is pending, the interrupted send is not repeated and falls through to
        // the error below.
        if (took < 0 && errno == EINTR && !signal_pending()) continue;
        if (took < 0)
            return socket_error_to_runtime_error(SocketFailure::system(errno), state.address);
        // Without this case a send that takes nothing would repeat forever.
        if (took == 0)
            return socket_error_to_runtime_error(SocketFailure::own(std::string(kSendTookNothing)),
                                                 state.address);
        sent += static_cast<size_t>(took);
    }
    return Value::from_int(static_cast<int64_t>(data.size()));
}

// The byte count of `soket.al` and `soket.alMətn`: 65536 when not given,
// a negative count 0.
Result<size_t> read_count(std::span<Value> args) {
    if (args.empty()) return kDefaultRead;
    int64_t n = TRY(arg_to_int(args[0], "al"));
    // Raised to 0 before the cast, which would turn -1 into a huge count.
    return static_cast<size_t>(std::max<int64_t>(n, 0));
}

Result<std::string> read_bytes(Interpreter& interp, TcpConnectionState& state,
                               std::span<Value> args) {
    size_t n = TRY(read_count(args));
    // Bytes left over by `sətirAl` came earlier in the stream, so they go out first and the socket
    // is not touched: with 3 pending, a request for 10 returns 3. This also works after `bağla`,
    // which leaves them in place.
    if (state.pending_size() > 0) return state.take_pending(std::min(n, state.pending_size()));
    return socket_recv_with_timeout(state, interp, n);
}

// One body for `al` and `alMətn`; the flag picks the kind of result at compile time.
template <bool AsText>
Flow soket_al(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
              std::span<NamedArg>) {
    TcpConnectionState& state = socket_of(self);
    SIRAV_ENTER_SOCKET(guard, state);
    std::string bytes = TRY(read_bytes(interp, state, args));
    if constexpr (AsText)
        return text_result(lossy_text(bytes));
    else
        return bytes_value_new(std::move(bytes));
}

Flow soket_setir_al(Interpreter& interp, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    TcpConnectionState& state = socket_of(self);
    SIRAV_ENTER_SOCKET(guard, state);
    return socket_read_line(state, interp);
}

Flow soket_vaxt_limiti(Interpreter&, const NativeFunction& self, std::span<Value> args,
                       std::span<NamedArg>) {
    TcpConnectionState& state = socket_of(self);
    SIRAV_ENTER_SOCKET(guard, state);
    std::optional<Duration> timeout;
    // `boş` leaves the optional empty, which means no limit.
    if (!args[0].is_null()) {
        int64_t ms = TRY(arg_to_int(args[0], "vaxtLimiti"));
        if (ms < 0)
            return runtime_error_from_str("DəyərXətası", "Timeout value out of range", "SRV-R005");
        // For SO_RCVTIMEO a zero time means waiting without limit, so 0 ms is stored as 1 ns to
        // keep it apart from `boş`.
        timeout = ms == 0 ? Duration{0, 1} : Duration::from_ms(ms);
    }
    // Stored only after the checks, so a refused argument leaves the old limit. The sliced read
    // takes its limit from here, not from the descriptor.
    state.timeout = timeout;
    if (state.stream.is_open()) {
        set_socket_timeout(state.stream.get(), SO_RCVTIMEO, timeout);
        set_socket_timeout(state.stream.get(), SO_SNDTIMEO, timeout);
    }
    return state.owner_value();
}

Flow soket_unvan(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    // Takes no busy guard because it only reads the address, so a handler may ask for it while the
    // socket waits.
    return text_value_from_str(socket_of(self).address);
}

Flow soket_bagla(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    TcpConnectionState& state = socket_of(self);
    SIRAV_ENTER_SOCKET(guard, state);
    // Moved out first, so the state holds no stream from here on and a second `bağla` does
    // nothing. The shutdown ends both directions before the handle closes the descriptor.
    SocketHandle stream = std::move(state.stream);
    if (stream.is_open()) (void)::shutdown(stream.get(), SHUT_RDWR);
    return Value();
}

// `göndər` and `vaxtLimiti` read `args[0]` untested and rely on their minimum of 1; `al` and
// `alMətn` accept none.
constexpr NativeEntry kSocketMethods[] = {
    {"göndər", 1, 1, &soket_gonder},
    {"al", 0, 1, &soket_al<false>},
    {"alMətn", 0, 1, &soket_al<true>},
    {"sətirAl", 0, 0, &soket_setir_al},
    {"vaxtLimiti", 1, 1, &soket_vaxt_limiti},
    {"ünvan", 0, 0, &soket_unvan},
    {"bağla", 0, 0, &soket_bagla},
};

constexpr std::string_view kConnectParameters[] = {"host", "port", "vaxtLimiti"};

}  // namespace

std::string TcpConnectionState::take_pending(size_t count) {
    // `substr` cuts the count to what is there. From "ab\ncd", taking 3 gives "ab\n" and moves the
    // start to 3; taking 2 more empties the buffer and returns the start to 0.
    std::string taken = pending.substr(pending_start, count);
    pending_start += taken.size();
    if (pending_start == pending.size()) {
        pending.clear();
        pending_start = 0;
    }
    return taken;
}

Value tcp_socket_object_new(Rc<TcpConnectionState> state) {
    Rc<NativeObject> object = native_object_with_methods("soket", state, kSocketMethods);
    // A plain pointer that does not keep the state alive: `describe` may run only while the state
    // exists.
    TcpConnectionState* raw = state.get();
    object->describe = [raw] { return "<soket " + raw->address + ">"; };
    return Value::from(std::move(object));
}

Flow tcp_connect(Interpreter& interp, std::span<Value> args, std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("TCPBağlan", args, named, kConnectParameters));
    std::string host = key_text(slot_or(slots, 0, Value()));
    Value port_value = slot_or(slots, 1, Value());
    // Built from the values as the script gave them, for error texts and `ünvan`; an accepted
    // connection shows the peer's numeric address instead.
    std::string address = host + ":" + key_text(port_value);
    uint16_t port = TRY(port_arg(port_value));
    // The limit covers the connect and then stays as the socket's read and send limit. Accepted
    // connections start with none.
    Duration timeout = Duration::from_ms(10000);
    if (const Value* ms = slot_given(slots, 2)) timeout = TRY(millis_arg(*ms, "TCPBağlan"));
    // Serves what is queued before the connect blocks this thread.
    pump_background_tcp_servers(interp);
    auto connected = connect_with_timeout(host, port, timeout);
    if (auto* failure = std::get_if<SocketFailure>(&connected)) {
        // The connect may have failed because of a stop signal, so that is checked before an
        // ordinary error is made of it.
        stop_if_signalled(interp);
        return socket_error_to_runtime_error(*failure, address);
    }
    Rc<TcpConnectionState> state(new TcpConnectionState());
    state->stream.reset(std::get<int>(connected));
    set_socket_timeout(state->stream.get(), SO_RCVTIMEO, timeout);
    set_socket_timeout(state->stream.get(), SO_SNDTIMEO, timeout);
    state->address = std::move(address);
    // Must match the option set above, since each receive sets SO_RCVTIMEO again from this field.
    state->timeout = timeout;
    return tcp_socket_object_new(std::move(state));
}

}  // namespace sirav
