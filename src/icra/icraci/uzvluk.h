// Membership: `içindədir` and the `ehtiva` methods of built-in values and
// of the `test` module share `eval_membership`.
//
// Texts look for a substring; lists and tuples for an identical or
// structurally equal element (never through an object's `bərabərdir`);
// dictionaries and sets for a key; ranges test numbers arithmetically,
// without walking; objects answer through their own `ehtiva` method.
#pragma once

#include <optional>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "ortaq/yer.h"

namespace sirav {

class Interpreter;

// `Flow::Ok` with a `Value::Bool`: whether `needle` is in `container`. A
// text container wants a text needle, and a container of another kind
// than those above fails: `TipXətası` (SRV-T008) at the span.
Flow eval_membership(Interpreter& interp, const Value& needle, const Value& container,
                     std::optional<Yer> span);

}  // namespace sirav
