// The web server's loop on a real socket of 127.0.0.1 with clients on a
// second thread (every client bounded by socket time-outs, the loop stopped
// by "/dur").
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "alt_proses.h"
#include "gecici_qovluq.h"
#include "modullar/veb/veb_server.h"
#include "modullar/veb/veb_statik.h"
#include "modullar/veb/veb_tel.h"

using namespace sirav;

namespace {

// A connected client socket whose reads and writes give up after 5 s; a
// receive buffer size limits how much the server can push unread.
int connect_to(uint16_t port, int receive_buffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the server closes.
std::string read_reply(int fd) {
    std::string reply;
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
        reply.append(chunk, static_cast<size_t>(n));
    return reply;
}

// Sends `request` (then shuts the sending side when asked) and reads until
// the server closes.
std::string round_trip(uint16_t port, std::string_view request, bool shut_sending = false) {
    int fd = connect_to(port);
    if (fd < 0) return "connect failed";
    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    if (shut_sending) ::shutdown(fd, SHUT_WR);
    std::string reply = read_reply(fd);
    ::close(fd);
    return reply;
}

std::string body_of(const std::string& reply) {
    size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(end + 4);
}

// Serves on a listener of 127.0.0.1 (on a free port) while `clients(port)`
// runs on a second thread, until the handler stops the loop; returns how
// the loop ended once the clients are done, or nothing when no listener
// opened. `loop_ended`, when given, is set as the loop ends, before the
// clients are awaited.
std::optional<HttpLoopEnd> serve_with_clients(const HttpRequestHandler& handler,
                                              const HttpServeLimits& limits,
                                              const std::function<void(uint16_t port)>& clients,
                                              const HttpMemoryReport& report = {},
                                              std::atomic<bool>* loop_ended = nullptr) {
    HttpListener listener = open_http_listener("127.0.0.1", 0);
    if (listener.fd < 0) {
        ADD_FAILURE() << listener.error;
        return std::nullopt;
    }
    uint16_t port = listener_port(listener.fd);
    std::thread client_thread([&] { clients(port); });
    HttpLoopEnd end = serve_http_connections(listener.fd, handler, limits, report);
    if (loop_ended) *loop_ended = true;
    client_thread.join();
    ::close(listener.fd);
    return end;
}

TEST(VebServer, LoopAnswersAndStops) {
    std::vector<std::string> seen;

    std::vector<std::string> replies;
    auto clients = [&](uint16_t port) {
        std::string huge(70000, 'a');
        replies.push_back(round_trip(port, "GET /x\r\n\r\n"));
        replies.push_back(round_trip(port, "GET /" + huge));
        replies.push_back(
            round_trip(port, "POST /say HTTP/1.1\r\nContent-Length: 20000000\r\n\r\n"));
        replies.push_back(round_trip(
            port, "POST /say HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"));
        replies.push_back(
            round_trip(port, "POST /say HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", true));
        replies.push_back(
            round_trip(port, "POST /say HTTP/1.1\r\nContent-Length: 2\r\n\r\nabcdef"));
        replies.push_back(round_trip(port, "HEAD /say HTTP/1.1\r\n\r\n"));
        replies.push_back(round_trip(port, "GET /yarım HTTP/1.1\r\n", true));
        replies.push_back(round_trip(port, "GET /dur HTTP/1.1\r\n\r\n"));
    };
    HttpRequestHandler handler = [&](HttpIncoming& request, HttpAnswer& answer) {
        seen.push_back(request.head.method + " " + request.head.target + " " + request.peer_ip);
        std::string body = std::to_string(request.body.size());
        HttpResponseView response;
        response.reason = "OK";
        response.body = body;
        answer = http_answer(request.head.method, response);
        return request.head.target == "/dur" ? HttpAfterRequest::Stop : HttpAfterRequest::Next;
    };
    EXPECT_EQ(serve_with_clients(handler, {}, clients), HttpLoopEnd::Stopped);

    ASSERT_EQ(replies.size(), 9u);
    EXPECT_TRUE(replies[0].starts_with("HTTP/1.1 400 Bad Request\r\n")) << replies[0];
    EXPECT_EQ(body_of(replies[0]), "400 Bad Request");
    EXPECT_TRUE(replies[1].starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n"))
        << replies[1];
    EXPECT_EQ(body_of(replies[1]), "431 Request Header Fields Too Large");
    EXPECT_EQ(body_of(replies[2]), "413 Payload Too Large");
    EXPECT_TRUE(replies[3].starts_with("HTTP/1.1 411 Length Required\r\n")) << replies[3];
    EXPECT_EQ(body_of(replies[3]), "411 Length Required");
    EXPECT_EQ(body_of(replies[4]), "3");
    EXPECT_EQ(body_of(replies[5]), "2");
    EXPECT_NE(replies[6].find("\r\nContent-Length: 1\r\n"), std::string::npos) << replies[6];
    EXPECT_EQ(body_of(replies[6]), "");
    EXPECT_EQ(replies[7], "");
    EXPECT_EQ(body_of(replies[8]), "0");
    std::vector<std::string> expected{"POST /say 127.0.0.1", "POST /say 127.0.0.1",
                                      "HEAD /say 127.0.0.1", "GET /dur 127.0.0.1"};
    EXPECT_EQ(seen, expected);
}

TEST(VebServer, SilentPeerLosesItsConnection) {
    std::vector<std::string> replies;
    auto clients = [&](uint16_t port) {
        // Half a head, then silence: the head's deadline closes it unanswered
        // and the next client is served.
        int quiet = connect_to(port);
        ::send(quiet, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
        char byte;
        replies.push_back(::recv(quiet, &byte, 1, 0) == 0 ? "closed" : "other");
        ::close(quiet);
        replies.push_back(body_of(round_trip(port, "GET /dur HTTP/1.1\r\n\r\n")));
    };
    HttpRequestHandler handler = [&](HttpIncoming& request, HttpAnswer& answer) {
        HttpResponseView response;
        response.body = "ok";
        answer = http_answer(request.head.method, response);
        return HttpAfterRequest::Stop;
    };
    EXPECT_EQ(serve_with_clients(handler, {.head_ms = 200}, clients), HttpLoopEnd::Stopped);
    EXPECT_EQ(replies, (std::vector<std::string>{"closed", "ok"}));
}

// Answers "/big" with 16 MiB, "/dur" by stopping, anything else with its
// target, and notes the targets in the order the requests came whole.
HttpRequestHandler noting_handler(std::vector<std::string>& seen) {
    return [&seen](HttpIncoming& request, HttpAnswer& answer) {
        seen.push_back(request.head.target);
        HttpBody body(request.head.target == "/big" ? std::string(16 << 20, 'x')
                                                    : request.head.target);
        HttpResponseView response;
        response.body = body.view();
        answer = http_answer(request.head.method, response, body);
        return request.head.target == "/dur" ? HttpAfterRequest::Stop : HttpAfterRequest::Next;
    };
}

// Idle peers, a peer that sends its head a piece at a time and a peer that
// never reads its large answer each hold only their own connection: every
// other client is answered meanwhile (each within the clients' 5-second
// socket time-out, far below the 30 seconds a slow peer may take). The
// trickled request reaches the handler when it is whole, after the others
// before it;
// the answer no one reads is dropped once its peer took nothing for the
// idle time, and the stop waits for that.
TEST(VebServer, SlowPeersHoldOnlyTheirOwnConnection) {
    std::vector<std::string> seen;
    std::vector<std::string> replies;
    std::atomic<bool> loop_ended{false};
    size_t unread_answer_bytes = 0;
    auto clients = [&](uint16_t port) {
        std::vector<int> idle;
        for (int i = 0; i < 20; ++i)
            idle.push_back(connect_to(port));
        int trickler = connect_to(port);
        ::send(trickler, "GET /t", 6, MSG_NOSIGNAL);
        int reader_of_nothing = connect_to(port, 4096);
        ::send(reader_of_nothing, "GET /big HTTP/1.1\r\n\r\n", 21, MSG_NOSIGNAL);
        for (int i = 0; i < 50; ++i) {
            std::string target = "/n" + std::to_string(i);
            replies.push_back(body_of(round_trip(port, "GET " + target + " HTTP/1.1\r\n\r\n")));
            if (i == 25) ::send(trickler, " HTTP/1.1", 9, MSG_NOSIGNAL);
        }
        ::send(trickler, "\r\n\r\n", 4, MSG_NOSIGNAL);
        std::string trickled;
        char chunk[4096];
        ssize_t n;
        while ((n = ::recv(trickler, chunk, sizeof chunk, 0)) > 0)
            trickled.append(chunk, static_cast<size_t>(n));
        replies.push_back(body_of(trickled));
        replies.push_back(body_of(round_trip(port, "GET /dur HTTP/1.1\r\n\r\n")));
        for (int i = 0; i < 500 && !loop_ended; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while ((n = ::recv(reader_of_nothing, chunk, sizeof chunk, 0)) > 0)
            unread_answer_bytes += static_cast<size_t>(n);
        for (int fd : idle)
            ::close(fd);
        ::close(trickler);
        ::close(reader_of_nothing);
    };
    EXPECT_EQ(serve_with_clients(noting_handler(seen), {.idle_ms = 3000}, clients, {}, &loop_ended),
              HttpLoopEnd::Stopped);

    std::vector<std::string> expected_replies;
    for (int i = 0; i < 50; ++i)
        expected_replies.push_back("/n" + std::to_string(i));
    expected_replies.push_back("/t");
    expected_replies.push_back("/dur");
    EXPECT_EQ(replies, expected_replies);
    // "/big" came whole before the others began; where the loop saw it
    // among them depends on the kernel's timing.
    auto big = std::find(seen.begin(), seen.end(), "/big");
    ASSERT_NE(big, seen.end());
    seen.erase(big);
    EXPECT_EQ(seen, expected_replies);
    EXPECT_LT(unread_answer_bytes, size_t{16} << 20);
}

// Whether the server closed the connection: a read that finds its end
// (or a reset) before the client's time-out.
bool closed_by_server(int fd) {
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
    }
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Asks for "/big" on a connection that reads nothing, and waits until the
// answer has begun: from then on the connection is writing.
int writer_that_never_reads(uint16_t port) {
    int fd = connect_to(port, 4096);
    ::send(fd, "GET /big HTTP/1.1\r\n\r\n", 21, MSG_NOSIGNAL);
    char byte;
    ::recv(fd, &byte, 1, MSG_PEEK);
    return fd;
}

// Reads the rest of an answer, returning how many bytes came.
size_t drain(int fd) {
    return read_reply(fd).size();
}

// A peer uploading a 1,000,000-byte body far faster than a body's deadline
// assumes: its head and 600,000 bytes at once, then more as it goes.
struct SteadyUpload {
    static constexpr size_t kBody = 1000000;
    int fd = -1;
    size_t sent = 0;

    void send_body(size_t bytes) {
        std::string piece(std::min(bytes, kBody - sent), 's');
        for (size_t done = 0; done < piece.size();) {
            ssize_t n = ::send(fd, piece.data() + done, piece.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
            sent += static_cast<size_t>(n);
        }
    }
    // The rest of the body, then its answer.
    std::string finish() {
        send_body(kBody - sent);
        return body_of(read_reply(fd));
    }
};

SteadyUpload steady_uploader(uint16_t port, std::string_view target) {
    SteadyUpload upload{.fd = connect_to(port)};
    std::string head = "POST " + std::string(target) +
                       " HTTP/1.1\r\nContent-Length: " + std::to_string(SteadyUpload::kBody) +
                       "\r\n\r\n";
    ::send(upload.fd, head.data(), head.size(), MSG_NOSIGNAL);
    upload.send_body(600000);
    return upload;
}

// A full table makes room for each new peer by closing the connection that
// has made the least progress: a reader slower than a body's rate before
// one that has sent nothing for a moment (its request may be on its way),
// that one before a writer whose peer has taken nothing for a second, and
// the writer before the readers moving faster; never the new one. (A writer
// stalled for less than a second is judged by its rate so far, which may
// beat a fresh upload's, so the last peer comes once the writer has been
// still for a second while the uploads keep moving.)
TEST(VebServer, FullTableClosesTheLeastProgress) {
    std::vector<std::string> seen;
    std::vector<std::string> replies;
    bool idle_kept = false;
    bool idle_closed = false;
    bool half_closed = false;
    size_t written = 0;
    auto clients = [&](uint16_t port) {
        int writer = writer_that_never_reads(port);
        int half = connect_to(port);
        ::send(half, "GET /h", 6, MSG_NOSIGNAL);
        int idle = connect_to(port);
        replies.push_back(body_of(round_trip(port, "GET /a HTTP/1.1\r\n\r\n")));
        half_closed = closed_by_server(half);
        char byte;
        idle_kept = ::recv(idle, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
        SteadyUpload first = steady_uploader(port, "/p");
        replies.push_back(body_of(round_trip(port, "GET /b HTTP/1.1\r\n\r\n")));
        idle_closed = closed_by_server(idle);
        SteadyUpload second = steady_uploader(port, "/q");
        // The writer is still once its peer has had no byte for a while.
        int unread = -1;
        int64_t still_ms = 0;
        for (int step = 0; step < 50 && still_ms <= kHttpGraceMs + 300; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            first.send_body(8000);
            second.send_body(8000);
            int now_unread = 0;
            ::ioctl(writer, FIONREAD, &now_unread);
            still_ms = now_unread == unread ? still_ms + 100 : 0;
            unread = now_unread;
        }
        replies.push_back(body_of(round_trip(port, "GET /c HTTP/1.1\r\n\r\n")));
        written = drain(writer);
        replies.push_back(first.finish());
        replies.push_back(second.finish());
        for (int fd : {idle, half, writer, first.fd, second.fd})
            ::close(fd);
        replies.push_back(body_of(round_trip(port, "GET /dur HTTP/1.1\r\n\r\n")));
    };
    EXPECT_EQ(serve_with_clients(noting_handler(seen), {.max_connections = 3}, clients),
              HttpLoopEnd::Stopped);
    EXPECT_TRUE(half_closed);
    EXPECT_TRUE(idle_kept);
    EXPECT_TRUE(idle_closed);
    EXPECT_LT(written, size_t{16} << 20);
    EXPECT_EQ(replies, (std::vector<std::string>{"/a", "/b", "/c", "/p", "/q", "/dur"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"/big", "/a", "/b", "/c", "/p", "/q", "/dur"}));
}

// A connection that has sent nothing yet is not closed before what its
// socket holds is read, nor before a writer whose peer has taken nothing
// for a second: a full table of two makes room for a third peer by closing
// the stalled writer, not the peer connected a moment before; and a peer
// whose request came while a handler held the loop is read, not closed as
// silent, when the next peer's accept is taken first.
TEST(VebServer, FreshConnectionsKeepTheirPlaceUntilTheirRequestCanCome) {
    std::vector<std::string> replies;
    size_t stalled_written = 0;
    auto clients = [&](uint16_t port) {
        auto send_text = [](int fd, std::string_view text) {
            ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        };
        int stalled = writer_that_never_reads(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        int fresh = connect_to(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int next = connect_to(port);
        send_text(fresh, "GET /fresh HTTP/1.1\r\n\r\n");
        send_text(next, "GET /next HTTP/1.1\r\n\r\n");
        replies.push_back(body_of(read_reply(fresh)));
        replies.push_back(body_of(read_reply(next)));
        stalled_written = drain(stalled);
        for (int fd : {stalled, fresh, next})
            ::close(fd);

        int early = connect_to(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int held = connect_to(port, 4096);
        send_text(held, "GET /slow HTTP/1.1\r\n\r\n");
        // While the handler holds the loop: a peer joins the backlog, then
        // the early one's request comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int later = connect_to(port);
        send_text(later, "GET /later HTTP/1.1\r\n\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send_text(early, "GET /early HTTP/1.1\r\n\r\n");
        replies.push_back(body_of(read_reply(early)));
        replies.push_back(body_of(read_reply(later)));
        for (int fd : {early, held, later})
            ::close(fd);
        replies.push_back(body_of(round_trip(port, "GET /dur HTTP/1.1\r\n\r\n")));
    };
    std::vector<std::string> seen;
    HttpRequestHandler noting = noting_handler(seen);
    HttpRequestHandler handler = [&](HttpIncoming& request, HttpAnswer& answer) {
        if (request.head.target == "/slow") {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            request.head.target = "/big";
        }
        return noting(request, answer);
    };
    EXPECT_EQ(serve_with_clients(handler, {.max_connections = 2}, clients), HttpLoopEnd::Stopped);
    EXPECT_EQ(replies, (std::vector<std::string>{"/fresh", "/next", "/early", "/later", "/dur"}));
    EXPECT_LT(stalled_written, size_t{16} << 20);
}

// A table full of writers whose peers take nothing still makes room: the
// one whose peer has taken nothing for a second goes, however much its
// socket took at first; the other is written out whole.
TEST(VebServer, FullTableOfWritersClosesTheStalledLongest) {
    std::vector<std::string> seen;
    std::string reply;
    size_t first_written = 0;
    size_t second_written = 0;
    auto clients = [&](uint16_t port) {
        int first = writer_that_never_reads(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        int second = writer_that_never_reads(port);
        reply = body_of(round_trip(port, "GET /w HTTP/1.1\r\n\r\n"));
        first_written = drain(first);
        second_written = drain(second);
        ::close(first);
        ::close(second);
        round_trip(port, "GET /dur HTTP/1.1\r\n\r\n");
    };
    EXPECT_EQ(serve_with_clients(noting_handler(seen), {.max_connections = 2}, clients),
              HttpLoopEnd::Stopped);
    EXPECT_EQ(reply, "/w");
    EXPECT_LT(first_written, size_t{16} << 20);
    EXPECT_GT(second_written, size_t{16} << 20);
    EXPECT_EQ(seen, (std::vector<std::string>{"/big", "/big", "/w", "/dur"}));
}

// A request's deadline counts from its accept and is not moved by the
// bytes that come: a body trickled a byte at a time is cut off at the
// head's time, plus the body's, plus its length at the slowest rate,
// however often its bytes come; a body that keeps the rate is read.
TEST(VebServer, TrickledBodyMeetsItsWholeDeadline) {
    std::vector<std::string> seen;
    bool trickler_closed = false;
    int64_t trickled_ms = 0;
    std::string steady_reply;
    auto clients = [&](uint16_t port) {
        auto start = std::chrono::steady_clock::now();
        int trickler = connect_to(port);
        std::string head = "POST /t HTTP/1.1\r\nContent-Length: 100\r\n\r\n";
        ::send(trickler, head.data(), head.size(), MSG_NOSIGNAL);
        // 100 bytes at one per 40 ms would take 4 s; the deadline is 0.7 s.
        for (int i = 0; i < 100 && ::send(trickler, "x", 1, MSG_NOSIGNAL) == 1; ++i) {
            timeval wait{0, 40000};
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(trickler, &readable);
            if (::select(trickler + 1, &readable, nullptr, nullptr, &wait) > 0) break;
        }
        trickler_closed = closed_by_server(trickler);
        trickled_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
        ::close(trickler);
        steady_reply = body_of(round_trip(
            port, "POST /s HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'y')));
        round_trip(port, "GET /dur HTTP/1.1\r\n\r\n");
    };
    EXPECT_EQ(serve_with_clients(noting_handler(seen),
                                 {.head_ms = 300, .body_ms = 300, .body_bytes_per_second = 1000},
                                 clients),
              HttpLoopEnd::Stopped);
    EXPECT_TRUE(trickler_closed);
    EXPECT_GE(trickled_ms, 600);
    EXPECT_LT(trickled_ms, 2500);
    EXPECT_EQ(steady_reply, "/s");
    EXPECT_EQ(seen, (std::vector<std::string>{"/s", "/dur"}));
}

// Sends `head` and keeps the connection open (to send more, or to read).
int send_head(uint16_t port, std::string_view head) {
    int fd = connect_to(port);
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    return fd;
}

// A reader that stops sending loses its connection once it has sent
// nothing for the idle time, long before its request's deadline: one that
// stops in its head, and one that stops in its body.
TEST(VebServer, ReaderThatStopsLosesItsConnectionAfterTheIdleTime) {
    std::vector<std::string> seen;
    const std::string stopped_sends[] = {
        "GET /half HTTP/1.1\r\nHost: x\r\n",
        "POST /body HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789",
    };
    std::vector<std::string> outcomes;
    auto clients = [&](uint16_t port) {
        for (const std::string& sent : stopped_sends) {
            auto start = std::chrono::steady_clock::now();
            int fd = send_head(port, sent);
            bool closed = closed_by_server(fd);
            auto waited = std::chrono::steady_clock::now() - start;
            ::close(fd);
            outcomes.push_back(closed && waited < std::chrono::milliseconds(1500)
                                   ? "closed in time"
                                   : "closed: " + std::to_string(closed));
        }
        round_trip(port, "GET /dur HTTP/1.1\r\n\r\n");
    };
    EXPECT_EQ(serve_with_clients(noting_handler(seen),
                                 {.head_ms = 30000, .body_ms = 30000, .idle_ms = 200}, clients),
              HttpLoopEnd::Stopped);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"closed in time", "closed in time"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"/dur"}));
}

// The bodies being read and the answers waiting for their peers share one
// ledger, a body counting the bytes that came: a peer that only announces
// a body holds nothing; a body the whole ledger could not hold is answered
// 503 before it is read; when a body's next bytes do not fit, a body that
// has stopped coming is closed for it, and with nothing that could give
// room back the body is answered 503 with Retry-After (and reaches no
// handler). An answer that three peers leave unread holds its body once.
TEST(VebServer, BodiesHoldTheLedgerByTheirBytes) {
    std::vector<std::string> seen;
    std::vector<std::string> replies;
    std::string too_long;
    std::string past;
    bool stalled_closed = false;
    auto post = [](std::string_view target, size_t length, size_t sent) {
        return "POST " + std::string(target) +
               " HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" +
               std::string(sent, 'b');
    };
    auto clients = [&](uint16_t port) {
        // The ledger is 16 MB, of which bodies larger than 64 KiB may fill
        // 15 MB: the rest is the floor of small ones.
        int silent = send_head(port, post("/silent", 15000000, 0));
        too_long = round_trip(port, post("/long", 15000001, 0));
        int stalled = connect_to(port);
        std::string start = post("/stalled", 10000000, 9000000);
        for (size_t sent = 0; sent < start.size();) {
            ssize_t n = ::send(stalled, start.data() + sent, start.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        // Beside the stalled body's room (its whole length, once more than
        // 8 MiB of it came) and the heads, a body sent at once fits however
        // far the stalled one has been read.
        replies.push_back(body_of(round_trip(port, post("/fits", 4990000, 4990000))));
        // Once it has stopped a while, the stalled body is slower than one
        // sent at once, which takes its room.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        replies.push_back(body_of(round_trip(port, post("/faster", 12000000, 12000000))));
        stalled_closed = closed_by_server(stalled);
        ::close(stalled);
        // Three peers leave the same 8 MiB answer unread: it holds 8 MiB of
        // the ledger, not 24, so 6 MB more fits and 6.7 MB does not;
        // closing one of them would give nothing back.
        std::vector<int> writers;
        for (int i = 0; i < 3; ++i)
            writers.push_back(writer_that_never_reads(port));
        replies.push_back(body_of(round_trip(port, post("/beside", 6000000, 6000000))));
        past = round_trip(port, post("/past", 6700000, 6700000));
        for (int fd : writers) {
            drain(fd);
            ::close(fd);
        }
        round_trip(port, "GET /dur HTTP/1.1\r\n\r\n");
        // Closed only now: a body cut short by its peer is handled as it is.
        ::close(silent);
    };
    HttpBody shared(std::string(8 << 20, 's'));
    HttpRequestHandler handler = [&](HttpIncoming& request, HttpAnswer& answer) {
        seen.push_back(request.head.target);
        HttpBody body = request.head.target == "/big" ? shared : HttpBody(request.head.target);
        HttpResponseView response;
        response.body = body.view();
        answer = http_answer(request.head.method, response, body);
        return request.head.target == "/dur" ? HttpAfterRequest::Stop : HttpAfterRequest::Next;
    };
    EXPECT_EQ(serve_with_clients(handler, {.ledger_limit = 16000000}, clients),
              HttpLoopEnd::Stopped);
    EXPECT_TRUE(too_long.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << too_long;
    EXPECT_NE(too_long.find("\r\nRetry-After: 5\r\n"), std::string::npos) << too_long;
    EXPECT_EQ(body_of(too_long), "503 Service Unavailable");
    EXPECT_TRUE(stalled_closed);
    EXPECT_TRUE(past.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << past.substr(0, 80);
    EXPECT_EQ(replies, (std::vector<std::string>{"/fits", "/faster", "/beside"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"/fits", "/faster", "/big", "/big", "/big", "/beside",
                                              "/dur"}));
}

// A ledger filled to the byte by requests that keep moving, a large one
// holding all that large ones may and two small ones the floor (each its
// parsed head and its body), each sending a byte every 300 ms: none is
// ever still for a second, yet a bodiless request and a small body are
// answered, each taking the room of a small body that has fallen below the
// rate a body's deadline assumes. The large one, far above it, keeps its
// room.
TEST(VebServer, SmallRequestsTakeRoomFromHoldersBehindTheRate) {
    constexpr size_t kLimit = size_t{2} << 20;
    constexpr size_t kFloor = kLimit / kHttpLedgerFloorShare;
    constexpr size_t kLarge = kLimit - kFloor;
    static_assert(kFloor == 2 * kHttpLedgerSmall);
    std::vector<std::string> replies;
    size_t small_closed = 0;
    bool large_kept = false;
    // What each holder's parsed head holds beside its body.
    const size_t head =
        parse_request_head("POST /h HTTP/1.1\r\nContent-Length: 1000000").head.held_bytes();
    auto clients = [&](uint16_t port) {
        // Each body's head first, then all of it but ten bytes: its room
        // grows to its whole length.
        auto holder = [port, head](size_t whole) {
            size_t length = whole - head;
            int fd = send_head(
                port, "POST /h HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::string body(length - 10, 'h');
            for (size_t sent = 0; sent < body.size();) {
                ssize_t n = ::send(fd, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            return fd;
        };
        // One after another, each read whole before the next comes.
        std::vector<int> holders;
        for (size_t length : {kLarge, kHttpLedgerSmall, kHttpLedgerSmall}) {
            holders.push_back(holder(length));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Past a second of age the small ones have moved less than 64 KiB
        // a second; a byte every 300 ms keeps every holder from stalling.
        for (int round = 0; round < 4; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int fd : holders)
                ::send(fd, "h", 1, MSG_NOSIGNAL);
        }
        replies.push_back(body_of(round_trip(port, "GET /a HTTP/1.1\r\n\r\n")));
        replies.push_back(
            body_of(round_trip(port, "POST /b HTTP/1.1\r\nContent-Length: 11\r\n\r\nkicik-govde")));
        // Closed by now, or still waiting for the rest of its body.
        auto closed = [](int fd) {
            char byte;
            ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
            return n == 0 || (n < 0 && errno == ECONNRESET);
        };
        for (size_t i = 1; i < holders.size(); ++i)
            if (closed(holders[i])) ++small_closed;
        large_kept = !closed(holders[0]);
        for (int fd : holders)
            ::close(fd);
        round_trip(port, "GET /dur HTTP/1.1\r\n\r\n");
    };
    std::vector<std::string> seen;
    EXPECT_EQ(serve_with_clients(noting_handler(seen), {.ledger_limit = kLimit}, clients),
              HttpLoopEnd::Stopped);
    EXPECT_EQ(replies, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_GE(small_closed, 1u);
    EXPECT_TRUE(large_kept);
}

// A head that finds the ledger's large share full is left in its socket and
// closes no one: the body holding that share keeps its room, a small
// request is still read and answered beside it, and once the body is whole
// and its room given back, the waiting head is read and answered too.
TEST(VebServer, AHeadWithoutRoomWaitsInItsSocket) {
    constexpr size_t kLimit = size_t{1} << 20;
    constexpr size_t kFloor = kLimit / kHttpLedgerFloorShare;
    std::vector<std::string> seen;
    std::string small_reply;
    std::string waiting_reply;
    bool answered_early = true;
    bool holder_kept = false;
    const size_t head =
        parse_request_head("POST /h HTTP/1.1\r\nContent-Length: 900000").head.held_bytes();
    auto clients = [&](uint16_t port) {
        // The body's room grows to its whole length: the large share, to
        // the byte.
        size_t length = kLimit - kFloor - head;
        int holder = send_head(
            port, "POST /h HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
        std::string body(length - 10, 'h');
        for (size_t sent = 0; sent < body.size();) {
            ssize_t n = ::send(holder, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int waiting =
            send_head(port, "GET /w HTTP/1.1\r\nX-A: " + std::string(30000, 'a') + "\r\n\r\n");
        small_reply = body_of(round_trip(port, "GET /a HTTP/1.1\r\n\r\n"));
        pollfd ready{waiting, POLLIN, 0};
        answered_early = ::poll(&ready, 1, 300) != 0;
        holder_kept = ::send(holder, "hhhhhhhhhh", 10, MSG_NOSIGNAL) == 10;
        drain(holder);
        ::close(holder);
        waiting_reply = body_of(read_reply(waiting));
        ::close(waiting);
        round_trip(port, "GET /dur HTTP/1.1\r\n\r\n");
    };
    EXPECT_EQ(serve_with_clients(noting_handler(seen), {.ledger_limit = kLimit}, clients),
              HttpLoopEnd::Stopped);
    EXPECT_EQ(small_reply, "/a");
    EXPECT_FALSE(answered_early);
    EXPECT_TRUE(holder_kept);
    EXPECT_EQ(waiting_reply, "/w");
    EXPECT_EQ(seen, (std::vector<std::string>{"/a", "/h", "/w", "/dur"}));
}

// Bytes of a body kept elsewhere, as the script's texts are: each answer
// gets a record of its own over the same bytes.
struct BorrowedBytes final : HttpBody::Bytes {
    explicit BorrowedBytes(std::string_view bytes) { view = bytes; }
};

// The answers waiting for their peers are in the ledger by their bytes: a
// body that many answers write counts once, however many records it is in;
// one built for each answer counts for each, and when the next does not fit
// beside them, the writer holding the most that has taken nothing for a
// second gives way, or else the answer is 503.
TEST(VebServer, AnswersHoldTheLedgerByTheirBytes) {
    const std::string shared(8 << 20, 's');
    std::string upload;
    std::string refused;
    std::string admitted;
    bool built_closed = false;
    auto clients = [&](uint16_t port) {
        auto unread = [port](std::string_view target) {
            int fd = connect_to(port, 4096);
            std::string request = "GET " + std::string(target) + " HTTP/1.1\r\n\r\n";
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char byte;
            ::recv(fd, &byte, 1, MSG_PEEK);
            return fd;
        };
        // The ledger is 24 MB, of which large bodies and answers may fill
        // 22.5: the shared 8 MiB and 12 MB more fit, a second 8 MiB beside
        // them does not.
        std::vector<int> held;
        for (int i = 0; i < 5; ++i)
            held.push_back(unread("/shared"));
        std::string body(12000000, 'u');
        upload = body_of(
            round_trip(port, "POST /up HTTP/1.1\r\nContent-Length: 12000000\r\n\r\n" + body));
        int built = unread("/built");
        refused = round_trip(port, "GET /built HTTP/1.1\r\n\r\n");
        // After a second of taking nothing, a writer of a built answer gives
        // way; those of the shared one would give back only their heads.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        int next = unread("/built");
        held.push_back(next);
        char start[5] = {};
        ::recv(next, start, 4, MSG_PEEK);
        admitted = start;
        built_closed = closed_by_server(built);
        ::close(built);
        for (int fd : held)
            ::close(fd);
        round_trip(port, "GET /dur HTTP/1.1\r\n\r\n");
    };
    HttpRequestHandler handler = [&](HttpIncoming& request, HttpAnswer& answer) {
        HttpBody body;
        if (request.head.target == "/shared")
            body = HttpBody(Rc<HttpBody::Bytes>(new BorrowedBytes(shared)));
        else if (request.head.target == "/built")
            body = HttpBody(std::string(8 << 20, 'b'));
        else
            body = HttpBody(std::to_string(request.body.size()));
        HttpResponseView response;
        response.body = body.view();
        answer = http_answer(request.head.method, response, body);
        return request.head.target == "/dur" ? HttpAfterRequest::Stop : HttpAfterRequest::Next;
    };
    EXPECT_EQ(serve_with_clients(handler, {.ledger_limit = 24000000}, clients),
              HttpLoopEnd::Stopped);
    EXPECT_EQ(upload, "12000000");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 Service Unavailable\r\n"))
        << refused.substr(0, 80);
    EXPECT_NE(refused.find("\r\nRetry-After: 5\r\n"), std::string::npos);
    EXPECT_EQ(admitted, "HTTP");
    EXPECT_TRUE(built_closed);
}

// An answer the socket takes whole needs no room in the ledger: with a
// ledger of 64 bytes, too small for any answer's head, small answers (and
// one of 40,000 bytes) are written at once, while a large one, which is
// judged before its first byte goes, is refused.
TEST(VebServer, AnAnswerTheSocketTakesWholeNeedsNoRoom) {
    std::vector<std::string> replies;
    auto clients = [&](uint16_t port) {
        for (const char* target : {"/a", "/mid", "/a", "/large", "/a"})
            replies.push_back(round_trip(port, "GET " + std::string(target) + " HTTP/1.1\r\n\r\n"));
        round_trip(port, "GET /dur HTTP/1.1\r\n\r\n");
    };
    HttpRequestHandler handler = [](HttpIncoming& request, HttpAnswer& answer) {
        const std::string& target = request.head.target;
        HttpBody body(target == "/large" ? std::string(kHttpLedgerSmall + 1, 'l')
                      : target == "/mid" ? std::string(40000, 'm')
                                         : std::string("salam"));
        HttpResponseView response;
        response.body = body.view();
        answer = http_answer(request.head.method, response, body);
        return target == "/dur" ? HttpAfterRequest::Stop : HttpAfterRequest::Next;
    };
    EXPECT_EQ(serve_with_clients(handler, {.ledger_limit = 64}, clients), HttpLoopEnd::Stopped);
    ASSERT_EQ(replies.size(), 5u);
    for (size_t i : {0, 2, 4})
        EXPECT_EQ(body_of(replies[i]), "salam") << replies[i].substr(0, 80);
    EXPECT_EQ(body_of(replies[1]), std::string(40000, 'm')) << replies[1].substr(0, 80);
    EXPECT_TRUE(replies[3].starts_with("HTTP/1.1 503 Service Unavailable\r\n"))
        << replies[3].substr(0, 80);
}

// Bytes that came while a handler held the loop count before any deadline:
// more peers than one turn takes events for, each sending a byte of its
// body now and then, keep their connections through a handler longer than
// the idle time.
TEST(VebServer, BytesWaitingAfterAHandlerCountBeforeTheIdleTime) {
    constexpr int kPeers = 300;
    constexpr int kBody = 8;
    std::vector<std::string> replies;
    auto clients = [&](uint16_t port) {
        std::vector<int> peers;
        for (int i = 0; i < kPeers; ++i)
            peers.push_back(send_head(port, "POST /p HTTP/1.1\r\nContent-Length: 8\r\n\r\n"));
        // A byte at once (the connects may have waited on a full backlog),
        // then one every 400 ms, well within the idle time: five while the
        // handler runs, the last two after it.
        auto send_round = [&peers] {
            for (int fd : peers)
                ::send(fd, "b", 1, MSG_NOSIGNAL);
        };
        send_round();
        int slow = send_head(port, "GET /slow HTTP/1.1\r\n\r\n");
        for (int round = 1; round < kBody; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            send_round();
        }
        for (int fd : peers) {
            replies.push_back(body_of(read_reply(fd)));
            ::close(fd);
        }
        ::close(slow);
        round_trip(port, "GET /dur HTTP/1.1\r\n\r\n");
    };
    HttpRequestHandler handler = [&](HttpIncoming& request, HttpAnswer& answer) {
        if (request.head.target == "/slow")
            std::this_thread::sleep_for(std::chrono::milliseconds(2300));
        HttpResponseView response;
        std::string body = std::to_string(request.body.size());
        response.body = body;
        answer = http_answer(request.head.method, response);
        return request.head.target == "/dur" ? HttpAfterRequest::Stop : HttpAfterRequest::Next;
    };
    EXPECT_EQ(serve_with_clients(handler, {.idle_ms = 2000}, clients), HttpLoopEnd::Stopped);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), std::to_string(kBody)), kPeers);
}

// Memory that runs out while one connection is served closes that
// connection unanswered and is reported once with its peer; the loop goes
// on serving the others.
TEST(VebServer, MemoryFailureClosesOneConnection) {
    std::vector<std::string> seen;
    std::vector<std::string> replies;
    auto clients = [&](uint16_t port) {
        replies.push_back(round_trip(port, "GET /oom HTTP/1.1\r\n\r\n"));
        replies.push_back(body_of(round_trip(port, "GET /next HTTP/1.1\r\n\r\n")));
        replies.push_back(body_of(round_trip(port, "GET /dur HTTP/1.1\r\n\r\n")));
    };
    HttpRequestHandler noting = noting_handler(seen);
    HttpRequestHandler handler = [&](HttpIncoming& request, HttpAnswer& answer) {
        if (request.head.target == "/oom") throw std::bad_alloc();
        return noting(request, answer);
    };
    std::vector<std::string> reports;
    HttpMemoryReport report = [&](const std::string& peer_ip) { reports.push_back(peer_ip); };
    EXPECT_EQ(serve_with_clients(handler, {}, clients, report), HttpLoopEnd::Stopped);
    EXPECT_EQ(replies, (std::vector<std::string>{"", "/next", "/dur"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"/next", "/dur"}));
    EXPECT_EQ(reports, (std::vector<std::string>{"127.0.0.1"}));
}

// A static file that finds no descriptor free (the handler holds the
// rest, as an application's own files would) is still answered: the loop
// gives up a connection that has sent nothing for each descriptor the
// open needs (the mount's folder, then the file's place beneath it and the
// file opened through that), and each open is tried again. In a child,
// whose descriptors are capped.
TEST(VebServer, StaticFileShortOfADescriptorFreesAConnection) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer checks a body record's type through a pipe, which
    // cannot be opened once the descriptors are spent.
    GTEST_SKIP() << "the sanitizer needs descriptors of its own";
#endif
    sirav::test::TempFolder tree("veb_statik_serve_test");
    std::ofstream(tree.path() + "/a.css") << "a";
    std::vector<StaticMount> mounts = {{"/s", tree.path(), ""}};
    sirav::test::in_child([&] {
        // A child that hangs is ended, and counts as failed.
        ::alarm(20);
        rlimit cap{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &cap) != 0) return 2;
        std::string reply;
        bool idle_closed = true;
        auto clients = [&](uint16_t port) {
            int idle[3] = {connect_to(port), connect_to(port), connect_to(port)};
            reply = round_trip(port, "GET /s/a.css HTTP/1.1\r\n\r\n");
            for (int fd : idle) {
                idle_closed = closed_by_server(fd) && idle_closed;
                ::close(fd);
            }
            round_trip(port, "GET /dur HTTP/1.1\r\n\r\n");
        };
        HttpRequestHandler handler = [&](HttpIncoming& request, HttpAnswer& answer) {
            HttpResponseView response;
            std::optional<StaticAnswer> file;
            if (request.head.target.starts_with("/s/")) {
                std::vector<int> held;
                for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                    held.push_back(fd);
                file = serve_static_mounts(mounts, request.head.target);
                for (int fd : held)
                    ::close(fd);
            }
            if (file) response.status = file->status;
            answer = http_answer(request.head.method, response, file ? file->body : HttpBody());
            return request.head.target == "/dur" ? HttpAfterRequest::Stop : HttpAfterRequest::Next;
        };
        std::optional<HttpLoopEnd> end = serve_with_clients(handler, {}, clients);
        if (!end) return 3;
        if (*end != HttpLoopEnd::Stopped) return 4;
        if (!reply.starts_with("HTTP/1.1 200 ") || body_of(reply) != "a") return 5;
        return idle_closed ? 0 : 6;
    });
}

TEST(VebServer, HeldPortFailsWithSystemText) {
    HttpListener first = open_http_listener("127.0.0.1", 0);
    ASSERT_GE(first.fd, 0);
    HttpListener second = open_http_listener("127.0.0.1", listener_port(first.fd));
    EXPECT_EQ(second.fd, -1);
    EXPECT_EQ(second.error, "Address already in use");
    ::close(first.fd);
}

// The address of `dinlə`: the environment first, then the arguments, then
// the defaults; a port outside 0-65535 is refused before any bind.
TEST(VebServer, Address) {
    struct Case {
        const char* port_env;
        const char* sirav_port_env;
        const char* host_env;
        std::optional<int64_t> port_arg;
        std::string expected;  // "host:port", or "kind code message"
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, std::nullopt, "127.0.0.1:8080"},
        {"9000", nullptr, nullptr, 7000, "127.0.0.1:9000"},
        {"", "8081", nullptr, 7000, "127.0.0.1:8081"},
        {nullptr, nullptr, "", 7000, "127.0.0.1:7000"},
        {" 1_000 ", nullptr, "::1", std::nullopt, "::1:1000"},
        {"abc", nullptr, nullptr, std::nullopt,
         "DəyərXətası SRV-R005 invalid literal for int() with base 10: 'abc'"},
        {nullptr, nullptr, nullptr, 65536, "DəyərXətası SRV-R005 port must be 0-65535."},
        {"-1", nullptr, nullptr, std::nullopt, "DəyərXətası SRV-R005 port must be 0-65535."},
    };
    for (const Case& c : cases) {
        auto set = [](const char* name, const char* value) {
            value ? ::setenv(name, value, 1) : ::unsetenv(name);
        };
        set("PORT", c.port_env);
        set("SIRAV_PORT", c.sirav_port_env);
        set("SIRAV_HOST", c.host_env);
        Value port = c.port_arg ? Value::from_int(*c.port_arg) : Value();
        Result<ServeAddress> address = serve_address(c.port_arg ? &port : nullptr, nullptr);
        std::string got;
        if (address.is_ok()) {
            got = address.value().host + ":" + std::to_string(address.value().port);
        } else {
            Flow failure = std::move(address).propagate();
            const RuntimeError& error = failure.error();
            got = std::string(error.kind->view()) + " " + error.code + " " + error.message;
        }
        EXPECT_EQ(got, c.expected);
    }
    for (const char* name : {"PORT", "SIRAV_PORT", "SIRAV_HOST"})
        ::unsetenv(name);
}

}  // namespace
