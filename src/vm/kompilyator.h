// The compiler from the syntax tree to `CompiledCode`: a script's top level,
// a user function's body, or a generator body. It either produces a code or
// declines (null), silently; whatever it declines runs on the tree walker
// with the same results, so declining is always safe.
//
// Names live in numbered slots of the activation unless code the compiler
// does not run itself may touch them (nested functions and lambdas, type
// annotations); those names are found by compiling, collecting them and
// compiling again, at most six times.
#pragma once

#include <vector>

#include "ortaq/rc.h"
#include "sintaksis/agac.h"

namespace sirav {

struct CompiledCode;
struct UserFunction;

Rc<CompiledCode> compile_program(const std::vector<StmtRef>& statements);
// A function body, or with `generator` a generator body: the coroutine that
// runs it has bound the parameters, `özü` and `__sinif__` in its scope, so
// no prologue binds them and those names live in that scope.
Rc<CompiledCode> compile_function_body(const UserFunction& function, bool generator);

}  // namespace sirav
