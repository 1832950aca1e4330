// The `konsol` module: colours and styles, terminal queries, prompts and
// menus, tables, the spinner, the progress bar and the argument parser.
// This header gives the registry the module builder and the maker of the
// module's builtins; the work lives in the `konsol_*` files beside it.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/yerli.h"

namespace sirav {

// The module value with its 21 members, in their fixed order.
Value register_konsol_module(Interpreter& interp);

}  // namespace sirav
