// The `konsol` module: colours and styles, terminal queries, prompts and
// menus, tables, the spinner, the progress bar and the argument parser.
// This header gives the registry the module builder and the maker of the
// module's builtins; the work lives in the `konsol_*` files beside it.
#pragma once

#include <cstdint>
#include <string_view>

#include "icraci/api/yerli.h"

namespace sirav {

// The module value with its 21 members, in their fixed order.
Value register_konsol_module(Interpreter& interp);

// A builtin of the console: its bare name, a bounded argument range (every
// console builtin and method has a maximum), body and captured state.
Value make_builtin_function_bounded(std::string_view name, uint32_t min_args, uint32_t max_args,
                                    NativeFn fn, Rc<NativeState> state = {});

}  // namespace sirav
