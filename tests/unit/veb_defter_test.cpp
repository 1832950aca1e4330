// The web server's ledger without sockets: what bodies, answers sharing
// bytes, answers from files and their releases hold, step by step against
// a count the table keeps by hand; the one order in which connections give
// way, for the table and for the ledger; and making room for some bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gecici_qovluq.h"
#include "modullar/veb/veb_defter.h"

using namespace sirav;
using sirav::test::TempFolder;

namespace {

// Bytes kept elsewhere, as the script's texts are: each answer gets a
// record of its own over the same bytes.
struct BorrowedBytes final : HttpBody::Bytes {
    explicit BorrowedBytes(std::string_view bytes) { view = bytes; }
};

// One step on the ledger and what it holds after it.
struct LedgerStep {
    enum Op { TakeBody, GiveBack, HoldAnswer, ReleaseAnswer } op;
    // For a body, its bytes; for an answer, the index of its body in the
    // table's bodies and its head's length.
    size_t bytes;
    size_t body;
    // What `answer_need` says before the answer is held, and what
    // `answer_frees` says once it is (for the answer steps).
    size_t need;
    size_t frees;
    size_t held;
};

TEST(VebDefter, HeldBytesStepByStep) {
    TempFolder folder("veb_defter_test");
    const std::string path = folder.path() + "/f.bin";
    std::ofstream(path) << std::string(5000, 'f');
    HttpBody in_file;
    ASSERT_EQ(HttpBody::open_file(path.c_str(), in_file), 0);

    const std::string kept(1000, 'k');
    // 0, 1: two records over the same 1,000 bytes; 2: 300 bytes of their
    // own; 3: a file of 5,000 bytes; 4: nothing.
    const std::vector<HttpBody> bodies{HttpBody(Rc<HttpBody::Bytes>(new BorrowedBytes(kept))),
                                       HttpBody(Rc<HttpBody::Bytes>(new BorrowedBytes(kept))),
                                       HttpBody(std::string(300, 'o')), in_file, HttpBody()};
    using S = LedgerStep;
    const LedgerStep steps[] = {
        {S::TakeBody, 400, 0, 0, 0, 400},
        // The first answer over the shared bytes counts them with its head;
        // alone it would give them back.
        {S::HoldAnswer, 100, 0, 1100, 1100, 1500},
        // A second record over the same bytes adds its head only, and
        // neither would give anything back now.
        {S::HoldAnswer, 90, 1, 90, 0, 1590},
        {S::HoldAnswer, 80, 2, 380, 380, 1970},
        // A file and an empty body hold their heads.
        {S::HoldAnswer, 70, 3, 70, 0, 2040},
        {S::HoldAnswer, 60, 4, 60, 0, 2100},
        {S::GiveBack, 400, 0, 0, 0, 1700},
        // The shared bytes stay while one answer writes them; its release
        // would then give them back.
        {S::ReleaseAnswer, 100, 0, 0, 0, 1600},
        {S::ReleaseAnswer, 90, 1, 0, 1090, 510},
        {S::ReleaseAnswer, 80, 2, 0, 380, 130},
        {S::ReleaseAnswer, 70, 3, 0, 0, 60},
        {S::ReleaseAnswer, 60, 4, 0, 0, 0},
        // Released, the bytes count again in full for the next answer.
        {S::HoldAnswer, 10, 1, 1010, 1010, 1010},
        {S::ReleaseAnswer, 10, 1, 0, 1010, 0},
    };
    HttpLedger ledger(1 << 20, 1 << 16);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const LedgerStep& step = steps[i];
        const HttpBody& body = bodies[step.body];
        switch (step.op) {
            case S::TakeBody:
                EXPECT_TRUE(ledger.take(step.bytes, ledger.cap_for(step.bytes))) << i;
                break;
            case S::GiveBack:
                ledger.give_back(step.bytes);
                break;
            case S::HoldAnswer:
                EXPECT_EQ(ledger.answer_need(step.bytes, body), step.need) << i;
                ledger.hold_answer(step.bytes, body);
                EXPECT_EQ(ledger.answer_frees(step.bytes, body), step.frees) << i;
                break;
            case S::ReleaseAnswer:
                EXPECT_EQ(ledger.answer_frees(step.bytes, body), step.frees) << i;
                ledger.release_answer(step.bytes, body);
                break;
        }
        EXPECT_EQ(ledger.held(), step.held) << i;
    }
}

// The floor is for what is small: a body or an answer of at most 64 KiB
// may fill the whole ledger, a larger one the rest.
TEST(VebDefter, TheFloorIsForSmallBodiesAndAnswers) {
    HttpLedger ledger(1000000, 100000);
    EXPECT_EQ(ledger.cap_for(kHttpLedgerSmall), 1000000u);
    EXPECT_EQ(ledger.cap_for(kHttpLedgerSmall + 1), 900000u);
    EXPECT_TRUE(ledger.take(850000, ledger.cap_for(850000)));
    EXPECT_FALSE(ledger.fits(60000, ledger.cap_for(kHttpLedgerSmall + 1)));
    EXPECT_EQ(ledger.left(ledger.cap_for(kHttpLedgerSmall + 1)), 50000u);
    EXPECT_TRUE(ledger.take(60000, ledger.cap_for(60000)));
    EXPECT_TRUE(ledger.take(60000, ledger.cap_for(60000)));
    EXPECT_FALSE(ledger.take(60000, ledger.cap_for(60000)));
    EXPECT_EQ(ledger.held(), 970000u);
    // What is held past the limit (a refusal's few bytes) is still counted.
    ledger.hold(40000);
    EXPECT_EQ(ledger.left(ledger.cap_for(1)), 0u);
    EXPECT_EQ(ledger.held(), 1010000u);
}

// The rate a body's deadline assumes: 64 KiB/s, so 65,536 bytes in 1,000 ms.
constexpr uint64_t kRate = 65536;

// Progress: bytes delivered, milliseconds since the accept, milliseconds
// since the last byte moved.
const HttpProgress kFast{8 << 20, 2000, 300};     // 4 MiB/s, moving
const HttpProgress kTrickling{40000, 5000, 300};  // 8 KB/s, moving
const HttpProgress kSlowerTrickle{40000, 9000, 300};
const HttpProgress kStoppedFast{8 << 20, 3000, 1500};  // fast, still for 1.5 s
const HttpProgress kStoppedLong{100, 9000, 4000};
const HttpProgress kFreshBody{65000, 1, 0};  // 65,000 bytes in its first millisecond
const HttpProgress kSlowBody{100, 5000, 10};
const HttpProgress kFreshHead{0, 5, 5};  // a head not yet whole, 5 ms after its accept

// The one order, for a place in the table: every connection that may go
// in the order they go, whatever they hold.
TEST(VebDefter, TheOrderInWhichConnectionsGiveWay) {
    struct Named {
        const char* name;
        HttpHolder holder;
    };
    // In the order expected.
    const std::vector<Named> connections = {
        // Behind: past their first second below the rate, or still for one.
        {"a head of 60 KB that never ended, still 1.5 s", {0, false, 65536, {0, 1500, 1500}}},
        {"silent for 2 s", {0, false, 0, {0, 2000, 2000}}},
        {"a body coming at 15 KB/s", {0, false, 32768, {30000, 2000, 100}}},
        {"a fast body stopped for 1.5 s", {0, false, 8 << 20, kStoppedFast}},
        {"lingering after its answer", {0, true, 0, {0, 3000, 500}}},
        // New: younger than a second, below the rate.
        // Of those that have delivered nothing, the one holding the most,
        // then the one still longest.
        {"a head that stopped short after 60 KB, 0.8 s old, still 0.3 s",
         {0, false, 65536, {0, 800, 300}}},
        {"a head of 60 KB not yet ended, 5 ms old", {0, false, 65536, kFreshHead}},
        {"a peer silent since its accept 0.9 s ago", {0, false, 0, {0, 900, 900}}},
        {"a connection with nothing yet to read", {0, false, 0, {0, 2, 2}}},
        {"a body coming at 20 KB/s, 0.5 s old", {0, false, 16384, {10000, 500, 10}}},
        // Keeping the rate: the slowest first.
        {"a writer whose peer takes 400 KB/s", {0, false, 0, {2 << 20, 5000, 100}}},
        {"a body coming at 4 MiB/s", {0, false, 8 << 20, kFast}},
    };
    std::vector<Named> left = connections;
    for (size_t i = 0; i < left.size(); ++i)
        left[i].holder.slot = static_cast<uint32_t>(i);
    std::vector<std::string> order;
    while (!left.empty()) {
        HttpRoomChoice choice = HttpRoomChoice::for_table(kRate);
        for (const Named& connection : left)
            choice.consider(connection.holder);
        std::optional<uint32_t> chosen = choice.chosen();
        ASSERT_TRUE(chosen);
        auto gone = std::find_if(left.begin(), left.end(),
                                 [&](const Named& c) { return c.holder.slot == *chosen; });
        ASSERT_NE(gone, left.end());
        order.push_back(gone->name);
        left.erase(gone);
    }
    std::vector<std::string> expected;
    for (const Named& connection : connections)
        expected.push_back(connection.name);
    EXPECT_EQ(order, expected);
}

struct ChoiceCase {
    const char* what;
    std::vector<HttpHolder> holders;
    std::optional<HttpProgress> asker;  // the request that asks; none for an answer
    bool small;                         // the asker is a small request or answer
    std::optional<uint32_t> chosen;
};

// Below the rate, yet moving, for longer than a large request waits.
const HttpProgress kTricklingLong{40000, 12000, 300};

// The same order, for room in the ledger: only a holder whose close gives
// some back, and only one that has held it without progress past a
// deadline: still for a second; behind, or slower than the body that asks,
// past the grace for a small asker and past the room hold for a large one.
TEST(VebDefter, WhomTheLedgerClosesForRoom) {
    const ChoiceCase cases[] = {
        {"nothing held", {}, std::nullopt, true, std::nullopt},
        {"holders that give nothing back are passed by",
         {{1, false, 0, kStoppedLong}, {2, false, 0, kTrickling}, {3, true, 0, kStoppedLong}},
         std::nullopt,
         true,
         std::nullopt},
        {"a stalled holder gives way to a large answer",
         {{1, false, 500, kFast}, {2, false, 9000, kStoppedFast}},
         std::nullopt,
         false,
         2},
        {"of those behind, the slowest, whatever it gives back",
         {{1, false, 500, kStoppedLong},
          {2, false, 9000, kStoppedFast},
          {3, false, 100, kTrickling}},
         std::nullopt,
         false,
         1},
        {"of equals, the one that gives back the most",
         {{1, false, 500, kStoppedLong}, {2, false, 900, kStoppedLong}},
         kFreshBody,
         false,
         2},
        {"one moving below the rate gives way to a small answer",
         {{1, false, 9000, kFast}, {2, false, 40000, kTrickling}},
         std::nullopt,
         true,
         2},
        {"but keeps its room against a large one until it has held it a while",
         {{1, false, 9000, kFast}, {2, false, 40000, kTrickling}},
         std::nullopt,
         false,
         std::nullopt},
        {"and then gives way",
         {{1, false, 9000, kFast}, {2, false, 40000, kTricklingLong}},
         std::nullopt,
         false,
         2},
        {"the slowest of those below the rate",
         {{1, false, 40000, kTrickling},
          {2, false, 40000, kSlowerTrickle},
          {3, false, 9000, kFast}},
         std::nullopt,
         true,
         2},
        {"a new head keeps its room: those behind go",
         {{1, false, 60000, kFreshHead}, {2, false, 100, kTrickling}},
         std::nullopt,
         true,
         2},
        {"and when none is behind, none",
         {{1, false, 60000, kFreshHead}},
         kFreshHead,
         true,
         std::nullopt},
        {"one keeping the rate keeps its room against an answer",
         {{1, false, 9000, kFast}},
         std::nullopt,
         true,
         std::nullopt},
        {"and against a slower body", {{1, false, 9000, kFast}}, kSlowBody, true, std::nullopt},
        {"but not against a faster small body", {{1, false, 9000, kFast}}, kFreshBody, true, 1},
        {"while a faster large body waits for the room hold",
         {{1, false, 9000, kFast}},
         kFreshBody,
         false,
         std::nullopt},
    };
    for (const ChoiceCase& c : cases) {
        HttpRoomChoice choice =
            HttpRoomChoice::for_ledger(kRate, c.asker ? &*c.asker : nullptr, c.small);
        for (const HttpHolder& holder : c.holders)
            choice.consider(holder);
        EXPECT_EQ(choice.chosen(), c.chosen) << c.what;
    }
}

// Holders a fake loop closes for room, each giving its bytes back.
struct FakeHolders final : HttpRoomMaker {
    HttpLedger& ledger;
    std::vector<std::optional<HttpHolder>> holders;
    std::vector<uint32_t> closed;

    bool small = true;

    explicit FakeHolders(HttpLedger& held_in) : ledger(held_in) {}
    HttpRoomChoice ledger_choice() override {
        return HttpRoomChoice::for_ledger(kRate, nullptr, small);
    }
    void gather(HttpRoomChoice& choice) override {
        for (const std::optional<HttpHolder>& holder : holders)
            if (holder) choice.consider(*holder);
    }
    void close_for_room(uint32_t slot) override {
        ledger.give_back(holders[slot]->frees);
        holders[slot].reset();
        closed.push_back(slot);
    }
    void hold(HttpHolder holder) {
        holder.slot = static_cast<uint32_t>(holders.size());
        ledger.hold(holder.frees);
        holders.push_back(holder);
    }
};

// Making room closes, in the order, as many as the bytes need and no more;
// when all that may go would not give back enough, it closes none.
TEST(VebDefter, MakingRoomClosesWhatTheBytesNeedOrNone) {
    HttpLedger ledger(100000, 0);
    FakeHolders fake(ledger);
    fake.hold({0, false, 30000, kTrickling});
    fake.hold({0, false, 20000, kStoppedLong});
    fake.hold({0, false, 40000, kFast});
    fake.hold({0, false, 5000, kSlowerTrickle});
    // 5,000 bytes are free, and 55,000 more could be given back (the fast
    // one keeps its room): not 60,001.
    EXPECT_FALSE(ledger.make_room_for_bytes(60001, ledger.cap_for(60001), &fake));
    EXPECT_TRUE(fake.closed.empty());
    EXPECT_EQ(ledger.held(), 95000u);
    EXPECT_TRUE(ledger.make_room_for_bytes(5000, ledger.cap_for(5000), &fake));
    EXPECT_TRUE(fake.closed.empty());
    EXPECT_TRUE(ledger.make_room_for_bytes(30000, ledger.cap_for(30000), &fake));
    EXPECT_EQ(fake.closed, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(ledger.held(), 70000u);
    EXPECT_FALSE(ledger.make_room_for_bytes(30001, ledger.cap_for(30001), nullptr));
    // For a large answer, only the stalled one and the one trickling past
    // the room hold may go.
    HttpLedger large(100000, 0);
    FakeHolders held(large);
    held.small = false;
    held.hold({0, false, 30000, kTrickling});
    held.hold({0, false, 20000, kStoppedLong});
    held.hold({0, false, 40000, kFast});
    held.hold({0, false, 5000, kTricklingLong});
    EXPECT_FALSE(large.make_room_for_bytes(30001, large.cap_for(30001), &held));
    EXPECT_TRUE(held.closed.empty());
    EXPECT_TRUE(large.make_room_for_bytes(30000, large.cap_for(30000), &held));
    EXPECT_EQ(held.closed, (std::vector<uint32_t>{1, 3}));
}

}  // namespace
