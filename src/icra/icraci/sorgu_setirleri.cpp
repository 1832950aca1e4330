/*
 * Puts a query's rows in the order of their evaluated keys, carrying a failed comparison out of
 * the sort in a flag, and unwraps finished rows into plain values.
 */
#include "icra/icraci/sorgu_setirleri.h"

#include <algorithm>

#include "emeliyyat/muqayise.h"
#include "icra/icraci/siralama.h"

namespace sirav {

Result<std::vector<QueryRow>> strip_sort_keys(std::vector<KeyedQueryRow> rows,
                                              const std::vector<bool>& descending,
                                              std::optional<Yer> span) {
    bool too_deep = false;
    tolerant_stable_sort(rows, [&](const KeyedQueryRow& a, const KeyedQueryRow& b) {
        size_t n = std::min(a.keys.size(), b.keys.size());
        for (size_t i = 0; i < n; ++i) {
            std::optional<Ordering> order = compare_for_sort_checked(a.keys[i], b.keys[i]);
            if (!order) {
                // Ties from here on keep the sort consistent; the whole
                // sort then fails.
                too_deep = true;
                return false;
            }
            if (*order == Ordering::Equal) continue;
            bool less = *order == Ordering::Less;
            // Equal keys were skipped above, so negating never turns a tie into "less". With
            // `descending` {false, true}, keys (2, 1) and (2, 5) tie first, then 1 < 5 is reversed
            // and the second row leads.
            return i < descending.size() && descending[i] ? !less : less;
        }
        return false;
    });
    // The comparator can only return a bool, so the failure is raised here and the half-meaningful
    // order is discarded.
    if (too_deep) return comparison_too_deep(span);
    std::vector<QueryRow> sorted;
    sorted.reserve(rows.size());
    for (KeyedQueryRow& keyed : rows)
        sorted.push_back(std::move(keyed.row));
    return sorted;
}

std::vector<Value> row_values(std::vector<QueryRow>&& rows) {
    std::vector<Value> values;
    values.reserve(rows.size());
    for (QueryRow& row : rows)
        values.push_back(std::move(row.value));
    rows.clear();
    return values;
}

}  // namespace sirav
