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

#include "deyer/axin.h"
#include "deyer/deyer.h"

namespace sirav {

class Interpreter;

// (position, element) 2-tuples, the position a machine integer from 0.
std::vector<Value> collect_enumerated(std::vector<Value> items);

// A list of n tuples, n the length of the shortest collection; tuple i holds
// the i-th element of each collection in order.
Value zip_collect(std::span<const std::vector<Value>> collections);

// The length as a machine integer: characters of a text, bytes, elements of
// a list, tuple, set or dictionary, values of a range (counted, not walked)
// or waiting in a channel. An object whose class has an `uzunluq` method
// gives whatever the method returns. Anything else: `TipXətası` "`{}`
// tipinin uzunluğu yoxdur" (SRV-T006).
Flow value_length(Interpreter& interp, const Value& value);

// The copy of `klonla`: lists, tuples and dictionaries (keys too) copied
// all the way down, a set as a new set of the same elements, an object as
// a new object with a copy of its field table (an actor stays itself);
// everything else shared. A list or dictionary met again (shared, or
// holding itself) gets the same copy, so cycles are kept, not followed.
// Nesting past `kValueDepthLimit`: `StekDaşmaXətası` (SRV-R010).
Result<Value> deep_clone_value(const Value& value);
// `deep_clone_value` of each element, one copy table for all.
Result<std::vector<Value>> deep_clone_elements(const std::vector<Value>& items);

}  // namespace sirav
