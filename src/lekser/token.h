// Tokens: what the lexer gives and the macro expander and the parser read.
// Keywords arrive as one `ACAR` token each in canonical form (ASCII forms,
// synonyms and multi-word keywords are resolved by the lexer).
//
// A token keeps its common fields inline; the fields that only a few kinds
// use (an integer value, bytes, interpolation parts, a markup range) live in
// a shared record that copies share. The record is never changed after the
// lexer builds it, so sharing is safe; `clone_token` still copies it deeply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ortaq/boyuk_eded.h"
#include "ortaq/rc.h"
#include "ortaq/yer.h"

namespace sirav {

enum class TokenKind : uint8_t {
    TAM = 0,         // integer literal
    ONLUQ = 1,       // decimal (floating) literal
    METN = 2,        // text literal, plain or interpolated
    SIMVOL = 3,      // character literal
    BAYT = 4,        // byte-text literal
    AD = 5,          // identifier
    ACAR = 6,        // keyword (a multi-word keyword is one token)
    OP = 7,          // operator or punctuation
    JSX = 8,         // a whole piece of markup
    SETIR_SONU = 9,  // statement end at a line break
    FAYL_SONU = 10,  // end of input
    SENED = 11,      // documentation comment
    DIREKTIV = 12,   // directive comment
};

// "TAM", "ONLUQ", … as the token listing prints them.
std::string_view token_kind_name(TokenKind kind);

struct TokenData;
struct InterpolationPart;

struct Token {
    TokenKind kind = TokenKind::FAYL_SONU;
    Yer yer;
    std::string text;          // see the lexer for what each kind holds
    std::string lexeme;        // the token as written
    double float_value = 0.0;  // the value of an `ONLUQ`
    Rc<const TokenData> data;  // null when every rare field is empty

    // The rare fields; each gives its empty value when the token has none.
    const BigInt* integer() const;  // value of a `TAM`, or null
    const std::vector<uint8_t>& bytes() const;
    // The pieces of a `METN`, or null when absent.
    const std::vector<InterpolationPart>* parts() const;
    uint64_t markup_start() const;
    uint64_t markup_end() const;

    bool is(TokenKind k, std::string_view t) const { return kind == k && text == t; }
    bool is_op(std::string_view t) const { return is(TokenKind::OP, t); }
    bool is_keyword(std::string_view t) const { return is(TokenKind::ACAR, t); }
};

// One piece of a text literal: a text piece with its escapes applied, or the
// tokens of one interpolation and the format text written after its colon.
struct InterpolationPart {
    struct Mətn {
        std::string text;
    };
    struct Kod {
        std::vector<Token> tokens;
        std::optional<std::string> format;
    };
    std::variant<Mətn, Kod> value;

    const Mətn* as_text() const { return std::get_if<Mətn>(&value); }
    const Kod* as_code() const { return std::get_if<Kod>(&value); }
};

struct TokenData : RcBase {
    std::optional<BigInt> integer;
    std::vector<uint8_t> bytes;
    std::optional<std::vector<InterpolationPart>> parts;
    uint64_t markup_start = 0;
    uint64_t markup_end = 0;
};

// A deep copy: the copy shares nothing with the original, parts and their
// nested tokens included.
Token clone_token(const Token& token);

// Builders for the lexer, the macro expander and the parser.
Token make_token(TokenKind kind, std::string text, std::string lexeme, Yer yer);
Token make_markup_token(uint64_t start, uint64_t end, std::string lexeme, Yer yer);

}  // namespace sirav
