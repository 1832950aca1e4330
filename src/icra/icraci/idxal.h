// Module import: what `gətir` finds for a module reference, and the module
// made from a scope.
//
// A reference is, first match wins: a module bound in the global scope
// under the whole name; a dotted path of modules from one; a library
// module, built by its row of the interpreter's module table on the first
// import and kept per thread and interpreter; or a script file, resolved
// against the importing file's folder (idxal_yolu.h), run once on the tree
// walker in a scope under the globals, and kept by canonical path for the
// interpreter's life. Every failure is `ArqumentXətası` at the import
// statement; nothing is cached for a module whose body failed.
#pragma once

#include <optional>
#include <string_view>

#include "deyer/axin.h"
#include "muhit/muhit.h"
#include "ortaq/yer.h"

namespace sirav {

class Interpreter;

// `Flow::Ok` with the `Value::Module`, or the flow that stopped the import
// (an error, or a control signal that escaped a module body) unchanged.
Flow import_module(Interpreter& interp, std::string_view name, std::optional<Yer> span);

// The library module of that name, built on its first import; nothing when
// the name is no library module.
std::optional<Flow> import_library_module(Interpreter& interp, std::string_view name,
                                          std::optional<Yer> span);

// A module named `name` whose members are the scope's bindings, in
// definition order; no callable.
Value module_from_scope(std::string_view name, const Environment& scope);

}  // namespace sirav
