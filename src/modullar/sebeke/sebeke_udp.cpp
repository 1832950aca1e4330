// The `udpSoket` object: a bound UDP socket made by `şəbəkə.UDPSoket`,
// datagrams out (to the first IPv4 address of the host) and in, its port
// and its receive timeout. None of its methods serves background servers.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "modullar/kit/kit.h"
#include "modullar/sebeke/sebeke_daxili.h"

namespace sirav {

namespace {

// Gives scripts a bound datagram socket. `udp_socket_new` gets a descriptor from `bind_socket`,
// puts it in a `UdpSocketState` and builds the object around that state; the methods reach it
// again through `udp_of`. The handle is the state they share: once `udp_bagla` has reset it,
// sending and receiving answer EBADF, `udp_port` answers 0 and `udp_vaxt_limiti` changes nothing.
// `bind_socket` also makes listening TCP sockets, so its steps depend on `type`.
struct UdpSocketState : NativeState {
    SocketHandle socket;
};

UdpSocketState& udp_of(const NativeFunction& self) {
    return self.state_as<UdpSocketState>();
}

Flow udp_gonder(Interpreter&, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg>) {
    // Built from the raw arguments before they are checked, so that the errors below can name the
    // destination as the caller wrote it.
    std::string address = "udp " + key_text(args[1]) + ":" + key_text(args[2]);
    std::string data = TRY(bytes_or_text_arg(args[0]));
    uint16_t port = TRY(port_arg(args[2]));
    UdpSocketState& state = udp_of(self);
    if (!state.socket.is_open())
        return socket_error_to_runtime_error(SocketFailure::system(EBADF), address);
    auto resolved = resolve_host_port(key_text(args[1]), port);
    if (auto* failure = std::get_if<SocketFailure>(&resolved))
        return socket_error_to_runtime_error(*failure, address);
    const std::vector<SocketAddress>& addresses = std::get<std::vector<SocketAddress>>(resolved);
    if (addresses.empty())
        return runtime_error_new(
            "BağlantıXətası", format_message("{}: {}", {address, kEmptyAddressList}), "SRV-R010");
    const SocketAddress* target = &addresses.front();
    for (const SocketAddress& candidate : addresses)
        if (candidate.family() == AF_INET) {
            target = &candidate;
            break;
        }
    for (;;) {
        ssize_t took = ::sendto(state.socket.get(), data.data(), data.size(), MSG_NOSIGNAL,
                                target->get(), target->length);
        if (took >= 0) return Value::from_int(took);
        // An interrupted send is repeated unless a signal is pending; then EINTR itself is
        // reported.
        if (errno == EINTR && !signal_pending()) continue;
        return socket_error_to_runtime_error(SocketFailure::system(errno), address);
    }
}

Flow udp_al(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
            std::span<NamedArg>) {
    // Room for the longest datagram by default. A request of 0 or less becomes 1, and a datagram
    // longer than the buffer is cut: with 4, a 10-byte datagram gives 4 bytes and the rest is
    // lost.
    size_t n = 65536;
    if (!args.empty())
        n = static_cast<size_t>(std::max<int64_t>(TRY(arg_to_int(args[0], "al")), 1));
    UdpSocketState& state = udp_of(self);
    if (!state.socket.is_open())
        return socket_error_to_runtime_error(SocketFailure::system(EBADF), "udp");
    // No datagram is longer than 65,535 bytes: a larger buffer holds nothing more.
    std::string buffer(std::min<size_t>(n, 65536), '\0');
    SocketAddress sender;
    for (;;) {
        // `recvfrom` reads this as the room available and overwrites it with the sender's size, so
        // it is set anew before each try.
        sender.length = sizeof sender.storage;
        ssize_t got = ::recvfrom(state.socket.get(), buffer.data(), buffer.size(), 0, sender.get(),
                                 &sender.length);
        // Zero is an empty datagram, not an end of stream as it would be on TCP.
        if (got >= 0) {
            buffer.resize(static_cast<size_t>(got));
            break;
        }
        if (errno == EINTR) {
            stop_if_signalled(interp);
            continue;
        }
        return socket_error_to_runtime_error(SocketFailure::system(errno), "udp");
    }
    return dict_value_from_entries({
        {"verilən", bytes_value_new(std::move(buffer))},
        {"ünvan", text_value_from_string(ip_address_text(sender))},
        {"port", Value::from_int(sender.port())},
    });
}

Flow udp_port(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    UdpSocketState& state = udp_of(self);
    SocketAddress local;
    local.length = sizeof local.storage;
    // Asks the kernel, because a socket bound to port 0 got its real port only at the bind.
    if (!state.socket.is_open() || getsockname(state.socket.get(), local.get(), &local.length) != 0)
        return Value::from_int(0);
    return Value::from_int(local.port());
}

Flow udp_vaxt_limiti(Interpreter&, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg>) {
    // Left empty for a null argument, which `set_socket_timeout` turns into waiting without limit.
    std::optional<Duration> timeout;
    if (!args[0].is_null()) timeout = TRY(millis_arg(args[0], "vaxtLimiti"));
    UdpSocketState& state = udp_of(self);
    if (state.socket.is_open()) set_socket_timeout(state.socket.get(), SO_RCVTIMEO, timeout);
    return state.owner_value();
}

Flow udp_bagla(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    udp_of(self).socket.reset();
    return Value();
}

// The numbers are the fewest and most arguments; the methods index `args` relying on them.
constexpr NativeEntry kUdpMethods[] = {
    {"göndər", 3, 3, &udp_gonder},          {"al", 0, 1, &udp_al},       {"port", 0, 0, &udp_port},
    {"vaxtLimiti", 1, 1, &udp_vaxt_limiti}, {"bağla", 0, 0, &udp_bagla},
};

constexpr std::string_view kUdpParameters[] = {"port", "ünvan"};

}  // namespace

std::variant<int, SocketFailure> bind_socket(std::string_view host, uint16_t port, int type) {
    auto resolved = resolve_for_bind(host, port, type);
    if (auto* failure = std::get_if<SocketFailure>(&resolved)) return std::move(*failure);
    // Reported if the resolver returned no usable address and the loop never runs.
    SocketFailure last = SocketFailure::own(std::string(kNoBindAddress));
    for (const SocketAddress& address : std::get<std::vector<SocketAddress>>(resolved)) {
        SocketHandle socket(::socket(address.family(), type | SOCK_CLOEXEC, 0));
        if (!socket.is_open()) {
            last = SocketFailure::system(errno);
            continue;
        }
        if (type == SOCK_STREAM) {
            int on = 1;
            (void)setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (::bind(socket.get(), address.get(), address.length) != 0 ||
            (type == SOCK_STREAM && ::listen(socket.get(), 128) != 0)) {
            // Taken before `continue` destroys the handle, whose close could change errno.
            last = SocketFailure::system(errno);
            continue;
        }
        // The caller now owns the bare descriptor and has to close it.
        return socket.release();
    }
    return last;
}

Flow udp_socket_new(std::span<Value> args, std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("UDPSoket", args, named, kUdpParameters));
    Value port_value = slot_or(slots, 0, Value::from_int(0));
    const Value* host_value = slot_given(slots, 1);
    std::string host = host_value ? key_text(*host_value) : "127.0.0.1";
    uint16_t port = TRY(port_arg(port_value));
    auto bound = bind_socket(host, port, SOCK_DGRAM);
    if (auto* failure = std::get_if<SocketFailure>(&bound))
        return socket_error_to_runtime_error(*failure, "udp " + host + ":" + key_text(port_value));
    Rc<UdpSocketState> state(new UdpSocketState());
    state->socket.reset(std::get<int>(bound));
    set_socket_timeout(state->socket.get(), SO_RCVTIMEO, Duration{10, 0});
    Rc<NativeObject> object = native_object_with_methods("udpSoket", state, kUdpMethods);
    // Shows the requested port, so an object made with port 0 prints ":0".
    std::string shown = "<udpSoket " + host + ":" + std::to_string(port) + ">";
    object->describe = [shown] { return shown; };
    return Value::from(std::move(object));
}

}  // namespace sirav
