// The directory module `qovluq`, and the wildcard matcher of its search.
#pragma once

#include <string_view>

#include "api/yerli.h"

namespace sirav {

// Whether the whole name matches the whole pattern: "?" one character,
// "*" any run (the empty one too), anything else itself by code point.
bool glob_match(std::u32string_view name, std::u32string_view pattern);

Value build_qovluq_module(Interpreter& interp);

}  // namespace sirav
