// The row-table steps of a query expression that need no evaluation: the
// stable sort of rows by their evaluated keys (`sırala`), the cut of `ilk`
// and `atla`, and the values the query returns. The clauses themselves
// (what is evaluated where) belong to the query evaluator.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "muhit/muhit.h"
#include "ortaq/yer.h"

namespace sirav {

// One row: the scope the later clauses evaluate in, and the current value.
struct QueryRow {
    EnvRef scope;
    Value value;
};

// A row with the keys `sırala` evaluated for it, in the order written.
struct KeyedQueryRow {
    QueryRow row;
    std::vector<Value> keys;
};

// The rows sorted stably by their key lists (`compare_for_sort` position by
// position; a descending key reverses its own position), keys dropped. Keys
// nested too deep to compare fail with `comparison_too_deep`.
Result<std::vector<QueryRow>> strip_sort_keys(std::vector<KeyedQueryRow> rows,
                                              const std::vector<bool>& descending,
                                              std::optional<Yer> span);

// `ilk` n keeps the first min(n, count) entries, `atla` n the rest, moved
// into a new list in order.
template <typename T>
std::vector<T> take_row_range(std::vector<T>&& rows, uint64_t n, bool keep_first) {
    size_t m = n < rows.size() ? static_cast<size_t>(n) : rows.size();
    auto begin = rows.begin() + static_cast<ptrdiff_t>(keep_first ? 0 : m);
    auto end = keep_first ? rows.begin() + static_cast<ptrdiff_t>(m) : rows.end();
    std::vector<T> kept(std::make_move_iterator(begin), std::make_move_iterator(end));
    rows.clear();
    return kept;
}

// The current values in row order; the scopes are released.
std::vector<Value> row_values(std::vector<QueryRow>&& rows);

}  // namespace sirav
