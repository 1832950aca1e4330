// The module registry: the 16 always-present modules, built in their fixed
// order for every interpreter, and the list of all 25 module names that the
// `modullar` command prints.
//
// Each module's members are registered by that module's own file; the
// registry only fixes the order, the module constants and the callable of
// `paralel`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "icraci/deyer.h"
#include "icraci/yerli.h"

namespace sirav {

class Interpreter;

struct BuiltinModule {
    std::string_view name;
    Value module;  // `Value::Module`
};

// The 16 module values, in registry order: fresh records for every call.
std::vector<BuiltinModule> build_builtin_modules(Interpreter& interp);

// The 16 always-present modules, then the 9 built on first import; not sorted.
std::span<const std::string_view> list_module_names();

// A builtin of a module: its bare member name, its argument range and body.
Value make_builtin_function(std::string_view name, uint32_t min_args,
                            std::optional<uint32_t> max_args, NativeFn fn,
                            Rc<NativeState> state = {});

}  // namespace sirav
