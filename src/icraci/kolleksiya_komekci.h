// The collection operations behind the global builtins that the list
// methods share: numbering elements (`collect_enumerated`), walking several
// collections side by side (`zip_collect`), the length of any value
// (`value_length`) and the deep copy of `klonla` (`deep_clone_value`).
//
// Everything here builds new values and never changes what it is given;
// results share their elements with the source except in the deep copy.
#pragma once

#include <span>
#include <vector>

#include "icraci/axin.h"
#include "icraci/deyer.h"

namespace sirav {

// (position, element) 2-tuples, the position a machine integer from 0.
std::vector<Value> collect_enumerated(std::vector<Value> items);

// A list of n tuples, n the length of the shortest collection; tuple i holds
// the i-th element of each collection in order.
Value zip_collect(std::span<const std::vector<Value>> collections);

}  // namespace sirav
