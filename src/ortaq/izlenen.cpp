/*
 * Sets up and reorders the ring of tracked records, and raises the flag that requests a collection
 * when the bytes held in large blocks pass the limit.
 */
#include "ortaq/izlenen.h"

#include <iterator>

#include "ortaq/yigim_cedveli.h"

namespace sirav::detail {

void TrackedChain::close_ring() noexcept {
    ChainMark* const order[] = {&root, &middle, &young, &tried_begin, &tried_end};
    constexpr size_t kMarks = std::size(order);
    for (size_t i = 0; i < kMarks; ++i) {
        order[i]->m_next = order[(i + 1) % kMarks];
        order[(i + 1) % kMarks]->m_prev = order[i];
    }
    tried_records = 0;
    young_threshold = kYoungRecords;
    closed = true;
}

// `mark` must already be linked, since its neighbours are joined through its own links first.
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
    // While `held` stays above the limit, each further large block asks again, which only sets the
    // same flag.
    if (ledger.held > ledger.ask_at) ask_for_collection();
}

}  // namespace sirav::detail
