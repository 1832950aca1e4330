// The prelude: a short script embedded in the interpreter that defines the
// result type `Nəticə` (variants `Uğur` and `Uğursuz`, with its methods) and
// the functions `Uğur` and `Uğursuz` in the global scope, before every
// program.
//
// It runs once per interpreter, on the tree walker whatever the virtual
// machine's switch says. Its diagnostics and run-time errors are never
// reported: the text is ours and known to run.
//
// Most programs never use it, so it runs when first needed: when a search
// of the global scope misses one of its names (a read, an assignment or a
// definition of the name) or the global scope is listed. Until then the
// global scope holds room for its names. What a program can observe is the
// same as if it had run before the program.
#pragma once

#include <span>
#include <string_view>

namespace sirav {

class Interpreter;

// The prelude's source text.
std::string_view prelude_text();

// The names the prelude binds in the global scope.
std::span<const std::string_view> prelude_names();

// Makes the prelude's names part of the interpreter's global scope (bound
// on first need); called by `Interpreter::create` after the global
// builtins are bound.
void load_prelude(Interpreter& interp);

}  // namespace sirav
