// The module registry: which modules a script can import, in their fixed order.
#pragma once

#include <span>
#include <string_view>

namespace sirav {

// The 16 always-present modules, then the 9 built on first import; not sorted.
std::span<const std::string_view> list_module_names();

}  // namespace sirav
