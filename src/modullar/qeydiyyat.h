// The module registry: the table of the 25 standard modules that the
// command line hands to every interpreter it builds (the 16 always-present
// modules first, in their fixed order, then the 9 built on first import),
// and the list of their names that the `modullar` command prints.
//
// Each module's members are registered by that module's own file; the
// registry only fixes the order, the module constants and the callable of
// `paralel`.
#pragma once

#include <span>
#include <string_view>

#include "api/yerli.h"

namespace sirav {

// The 25 modules in registry order: the `AtStart` rows first.
ModuleTable standard_modules();

// The names of `standard_modules`, in the same order; not sorted.
std::span<const std::string_view> list_module_names();

}  // namespace sirav
