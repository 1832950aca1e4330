// Stand-ins for the pieces of the evaluator that land in their own files
// later: assignment and name binding, and member access. Each covers the
// plain case (a single name) and reports every other form as not ready.
// Callers switch to the real operations as they arrive.
#pragma once

#include <optional>
#include <vector>

#include "agac.h"
#include "icraci/axin.h"
#include "icraci/deyer.h"
#include "icraci/muhit.h"
#include "ortaq/yer.h"

namespace sirav {

class Interpreter;

Flow stand_in_assignment(Interpreter& interp, const Expression::Mənimsətmə& e, Environment& scope);
Flow stand_in_bind_names(Interpreter& interp, const Bağlama& binding, Value value,
                         Environment& scope, bool define, bool constant);
Flow stand_in_assign_destructure(Interpreter& interp, const std::vector<Bağlama>& bindings,
                                 Value value, Environment& scope, bool define, bool constant,
                                 std::optional<Yer> span);
// `seç` arms: wildcards, literals, conditions, names and ranges.
Flow stand_in_match_arm(Interpreter& interp, const Hal& arm, bool has_subject, const Value& subject,
                        Environment& scope);

}  // namespace sirav
