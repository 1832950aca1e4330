/*
 * Counts the bytes of answers waiting on their sockets and picks the connection that gives way
 * when room is short. `hold_answer` and `release_answer` keep a number of holders for each set of
 * body bytes, so they must be paired, with the same head size and an unchanged body.
 * `make_room_for_bytes` takes a fresh choice each round, has the maker feed it holders through
 * `consider`, and closes the chosen one until the bytes fit; it reserves nothing itself.
 */
#include "modullar/veb/veb_defter.h"

namespace sirav {

size_t HttpLedger::answer_need(size_t head, const HttpBody& body) const noexcept {
    if (counted(body) && (m_answers.empty() || !m_answers.contains(HeldBytes::of(body))))
        return head + body.size();
    return head;
}

void HttpLedger::hold_answer(size_t head, const HttpBody& body) {
    if (counted(body)) {
        // A new entry starts at 0 and adds the body's bytes once: two answers with heads of 100
        // over the same 500 bytes hold 700, not 1200.
        auto [entry, first] = m_answers.try_emplace(HeldBytes::of(body), 0);
        if (first) hold(body.size());
        ++entry->second;
    }
    hold(head);
}

void HttpLedger::release_answer(size_t head, const HttpBody& body) noexcept {
    give_back(head);
    if (!counted(body)) return;
    auto holders = m_answers.find(HeldBytes::of(body));
    if (--holders->second != 0) return;
    m_answers.erase(holders);
    give_back(body.size());
}

size_t HttpLedger::answer_frees(size_t head, const HttpBody& body) const noexcept {
    if (!counted(body) || m_answers.find(HeldBytes::of(body))->second != 1) return 0;
    return head + body.size();
}

bool HttpLedger::make_room_for_bytes(size_t bytes, size_t cap, HttpRoomMaker* maker) {
    while (!fits(bytes, cap)) {
        // More than the cap would not fit were every other holder gone.
        if (!maker || bytes > cap) return false;
        HttpRoomChoice choice = maker->ledger_choice();
        maker->gather(choice);
        std::optional<uint32_t> victim = choice.chosen();
        // Checked before each close: with 100 bytes asked, 30 left and 50 to be freed, nobody is
        // closed in vain.
        if (!victim || left(cap) + choice.could_free() < bytes) return false;
        maker->close_for_room(*victim);
    }
    return true;
}

HttpRoomChoice::Standing HttpRoomChoice::standing(const HttpHolder& holder) const noexcept {
    if (holder.done) return Standing::Done;
    const HttpProgress& progress = holder.progress;
    if (progress.still_ms < kHttpGraceMs && !progress.below(m_rate)) return Standing::Keeping;
    if (progress.still_ms >= kHttpGraceMs || progress.age_ms >= static_cast<uint64_t>(kHttpGraceMs))
        return Standing::Behind;
    return Standing::New;
}

bool HttpRoomChoice::before(const HttpHolder& a, const HttpHolder& b) const noexcept {
    Standing first = standing(a);
    Standing second = standing(b);
    if (first != second) return first < second;
    if (a.progress.slower_than(b.progress)) return true;
    if (b.progress.slower_than(a.progress)) return false;
    if (a.frees != b.frees) return a.frees > b.frees;
    return a.progress.still_ms > b.progress.still_ms;
}

bool HttpRoomChoice::may_go(const HttpHolder& holder) const noexcept {
    if (!m_for_ledger) return true;
    if (holder.frees == 0) return false;
    const HttpProgress& progress = holder.progress;
    if (progress.still_ms >= kHttpGraceMs) return true;
    bool behind =
        standing(holder) == Standing::Behind || (m_asker && progress.slower_than(*m_asker));
    return behind && (m_small_asker || progress.age_ms >= static_cast<uint64_t>(kHttpRoomHoldMs));
}

void HttpRoomChoice::consider(const HttpHolder& holder) noexcept {
    if (!may_go(holder)) return;
    // Summed for each holder that may go, not just the first, since one close may not be enough.
    m_could_free += holder.frees;
    if (!m_first || before(holder, *m_first)) m_first = holder;
}

}  // namespace sirav
