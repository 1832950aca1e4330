// The prelude: a short script embedded in the interpreter that defines the
// result type `Nəticə` (variants `Uğur` and `Uğursuz`, with its methods) and
// the functions `Uğur` and `Uğursuz` in the global scope, before every
// program.
//
// It runs once per interpreter, on the tree walker whatever the virtual
// machine's switch says. Its diagnostics and run-time errors are never
// reported: the text is ours and known to run.
#pragma once

#include <string_view>

namespace sirav {

class Interpreter;

// The prelude's source text.
std::string_view prelude_text();

// Runs the prelude in the interpreter's global scope; called by
// `Interpreter::create` after the global builtins are bound.
void load_prelude(Interpreter& interp);

}  // namespace sirav
