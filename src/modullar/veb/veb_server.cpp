/*
 * Opens the server's listening socket, reads back the port it got, and builds the short plain-text
 * answers sent without running the handler. Opening resolves the host, then takes the first
 * address that both binds and listens; failure comes back as text in the result, not as an
 * exception. The caller owns the returned descriptor and must close it. The functions share no
 * state.
 */
#include "modullar/veb/veb_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api/icra.h"
#include "modullar/http/http_metn.h"

namespace sirav {

namespace {

// The reason of an early answer: the shared table's, and for the statuses
// only these answers use, their own.
std::string_view early_reason(int status) {
    if (status == 411) return "Length Required";
    if (status == 431) return "Request Header Fields Too Large";
    return http_status_reason(status);
}

}  // namespace

HttpListener open_http_listener(const std::string& host, uint16_t port) {
    HttpListener listener;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0) {
        // With EAI_SYSTEM the cause is in errno; other codes have their own resolver text.
        listener.error = status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
        return listener;
    }
    // Reported only if no entry is IPv4 or IPv6; each failed attempt below overwrites it.
    int last_error = EADDRNOTAVAIL;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        // The lookup names no service, so the port is filled into a copy, in network byte order.
        sockaddr_storage address{};
        std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
        if (entry->ai_family == AF_INET)
            reinterpret_cast<sockaddr_in&>(address).sin_port = htons(port);
        else if (entry->ai_family == AF_INET6)
            reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(port);
        else
            continue;
        int fd = ::socket(entry->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        // Lets a restarted server bind while old connections on the port linger in TIME_WAIT.
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), entry->ai_addrlen) == 0 &&
            ::listen(fd, kHttpListenBacklog) == 0) {
            listener.fd = fd;
            break;
        }
        // Saved before close, which may change errno.
        last_error = errno;
        ::close(fd);
    }
    freeaddrinfo(found);
    if (listener.fd < 0) listener.error = std::strerror(last_error);
    return listener;
}

uint16_t listener_port(int fd) noexcept {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // After binding port 0, this yields the port the system picked.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

HttpAnswer early_answer(int status) {
    std::string_view reason = early_reason(status);
    HttpBody body(std::to_string(status) + " " + std::string(reason));
    const std::pair<std::string, std::string> headers[] = {
        {"Content-Type", "text/plain; charset=utf-8"},
        {"Retry-After", std::string(kHttpRetryAfterSeconds)}};
    HttpResponseView response;
    response.status = status;
    response.reason = reason;
    // The count hides the second header unless the status is 503: 431 sends Content-Type alone.
    response.headers = {headers, status == 503 ? 2u : 1u};
    response.body = body.view();
    return http_answer("GET", response, std::move(body));
}

}  // namespace sirav
