// A stable merge sort that asks only "does a go before b?" and moves every
// element exactly once per pass, so an order that contradicts itself (a user
// comparator answering at random, a key that compares equal to everything)
// yields some permutation of the input, never a lost, doubled or
// out-of-bounds element, as `std::sort` and `std::stable_sort` may. Every
// sort of script values goes through it (icra/icraci/siralama.h), and so do the
// modules that sort what a script gave them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace sirav {

namespace sort_detail {

// Runs up to this length are sorted by insertion before merging.
inline constexpr size_t kInsertionRun = 20;

// Guarded insertion sort of [lo, hi): the scan stops at `lo` whatever
// `less` answers. An element moves left only past elements it is strictly
// less than, so equal elements keep their order.
template <typename T, typename Less>
void insertion_sort(std::vector<T>& items, size_t lo, size_t hi, Less& less) {
    for (size_t i = lo + 1; i < hi; ++i) {
        if (!less(items[i], items[i - 1])) continue;
        T moving = std::move(items[i]);
        size_t j = i;
        do {
            items[j] = std::move(items[j - 1]);
            --j;
        } while (j > lo && less(moving, items[j - 1]));
        items[j] = std::move(moving);
    }
}

// Merges the sorted runs [lo, mid) and [mid, hi) of `from` into the same
// positions of `to`. The right element goes first only when it is strictly
// less, which keeps the sort stable.
template <typename T, typename Less>
void merge_runs(std::vector<T>& from, std::vector<T>& to, size_t lo, size_t mid, size_t hi,
                Less& less) {
    size_t i = lo, j = mid, k = lo;
    // Runs already in order (common for nearly sorted input) need no
    // comparison beyond the one at the seam: both are copied through.
    if (mid < hi && less(from[mid], from[mid - 1])) {
        while (i < mid && j < hi) {
            if (less(from[j], from[i]))
                to[k++] = std::move(from[j++]);
            else
                to[k++] = std::move(from[i++]);
        }
    }
    while (i < mid)
        to[k++] = std::move(from[i++]);
    while (j < hi)
        to[k++] = std::move(from[j++]);
}

}  // namespace sort_detail

// Sorts `items` stably: an element goes before an earlier one only when
// `less(later, earlier)` is true. `less` may answer anything (it may even
// change its mind between calls) and may have side effects; the result is
// always a permutation of the input. `T` must be default-constructible and
// movable. `step()` is called after each run is sorted and each two are
// merged: a sort of millions of elements runs for seconds, and the caller
// may stop it there.
template <typename T, typename Less, typename Step>
void tolerant_stable_sort(std::vector<T>& items, Less less, Step step) {
    const size_t n = items.size();
    if (n < 2) return;
    for (size_t lo = 0; lo < n; lo += sort_detail::kInsertionRun) {
        sort_detail::insertion_sort(items, lo, std::min(n, lo + sort_detail::kInsertionRun), less);
        step();
    }
    if (n <= sort_detail::kInsertionRun) return;
    std::vector<T> buffer(n);
    std::vector<T>* from = &items;
    std::vector<T>* to = &buffer;
    for (size_t width = sort_detail::kInsertionRun; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = std::min(n, lo + width);
            size_t hi = std::min(n, lo + 2 * width);
            sort_detail::merge_runs(*from, *to, lo, mid, hi, less);
            step();
        }
        std::swap(from, to);
    }
    if (from != &items) items = std::move(*from);
}

template <typename T, typename Less>
void tolerant_stable_sort(std::vector<T>& items, Less less) {
    tolerant_stable_sort(items, less, [] {});
}

}  // namespace sirav
