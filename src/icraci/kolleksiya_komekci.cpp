/*
 * Builds the tuples behind enumeration and zipping from items already collected into vectors.
 * Enumeration consumes its input, while zipping copies from vectors it only reads.
 */
#include "icraci/kolleksiya_komekci.h"

#include <algorithm>
#include <utility>

namespace sirav {

std::vector<Value> collect_enumerated(std::vector<Value> items) {
    std::vector<Value> numbered;
    numbered.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        numbered.push_back(
            tuple_value_new({Value::from_int(static_cast<int64_t>(i)), std::move(items[i])}));
    return numbered;
}

Value zip_collect(std::span<const std::vector<Value>> collections) {
    // The shortest collection sets the row count: sizes 3, 2 and 5 give 2 rows, which keeps
    // `collection[i]` in range. No collections give an empty list, and front() is not called then.
    size_t n = collections.empty() ? 0 : collections.front().size();
    for (const std::vector<Value>& collection : collections)
        n = std::min(n, collection.size());
    std::vector<Value> tuples;
    tuples.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::vector<Value> row;
        row.reserve(collections.size());
        for (const std::vector<Value>& collection : collections)
            row.push_back(collection[i]);
        tuples.push_back(tuple_value_new(std::move(row)));
    }
    return list_value_new(std::move(tuples));
}

}  // namespace sirav
