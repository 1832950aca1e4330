// The network module `şəbəkə` and the socket work the HTTP client shares
// with it: socket failures and their texts (`SocketFailure`,
// `io_error_text`, `socket_error_to_runtime_error`), host names in their
// ASCII form (`host_to_ascii`, UTS #46 through ICU), name resolution
// (`resolve_host_port`), connecting with a deadline (`connect_with_timeout`)
// and the text of an IP address (`ip_address_text`, RFC 5952 for IPv6).
//
// Everything here runs on the run thread and keeps no state between calls;
// the only thread of the module is a server's accept thread (sebeke_server),
// which touches descriptors only.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/yerli.h"

namespace sirav {

// --- Failures ------------------------------------------------------------------------

// A failed socket operation: a system error number, or a failure of the
// socket layer itself with its own text. The own failures that count as
// timeouts (a connect deadline that passed) say so.
struct SocketFailure {
    int error_number = 0;  // > 0: a system error (errno); 0: an own failure
    bool timed_out = false;
    std::string text;

    static SocketFailure system(int error_number) { return {error_number, false, {}}; }
    static SocketFailure own(std::string text, bool timed_out = false) {
        return {0, timed_out, std::move(text)};
    }
    // EAGAIN (a socket's own timeout), ETIMEDOUT or a passed deadline.
    bool is_timeout() const noexcept;
};

inline constexpr std::string_view kNulInHost = "file name contained an unexpected NUL byte";
inline constexpr std::string_view kEmptyAddressList = "getaddrinfo returns an empty list";
inline constexpr std::string_view kNoBindAddress = "could not resolve to any addresses";
inline constexpr std::string_view kSendTookNothing = "failed to write whole buffer";

// "[Errno {}] {}" with a system error's number and description; any
// failure of the system resolver "[Errno -2] Name or service not known";
// an own failure's text unchanged.
std::string io_error_text(const SocketFailure& failure);

// `VaxtBitdiXətası` "{address}: vaxt bitdi" (SRV-R011) for a timeout;
// every other failure `BağlantıXətası` "{address}: {io_error_text}"
// (SRV-R010).
Flow socket_error_to_runtime_error(const SocketFailure& failure, std::string_view address);

// A timeout: whole seconds and the nanoseconds below one second.
struct Duration {
    int64_t seconds = 0;
    uint32_t nanos = 0;

    // ms / 1000 seconds and (ms mod 1000) milliseconds; `ms` is not negative.
    static Duration from_ms(int64_t ms) noexcept {
        return {ms / 1000, static_cast<uint32_t>(ms % 1000) * 1'000'000u};
    }
    bool operator==(const Duration&) const = default;
    auto operator<=>(const Duration&) const = default;
};

// --- Addresses -----------------------------------------------------------------------

// An IPv4 or IPv6 address with its port, as the system's socket calls take it.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const noexcept { return storage.ss_family; }
    const sockaddr* get() const noexcept { return reinterpret_cast<const sockaddr*>(&storage); }
    sockaddr* get() noexcept { return reinterpret_cast<sockaddr*>(&storage); }
    uint16_t port() const noexcept;
};

// The address when `text` is an IPv4 address in dotted decimal or an IPv6
// address without brackets; none otherwise.
std::optional<SocketAddress> parse_ip_address(std::string_view text, uint16_t port);

// The address's IP without the port: dotted decimal, or the RFC 5952 text
// of IPv6 ("::1", "::ffff:1.2.3.4"), never in brackets.
std::string ip_address_text(const SocketAddress& address);

// A host holding any byte outside ASCII in its ASCII form by UTS #46
// (punycode labels); an ASCII host, or one the conversion refuses,
// unchanged.
std::string host_to_ascii(std::string_view host);

// The host's addresses with the port: an IP text directly, any other name
// (after `host_to_ascii`) by the system resolver for stream sockets of any
// family, in its order. A host holding NUL fails as `kNulInHost`.
std::variant<std::vector<SocketAddress>, SocketFailure> resolve_host_port(std::string_view host,
                                                                          uint16_t port);

// Resolution without the ASCII conversion, for `socket_type` sockets: what
// binding a server or a UDP socket to a host tries.
std::variant<std::vector<SocketAddress>, SocketFailure> resolve_for_bind(std::string_view host,
                                                                         uint16_t port,
                                                                         int socket_type);

// A connected TCP stream in blocking mode (close-on-exec), or the last
// failure: each address in turn gets the whole `timeout` (a wait that
// runs out is "connection timed out"); no address at all gives
// `kEmptyAddressList`.
std::variant<int, SocketFailure> connect_with_timeout(std::string_view host, uint16_t port,
                                                      Duration timeout);

// --- Descriptors ---------------------------------------------------------------------

// Owns one descriptor and closes it when it goes; movable, so that a
// socket's state can give its descriptor up.
class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) noexcept : m_fd(fd) {}
    SocketHandle(SocketHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~SocketHandle() { reset(); }

    int get() const noexcept { return m_fd; }
    bool is_open() const noexcept { return m_fd >= 0; }
    int release() noexcept { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) noexcept;

private:
    int m_fd = -1;
};

// Sets a receive (SO_RCVTIMEO) or send (SO_SNDTIMEO) timeout: none is no
// limit; a duration its whole seconds and whole microseconds, at least 1 µs.
// A failure is ignored.
void set_socket_timeout(int fd, int option, std::optional<Duration> timeout) noexcept;

// --- The module ----------------------------------------------------------------------

Value register_sebeke_module(Interpreter& interp);

}  // namespace sirav
