// The indexing and slicing expressions: evaluation order around the value
// rules of indeks.cpp and dilim.cpp.
#include "icraci/dilim.h"
#include "icraci/icraci.h"
#include "icraci/indeks.h"

namespace sirav {

// The object is evaluated before the index, so side effects run left to right and an error in the
// object leaves the index unevaluated.
Flow eval_index_expression(Interpreter& interp, const Expression::İndeks& expression,
                           Environment& scope) {
    Value object = TRY(eval_expression(interp, *expression.obyekt, scope));
    Value index = TRY(eval_expression(interp, *expression.indeks, scope));
    return eval_index(interp, object, index, expression.yer);
}

Flow eval_slice_expression(Interpreter& interp, const Expression::Dilim& expression,
                           Environment& scope) {
    Value value = TRY(eval_expression(interp, *expression.obyekt, scope));
    // The length is taken before the bounds run, so a value that has none fails without evaluating
    // them.
    int64_t length = TRY(slice_length(value, expression.yer));
    Value start, end;
    if (expression.başlanğıc) start = TRY(eval_expression(interp, *expression.başlanğıc, scope));
    if (expression.son) end = TRY(eval_expression(interp, *expression.son, scope));
    // An omitted bound is passed as nullptr, which keeps it distinct from a bound that was written
    // and evaluated to some value.
    return eval_slice(interp, value, length, expression.başlanğıc ? &start : nullptr,
                      expression.son ? &end : nullptr, expression.xaric, expression.yer);
}

}  // namespace sirav
