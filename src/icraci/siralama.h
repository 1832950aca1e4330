// Sorting of script values. Every sort in the runtime (the global `sırala`,
// the list and set methods, query rows) goes through `tolerant_stable_sort`:
// a stable merge sort that asks only "does a go before b?" and moves every
// element exactly once per pass, so an order that contradicts itself (a user
// comparator answering at random, a key that compares equal to everything)
// yields some permutation of the input, never a lost, doubled or
// out-of-bounds element, as `std::sort` and `std::stable_sort` may.
//
// On top of it: `sort_values_by_key` (the value order of `compare_for_sort`,
// of the values themselves or of keys a user function computes) and
// `sort_values_with_comparator` (a user function answering a negative
// number when a belongs before b). Neither holds a borrow of any script
// value while user code runs: they sort vectors the caller owns.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "ortaq/yer.h"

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
// movable.
template <typename T, typename Less>
void tolerant_stable_sort(std::vector<T>& items, Less less) {
    const size_t n = items.size();
    if (n < 2) return;
    for (size_t lo = 0; lo < n; lo += sort_detail::kInsertionRun)
        sort_detail::insertion_sort(items, lo, std::min(n, lo + sort_detail::kInsertionRun), less);
    if (n <= sort_detail::kInsertionRun) return;
    std::vector<T> buffer(n);
    std::vector<T>* from = &items;
    std::vector<T>* to = &buffer;
    for (size_t width = sort_detail::kInsertionRun; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = std::min(n, lo + width);
            size_t hi = std::min(n, lo + 2 * width);
            sort_detail::merge_runs(*from, *to, lo, mid, hi, less);
        }
        std::swap(from, to);
    }
    if (from != &items) items = std::move(*from);
}

// The values in the value order (`compare_for_sort`): of the values
// themselves, or, with a key function, of `key_fn(v)` computed once per
// element in input order. The first error of the key function is the
// result (no further key is computed and nothing is sorted). The value
// order itself never fails.
Result<std::vector<Value>> sort_values_by_key(Interpreter& interp, std::vector<Value> values,
                                              const Value* key_fn,
                                              const std::optional<Yer>& span = std::nullopt);

// Sorts `values` in place by the comparator: a goes before b when
// `comparator(a, b)` gives a number (or boolean) below 0. Any other result
// (a non-number, NaN) is a no. The first error, or any other signal the
// comparator ends with (`dayan`), stops all further calls and is returned;
// `values` is then in some order but still holds every element, and the
// caller must not write it back.
Flow sort_values_with_comparator(Interpreter& interp, std::vector<Value>& values,
                                 const Value& comparator,
                                 const std::optional<Yer>& span = std::nullopt);

}  // namespace sirav
