// A stand-in for the piece of the evaluator that lands in its own file
// later: pattern matching of `seç` arms. It covers the plain forms and
// reports every other form as not ready.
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

// `seç` arms: wildcards, literals, conditions, names and ranges.
Flow stand_in_match_arm(Interpreter& interp, const Hal& arm, bool has_subject, const Value& subject,
                        Environment& scope);

}  // namespace sirav
