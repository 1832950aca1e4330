// Type tests: whether a value satisfies a type annotation. `tipidir`, the
// type patterns of `seç` arms and the virtual machine ask it.
//
// The answer is always yes or no, never an error: a name that resolves to
// nothing (or whose resolution fails) is simply not matched. Built-in type
// names are decided on the tag alone; container element types are never
// checked. A name bound to a type alias stands for the aliased annotation.
#pragma once

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "muhit/muhit.h"
#include "sintaksis/agac.h"

namespace sirav {

class Interpreter;

// `Flow::Ok` with a `Value::Bool`.
Flow value_matches_type(Interpreter& interp, const Value& value, const TypeAnnotation& type,
                        Environment& scope);

// The annotation a type alias stands for; the alias value keeps it alive.
const TypeAnnotation* type_alias_annotation(const Value& alias);
// How many aliases of aliases are followed before the name counts as
// unresolvable (an alias that names itself).
inline constexpr int kTypeAliasDepthLimit = 100;

}  // namespace sirav
