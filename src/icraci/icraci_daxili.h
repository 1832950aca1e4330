// What the evaluator's own files share and nobody else needs: the names it
// looks up by itself (interned once per thread), the decoding of operator
// codes, and the error for a construct whose machinery is not there.
#pragma once

#include <optional>
#include <string_view>

#include "agac.h"
#include "icraci/axin.h"
#include "icraci/ikili_operator.h"
#include "icraci/interner.h"
#include "icraci/muhit.h"
#include "ortaq/metn.h"
#include "ortaq/yer.h"

namespace sirav {

// Names the evaluator binds or reads itself.
struct EvaluatorNames {
    TextRef özü = intern_text("özü");
    TextRef sinif = intern_text("__sinif__");
    TextRef nəticə = intern_text("nəticə");
    TextRef anonim = intern_text("<anonim>");
    TextRef əsas = intern_text("əsas");
    TextRef çağır = intern_text("çağır");
    TextRef kod = intern_text("kod");
    TextRef səbəb = intern_text("səbəb");
    TextRef mesaj = intern_text("mesaj");
    TextRef tip = intern_text("tip");
    TextRef bağla = intern_text("bağla");
    TextRef boş = intern_text("");
};
inline const EvaluatorNames& evaluator_names() {
    thread_local EvaluatorNames names;
    return names;
}

// The binary operator an operator code names; none for the logical and
// assignment codes.
inline std::optional<BinaryOp> binary_op_of(Operator op) noexcept {
    switch (op) {
        case Operator::Add:
            return BinaryOp::Add;
        case Operator::Sub:
            return BinaryOp::Sub;
        case Operator::Mul:
            return BinaryOp::Mul;
        case Operator::Div:
            return BinaryOp::Div;
        case Operator::Mod:
            return BinaryOp::Mod;
        case Operator::IntDiv:
            return BinaryOp::FloorDiv;
        case Operator::Pow:
            return BinaryOp::Pow;
        case Operator::Eq:
            return BinaryOp::Eq;
        case Operator::Ne:
            return BinaryOp::Ne;
        case Operator::Lt:
            return BinaryOp::Lt;
        case Operator::Gt:
            return BinaryOp::Gt;
        case Operator::Le:
            return BinaryOp::Le;
        case Operator::Ge:
            return BinaryOp::Ge;
        case Operator::Cmp:
            return BinaryOp::Cmp;
        case Operator::BitAnd:
            return BinaryOp::BitAnd;
        case Operator::BitOr:
            return BinaryOp::BitOr;
        case Operator::BitXor:
            return BinaryOp::BitXor;
        case Operator::Shl:
            return BinaryOp::Shl;
        case Operator::Shr:
            return BinaryOp::Shr;
        case Operator::UShr:
            return BinaryOp::UShr;
        default:
            return std::nullopt;
    }
}

// `DaxiliXəta` "{} hələ hazır deyil": a construct whose part of the
// interpreter is still missing. Never a silent `boş`.
Flow not_built_yet(std::string_view what, std::optional<Yer> span);

// The statements of a function body in `frame`. The value of a last
// expression statement (not an assignment or a call) is the Ok value; it
// is evaluated once.
Flow exec_function_body(Interpreter& interp, const StatementList& body, Environment& frame);

// Tests the postconditions among the leading `tələb` and `zəmanət`
// statements of a body, with `nəticə` bound to the result.
Flow check_postconditions(Interpreter& interp, const StatementList& body, const Value& result,
                          Environment& frame);

// Member access on a value that is not `boş`.
Flow get_member_value(Interpreter& interp, const Value& object, const Text& name,
                      std::optional<Yer> span);

}  // namespace sirav
