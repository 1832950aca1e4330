// Query expressions: `sorğu hər x üçün … harada … sırala … seç …`. The
// clauses run in the order written, each over every row before the next
// begins, on a table of rows (a scope and a current value each); the result
// is a new list. The row steps that evaluate nothing (the sort, the cuts)
// are in sorgu_setirleri.h.
#pragma once

#include <vector>

#include "deyer/axin.h"
#include "muhit/muhit.h"
#include "sintaksis/agac.h"

namespace sirav {

class Interpreter;

// `Flow::Ok` with a new `Value::List`: the values of the last `seç`, or
// else the rows' current values. The first failure ends the query.
Flow eval_query_clauses(Interpreter& interp, const std::vector<SorğuBəndi>& clauses,
                        Environment& scope);

}  // namespace sirav
