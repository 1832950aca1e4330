// The binary operators as a small enumeration. The syntax tree stores an
// operator as its text; the evaluator and the virtual machine decode it once
// with `binary_op_from_text` and pass the code, so the operator routines
// never compare texts on the hot path.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sirav {

enum class BinaryOp : uint8_t {
    Add,       // +
    Sub,       // -
    Mul,       // *
    Div,       // /
    FloorDiv,  // ~/
    Mod,       // %
    Pow,       // **
    BitAnd,    // &
    BitOr,     // |
    BitXor,    // ^
    Shl,       // <<
    Shr,       // >>
    UShr,      // >>>
    Eq,        // ==
    Ne,        // !=
    Lt,        // <
    Gt,        // >
    Le,        // <=
    Ge,        // >=
    Cmp,       // <=>
};

constexpr std::string_view binary_op_text(BinaryOp op) noexcept {
    constexpr std::string_view kTexts[] = {
        "+",  "-",  "*",   "/",  "~/", "%", "**", "&",  "|",  "^",
        "<<", ">>", ">>>", "==", "!=", "<", ">",  "<=", ">=", "<=>"};
    return kTexts[static_cast<uint8_t>(op)];
}

// Nothing for a text that names no binary operator. Decoded by characters,
// not by text comparisons: the tree walker decodes on every evaluation.
constexpr std::optional<BinaryOp> binary_op_from_text(std::string_view text) noexcept {
    auto pair = [](char a, char b) {
        return (static_cast<unsigned>(a) << 8) | static_cast<unsigned char>(b);
    };
    switch (text.size()) {
        case 1:
            switch (text[0]) {
                case '+':
                    return BinaryOp::Add;
                case '-':
                    return BinaryOp::Sub;
                case '*':
                    return BinaryOp::Mul;
                case '/':
                    return BinaryOp::Div;
                case '%':
                    return BinaryOp::Mod;
                case '&':
                    return BinaryOp::BitAnd;
                case '|':
                    return BinaryOp::BitOr;
                case '^':
                    return BinaryOp::BitXor;
                case '<':
                    return BinaryOp::Lt;
                case '>':
                    return BinaryOp::Gt;
                default:
                    return std::nullopt;
            }
        case 2:
            switch (pair(text[0], text[1])) {
                case pair('~', '/'):
                    return BinaryOp::FloorDiv;
                case pair('*', '*'):
                    return BinaryOp::Pow;
                case pair('<', '<'):
                    return BinaryOp::Shl;
                case pair('>', '>'):
                    return BinaryOp::Shr;
                case pair('=', '='):
                    return BinaryOp::Eq;
                case pair('!', '='):
                    return BinaryOp::Ne;
                case pair('<', '='):
                    return BinaryOp::Le;
                case pair('>', '='):
                    return BinaryOp::Ge;
                default:
                    return std::nullopt;
            }
        case 3:
            if (text[0] == '>' && text[1] == '>' && text[2] == '>') return BinaryOp::UShr;
            if (text[0] == '<' && text[1] == '=' && text[2] == '>') return BinaryOp::Cmp;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

constexpr bool is_comparison(BinaryOp op) noexcept {
    return op == BinaryOp::Lt || op == BinaryOp::Gt || op == BinaryOp::Le || op == BinaryOp::Ge ||
           op == BinaryOp::Cmp;
}

}  // namespace sirav
