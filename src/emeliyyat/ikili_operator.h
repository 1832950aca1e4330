// The binary operators as the operator routines see them: the codes of
// ortaq/operatorlar.h, and the decoding of an operator that comes as text
// (through the quantity hooks or from library code).
#pragma once

#include <optional>
#include <string_view>

#include "ortaq/operatorlar.h"

namespace sirav {

// The operator `binary_operation` computes for the text; none for a text
// that names no such operator.
constexpr std::optional<Operator> binary_op_from_text(std::string_view text) noexcept {
    Operator op = binary_operator_code(text);
    if (!is_binary_operator(op)) return std::nullopt;
    return op;
}

}  // namespace sirav
