/*
 * Keeps the installed collector in one process-wide pointer that a failed allocation calls
 * through; while it is null, the answer is false.
 */
#include "ortaq/tecili_yigim.h"

#include <atomic>

namespace sirav {

namespace {
std::atomic<FullCollection> g_full_collection{nullptr};
}  // namespace

void install_full_collection(FullCollection collect) noexcept {
    g_full_collection.store(collect, std::memory_order_relaxed);
}

bool collect_after_failed_allocation() noexcept {
    FullCollection collect = g_full_collection.load(std::memory_order_relaxed);
    return collect && collect() > 0;
}

}  // namespace sirav
