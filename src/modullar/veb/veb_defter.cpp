#include "modullar/veb/veb_defter.h"

namespace sirav {

size_t HttpLedger::answer_need(size_t head, const HttpBody& body) const noexcept {
    if (counted(body) && (m_answers.empty() || !m_answers.contains(HeldBytes::of(body))))
        return head + body.size();
    return head;
}

void HttpLedger::hold_answer(size_t head, const HttpBody& body) {
    if (counted(body)) {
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

void HttpLedgerChoice::consider(uint32_t slot, size_t frees,
                                const HttpProgress& progress) noexcept {
    if (frees == 0) return;
    Candidate candidate{slot, frees, progress};
    if (progress.still_ms >= kHttpLedgerStalledMs &&
        (!m_stalled || frees > m_stalled->frees ||
         (frees == m_stalled->frees && progress.still_ms > m_stalled->progress.still_ms)))
        m_stalled = candidate;
    if (!m_slowest || progress.slower_than(m_slowest->progress)) m_slowest = candidate;
}

std::optional<uint32_t> HttpLedgerChoice::chosen() const noexcept {
    if (m_stalled) return m_stalled->slot;
    if (m_slowest && (m_slowest->progress.below(m_rate) ||
                      (m_asker && m_slowest->progress.slower_than(*m_asker))))
        return m_slowest->slot;
    return std::nullopt;
}

}  // namespace sirav
