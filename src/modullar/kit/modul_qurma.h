// How a module group builds its module value: a builtin from its bare
// member name, argument range and body (`make_builtin_function`), and the
// module of a `constexpr` table of builtins followed by constants
// (`module_from_table`). Every group uses these; the registry
// (modullar/qeydiyyat.h) only orders the groups' builders.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "api/yerli.h"

namespace sirav {

// A builtin of a module: its bare member name, its argument range and body.
Value make_builtin_function(std::string_view name, uint32_t min_args,
                            std::optional<uint32_t> max_args, NativeFn fn,
                            Rc<NativeState> state = {});

// A module value of the builtins of `functions`, in table order, followed
// by the `constants`.
Value module_from_table(std::string_view name, std::span<const NativeEntry> functions,
                        std::vector<ModuleEntry> constants = {});

}  // namespace sirav
