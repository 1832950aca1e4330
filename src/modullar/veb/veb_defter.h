// The web server's one ledger of the bytes it holds for all its
// connections together, against its limit: the bodies being read, each
// counted as its buffer grows with the bytes that come until it is handed
// on, and the answers waiting for their peers, each set of body bytes once
// however many answers write it (keyed on the bytes themselves: a text a
// handler returns is a new record for each answer, but the same bytes), and
// not at all when the bytes are in a file. A floor of the limit is kept for
// what is small, a body or an answer of at most `kHttpLedgerSmall` bytes:
// larger ones cannot take it, so a small request finds room beside large
// ones while they fill the rest.
//
// The ledger only counts and answers: whether a body or an answer fits,
// what releasing an answer would give back, and whom to close for room
// (`HttpLedgerChoice`, from what the loop tells it of each holder). It
// closes nothing and knows no socket; the request reader (veb_tel.h) and
// the serve loop (veb_server_dovre.cpp) call it, and the loop closes whom
// it must.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "modullar/veb/veb_govde.h"

namespace sirav {

// The most bytes a body or an answer may have and still be small: as many
// as a request's head may hold.
inline constexpr size_t kHttpLedgerSmall = 65536;
// The floor of the ledger kept for small bodies and answers: a sixteenth.
inline constexpr size_t kHttpLedgerFloorShare = 16;

class HttpLedger {
public:
    HttpLedger() = default;
    // A ledger of at most `limit` bytes whose `floor` only small bodies and
    // answers may take.
    HttpLedger(size_t limit, size_t floor) noexcept : m_limit(limit), m_floor(floor) {}
    HttpLedger(const HttpLedger&) = delete;
    HttpLedger& operator=(const HttpLedger&) = delete;

    size_t limit() const noexcept { return m_limit; }
    size_t floor() const noexcept { return m_floor; }
    // What is held now, in or past the limit.
    size_t held() const noexcept { return m_held; }

    // What a body or an answer of `size` bytes may fill the ledger up to.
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

// How far a peer has come: the bytes it has moved (of its request while it
// reads, of its answer while it writes), the milliseconds since its accept
// (at least 1) and since it last moved a byte.
struct HttpProgress {
    uint64_t moved = 0;
    uint64_t age_ms = 1;
    int64_t still_ms = 0;

    // Whether it has moved fewer bytes for its age than `other`.
    bool slower_than(const HttpProgress& other) const noexcept {
        return moved * other.age_ms < other.moved * age_ms;
    }
    // Whether it has moved fewer bytes for its age than `bytes_per_second`.
    bool below(uint64_t bytes_per_second) const noexcept {
        return moved * 1000 < bytes_per_second * age_ms;
    }
};

// How long a holder may move no byte before it gives way to any body or
// answer that needs room: its rate for its age may still look good, but it
// is not coming on.
inline constexpr int64_t kHttpLedgerStalledMs = 1000;

// Whom to close for a body or an answer that needs room in the ledger, of
// the holders whose close gives some back (the connection's slot, what its
// close gives back, its progress). First one that has moved no byte for a
// second or more: the one that gives back the most, the one still longest
// of equals. Else the one that has moved the fewest bytes for its age, when
// that is below `rate` (the rate a body's deadline assumes: it holds more
// than its progress has earned) or, for a body, below the asker's. None
// else, and the asker is refused. A holder that keeps to the rate, or a
// reader faster than the body that asks, keeps its room however much it
// holds; the small bodies and answers have the floor beside them.
class HttpLedgerChoice {
public:
    // `asker`: the progress of the body that asks; null for an answer,
    // which has nothing to show for its age yet.
    HttpLedgerChoice(uint64_t rate, const HttpProgress* asker) noexcept
        : m_rate(rate), m_asker(asker) {}
    void consider(uint32_t slot, size_t frees, const HttpProgress& progress) noexcept;
    std::optional<uint32_t> chosen() const noexcept;

private:
    struct Candidate {
        uint32_t slot;
        size_t frees;
        HttpProgress progress;
    };
    uint64_t m_rate;
    const HttpProgress* m_asker;
    std::optional<Candidate> m_stalled;
    std::optional<Candidate> m_slowest;
};

// Asked by a reader whose body needs more of the ledger than is free:
// frees some if it can (the serve loop closes a connection that gives way
// to the asker) and says whether it did; the reader then asks the ledger
// again.
class HttpLedgerReclaimer {
public:
    virtual bool reclaim() = 0;

protected:
    ~HttpLedgerReclaimer() = default;
};

}  // namespace sirav
