// Pattern matching of `seç` arms: whether an arm matches a subject
// (`match_case_arm`: its alternatives, then its guard) and whether one
// pattern matches a value (`match_pattern`), binding names as it goes.
//
// Names go into the scope the caller gives, one fresh scope per arm; a
// pattern that fails half-way leaves what it bound there. A subject of the
// wrong type or length is no match, never an error; errors come only from
// what a pattern evaluates (literals, bounds, conditions, guards, member
// reads of object patterns).
#pragma once

#include <optional>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "muhit/muhit.h"
#include "ortaq/yer.h"
#include "sintaksis/agac.h"

namespace sirav {

class Interpreter;

// `Flow::Ok` with `Value::Bool`. `condition_arm` is set for the arms of a
// `seç` without a subject, where a bare name is read as a condition. The
// span (the `seç` statement's) goes to comparison and member-read errors.
Flow match_case_arm(Interpreter& interp, const Hal& arm, bool condition_arm, const Value& subject,
                    Environment& scope, std::optional<Yer> span);
Flow match_pattern(Interpreter& interp, const Pattern& pattern, const Value& value,
                   bool condition_arm, Environment& scope, std::optional<Yer> span);

}  // namespace sirav
