// Reading and writing one element of a value by index or key: `eval_index`
// for `a[i]` and `assign_index` for `a[i] = v`, by the container's tag.
// Texts, bytes, lists and tuples take integer positions (negative ones
// count from the end), dictionaries take keys, and objects answer through
// their `al` and `qoy` methods. The evaluator, the virtual machine and the
// iteration protocol all index through here.
//
// A failed write leaves the container unchanged.
#pragma once

#include <optional>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "ortaq/yer.h"

namespace sirav {

// The element of `container` at `index`: a new one-character text, a byte
// as an integer, or the stored element itself (shared, not copied).
Flow eval_index(Interpreter& interp, const Value& container, const Value& index,
                std::optional<Yer> span);

// Stores `value` at `index` of a list, dictionary or object with `qoy`;
// takes both over. The result's value is `boş`.
Flow assign_index(Interpreter& interp, const Value& container, Value index, Value value,
                  std::optional<Yer> span);

// `AçarXətası` "lüğətdə `{}` açarı yoxdur" (SRV-R003), the key shown as
// text: a dictionary has no such key.
Flow missing_key_error(Interpreter& interp, const Value& key, std::optional<Yer> span);

// The key (taken over) and its value in the dictionary `dict` as a pair, a
// two-item tuple: what `hər k, v üçün` binds on both engines for each key
// the walk hands out. A key that is no longer there (the loop removed it)
// fails with `missing_key_error`.
Flow dict_entry_pair(Interpreter& interp, const Value& dict, Value key, std::optional<Yer> span);

}  // namespace sirav
