#include "ortaq/izlenen.h"

#include "ortaq/yigim_cedveli.h"

namespace sirav::detail {

void TrackedChain::close_ring() noexcept {
    middle.m_prev = &root;
    middle.m_next = &young;
    young.m_prev = &middle;
    young.m_next = &root;
    root.m_next = &middle;
    root.m_prev = &young;
    young_threshold = kYoungRecords;
    closed = true;
}

void TrackedChain::move_to_end(TrackedBase& mark) noexcept {
    if (root.m_prev == &mark) return;
    mark.m_prev->m_next = mark.m_next;
    mark.m_next->m_prev = mark.m_prev;
    TrackedBase* last = root.m_prev;
    mark.m_prev = last;
    mark.m_next = &root;
    last->m_next = &mark;
    root.m_prev = &mark;
}

void ask_for_collection() noexcept {
    g_attention.half.collect = 1;
}

void note_large_payload_made(size_t bytes) noexcept {
    PayloadLedger& ledger = t_payloads;
    ledger.held += static_cast<int64_t>(bytes);
    if (ledger.held > ledger.ask_at) ask_for_collection();
}

}  // namespace sirav::detail
