// The `şəbəkə` module: its seven members, the argument conventions they
// share, and the four lookups (`ünvanTap`, `portAçıqdır`, `yerliIP`,
// `hostAdı`).
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>

#include "modullar/kit/kit.h"
#include "modullar/kit/modul_qurma.h"
#include "modullar/sebeke/sebeke_daxili.h"
#include "modullar/sistem/sistem.h"

namespace sirav {

// --- Arguments -----------------------------------------------------------------------

Result<uint16_t> port_arg(const Value& value) {
    return port_in_range(TRY(arg_to_int(value, "port")));
}

Result<Duration> millis_arg(const Value& value, std::string_view name) {
    int64_t ms = TRY(arg_to_int(value, name));
    // A script's 0 or -5 becomes 1 here, so the callers get a positive wait and need no check of
    // their own.
    return Duration::from_ms(std::max<int64_t>(ms, 1));
}

Result<std::string> bytes_or_text_arg(const Value& value) {
    if (value.is_text()) return std::string(value.text_view());
    if (value.is(Value::Bytes)) return value.as_bytes().bytes;
    return runtime_error_new(
        "TipXətası",
        format_message("mətn və ya bayt gözlənilir, `{}` gəlib", {value_type_text(value)}),
        "SRV-T001");
}

namespace {

// --- The lookups ---------------------------------------------------------------------

Flow sebeke_unvan_tap(Interpreter&, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    std::string host = key_text(args[0]);
    // Port 0 is only a filler: the lookup needs some port, and the texts built below leave it out.
    auto resolved = resolve_host_port(host, 0);
    if (auto* failure = std::get_if<SocketFailure>(&resolved))
        return socket_error_to_runtime_error(*failure, host);
    std::vector<std::string> texts;
    for (const SocketAddress& address : std::get<std::vector<SocketAddress>>(resolved))
        texts.push_back(ip_address_text(address));
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return list_value_new(collect_text_values(texts));
}

// The positions are the slot numbers read below: 0 for the host, 1 for the port, 2 for the wait.
constexpr std::string_view kPortOpenParameters[] = {"host", "port", "ms"};

Flow sebeke_port_aciqdir(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                         std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("portAçıqdır", args, named, kPortOpenParameters));
    Duration wait = Duration::from_ms(1000);
    // The wait is checked before the port, so when both are wrong the script sees the error about
    // the wait.
    if (const Value* ms = slot_given(slots, 2)) wait = TRY(millis_arg(*ms, "portAçıqdır"));
    uint16_t port = TRY(port_arg(slot_or(slots, 1, Value())));
    // The connect below blocks this thread for up to `wait`, so connections already queued are
    // served first.
    pump_background_tcp_servers(interp);
    std::string host = key_text(slot_or(slots, 0, Value()));
    auto connected = connect_with_timeout(host, port, wait);
    // Every failed connect, whether refused, timed out or unresolved, gives false with no error;
    // only bad arguments raise one.
    if (int* fd = std::get_if<int>(&connected)) {
        // The handle takes the descriptor over and closes it on return, as the connection served
        // only as a probe.
        SocketHandle closing(*fd);
        return Value::from_bool(true);
    }
    return Value::from_bool(false);
}

// Connecting a UDP socket sends no packet: it only makes the kernel choose a route and with it a
// source address, which `getsockname` then reads. The far address need not exist. Any failing
// step, such as having no route, gives 127.0.0.1.
std::string local_ip_address() {
    SocketHandle socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.is_open()) return "127.0.0.1";
    // Both texts are fixed IPv4 literals, so the optionals are dereferenced below without a test.
    std::optional<SocketAddress> any = parse_ip_address("0.0.0.0", 0);
    std::optional<SocketAddress> far = parse_ip_address("10.255.255.255", 1);
    SocketAddress local;
    // The length goes both ways: `getsockname` reads it as the room available and writes the size
    // used.
    local.length = sizeof local.storage;
    if (::bind(socket.get(), any->get(), any->length) != 0 ||
        ::connect(socket.get(), far->get(), far->length) != 0 ||
        getsockname(socket.get(), local.get(), &local.length) != 0 || local.family() != AF_INET)
        return "127.0.0.1";
    return ip_address_text(local);
}

Flow sebeke_yerli_ip(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_string(local_ip_address());
}

Flow sebeke_host_adi(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_string(get_host_name());
}

// --- The constructors ----------------------------------------------------------------

Flow sebeke_tcp_baglan(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg> named) {
    // The interpreter is passed on because connecting pumps the background servers and checks for
    // stop signals; the two constructors below do neither.
    return tcp_connect(interp, args, named);
}

Flow sebeke_tcp_server(Interpreter&, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg> named) {
    return tcp_server_new(args, named);
}

Flow sebeke_udp_soket(Interpreter&, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg> named) {
    return udp_socket_new(args, named);
}

// The numbers are the fewest and the most arguments. `ünvanTap` reads `args[0]` without a test, so
// its minimum must stay at 1.
constexpr NativeEntry kSebeke[] = {
    {"TCPBağlan", 2, 3, &sebeke_tcp_baglan},     {"TCPServer", 2, 3, &sebeke_tcp_server},
    {"UDPSoket", 0, 2, &sebeke_udp_soket},       {"ünvanTap", 1, 1, &sebeke_unvan_tap},
    {"portAçıqdır", 2, 3, &sebeke_port_aciqdir}, {"yerliIP", 0, 0, &sebeke_yerli_ip},
    {"hostAdı", 0, 0, &sebeke_host_adi},
};

}  // namespace

Value register_sebeke_module(Interpreter&) {
    return module_from_table("şəbəkə", kSebeke);
}

}  // namespace sirav
