// The listings of the command line: the token list of `tokenlər` and the
// diagnostics list of `aac --diaq`.
#include <cmath>

#include "komanda/komanda.h"
#include "menbe/sitat.h"
#include "ortaq/boyuk_eded.h"
#include "ortaq/onluq_reqemler.h"

namespace sirav {

// Writes a float in plain decimal notation. `exponent` is the power of ten of the first digit, so
// the work is to place the decimal point, in one of three cases. A whole value gets neither a
// point nor a trailing `.0`: 3.0 prints as `3`.
std::string float_listing_text(double value) {
    // NaN and the infinities have no decimal digits, so they leave before `shortest_digits` is
    // asked.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The shortest digits that read back to the value, written out without
    // an exponent (the fixed form of `to_chars` would print the exact binary
    // value instead, 99999999999999991611392 for 1e23).
    const ShortestDigits d = shortest_digits(value);
    std::string out = d.negative ? "-" : "";
    std::string_view digits = d.view();
    // Digits before the decimal point.
    long point = static_cast<long>(d.exponent) + 1;
    long count = static_cast<long>(digits.size());
    // A value below 1: digits `5` with exponent -2 give point -1, hence `0.`, one zero and `5`,
    // which is 0.05.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        // A whole number: 1e23 has the single digit `1` and point 24, so 23 zeros fill the places
        // down to the units.
        out += digits;
        out.append(static_cast<size_t>(point - count), '0');
    } else {
        // The point falls inside the digits: `125` with exponent 1 gives point 2 and prints 12.5.
        out.append(digits, 0, static_cast<size_t>(point));
        out += '.';
        out.append(digits, static_cast<size_t>(point));
    }
    return out;
}

namespace {

// The last column of a token line. Numbers and bytes are written from their values and text kinds
// are quoted; a kind without its own case shows its raw text, which is empty for a SETIR_SONU
// token.
std::string listing_text(const Token& t) {
    switch (t.kind) {
        case TokenKind::TAM:
            return t.integer() ? bigint_to_string(*t.integer()) : std::string();
        case TokenKind::ONLUQ:
            return float_listing_text(t.float_value);
        case TokenKind::METN: {
            const auto* parts = t.parts();
            // Without a part list the string has no interpolation and is quoted whole.
            if (!parts) return quote_token_text(t.text);
            std::string out;
            // Parts are joined by `+`. A code part shows its token count and its format, not its
            // source, as in `{3 token:f}`.
            for (size_t k = 0; k < parts->size(); ++k) {
                if (k) out += '+';
                const InterpolationPart& part = (*parts)[k];
                if (const auto* text = part.as_text()) {
                    out += quote_token_text(text->text);
                } else {
                    const auto* code = part.as_code();
                    out += '{';
                    out += std::to_string(code->tokens.size());
                    out += " token";
                    if (code->format) {
                        out += ':';
                        out += *code->format;
                    }
                    out += '}';
                }
            }
            return out;
        }
        case TokenKind::SIMVOL:
        case TokenKind::SENED:
        case TokenKind::DIREKTIV:
            return quote_token_text(t.text);
        case TokenKind::BAYT: {
            std::string out = "[";
            const auto& bytes = t.bytes();
            for (size_t k = 0; k < bytes.size(); ++k) {
                if (k) out += ", ";
                out += std::to_string(bytes[k]);
            }
            out += ']';
            return out;
        }
        default:
            return t.text;
    }
}

// Start line, start column and length, as in `3:5+4`; `-` stands for a diagnostic without a
// location.
std::string location_text(const Diagnostic& d) {
    if (!d.location) return "-";
    return std::to_string(span_line(*d.location)) + ":" + std::to_string(span_column(*d.location)) +
           "+" + std::to_string(d.location->uzunluq);
}

}  // namespace

// One line per token: `line:column`, kind and text. Sixteen bytes a token is a first guess for the
// buffer, which grows when the texts are longer.
std::string token_listing(const std::vector<Token>& tokens) {
    std::string out;
    out.reserve(tokens.size() * 16);
    for (const Token& t : tokens) {
        out += std::to_string(span_line(t.yer));
        out += ':';
        out += std::to_string(span_column(t.yer));
        out += ' ';
        out += token_kind_name(t.kind);
        out += ' ';
        out += listing_text(t);
        out += '\n';
    }
    return out;
}

std::string print_diagnostics_listing(const Diagnostics& diagnostics) {
    std::string out;
    // Sorts within one severity. Errors and warnings are passed in separately, so a warning at the
    // top of the source still prints below the last error.
    auto write = [&](const std::vector<const Diagnostic*>& list) {
        for (const Diagnostic* d : sorted_by_start(list)) {
            out += d->severity == Severity::Xəta ? "xəta" : "xəbərdarlıq";
            out += ' ';
            out += d->code;
            out += ' ';
            out += location_text(*d);
            out += ' ';
            out += quote_text(d->message);
            out += " qeyd=";
            out += quote_text(d->note);
            out += " köməklər=";
            out += format_bracket_list(d->helps);
            out += '\n';
        }
    };
    write(diagnostics.select_errors());
    write(diagnostics.select_warnings());
    return out;
}

}  // namespace sirav
