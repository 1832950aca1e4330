// The `tcpServer` object: a listening socket and a handler that gets a
// `soket` per connection, served in the foreground (`dinlə`) or by the
// pump of the run thread after a detached accept thread has queued the
// connections (`başlat`).
//
// The accept thread touches descriptors only. It shares with the run
// thread one `AcceptShared` record (the queue, the stop flag and the wake
// descriptor), whose counts must be atomic: that record alone is held by a
// `std::shared_ptr`. No `Value`, no interpreter state and no `Rc` record
// crosses threads.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "modullar/kit/kit.h"
#include "modullar/sebeke/sebeke_daxili.h"

namespace sirav {

namespace {

// --- What the accept thread shares ---------------------------------------------------

struct AcceptShared {
    std::mutex lock;
    std::deque<int> queue;  // accepted descriptors, owned until popped
    std::atomic<bool> stop{false};
    int wake = -1;  // an eventfd: readable once stop is requested

    AcceptShared() : wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~AcceptShared() {
        for (int fd : queue)
            ::close(fd);
        if (wake >= 0) ::close(wake);
    }
    AcceptShared(const AcceptShared&) = delete;
    AcceptShared& operator=(const AcceptShared&) = delete;

    void push(int fd) {
        std::lock_guard<std::mutex> held(lock);
        queue.push_back(fd);
    }
    int pop() {
        std::lock_guard<std::mutex> held(lock);
        if (queue.empty()) return -1;
        int fd = queue.front();
        queue.pop_front();
        return fd;
    }
    // Sets the flag, then wakes every loop waiting on this server.
    void request_stop() noexcept {
        stop.exchange(true, std::memory_order_seq_cst);
        uint64_t one = 1;
        ssize_t ignored = ::write(wake, &one, sizeof one);
        (void)ignored;
    }
};

constexpr int kStopped = -1;
constexpr int kSignalled = -2;

void pause_after_failed_accept() {
    timespec pause{0, 50'000'000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// The next accepted connection (blocking, close-on-exec), `kStopped` once
// stop is requested (a connection accepted then is closed unserved), or,
// when `honour_signals`, `kSignalled` for a stop signal. Failed accepts
// that lack resources wait 50 ms; others are tried again at once.
int accept_next(int listener, AcceptShared& shared, bool honour_signals) {
    for (;;) {
        if (shared.stop.load()) return kStopped;
        pollfd watch[2] = {{listener, POLLIN, 0}, {shared.wake, POLLIN, 0}};
        int ready = ::poll(watch, 2, -1);
        if (shared.stop.load()) return kStopped;
        if (ready < 0) {
            if (errno == EINTR) {
                if (honour_signals && signal_pending()) return kSignalled;
                continue;
            }
            pause_after_failed_accept();
            continue;
        }
        if (watch[0].revents & (POLLERR | POLLNVAL)) {
            pause_after_failed_accept();
            continue;
        }
        if (!(watch[0].revents & POLLIN)) continue;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (shared.stop.load()) {
            if (fd >= 0) ::close(fd);
            return kStopped;
        }
        if (fd >= 0) return fd;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            pause_after_failed_accept();
    }
}

struct AcceptJob {
    int listener;
    std::shared_ptr<AcceptShared> shared;
};

void* tcp_server_accept_thread(void* raw) {
    std::unique_ptr<AcceptJob> job(static_cast<AcceptJob*>(raw));
    SocketHandle listener(job->listener);
    for (;;) {
        int fd = accept_next(listener.get(), *job->shared, false);
        if (fd < 0) break;
        job->shared->push(fd);
    }
    return nullptr;
}

// --- The server's state and the thread's list of servers ------------------------------

struct TcpServerState;

// Servers made on this thread, in order of creation, linked through the
// states themselves (plain pointers: nothing to destroy at thread exit),
// the count of those started, and whether a pump is serving.
thread_local TcpServerState* t_first_server = nullptr;
thread_local TcpServerState* t_last_server = nullptr;
thread_local size_t t_started_servers = 0;
thread_local bool t_pump_guard = false;

struct TcpServerState : NativeState {
    Value handler;
    std::shared_ptr<AcceptShared> shared;
    SocketHandle listener;
    std::vector<std::string> errors;
    bool started = false;
    uint16_t port = 0;
    std::string address;
    TcpServerState* previous = nullptr;
    TcpServerState* next = nullptr;

    void held_values(HeldValueVisitor& visit) override { visit(handler); }

    TcpServerState() {
        previous = t_last_server;
        if (previous)
            previous->next = this;
        else
            t_first_server = this;
        t_last_server = this;
    }
    ~TcpServerState() override {
        set_started(false);
        // A started accept thread ends at once and closes what it holds.
        if (shared) shared->request_stop();
        (previous ? previous->next : t_first_server) = next;
        (next ? next->previous : t_last_server) = previous;
    }
    void set_started(bool now) noexcept {
        if (started == now) return;
        started = now;
        now ? ++t_started_servers : --t_started_servers;
    }
};

void serve_tcp_connection(TcpServerState& server, Interpreter& interp, int fd) {
    SocketAddress peer;
    peer.length = sizeof peer.storage;
    Rc<TcpConnectionState> connection(new TcpConnectionState());
    connection->stream.reset(fd);
    if (getpeername(fd, peer.get(), &peer.length) == 0)
        connection->address = ip_address_text(peer) + ":" + std::to_string(peer.port());
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    Value argument[] = {tcp_socket_object_new(connection)};
    Flow outcome = call_and_await(interp, server.handler, argument);
    if (outcome.is_error()) {
        const RuntimeError& error = outcome.error();
        server.errors.push_back(std::string(error.kind->view()) + ": " + error.message);
    }
    SocketHandle stream = std::move(connection->stream);
    if (stream.is_open()) (void)::shutdown(stream.get(), SHUT_RDWR);
}

// Resets the pump guard however the pump ends.
struct PumpGuard {
    PumpGuard() { t_pump_guard = true; }
    ~PumpGuard() { t_pump_guard = false; }
    PumpGuard(const PumpGuard&) = delete;
    PumpGuard& operator=(const PumpGuard&) = delete;
};

// --- Methods -------------------------------------------------------------------------

TcpServerState& server_of(const NativeFunction& self) {
    return self.state_as<TcpServerState>();
}

// The listening socket again, close-on-exec and numbered 3 or higher; -1
// when there is none or it cannot be duplicated.
int duplicate_listener(const TcpServerState& server) {
    if (!server.listener.is_open()) return -1;
    return fcntl(server.listener.get(), F_DUPFD_CLOEXEC, 3);
}

Flow server_baslat(Interpreter&, const NativeFunction& self, std::span<Value>,
                   std::span<NamedArg>) {
    TcpServerState& server = server_of(self);
    if (server.started) return server.owner_value();
    int listener = duplicate_listener(server);
    if (listener < 0) return server.owner_value();
    server.set_started(true);
    // The accept thread takes no signals: they stay for the run thread.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* job = new AcceptJob{listener, server.shared};
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, &tcp_server_accept_thread, job);
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) {
        delete job;
        ::close(listener);
        server.set_started(false);
        return runtime_error_new(
            "BağlantıXətası", server.address + ": " + io_error_text(SocketFailure::system(error)),
            "SRV-R010");
    }
    return server.owner_value();
}

Flow server_dinle(Interpreter& interp, const NativeFunction& self, std::span<Value>,
                  std::span<NamedArg>) {
    flush_output(interp);
    Rc<TcpServerState> server(&server_of(self));
    SocketHandle listener(duplicate_listener(*server));
    if (listener.is_open()) {
        for (;;) {
            int fd = accept_next(listener.get(), *server->shared, true);
            if (fd == kSignalled) stop_if_signalled(interp);
            if (fd < 0) break;
            serve_tcp_connection(*server, interp, fd);
        }
    }
    server->listener.reset();
    return Value();
}

Flow server_dayandir(Interpreter& interp, const NativeFunction& self, std::span<Value>,
                     std::span<NamedArg>) {
    pump_background_tcp_servers(interp);
    TcpServerState& server = server_of(self);
    server.shared->request_stop();
    server.set_started(false);
    // Shutting the listening socket down ends it for every descriptor of
    // it at once: a connect from now on is refused, even before the accept
    // thread has closed its duplicate.
    if (server.listener.is_open()) (void)::shutdown(server.listener.get(), SHUT_RDWR);
    server.listener.reset();
    return Value();
}

Flow server_port(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return Value::from_int(server_of(self).port);
}

Flow server_xetalar(Interpreter& interp, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    pump_background_tcp_servers(interp);
    return list_value_new(collect_text_values(server_of(self).errors));
}

constexpr NativeEntry kServerMethods[] = {
    {"başlat", 0, 0, &server_baslat},     {"dinlə", 0, 0, &server_dinle},
    {"dayandır", 0, 0, &server_dayandir}, {"port", 0, 0, &server_port},
    {"xətalar", 0, 0, &server_xetalar},
};

constexpr std::string_view kServerParameters[] = {"p", "f", "ünvan"};

}  // namespace

bool any_background_servers() noexcept {
    return t_started_servers > 0;
}

bool pump_background_tcp_servers(Interpreter& interp) {
    if (t_pump_guard || !t_first_server) return false;
    std::vector<Rc<TcpServerState>> servers;
    for (TcpServerState* server = t_first_server; server; server = server->next)
        servers.emplace_back(server);
    PumpGuard guard;
    bool served = false;
    for (const Rc<TcpServerState>& server : servers) {
        for (int fd = server->shared->pop(); fd >= 0; fd = server->shared->pop()) {
            serve_tcp_connection(*server, interp, fd);
            served = true;
        }
    }
    return served;
}

Flow tcp_server_new(std::span<Value> args, std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("TCPServer", args, named, kServerParameters));
    const Value* host_value = slot_given(slots, 2);
    std::string host = host_value ? key_text(*host_value) : "127.0.0.1";
    Value port_value = slot_or(slots, 0, Value());
    uint16_t port = TRY(port_arg(port_value));
    std::string address = host + ":" + key_text(port_value);
    auto bound = bind_socket(host, port, SOCK_STREAM);
    if (auto* failure = std::get_if<SocketFailure>(&bound))
        return socket_error_to_runtime_error(*failure, address);
    SocketHandle listener(std::get<int>(bound));
    // Non-blocking, so that an accept after a wake-up never hangs; the
    // accepted connections are put back into blocking mode.
    int flags = fcntl(listener.get(), F_GETFL);
    if (flags >= 0) (void)fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK);
    auto shared = std::make_shared<AcceptShared>();
    if (shared->wake < 0)
        return socket_error_to_runtime_error(SocketFailure::system(errno), address);
    SocketAddress local;
    local.length = sizeof local.storage;
    if (getsockname(listener.get(), local.get(), &local.length) == 0) port = local.port();

    Rc<TcpServerState> state(new TcpServerState());
    state->handler = slot_or(slots, 1, Value());
    state->shared = std::move(shared);
    state->listener = std::move(listener);
    state->port = port;
    state->address = std::move(address);
    Rc<NativeObject> object = native_object_with_methods("tcpServer", state, kServerMethods);
    object->describe = [port] { return "<tcpServer " + std::to_string(port) + ">"; };
    return Value::from(std::move(object));
}

}  // namespace sirav
