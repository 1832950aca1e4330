// What the files of the `şəbəkə` module share among themselves: the
// argument conventions (ports, millisecond timeouts, data to send), the
// `soket` state and its object, the bodies of the three constructors, and
// the pump through which the run thread serves the connections that
// background servers have queued.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/icra.h"
#include "api/yerli.h"
#include "modullar/sebeke/sebeke.h"

namespace sirav {

// --- Arguments -----------------------------------------------------------------------

// `arg_to_int` named "port", then `port_in_range` (kit.h): 0 to 65535,
// else `DəyərXətası` "port must be 0-65535." (SRV-R005).
Result<uint16_t> port_arg(const Value& value);

// `arg_to_int` named `name`; 1 ms or less becomes 1 ms.
Result<Duration> millis_arg(const Value& value, std::string_view name);

// A text's UTF-8 bytes or a copy of bytes; anything else `TipXətası`
// "mətn və ya bayt gözlənilir, `{}` gəlib" (SRV-T001).
Result<std::string> bytes_or_text_arg(const Value& value);

// --- Objects -----------------------------------------------------------------------

// A socket of `type` (SOCK_STREAM listening with SO_REUSEADDR and a backlog
// of 128, or SOCK_DGRAM) bound to the host and port: an IP text directly,
// any other name through the resolver, each address in turn;
// `kNoBindAddress` when there is none.
std::variant<int, SocketFailure> bind_socket(std::string_view host, uint16_t port, int type);

// --- The `soket` -----------------------------------------------------------------------

struct TcpConnectionState : NativeState {
    std::string address;
    // Received bytes not handed out yet: those from `pending_start` on.
    // Lines are taken by moving the start, so reading line by line copies
    // nothing per line; the buffer is compacted before it grows.
    std::string pending;
    size_t pending_start = 0;
    std::optional<Duration> timeout;
    SocketHandle stream;
    // Set while a method that updates the state runs: a handler run by the
    // pump of a waiting read must not reach into the same socket.
    bool busy = false;

    size_t pending_size() const noexcept { return pending.size() - pending_start; }
    std::string_view pending_view() const noexcept {
        return std::string_view(pending).substr(pending_start);
    }
    // The first `count` pending bytes, taken out.
    std::string take_pending(size_t count);
};

Value tcp_socket_object_new(Rc<TcpConnectionState> state);

// --- Constructors --------------------------------------------------------------------

Flow tcp_connect(Interpreter& interp, std::span<Value> args, std::span<NamedArg> named);
Flow udp_socket_new(std::span<Value> args, std::span<NamedArg> named);
Flow tcp_server_new(std::span<Value> args, std::span<NamedArg> named);

// --- Background servers --------------------------------------------------------------

// Whether a server made on this thread still exists and is started.
bool any_background_servers() noexcept;

// Serves every queued connection of every server that still exists, in
// order of creation; does nothing inside a handler it runs. Whether it
// served any.
bool pump_background_tcp_servers(Interpreter& interp);

}  // namespace sirav
