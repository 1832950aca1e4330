// The table through which the standard modules are handed to the runtime:
// one row per module name, in the order the `modullar` command lists them.
//
// The runtime never names a module itself. The layer above (the command
// line) passes the table to `Interpreter::create`, which binds the modules
// of the `AtStart` rows as globals, in table order, after the global
// builtins and the error kinds; an `OnImport` row's module is built on its
// first import. Each build gives fresh records, so every run starts from
// the module values as built.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "deyer/deyer.h"

namespace sirav {

class Interpreter;

struct ModuleRow {
    enum When : uint8_t { AtStart, OnImport };

    std::string_view name;
    When when;
    // The module value (`Value::Module`); null for a module this build does
    // not provide yet.
    Value (*build)(Interpreter& interp);
};

using ModuleTable = std::span<const ModuleRow>;

}  // namespace sirav
