// Sorting of script values. Every sort in the runtime (the global `sırala`,
// the list and set methods, query rows) goes through `tolerant_stable_sort`
// (ortaq/dozumlu_siralama.h), which yields a permutation of the input
// whatever the order answers.
//
// On top of it: `sort_values_by_key` (the value order of `compare_for_sort`,
// of the values themselves or of keys a user function computes) and
// `sort_values_with_comparator` (a user function answering a negative
// number when a belongs before b). Neither holds a borrow of any script
// value while user code runs: they sort vectors the caller owns. A sort of
// millions of values runs for seconds: both end the run between their
// steps when a stop signal has come (icra/icraci/proses.h).
#pragma once

#include <optional>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "ortaq/dozumlu_siralama.h"
#include "ortaq/yer.h"

namespace sirav {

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
