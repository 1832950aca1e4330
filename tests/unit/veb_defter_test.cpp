// The web server's ledger without sockets: what bodies, answers sharing
// bytes, answers from files and their releases hold, step by step against
// a count the table keeps by hand, and whom the ledger has closed for room.
#include <gtest/gtest.h>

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

// One holder the loop tells the ledger of: its slot, what its close gives
// back, and its progress.
struct Holder {
    uint32_t slot;
    size_t frees;
    HttpProgress progress;
};

struct ChoiceCase {
    const char* what;
    std::vector<Holder> holders;
    std::optional<HttpProgress> body;  // the body that asks; none for an answer
    std::optional<uint32_t> chosen;
};

// The rate a body's deadline assumes: 64 KiB/s, so 65,536 bytes in 1,000 ms.
constexpr uint64_t kRate = 65536;

TEST(VebDefter, WhomTheLedgerClosesForRoom) {
    // Progress: bytes moved, milliseconds since the accept, milliseconds
    // since the last byte.
    const HttpProgress fast{8 << 20, 2000, 300};     // 4 MiB/s, moving
    const HttpProgress trickling{40000, 5000, 300};  // 8 KB/s, moving
    const HttpProgress slower_trickle{40000, 9000, 300};
    const HttpProgress stopped_fast{8 << 20, 3000, 1500};  // fast, still for 1.5 s
    const HttpProgress stopped_long{100, 9000, 4000};
    const HttpProgress fresh_body{65000, 1, 0};  // 65,000 bytes in its first millisecond
    const HttpProgress slow_body{100, 5000, 10};
    const ChoiceCase cases[] = {
        {"nothing held", {}, std::nullopt, std::nullopt},
        {"holders that give nothing back are passed by",
         {{1, 0, stopped_long}, {2, 0, trickling}},
         std::nullopt,
         std::nullopt},
        {"a stalled holder gives way to an answer",
         {{1, 500, fast}, {2, 9000, stopped_fast}},
         std::nullopt,
         2},
        {"of the stalled, the one that gives back the most",
         {{1, 500, stopped_long}, {2, 9000, stopped_fast}, {3, 100, trickling}},
         std::nullopt,
         2},
        {"of stalled equals, the one still longest",
         {{1, 500, stopped_fast}, {2, 500, stopped_long}},
         fresh_body,
         2},
        {"one moving below the rate gives way to an answer",
         {{1, 9000, fast}, {2, 40000, trickling}},
         std::nullopt,
         2},
        {"the slowest of those below the rate",
         {{1, 40000, trickling}, {2, 40000, slower_trickle}, {3, 9000, fast}},
         std::nullopt,
         2},
        {"one keeping the rate keeps its room against an answer",
         {{1, 9000, fast}},
         std::nullopt,
         std::nullopt},
        {"and against a slower body", {{1, 9000, fast}}, slow_body, std::nullopt},
        {"but not against a faster body", {{1, 9000, fast}}, fresh_body, 1},
    };
    for (const ChoiceCase& c : cases) {
        HttpLedgerChoice choice(kRate, c.body ? &*c.body : nullptr);
        for (const Holder& holder : c.holders)
            choice.consider(holder.slot, holder.frees, holder.progress);
        EXPECT_EQ(choice.chosen(), c.chosen) << c.what;
    }
}

}  // namespace
