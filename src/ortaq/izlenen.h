// Records that can take part in a cycle of references, and the chain that
// keeps them, in the order they were linked, for the collector.
//
// Reference counting frees a record the moment its last reference goes; a
// group of records that refer to one another is never freed that way. Such
// records derive from `TrackedBase`. Made with `make_rc` (below) they
// are linked at the end of the thread's chain, and a record leaves the
// chain when it is destroyed; a record built in place (a table on the
// stack) is never linked, and so never collected. The collector
// (muhit/yigici.h) relies on the order: its generations are runs of the
// chain between two boundary marks, the youngest last, so records move to
// an older generation when a mark moves, and what was linked since some
// moment is a run at the chain's end.
//
// What it costs: 16 bytes of links per record beside the count and two
// bytes of when it was linked, five stores to link and two to unlink. Linking counts the records
// made since the last collection and, past a threshold, asks for one at the engines' next safe
// point (durma_siqnali.h); it never collects itself, so nothing is freed in the middle of building
// a record. Nothing here knows the kinds of records or what they refer to.
//
// Large payloads: a record that holds a large block of bytes (a text, a
// byte string, a big integer's limbs, the storage of a list, a tuple, a
// set or a table) notes the block when it is made and when it goes, so that collections follow bytes as well as
// records: a cycle of one record around a megabyte must not wait for
// hundreds of others. Small blocks are never noted, so the paths that make
// them pay one compare of a size they already hold. Past the collector's
// mark (`ask_at`), a collection is asked for as past the young threshold.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ortaq/durma_siqnali.h"
#include "ortaq/rc.h"
#include "ortaq/yigim_cedveli.h"

namespace sirav {

class TrackedBase;
class Collector;

namespace detail {
// The thread's chain: a ring through `root`, whose generations are divided
// by the two marks: root, the old records, `middle`, the middle
// generation, `young`, the young one, back to root. Plain data with a
// constant initialiser; the ring is closed on first use.
struct TrackedChain;
}  // namespace detail

class TrackedBase : public RcBase {
public:
    // The record's kind: a row of the table in deyer/izlenen_novler.h.
    uint8_t tracked_kind() const noexcept { return m_kind; }
    // Whether the record is in the chain.
    bool tracked() const noexcept { return m_prev != nullptr; }

    // Links the record at the end of the chain, as the youngest.
    void track() noexcept;
    // Whether the record was linked since the chain had linked `then`
    // records, `since` links ago (fewer than 65,536). An older record
    // taken for a younger one costs the collector a look, never a wrong
    // answer.
    bool linked_since(uint32_t then, uint32_t since) const noexcept {
        return static_cast<uint16_t>(m_stamp - static_cast<uint16_t>(then)) < since;
    }
    // Takes the record out of the chain, if it is in it.
    void untrack() noexcept {
        if (m_prev) unlink();
    }

    // Whether `make_rc` links a record of the type once it is whole; a
    // type that is linked later says so.
    static constexpr bool kTrackedAtBirth = true;

protected:
    explicit constexpr TrackedBase(uint8_t kind) noexcept : m_kind(kind) {}
    // A copy is a new record, linked (or not) on its own.
    TrackedBase(const TrackedBase& other) noexcept : RcBase(other), m_kind(other.m_kind) {}
    TrackedBase& operator=(const TrackedBase&) noexcept { return *this; }
    // Trivial, so that the chain's marks are plain data: a record's own
    // destructor unlinks it (`Tracked` in deyer/izlenen_novler.h).
    ~TrackedBase() = default;

    inline void unlink() noexcept;

private:
    friend class Collector;
    friend struct detail::TrackedChain;

    uint8_t m_kind;
    // The collector's mark while it looks at the record; 0 otherwise.
    uint8_t m_mark = 0;
    // The chain's count of records linked when the record was linked, its
    // low 16 bits: in the padding before the links, so it costs no room.
    uint16_t m_stamp = 0;
    // The chain's links; null while the record is not in it. While a
    // collection looks at the record, `m_prev` holds its count instead
    // (the links are put back before anything is freed).
    TrackedBase* m_prev = nullptr;
    TrackedBase* m_next = nullptr;
};

static_assert(sizeof(TrackedBase) == sizeof(RcBase) + 4 + 2 * sizeof(void*),
              "a record's stamp lives in the padding before its links");

namespace detail {

// A mark in the chain: a record of no kind, never counted or freed.
class ChainMark final : public TrackedBase {
public:
    static constexpr uint8_t kKind = 0xFF;
    constexpr ChainMark() noexcept : TrackedBase(kKind) {}
};

struct TrackedChain {
    ChainMark root;
    ChainMark middle;  // the first record after it is the middle generation's first
    ChainMark young;   // the first record after it is the young generation's first
    // The records the last end of a frame tried and found held, between
    // the two marks: the end of an enclosing frame steps over them at once
    // instead of trying them again (muhit/yigici.h). Records that the
    // marks enclose keep their generation; the marks are no generation's.
    ChainMark tried_begin;
    ChainMark tried_end;
    // When the frame whose end made the tried stretch began (the chain's
    // `linked` then), and how many records the stretch held when it was
    // made: at most that many of those linked since are in it.
    uint32_t tried_since;
    uint32_t tried_records;
    bool closed;  // the ring is closed
    // Records linked minus records unlinked since the last collection, and
    // the threshold past which one is asked for.
    uint32_t young_count;
    uint32_t young_threshold;
    // Every record linked on this thread so far: a frame remembers where it
    // began by it, and each record the low bits of it when it was linked,
    // so that the records linked since a frame began are the end of the
    // chain, and how many at most is known without walking.
    uint32_t linked;

    void close_ring() noexcept;
    // Moves `mark` to the end of the chain: everything before it is now of
    // the generation before the mark.
    void move_to_end(TrackedBase& mark) noexcept;
};
inline thread_local constinit TrackedChain t_chain{};

// Asks for a collection at the next safe point.
[[gnu::cold]] void ask_for_collection() noexcept;

// The bytes of large payloads on this thread. Signed: a block may go on
// another thread than the one that made it, and only differences count.
struct PayloadLedger {
    int64_t held;    // bytes of the large payloads made, less those gone
    int64_t ask_at;  // `held` past which a collection is asked for; the
                     // collector sets it after each collection
};
inline thread_local constinit PayloadLedger t_payloads{};

[[gnu::cold]] void note_large_payload_made(size_t bytes) noexcept;
}  // namespace detail

// A record made (or grew to) a block of `bytes` bytes; the same size is
// noted gone when the block goes. Only blocks of `kLargePayloadBytes` or
// more count (ortaq/yigim_cedveli.h).
[[gnu::always_inline]] inline void note_payload_made(size_t bytes) noexcept {
    if (bytes >= kLargePayloadBytes) [[unlikely]]
        detail::note_large_payload_made(bytes);
}
[[gnu::always_inline]] inline void note_payload_gone(size_t bytes) noexcept {
    if (bytes >= kLargePayloadBytes) [[unlikely]]
        detail::t_payloads.held -= static_cast<int64_t>(bytes);
}

inline void TrackedBase::track() noexcept {
    detail::TrackedChain& chain = detail::t_chain;
    if (!chain.closed) [[unlikely]]
        chain.close_ring();
    TrackedBase* last = chain.root.m_prev;
    m_prev = last;
    m_next = &chain.root;
    last->m_next = this;
    chain.root.m_prev = this;
    m_stamp = static_cast<uint16_t>(chain.linked);
    ++chain.linked;
    if (++chain.young_count > chain.young_threshold) [[unlikely]]
        detail::ask_for_collection();
}

inline void TrackedBase::unlink() noexcept {
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
    m_prev = nullptr;
    detail::TrackedChain& chain = detail::t_chain;
    if (chain.young_count > 0) --chain.young_count;
}

// A tracked record is linked at the end of the chain once it is whole,
// unless its type is linked later (`kTrackedAtBirth`).
template <typename T>
requires std::derived_from<T, TrackedBase>
void track_at_birth(T& record) noexcept {
    if constexpr (T::kTrackedAtBirth) record.track();
}

// `make_rc` (ortaq/rc.h) for a tracked record: the same, then linked.
template <typename T, typename... Args>
requires std::derived_from<T, TrackedBase> Rc<T> make_rc(Args&&... args) {
    T* record = new T(std::forward<Args>(args)...);
    track_at_birth(*record);
    return Rc<T>(record);
}

}  // namespace sirav
