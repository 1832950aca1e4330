/*
 * Builds tokens, reads their rare fields and copies them deeply. The rare fields sit behind a
 * pointer that is null for most simple tokens, so each accessor turns null into an empty value and
 * callers need not look at the record. A builder fills a new record first and only then hands it
 * to the token, whose pointer is to const, so it is not changed through a token afterwards.
 */
#include "lekser/token.h"

#include <array>

namespace sirav {

std::string_view token_kind_name(TokenKind kind) {
    // Indexed by the enum's value, so the order here must follow `TokenKind`; a value past the end
    // gives "?".
    static constexpr std::array<std::string_view, 13> kNames = {
        "TAM", "ONLUQ", "METN",       "SIMVOL",    "BAYT",  "AD",      "ACAR",
        "OP",  "JSX",   "SETIR_SONU", "FAYL_SONU", "SENED", "DIREKTIV"};
    auto index = static_cast<size_t>(kind);
    return index < kNames.size() ? kNames[index] : "?";
}

const BigInt* Token::integer() const {
    return data && data->integer ? &*data->integer : nullptr;
}

const std::vector<uint8_t>& Token::bytes() const {
    // Static, so the reference given for a token without a record stays valid.
    static const std::vector<uint8_t> kEmpty;
    return data ? data->bytes : kEmpty;
}

const std::vector<InterpolationPart>* Token::parts() const {
    // Null means no parts were recorded, which differs from an empty list.
    return data && data->parts ? &*data->parts : nullptr;
}

uint64_t Token::markup_start() const {
    return data ? data->markup_start : 0;
}
uint64_t Token::markup_end() const {
    return data ? data->markup_end : 0;
}

Token clone_token(const Token& token) {
    // Copies the inline fields, but still shares the record until `copy.data` is replaced at the
    // end.
    Token copy = token;
    if (!token.data) return copy;
    auto data = make_rc<TokenData>();
    data->integer = token.data->integer;
    data->bytes = token.data->bytes;
    data->markup_start = token.data->markup_start;
    data->markup_end = token.data->markup_end;
    if (token.data->parts) {
        std::vector<InterpolationPart> parts;
        parts.reserve(token.data->parts->size());
        for (const auto& part : *token.data->parts) {
            if (const auto* code = part.as_code()) {
                InterpolationPart::Kod kod;
                kod.format = code->format;
                kod.tokens.reserve(code->tokens.size());
                // Nested tokens can have records of their own, so each is cloned in turn.
                for (const auto& t : code->tokens)
                    kod.tokens.push_back(clone_token(t));
                parts.push_back(InterpolationPart{std::move(kod)});
            } else {
                parts.push_back(part);
            }
        }
        data->parts = std::move(parts);
    }
    copy.data = std::move(data);
    return copy;
}

Token make_token(TokenKind kind, std::string text, std::string lexeme, Yer yer) {
    Token t;
    t.kind = kind;
    t.yer = yer;
    t.text = std::move(text);
    t.lexeme = std::move(lexeme);
    return t;
}

Token make_markup_token(uint64_t start, uint64_t end, std::string lexeme, Yer yer) {
    Token t = make_token(TokenKind::JSX, {}, std::move(lexeme), yer);
    auto data = make_rc<TokenData>();
    data->markup_start = start;
    data->markup_end = end;
    t.data = std::move(data);
    return t;
}

}  // namespace sirav
