// The web server's wire format without a socket: head parsing and its
// early answers, what the reader holds of the ledger (the head as it comes,
// its parsed form, the body), the response head and the date against
// libc's gmtime.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "modullar/veb/veb_tel.h"

using namespace sirav;

namespace {

struct HeadCase {
    std::string head;
    int early_status;
    std::string method;
    uint64_t content_length;
};

TEST(VebTel, HeadParsing) {
    const HeadCase cases[] = {
        {"GET /x HTTP/1.1\r\nHost: a", 0, "GET", 0},
        {"get   /x \t HTTP/1.0", 0, "get", 0},
        {"GET /x", 400, "", 0},
        {"GET /x FOO/1.1", 400, "", 0},
        {"GET /x y HTTP/1.1", 400, "", 0},
        {"", 400, "", 0},
        {"POST / HTTP/1.1\r\ncontent-length: abc", 0, "POST", 0},
        {"POST / HTTP/1.1\r\nContent-Length: +12", 0, "POST", 12},
        {"POST / HTTP/1.1\r\nContent-Length: -1", 0, "POST", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999", 0, "POST", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 16777216", 0, "POST", 16777216},
        {"POST / HTTP/1.1\r\nContent-Length: 16777217", 413, "", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 20000000", 413, "", 0},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked", 411, "", 0},
        {"POST / HTTP/1.1\r\ntransfer-ENCODING: gzip\r\nContent-Length: 3", 411, "", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 4", 400, "", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length:  3 ", 0, "POST", 3},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.head);
        HttpHeadParse parse = parse_request_head(c.head);
        EXPECT_EQ(parse.early_status, c.early_status);
        EXPECT_EQ(parse.head.method, c.method);
        EXPECT_EQ(parse.head.content_length, c.content_length);
    }
}

TEST(VebTel, HeadersKeepOrderCaseAndDuplicates) {
    HttpHeadParse parse = parse_request_head(
        "GET /a%20b?x=1 HTTP/1.1\r\nX-A:  1 \r\nno colon here\r\nx-a:2\r\nBad\xff: v\r\n : e");
    ASSERT_EQ(parse.early_status, 0);
    EXPECT_EQ(parse.head.target, "/a%20b?x=1");
    HttpHeaderList expected{{"X-A", "1"}, {"x-a", "2"}, {"Bad\xEF\xBF\xBD", "v"}, {"", "e"}};
    EXPECT_EQ(parse.head.headers, expected);
}

// The reader gives the same outcome however the bytes are split into
// receives: whole chunks, single bytes, or pieces of varying size. Only
// whether input waits unread depends on what came with the request.
TEST(VebTel, ReaderOutcomeDoesNotDependOnSplits) {
    using Step = HttpRequestReader::Step;
    struct ReadCase {
        std::string bytes;
        bool peer_closes;
        Step step;
        int early_status;
        std::string body;
        bool unread_input;
    };
    const std::string huge_head = "GET /" + std::string(70000, 'a');
    const ReadCase cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", false, Step::Request, 0, "", false},
        {"GET / HTTP/1.1\r\n\r\nxy", false, Step::Request, 0, "", true},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", false, Step::Request, 0, "abc", false},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef", false, Step::Request, 0, "abc",
         true},
        {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", true, Step::Request, 0, "abc", false},
        {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", false, Step::More, 0, "", false},
        {"POST / HTTP/1.1\r\ncontent-length: abc\r\n\r\nxyz", false, Step::Request, 0, "", true},
        {"GET / HTTP/1.1\r\n", true, Step::SilentClose, 0, "", false},
        {"", true, Step::SilentClose, 0, "", false},
        {"GET /x\r\n\r\n", false, Step::EarlyAnswer, 400, "", true},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc", false, Step::EarlyAnswer,
         411, "", true},
        {"POST / HTTP/1.1\r\nContent-Length: 20000000\r\n\r\n", false, Step::EarlyAnswer, 413, "",
         true},
        {huge_head, false, Step::EarlyAnswer, 431, "", true},
    };
    std::mt19937 random(52);
    for (const ReadCase& c : cases) {
        for (int split = 0; split < 3; ++split) {
            SCOPED_TRACE(c.bytes.substr(0, 60) + " split " + std::to_string(split));
            HttpRequestReader reader;
            Step step = Step::More;
            size_t at = 0;
            while (step == Step::More && at < c.bytes.size()) {
                size_t piece = split == 0 ? kHttpReceiveChunk : split == 1 ? 1 : 1 + random() % 700;
                piece = std::min(piece, c.bytes.size() - at);
                step = reader.take(std::string_view(c.bytes).substr(at, piece));
                at += piece;
            }
            if (step == Step::More && c.peer_closes) step = reader.end_of_input();
            ASSERT_EQ(step, c.step);
            EXPECT_EQ(reader.early_status(), c.early_status);
            if (step == Step::Request) {
                EXPECT_EQ(reader.body(), c.body);
            }
            // Bytes past the request are seen only when they come with it.
            if (step != Step::More && split == 0) {
                EXPECT_EQ(reader.unread_input(), c.unread_input);
            }
        }
    }
}

// The head's limit falls where whole chunks put it: a head whose end comes
// in the chunk that first passes 65,536 bytes is taken; one more chunk
// without the end is refused.
TEST(VebTel, ReaderHeadLimitAtChunkBoundary) {
    std::string head = "GET /" + std::string(kHttpHeadLimit + kHttpReceiveChunk - 18, 'a');
    std::string request = head + " HTTP/1.1\r\n\r\n";
    ASSERT_EQ(request.size(), kHttpHeadLimit + kHttpReceiveChunk);
    for (bool complete : {true, false}) {
        std::string bytes = complete ? request : head + std::string(13, 'b');
        HttpRequestReader reader;
        HttpRequestReader::Step step = HttpRequestReader::Step::More;
        for (size_t at = 0; step == HttpRequestReader::Step::More && at < bytes.size();
             at += kHttpReceiveChunk)
            step = reader.take(std::string_view(bytes).substr(at, kHttpReceiveChunk));
        EXPECT_EQ(step, complete ? HttpRequestReader::Step::Request
                                 : HttpRequestReader::Step::EarlyAnswer);
        EXPECT_EQ(reader.early_status(), complete ? 0 : 431);
    }
}

// The bytes a parsed head of `head_text` (before its blank line) holds.
size_t parsed_bytes(std::string_view head_text) {
    return parse_request_head(head_text).head.held_bytes();
}

std::string post(size_t length, size_t sent) {
    return "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" +
           std::string(sent, 'b');
}

// The progress a fake loop gives every holder: still for 5 s, behind.
constexpr HttpProgress kBehind{0, 5000, 5000};

// Readers a fake loop may close for room, in the order they were put in,
// counting how often it was asked.
struct FakeLoop final : HttpRoomMaker {
    std::vector<HttpRequestReader*> readers;
    int asked = 0;

    HttpRoomChoice ledger_choice() override {
        ++asked;
        return HttpRoomChoice::for_ledger(kHttpBodyBytesPerSecond, nullptr);
    }
    void gather(HttpRoomChoice& choice) override {
        for (size_t i = 0; i < readers.size(); ++i)
            if (readers[i])
                choice.consider({static_cast<uint32_t>(i), false, readers[i]->held(), kBehind});
    }
    void close_for_room(uint32_t slot) override {
        readers[slot]->take_body();
        readers[slot] = nullptr;
    }
};

// A request holds its parsed head from when the head is whole (a head that
// only announces a body holds nothing more); the body takes its room as its
// bytes come (at least doubling, never past its length), the loop making
// room when the ledger is short, and is answered 503 when no room can be
// had; a request longer than the whole ledger is refused at once. The room
// goes back when the request is handed on or the reader goes.
TEST(VebTel, ReaderTakesRequestsFromTheLedgerAsTheyCome) {
    using Step = HttpRequestReader::Step;
    const size_t head = parsed_bytes("POST / HTTP/1.1\r\nContent-Length: 600");
    ASSERT_GT(head, 0u);
    HttpLedger ledger(3 * head + 1000, 0);
    {
        HttpRequestReader announced(&ledger);
        EXPECT_EQ(announced.take(post(1000, 0)), Step::More);
        EXPECT_EQ(ledger.held(), head);
        HttpRequestReader first(&ledger);
        EXPECT_EQ(first.take(post(600, 3)), Step::More);
        EXPECT_EQ(first.received(), 43u);
        EXPECT_EQ(first.delivered(), 3u);
        // Room 3, then 6 (doubled), 104 (what came), 208 (doubled), 416,
        // then the length.
        for (auto [more, held] :
             {std::pair<size_t, size_t>{1, 6}, {100, 104}, {10, 208}, {300, 416}, {100, 600}}) {
            EXPECT_EQ(first.take(std::string(more, 'x')), Step::More);
            EXPECT_EQ(ledger.held(), 2 * head + held);
        }
        HttpRequestReader too_long(&ledger);
        EXPECT_EQ(too_long.take(post(ledger.limit() - head + 1, 0)), Step::EarlyAnswer);
        EXPECT_EQ(too_long.early_status(), 503);
        HttpRequestReader refused(&ledger);
        EXPECT_EQ(refused.take(post(500, 0)), Step::More);
        EXPECT_EQ(refused.take(std::string(300, 'r')), Step::More);
        EXPECT_EQ(ledger.held(), 3 * head + 900);
        EXPECT_EQ(refused.take(std::string(150, 'r')), Step::EarlyAnswer);
        EXPECT_EQ(refused.early_status(), 503);
        EXPECT_TRUE(refused.unread_input());
        EXPECT_EQ(ledger.held(), 2 * head + 600);
        // The same, with a loop that may close the first.
        FakeLoop loop;
        loop.readers = {&first};
        HttpRequestReader helped(&ledger, &loop);
        EXPECT_EQ(helped.take(post(500, 0)), Step::More);
        EXPECT_EQ(helped.take(std::string(300, 'h')), Step::More);
        EXPECT_EQ(helped.take(std::string(200, 'h')), Step::Request);
        EXPECT_EQ(ledger.held(), 2 * head + 500);
        EXPECT_EQ(helped.take_body(), std::string(500, 'h'));
        EXPECT_EQ(ledger.held(), head);
        HttpRequestReader bodiless(&ledger);
        EXPECT_EQ(bodiless.take("GET / HTTP/1.1\r\n\r\n"), Step::Request);
        EXPECT_EQ(ledger.held(), head + parsed_bytes("GET / HTTP/1.1"));
        HttpRequestReader held(&ledger);
        EXPECT_EQ(held.take(post(10, 4)), Step::More);
        EXPECT_EQ(ledger.held(), 2 * head + parsed_bytes("GET / HTTP/1.1") + 4);
    }
    EXPECT_EQ(ledger.held(), 0u);
}

// A head's text is held as it comes, in a buffer that doubles; once the
// head is whole, its parsed form is held instead, once, and the body's
// buffer keeps no more than the body's bytes that came with it. A head
// that cannot get room is answered 503.
TEST(VebTel, ReaderHoldsAHeadAsItComesAndItsParsedFormOnce) {
    using Step = HttpRequestReader::Step;
    const std::string start = "POST /x HTTP/1.1\r\nX-A: ";
    const std::string value(60000, 'v');
    const std::string rest = "\r\nContent-Length: 100\r\n\r\nab";
    const std::string request = start + value + rest;
    HttpLedger ledger(1 << 20, 0);
    HttpRequestReader reader(&ledger);
    size_t at = 0;
    std::vector<size_t> rooms;
    Step step = Step::More;
    while (at < request.size()) {
        size_t piece = std::min(kHttpReceiveChunk, request.size() - at);
        step = reader.take(std::string_view(request).substr(at, piece));
        at += piece;
        rooms.push_back(ledger.held());
    }
    ASSERT_EQ(step, Step::More);
    rooms.pop_back();
    EXPECT_EQ(rooms, (std::vector<size_t>{8192, 16384, 32768, 32768, 65536, 65536, 65536}));
    const size_t head = parsed_bytes(request.substr(0, request.size() - 6));
    EXPECT_GT(head, value.size());
    EXPECT_LT(head, value.size() + 1024);
    EXPECT_EQ(ledger.held(), head + 2);
    EXPECT_EQ(reader.delivered(), 2u);
    EXPECT_LE(reader.body().capacity(), std::string().capacity());
    EXPECT_EQ(reader.head().headers.front().second, value);

    // A ledger a head of 20,000 bytes does not fit: the head closes no one
    // for its room (the loop is not asked).
    HttpLedger small(16384, 0);
    FakeLoop loop;
    HttpRequestReader short_of_room(&small, &loop);
    for (at = 0; step != Step::EarlyAnswer && at < 20000; at += kHttpReceiveChunk)
        step = short_of_room.take(std::string_view(request).substr(at, kHttpReceiveChunk));
    EXPECT_EQ(step, Step::EarlyAnswer);
    EXPECT_EQ(short_of_room.early_status(), 503);
    EXPECT_EQ(loop.asked, 0);
    EXPECT_EQ(small.held(), 0u);
    // A head whole in one chunk is read however full the ledger is; what
    // its parsed form needs is then made room for through the loop (here
    // with none to close, so it is refused), and a bare one needs none.
    small.hold(small.limit());
    HttpRequestReader bare(&small, &loop);
    EXPECT_EQ(bare.take("GET /a HTTP/1.1\r\n\r\n"), Step::Request);
    EXPECT_EQ(loop.asked, 0);
    HttpRequestReader named(&small, &loop);
    EXPECT_EQ(named.take("GET /a HTTP/1.1\r\nX-A: " + std::string(100, 'a') + "\r\n\r\n"),
              Step::EarlyAnswer);
    EXPECT_EQ(loop.asked, 1);
    EXPECT_EQ(small.held(), small.limit());
}

// Whatever the head's size, the body's length, how much of the body came
// with the head and how the bytes are split, at every step the reader's
// buffer is within the room the ledger counts for it (beside the parsed
// head, counted once, as long as the request is read), that room never
// passes the body's length once the head is whole, and all of it goes back
// when the request is handed on.
TEST(VebTel, ReaderHoldsNoMoreThanItCounts) {
    using Step = HttpRequestReader::Step;
    static const size_t kInline = std::string().capacity();
    std::mt19937 random(89);
    for (size_t header : {size_t{0}, size_t{300}, size_t{9000}, size_t{60000}}) {
        for (size_t length : {size_t{0}, size_t{7}, size_t{5000}, size_t{200000}}) {
            for (int with_head : {0, 1, 2}) {
                std::string request = "POST /x HTTP/1.1\r\n";
                if (header > 0) request += "X-A: " + std::string(header, 'a') + "\r\n";
                request += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
                const size_t head_size = request.size();
                std::string body(length, 'b');
                for (size_t i = 0; i < length; ++i)
                    body[i] = static_cast<char>('a' + random() % 26);
                request += body;
                SCOPED_TRACE("header " + std::to_string(header) + " length " +
                             std::to_string(length) + " split " + std::to_string(with_head));
                HttpLedger ledger(1 << 20, 0);
                HttpRequestReader reader(&ledger);
                Step step = Step::More;
                size_t at = 0;
                while (step == Step::More && at < request.size()) {
                    // 0: the head, then the body, each a chunk at a time; 1:
                    // pieces of any size; 2: the head and the first body
                    // bytes in one piece.
                    size_t piece =
                        with_head == 1 ? 1 + random() % kHttpReceiveChunk : kHttpReceiveChunk;
                    if (with_head == 0 && at < head_size) piece = std::min(piece, head_size - at);
                    piece = std::min(piece, request.size() - at);
                    step = reader.take(std::string_view(request).substr(at, piece));
                    at += piece;
                    ASSERT_NE(step, Step::EarlyAnswer);
                    EXPECT_EQ(ledger.held(), reader.held());
                    if (!reader.head_done()) {
                        EXPECT_LE(reader.body().capacity(), std::max(reader.held(), kInline));
                        continue;
                    }
                    size_t head_held = reader.head().held_bytes();
                    ASSERT_GE(reader.held(), head_held + reader.body().size());
                    size_t room = reader.held() - head_held;
                    EXPECT_LE(room, length);
                    EXPECT_LE(reader.body().capacity(), std::max(room, kInline));
                    EXPECT_EQ(reader.delivered(), reader.body().size());
                }
                ASSERT_EQ(step, Step::Request);
                EXPECT_GE(reader.head().held_bytes(), header);
                EXPECT_EQ(reader.take_body(), body);
                EXPECT_EQ(ledger.held(), 0u);
                EXPECT_EQ(reader.held(), 0u);
            }
        }
    }
}

// Readers of a fake loop, each with its age and the time since it last
// moved a byte: what it tells the chooser is what the reader holds and has
// delivered.
struct FakeCrowd final : HttpRoomMaker {
    struct Peer {
        std::unique_ptr<HttpRequestReader> reader;
        uint64_t age_ms;
        int64_t still_ms;
    };
    HttpLedger& ledger;
    std::vector<Peer> peers;
    std::vector<uint32_t> closed;

    explicit FakeCrowd(HttpLedger& held_in) : ledger(held_in) {}
    HttpRequestReader& add(uint64_t age_ms, int64_t still_ms) {
        peers.push_back({std::make_unique<HttpRequestReader>(&ledger, this), age_ms, still_ms});
        return *peers.back().reader;
    }
    HttpHolder holder(uint32_t slot) const {
        const Peer& peer = peers[slot];
        return {slot,
                false,
                peer.reader->held(),
                {peer.reader->delivered(), peer.age_ms, peer.still_ms}};
    }
    HttpRoomChoice ledger_choice() override {
        // The asker is the last one added: a body sent at once.
        return HttpRoomChoice::for_ledger(kHttpBodyBytesPerSecond, &kAsker);
    }
    void gather(HttpRoomChoice& choice) override {
        for (uint32_t slot = 0; slot + 1 < peers.size(); ++slot)
            if (peers[slot].reader) choice.consider(holder(slot));
    }
    void close_for_room(uint32_t slot) override {
        peers[slot].reader.reset();
        closed.push_back(slot);
    }
    static constexpr HttpProgress kAsker{40000, 2, 0};
};

// A peer that has sent 60 KB of a head that never ends, then nothing for
// over a second, has delivered nothing however fast its bytes came: it
// gives way before a connection just accepted with nothing yet to read
// (which holds nothing) and before a body that keeps the rate, for a place
// in the table and for room in the ledger; its head's text is given back
// when it goes.
TEST(VebTel, AHeadThatNeverEndsHasDeliveredNothing) {
    using Step = HttpRequestReader::Step;
    HttpLedger ledger(100000, 0);
    FakeCrowd crowd(ledger);
    HttpRequestReader& churner = crowd.add(1500, 1200);
    const std::string head_start = "GET /salam HTTP/1.1\r\nX-A: " + std::string(60000, 'a');
    for (size_t at = 0; at < head_start.size(); at += kHttpReceiveChunk)
        ASSERT_EQ(churner.take(std::string_view(head_start).substr(at, kHttpReceiveChunk)),
                  Step::More);
    EXPECT_EQ(churner.received(), head_start.size());
    EXPECT_EQ(churner.delivered(), 0u);
    EXPECT_GE(churner.held(), head_start.size());
    crowd.add(2, 2);  // accepted, nothing yet to read
    // 20,000 bytes of a body of 30,000 in 100 ms: far above the rate.
    HttpRequestReader& steady = crowd.add(100, 5);
    ASSERT_EQ(steady.take(post(30000, 20000)), Step::More);
    const size_t steady_held = steady.held();

    std::vector<uint32_t> order;
    std::vector<uint32_t> left{0, 1, 2};
    while (!left.empty()) {
        HttpRoomChoice choice = HttpRoomChoice::for_table(kHttpBodyBytesPerSecond);
        for (uint32_t slot : left)
            choice.consider(crowd.holder(slot));
        ASSERT_TRUE(choice.chosen());
        order.push_back(*choice.chosen());
        std::erase(left, *choice.chosen());
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2}));

    // A body of 40,000 bytes sent at once finds 100,000 less the churner's
    // and the steady body's rooms: the churner gives way first, and its
    // room is enough; the fresh connection holds nothing to give.
    HttpRequestReader& asker = crowd.add(2, 0);
    EXPECT_EQ(asker.take(post(40000, 40000)), Step::Request);
    EXPECT_EQ(crowd.closed, (std::vector<uint32_t>{0}));
    EXPECT_EQ(ledger.held(), steady_held + asker.held());
}

// When the doubled room does not fit beside what the ledger holds but the
// bytes that came do, the body takes what is left of the ledger: no other
// connection is closed for it and it is not refused.
TEST(VebTel, ReaderTakesWhatCameWhenDoublingDoesNotFit) {
    using Step = HttpRequestReader::Step;
    constexpr size_t kLimit = size_t{1} << 20;
    constexpr size_t kRoom = size_t{256} << 10;
    const size_t head = parsed_bytes("POST / HTTP/1.1\r\nContent-Length: 1000000");
    // Others hold all of the ledger but the head, the room and 10 bytes.
    const size_t others = kLimit - head - kRoom - 10;
    HttpLedger ledger(kLimit, 0);
    ledger.hold(others);
    FakeLoop loop;
    HttpRequestReader reader(&ledger, &loop);
    EXPECT_EQ(reader.take(post(kLimit - head, 0)), Step::More);
    EXPECT_EQ(reader.take(std::string(kRoom, 'x')), Step::More);
    EXPECT_EQ(ledger.held(), others + head + kRoom);
    EXPECT_EQ(reader.take("y"), Step::More);
    EXPECT_EQ(ledger.held(), kLimit);
    EXPECT_EQ(reader.take(std::string(9, 'z')), Step::More);
    EXPECT_EQ(ledger.held(), kLimit);
    EXPECT_EQ(loop.asked, 0);
    // Past the ledger the loop is asked, and without its help the body is
    // refused.
    EXPECT_EQ(reader.take("w"), Step::EarlyAnswer);
    EXPECT_EQ(reader.early_status(), 503);
    EXPECT_EQ(loop.asked, 1);
    EXPECT_EQ(ledger.held(), others);
}

// What a reader takes of a socket's head when the ledger is short: no more
// than the room below a large request's cap; past it, the bytes that end
// the head when the floor has room for them, or a head whole in its first
// bytes whatever the ledger holds; else nothing (`NoRoom`), its bytes left
// in the socket, and whether its end waits there.
TEST(VebTel, ReaderTakesOfAHeadWhatTheLedgerHasRoomFor) {
    using Step = HttpRequestReader::Step;
    constexpr size_t kLimit = size_t{1} << 20;
    constexpr size_t kFloor = kLimit / 16;
    const std::string big = "GET /b HTTP/1.1\r\nX-A: " + std::string(20000, 'a') + "\r\n\r\n";
    const std::string bare = "GET /a HTTP/1.1\r\n\r\n";
    const std::string small = "GET /a HTTP/1.1\r\nX-A: " + std::string(300, 'a') + "\r\n\r\n";
    struct Case {
        const char* what;
        size_t large_left;   // of the ledger below a large request's cap
        size_t floor_left;   // of the floor (all of it when some is left above)
        std::string sent;    // what the socket holds
        size_t read_before;  // of it, taken before (a head begun)
        Step step;
        size_t read;  // of it, taken in all
        bool end_waits;
    };
    const Case cases[] = {
        {"room for all", kLimit, kFloor, big, 0, Step::Request, big.size(), false},
        {"a little room", 100, kFloor, big, 0, Step::NoRoom, 100, false},
        {"none", 0, kFloor, big, 0, Step::NoRoom, 0, false},
        {"a small head whole takes the floor", 100, kFloor, small, 0, Step::Request, small.size(),
         false},
        {"a bare head whole is read past the limit", 0, 0, bare, 0, Step::Request, bare.size(),
         false},
        {"and one with headers then finds no room for them", 0, 0, small, 0, Step::EarlyAnswer,
         small.size(), false},
        {"the end of a begun head takes the floor", 0, kFloor, big, 16384, Step::Request,
         big.size(), false},
        {"and waits without it", 0, 0, big, 16384, Step::NoRoom, 16384, true},
        {"a begun head far from its end waits", 0, kFloor, big, 8192, Step::NoRoom, 8192, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpLedger ledger(kLimit, kFloor);
        HttpRequestReader reader(&ledger);
        for (size_t at = 0; at < c.read_before; at += kHttpReceiveChunk)
            ASSERT_EQ(reader.take(std::string_view(c.sent).substr(at, kHttpReceiveChunk)),
                      Step::More);
        // Others hold what the case does not leave.
        size_t held = c.large_left > 0 ? kLimit - kFloor - std::min(c.large_left, kLimit - kFloor)
                                       : kLimit - c.floor_left;
        ledger.hold(held - reader.held());
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
        std::string_view rest = std::string_view(c.sent).substr(c.read_before);
        ASSERT_EQ(::send(pair[1], rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));
        Step step = Step::More;
        for (int turn = 0; turn < 8 && step == Step::More; ++turn)
            step = reader.receive(pair[0]);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(reader.received(), c.read);
        EXPECT_EQ(reader.end_waits(), c.end_waits);
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

// Requests larger than the head limit (parsed head and body) cannot fill
// the floor of the ledger: when they hold all the rest and keep coming, a
// small request still gets in without the loop's help, and a larger one is
// refused.
TEST(VebTel, SmallRequestsHaveTheFloorOfTheLedger) {
    using Step = HttpRequestReader::Step;
    constexpr size_t kLimit = size_t{1} << 20;
    constexpr size_t kFloor = kLimit / 4;
    const size_t head = parsed_bytes("POST / HTTP/1.1\r\nContent-Length: 1000000");
    HttpLedger ledger(kLimit, kFloor);
    FakeLoop loop;
    // More than the limit less the floor is refused before it is read.
    HttpRequestReader too_long(&ledger, &loop);
    EXPECT_EQ(too_long.take(post(kLimit - kFloor - head + 1, 0)), Step::EarlyAnswer);
    HttpRequestReader large(&ledger, &loop);
    EXPECT_EQ(large.take(post(kLimit - kFloor - head, kLimit - kFloor - head - 1)), Step::More);
    EXPECT_EQ(ledger.held(), kLimit - kFloor - 1);
    HttpRequestReader next(&ledger, &loop);
    EXPECT_EQ(next.take(post(kHttpLedgerSmall - head + 1, 2)), Step::EarlyAnswer);
    EXPECT_EQ(next.early_status(), 503);
    EXPECT_EQ(loop.asked, 1);
    HttpRequestReader small(&ledger, &loop);
    EXPECT_EQ(small.take(post(kHttpLedgerSmall - head, kHttpLedgerSmall - head)), Step::Request);
    EXPECT_EQ(ledger.held(), kLimit - kFloor - 1 + kHttpLedgerSmall);
    EXPECT_EQ(loop.asked, 1);
}

TEST(VebTel, DateAgainstGmtime) {
    EXPECT_EQ(http_date_text(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(http_date_text(-7), "Thu, 01 Jan 1970 00:00:00 GMT");
    std::mt19937_64 random(35);
    std::vector<int64_t> moments{0, 951782400, 4107542400, 253402300799};
    for (int i = 0; i < 2000; ++i)
        moments.push_back(static_cast<int64_t>(random() % 253402300800));
    for (int64_t moment : moments) {
        time_t t = static_cast<time_t>(moment);
        tm parts{};
        gmtime_r(&t, &parts);
        char expected[64];
        strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        ASSERT_EQ(http_date_text(moment), expected) << moment;
    }
}

TEST(VebTel, ResponseHead) {
    std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "text/plain; charset=utf-8"},
        {"content-length", "99"},
        {"CONNECTION", "keep-alive"},
        {"Transfer-Encoding", "chunked"},
        {"X-Bad", "a\r\nInjected: 1"},
        {"X-Ok", "yes"}};
    std::vector<std::string> cookies{"a=1; Path=/", "b=2\nc=3"};
    HttpResponseView response;
    response.status = 200;
    response.reason = "OK";
    response.headers = headers;
    response.cookies = cookies;
    response.body = "salam";
    EXPECT_EQ(http_response_head_text(response, 784111777),
              "HTTP/1.1 200 OK\r\nServer: Sirav \r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
              "Content-Type: text/plain; charset=utf-8\r\nX-Ok: yes\r\nSet-Cookie: a=1; Path=/\r\n"
              "Content-Length: 5\r\nConnection: close\r\n\r\n");
    response.headers = {};
    response.cookies = {};
    for (int64_t status : {100, 204, 304}) {
        response.status = status;
        response.reason = "";
        EXPECT_TRUE(http_response_head_text(response, 0)
                        .ends_with("\r\nContent-Length: 0\r\n"
                                   "Connection: close\r\n\r\n"));
    }
    response.status = 418;
    EXPECT_TRUE(http_response_head_text(response, 0).starts_with("HTTP/1.1 418 \r\n"));
}

}  // namespace
