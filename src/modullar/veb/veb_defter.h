// The web server's one ledger of the bytes it holds for all its
// connections together, against its limit: the requests being read (the
// head's text as it comes, then its parsed form and the body's buffer as
// the body's bytes come, until the request is handed on), and the answers
// that their sockets have not taken whole, each set of body bytes once
// however many answers write it (keyed on the bytes themselves: a text a
// handler returns is a new record for each answer, but the same bytes), and
// not at all when the bytes are in a file. A floor of the limit is kept for
// what is small, a request or an answer of at most `kHttpLedgerSmall`
// bytes: larger ones cannot take it, so a small request finds room beside
// large ones while they fill the rest.
//
// Besides counting, it holds the one order in which the server's
// connections give way, for a place in its table and for room in the
// ledger (`HttpRoomChoice`, from what the loop tells it of each
// connection), and the one call that makes room for some bytes
// (`HttpLedger::make_room_for_bytes`). It closes nothing itself and knows no socket:
// the request reader (veb_tel.h) and the serve loop (veb_server_dovre.cpp)
// call it, and the loop closes whom it is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "modullar/veb/veb_govde.h"
#include "modullar/veb/veb_hedler.h"

namespace sirav {

class HttpRoomMaker;

class HttpLedger {
public:
    HttpLedger() = default;
    // A ledger of at most `limit` bytes whose `floor` only small requests and
    // answers may take.
    HttpLedger(size_t limit, size_t floor) noexcept : m_limit(limit), m_floor(floor) {}
    HttpLedger(const HttpLedger&) = delete;
    HttpLedger& operator=(const HttpLedger&) = delete;

    size_t limit() const noexcept { return m_limit; }
    size_t floor() const noexcept { return m_floor; }
    // What is held now, in or past the limit.
    size_t held() const noexcept { return m_held; }

    // What a request or an answer of `size` bytes may fill the ledger up to.
    size_t cap_for(uint64_t size) const noexcept {
        return size <= kHttpLedgerSmall || m_floor >= m_limit ? m_limit : m_limit - m_floor;
    }
    // Takes `bytes` when they fit beside what is held, below `cap`.
    bool take(size_t bytes, size_t cap) noexcept {
        if (!fits(bytes, cap)) return false;
        m_held += bytes;
        return true;
    }
    bool fits(size_t bytes, size_t cap) const noexcept {
        return bytes <= cap && m_held <= cap - bytes;
    }
    // What may still be taken below `cap`.
    size_t left(size_t cap) const noexcept { return m_held < cap ? cap - m_held : 0; }
    // Makes `bytes` fit below `cap`: while they do not, closes through
    // `maker` (when given) the first holder its order lets go, unless those
    // that may go would not give back enough together (then none is
    // closed). Whether they fit now; the caller takes or holds them.
    bool make_room_for_bytes(size_t bytes, size_t cap, HttpRoomMaker* maker);
    // Counts `bytes` whether or not they fit.
    void hold(size_t bytes) noexcept { m_held += bytes; }
    void give_back(size_t bytes) noexcept { m_held -= bytes; }

    // What holding an answer of a head of `head` bytes and `body` adds: the
    // head, and the body's bytes unless a held answer holds the same bytes
    // or they are in a file.
    size_t answer_need(size_t head, const HttpBody& body) const noexcept;
    // Counts an answer (its body's bytes once for all the answers that
    // write them), and gives it back.
    void hold_answer(size_t head, const HttpBody& body);
    void release_answer(size_t head, const HttpBody& body) noexcept;
    // What releasing a held answer would give back, as far as it is worth
    // its connection's close: the head and the body's bytes when no other
    // held answer writes them; nothing when others do or the body is in a
    // file (the head alone is not worth a close).
    size_t answer_frees(size_t head, const HttpBody& body) const noexcept;

private:
    // The key of body bytes: two answers whose bodies start at the same
    // address with the same length hold the same bytes.
    struct HeldBytes {
        const char* data;
        size_t size;

        static HeldBytes of(const HttpBody& body) noexcept {
            return HeldBytes{body.view().data(), body.view().size()};
        }
        bool operator==(const HeldBytes&) const = default;
    };
    struct HeldBytesHash {
        size_t operator()(const HeldBytes& key) const noexcept {
            return std::hash<const char*>()(key.data) ^ (key.size * 0x9e3779b97f4a7c15u);
        }
    };
    // Whether an answer's body is bytes in memory, which the ledger counts.
    static bool counted(const HttpBody& body) noexcept { return !body.in_file() && !body.empty(); }

    size_t m_limit = 0;
    size_t m_floor = 0;
    size_t m_held = 0;
    // How many held answers write each set of body bytes in memory.
    std::unordered_map<HeldBytes, uint32_t, HeldBytesHash> m_answers;
};

// How far a peer has come: the bytes it has delivered toward something
// whole (of its request's body once the head is whole, since a head is
// nothing until it ends; of its answer while it writes), the milliseconds
// since its accept (at least 1) and since it last moved a byte (of its
// request, head included, or of its answer).
struct HttpProgress {
    uint64_t moved = 0;
    uint64_t age_ms = 1;
    int64_t still_ms = 0;

    // Whether it has delivered fewer bytes for its age than `other`.
    bool slower_than(const HttpProgress& other) const noexcept {
        return moved * other.age_ms < other.moved * age_ms;
    }
    // Whether it has delivered fewer bytes for its age than
    // `bytes_per_second`.
    bool below(uint64_t bytes_per_second) const noexcept {
        return moved * 1000 < bytes_per_second * age_ms;
    }
};

// What the loop tells the chooser of one connection that may be closed
// (never one whose request is being handled).
struct HttpHolder {
    uint32_t slot = 0;
    // Its answer is written: it only reads and drops what its peer still
    // sends.
    bool done = false;
    // What its close gives back of the ledger, as far as that is worth the
    // close.
    size_t frees = 0;
    HttpProgress progress;
};

// The one order in which connections give way, for a place in the table
// and for room in the ledger alike, by the progress each has made for its
// age against `rate` (the rate a body's deadline assumes):
//   1. those behind: younger than a second no more, yet below the rate, or
//      still for a second or more;
//   2. those whose answer is done, lingering;
//   3. those younger than a second that are below the rate (a connection
//      with nothing yet to read among them);
//   4. those keeping the rate.
// Within each, the one that has delivered the least for its age first,
// then the one whose close gives back the most, then the one still
// longest. So a peer that has sent 60 KB of a head that never ends has
// delivered nothing and gives way before a fresh connection that holds
// nothing, and holding bytes never buys a place.
//
// For the table the first in the order goes. For the ledger only one whose
// close gives some back may go, and only one that has held its room
// without progress past a deadline: still for a second or more; or, for a
// small request or answer (one the floor is for), behind or slower than the
// body that asks; or, for a large one, behind or slower than the body that
// asks and holding its room for `kHttpRoomHoldMs` at least. A new
// connection never goes for bytes, nor does a holder that keeps the rate
// against an answer or a slower body: a peer closed for room that comes
// back at once holds its room again for a while before any large request
// can close it again, so a crowd that reconnects pays for its heads itself.
class HttpRoomChoice {
public:
    static HttpRoomChoice for_table(uint64_t rate) noexcept { return HttpRoomChoice(rate); }
    // `asker`: the progress of the request that asks (its body); null for
    // an answer, which has nothing to show for its age yet. `small`: the
    // asker is a request or an answer of at most `kHttpLedgerSmall` bytes.
    static HttpRoomChoice for_ledger(uint64_t rate, const HttpProgress* asker,
                                     bool small = false) noexcept {
        HttpRoomChoice choice(rate);
        choice.m_for_ledger = true;
        choice.m_small_asker = small;
        if (asker) choice.m_asker = *asker;
        return choice;
    }

    void consider(const HttpHolder& holder) noexcept;
    // The slot of the first in the order that may go; none when none may.
    std::optional<uint32_t> chosen() const noexcept {
        return m_first ? std::optional<uint32_t>(m_first->slot) : std::nullopt;
    }
    // What all those that may go would give back together.
    size_t could_free() const noexcept { return m_could_free; }
    // Whether `a` gives way before `b`.
    bool before(const HttpHolder& a, const HttpHolder& b) const noexcept;

private:
    enum class Standing : uint8_t { Behind, Done, New, Keeping };

    explicit HttpRoomChoice(uint64_t rate) noexcept : m_rate(rate) {}
    Standing standing(const HttpHolder& holder) const noexcept;
    bool may_go(const HttpHolder& holder) const noexcept;

    uint64_t m_rate;
    bool m_for_ledger = false;
    bool m_small_asker = false;
    std::optional<HttpProgress> m_asker;
    std::optional<HttpHolder> m_first;
    size_t m_could_free = 0;
};

// The loop's side of making room in the ledger for one request or answer
// (the asker): the order for its room, the connections that may give way
// to it (not itself, nor one whose request is being handled), and their
// close.
class HttpRoomMaker {
public:
    virtual HttpRoomChoice ledger_choice() = 0;
    virtual void gather(HttpRoomChoice& choice) = 0;
    virtual void close_for_room(uint32_t slot) = 0;

protected:
    ~HttpRoomMaker() = default;
};

}  // namespace sirav
