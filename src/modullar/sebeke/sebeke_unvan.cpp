// Socket failures and their texts, IP address texts, host names in ASCII
// form, name resolution and connecting with a deadline.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unicode/uidna.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>

#include "api/icra.h"
#include "modullar/sebeke/sebeke.h"

namespace sirav {

namespace {

// Resolves host names to socket addresses, opens TCP connections under a deadline and turns socket
// failures into runtime errors. `resolve_host_port` converts the name to ASCII, takes an IP
// literal directly and otherwise goes to `ask_resolver`; `connect_with_timeout` then hands the
// addresses to `connect_one` in order until one answers. A failure travels as a `SocketFailure`,
// holding either an errno or a text of its own, and `socket_error_to_runtime_error` finally picks
// the error kind from it.
constexpr std::string_view kResolverFailure = "failed to lookup address information: ";

}  // namespace

// --- Failures ------------------------------------------------------------------------

bool SocketFailure::is_timeout() const noexcept {
    // An errno, when there is one, decides alone; `timed_out` counts only for failures without a
    // number. EAGAIN belongs here because an expired SO_RCVTIMEO is reported that way.
    if (error_number > 0)
        return error_number == EAGAIN || error_number == EWOULDBLOCK || error_number == ETIMEDOUT;
    return timed_out;
}

std::string io_error_text(const SocketFailure& failure) {
    if (failure.error_number > 0)
        return format_message("[Errno {}] {}", {std::to_string(failure.error_number),
                                                std::strerror(failure.error_number)});
    // `kResolverFailure` starts with the first text searched for, so a lookup failure from
    // `ask_resolver` ends up as this one message, whatever detail `gai_strerror` added. Rewording
    // that prefix would break the match.
    if (failure.text.find("failed to lookup address") != std::string::npos ||
        failure.text.find("Name or service not known") != std::string::npos)
        return "[Errno -2] Name or service not known";
    return failure.text;
}

Flow socket_error_to_runtime_error(const SocketFailure& failure, std::string_view address) {
    if (failure.is_timeout())
        return runtime_error_new("VaxtBitdiXətası", format_message("{}: vaxt bitdi", {address}),
                                 "SRV-R011");
    return runtime_error_new(
        "BağlantıXətası", format_message("{}: {}", {address, io_error_text(failure)}), "SRV-R010");
}

// --- Addresses -----------------------------------------------------------------------

uint16_t SocketAddress::port() const noexcept {
    // Ports are stored in network byte order; port 80 would read as 20480 on a little-endian
    // machine without the conversion.
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    if (family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return 0;
}

std::optional<SocketAddress> parse_ip_address(std::string_view text, uint16_t port) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string c_text(text);
    SocketAddress address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    if (inet_pton(AF_INET, c_text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        address.length = sizeof(sockaddr_in);
        return address;
    }
    // Starts again from a fresh address, so nothing of the IPv4 attempt remains in the storage the
    // IPv6 fields share.
    address = SocketAddress();
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (inet_pton(AF_INET6, c_text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        address.length = sizeof(sockaddr_in6);
        return address;
    }
    return std::nullopt;
}

namespace {

// RFC 5952: lower-case hexadecimal without leading zeros, the longest run
// of two or more zero groups (the first of equal runs) as "::", and an
// IPv4-mapped address as "::ffff:" and dotted decimal.
std::string ipv6_text(const in6_addr& address) {
    const uint8_t* b = address.s6_addr;
    static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, kMappedPrefix, 12) == 0) {
        char v4[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, b + 12, v4, sizeof v4);
        return std::string("::ffff:") + v4;
    }
    uint16_t groups[8];
    // Joins byte pairs with the high byte first: 0x20 and 0x01 become 0x2001.
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
    int best_start = -1, best_length = 0;
    // Finds the longest zero run. The strict comparison below keeps the earlier of two equal runs.
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int start = i;
        while (i < 8 && groups[i] == 0)
            ++i;
        if (i - start > best_length) {
            best_start = start;
            best_length = i - start;
        }
    }
    // A single zero group is written as "0", not shortened.
    if (best_length < 2) best_start = -1;
    std::string text;
    char group[8];
    // For 2001:db8:0:0:0:0:0:1 the run starts at 2 and has length 5: after "2001:db8" comes "::",
    // `i` moves to 6, the loop step makes it 7, and "1" follows.
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            text += "::";
            i += best_length - 1;
            continue;
        }
        // No separator at the start or right after "::", which already ends in a colon.
        if (!text.empty() && text.back() != ':') text += ':';
        std::snprintf(group, sizeof group, "%x", groups[i]);
        text += group;
    }
    return text;
}

}  // namespace

std::string ip_address_text(const SocketAddress& address) {
    if (address.family() == AF_INET6)
        return ipv6_text(reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr);
    // An address of another family, such as one that was not filled in, gives an empty text.
    if (address.family() != AF_INET) return {};
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr, text,
              sizeof text);
    return text;
}

// --- Host names ----------------------------------------------------------------------

std::string host_to_ascii(std::string_view host) {
    // A name of plain ASCII bytes is returned untouched, without the mapping or checks of UTS 46.
    bool ascii = std::all_of(host.begin(), host.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || host.size() > INT32_MAX / 2) return std::string(host);
    struct Closer {
        void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
    };
    // One converter per thread, made on first use.
    thread_local std::unique_ptr<UIDNA, Closer> converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
        // A failed open leaves a null converter for the rest of the thread's life; non-ASCII names
        // are then passed on unconverted.
        if (U_FAILURE(status)) idna = nullptr;
        return std::unique_ptr<UIDNA, Closer>(idna);
    }();
    if (!converter) return std::string(host);
    std::string out(host.size() * 4 + 64, '\0');
    // The second round runs only if the first buffer was too small; ICU then returns the length it
    // needs, and the buffer grows to that plus one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length =
            uidna_nameToASCII_UTF8(converter.get(), host.data(), static_cast<int32_t>(host.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<size_t>(length) + 1, '\0');
            continue;
        }
        // ICU reports an invalid name in `info.errors` while `status` still says success, so both
        // are tested. On either the original name is returned, leaving the verdict to the
        // resolver.
        if (U_FAILURE(status) || info.errors != 0) return std::string(host);
        out.resize(static_cast<size_t>(length));
        return out;
    }
    return std::string(host);
}

// --- Resolution ----------------------------------------------------------------------

namespace {

std::variant<std::vector<SocketAddress>, SocketFailure> ask_resolver(std::string_view host,
                                                                     uint16_t port,
                                                                     int socket_type) {
    // The C string given to `getaddrinfo` would end at the NUL, and a different, shorter name
    // would be looked up.
    if (host.find('\0') != std::string_view::npos)
        return SocketFailure::own(std::string(kNulInHost));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // With a type given, the resolver does not repeat an address for the other socket types.
    hints.ai_socktype = socket_type;
    addrinfo* found = nullptr;
    std::string c_host(host);
    int rc = getaddrinfo(c_host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM means that the real cause is in errno; other codes have their text from
        // `gai_strerror`.
        if (rc == EAI_SYSTEM && errno > 0) return SocketFailure::system(errno);
        return SocketFailure::own(std::string(kResolverFailure) + gai_strerror(rc));
    }
    std::vector<SocketAddress> addresses;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        // No service name was passed to `getaddrinfo`, so its entries carry port 0 and the wanted
        // port is written in here.
        if (entry->ai_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
        else
            reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
        addresses.push_back(address);
    }
    // The entries were copied by value above, so the list can be released before returning.
    freeaddrinfo(found);
    return addresses;
}

}  // namespace

std::variant<std::vector<SocketAddress>, SocketFailure> resolve_host_port(std::string_view host,
                                                                          uint16_t port) {
    std::string ascii = host_to_ascii(host);
    if (std::optional<SocketAddress> ip = parse_ip_address(ascii, port))
        return std::vector<SocketAddress>{*ip};
    // The stream type only filters the lookup; `udp_gonder` uses the same addresses for datagrams.
    return ask_resolver(ascii, port, SOCK_STREAM);
}

std::variant<std::vector<SocketAddress>, SocketFailure> resolve_for_bind(std::string_view host,
                                                                         uint16_t port,
                                                                         int socket_type) {
    // Unlike `resolve_host_port`, the host is not converted to ASCII first.
    if (std::optional<SocketAddress> ip = parse_ip_address(host, port))
        return std::vector<SocketAddress>{*ip};
    return ask_resolver(host, port, socket_type);
}

// --- Descriptors and connecting ------------------------------------------------------

void SocketHandle::reset(int fd) noexcept {
    // Closes the held descriptor before taking over `fd`, so `fd` must not be the one already
    // held.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

void set_socket_timeout(int fd, int option, std::optional<Duration> timeout) noexcept {
    // All zeros means no time limit to the kernel, which is what an absent `timeout` asks for.
    timeval value{};
    if (timeout) {
        value.tv_sec = static_cast<time_t>(std::min<int64_t>(timeout->seconds, LONG_MAX));
        value.tv_usec = static_cast<suseconds_t>(timeout->nanos / 1000);
        // A limit under a microsecond, say 500 ns, is cut to zero by the division and would mean
        // waiting forever; it becomes 1 µs instead.
        if (value.tv_sec == 0 && value.tv_usec == 0) value.tv_usec = 1;
    }
    (void)setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

namespace {

using Clock = std::chrono::steady_clock;

// The moment `timeout` after now; far durations stop at a century.
Clock::time_point deadline_after(Duration timeout) {
    // About 3.15e18 nanoseconds, which still fits the clock's 64-bit count; an unlimited number of
    // seconds could overflow it.
    constexpr int64_t kCentury = 100LL * 365 * 24 * 3600;
    return Clock::now() + std::chrono::seconds(std::min(timeout.seconds, kCentury)) +
           std::chrono::nanoseconds(timeout.nanos);
}

// Connects without blocking and polls for the result, since a blocking `connect` has no deadline
// of its own. Early returns close the socket through its handle.
std::variant<int, SocketFailure> connect_one(const SocketAddress& address, Duration timeout) {
    SocketHandle socket(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.is_open()) return SocketFailure::system(errno);
    // A connect interrupted by a signal goes on in the background, so it
    // is waited for like one in progress.
    if (::connect(socket.get(), address.get(), address.length) != 0 && errno != EINPROGRESS &&
        errno != EINTR)
        return SocketFailure::system(errno);
    Clock::time_point deadline = deadline_after(timeout);
    pollfd watch{socket.get(), POLLOUT, 0};
    for (;;) {
        // Rounded up, so that 0.3 ms left waits 1 ms rather than counting as expired.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return SocketFailure::own("connection timed out", true);
        int ready = ::poll(&watch, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
        if (ready < 0) {
            if (errno == EINTR && !signal_pending()) continue;
            return SocketFailure::system(errno);
        }
        // The wait can end early because it is capped at INT_MAX milliseconds; the top of the loop
        // decides whether the deadline has passed.
        if (ready == 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        // `poll` reports that the attempt has ended, not that it succeeded; SO_ERROR holds the
        // outcome.
        if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return SocketFailure::system(errno);
        if (error != 0) return SocketFailure::system(error);
        if (watch.revents & POLLHUP) return SocketFailure::own("no error set after POLLHUP");
        break;
    }
    // Back to blocking mode, which the socket timeouts of `set_socket_timeout` need to have an
    // effect.
    int flags = fcntl(socket.get(), F_GETFL);
    if (flags < 0 || fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return SocketFailure::system(errno);
    return socket.release();
}

}  // namespace

std::variant<int, SocketFailure> connect_with_timeout(std::string_view host, uint16_t port,
                                                      Duration timeout) {
    SocketFailure last = SocketFailure::own(std::string(kEmptyAddressList));
    auto resolved = resolve_host_port(host, port);
    if (auto* failure = std::get_if<SocketFailure>(&resolved)) return std::move(*failure);
    // Each address gets the full `timeout`: three silent addresses with 5 s can take 15 s, and the
    // lookup's own time comes on top. Only the last failure is reported.
    for (const SocketAddress& address : std::get<std::vector<SocketAddress>>(resolved)) {
        auto connected = connect_one(address, timeout);
        if (std::holds_alternative<int>(connected)) return connected;
        last = std::get<SocketFailure>(std::move(connected));
    }
    return last;
}

}  // namespace sirav
