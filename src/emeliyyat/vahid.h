// Units of measure as term lists: reading a unit text ("km/saat",
// "m/san^2", "kq·m²"), combining and scaling term lists, their display
// ("m/san²", "1/san") and the factor that converts between two units. The
// table of the 26 symbols is in vahid_cedveli.h; quantities build on this
// in kemiyyet.h.
//
// Pure work on small vectors: nothing here fails except `unit_parse`,
// which returns its message as text for the caller to raise. Exponent
// arithmetic wraps at 32 bits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lekser/vahid_cedveli.h"

namespace sirav {

// One factor of a unit: a table row and its exponent (never 0 in a
// normalised list).
struct UnitTerm {
    const UnitDef* unit;
    int32_t exponent;

    std::string_view symbol() const noexcept { return unit->symbol; }
};

// Normalised: each symbol at most once, in order of first appearance, no
// exponent 0. Empty means no unit.
using UnitTerms = std::vector<UnitTerm>;

// Exponents of length, mass, time and data.
using Dimension = std::array<int32_t, 4>;

// The terms of a unit text, or the message of the first fault: "vahid
// boşdur", "`{}` — yalnız bir `/` ola bilər", "`{}` naməlum vahiddir",
// "`{}` — qüvvət tam ədəd olmalıdır".
struct ParsedUnit {
    UnitTerms terms;
    std::string error;  // empty on success

    bool ok() const noexcept { return error.empty(); }
};
ParsedUnit unit_parse(std::string_view text);

// The terms of `first` then `second`, each symbol's exponents added.
UnitTerms unit_terms_merge(const UnitTerms& first, const UnitTerms& second = {});
// Every exponent times `k`, normalised: -1 inverts, 0 empties.
UnitTerms unit_terms_scale(const UnitTerms& terms, int32_t k);

Dimension unit_dimension(const UnitTerms& terms);

// "m²", "san⁻¹", "km".
std::string unit_term_text(std::string_view symbol, int64_t exponent);
// "km/saat", "kq·m", "1/m"; the empty text for no unit.
std::string unit_text(const UnitTerms& terms);

// Whether the two lists display alike (`unit_text`), without building the
// texts.
bool unit_texts_equal(const UnitTerms& a, const UnitTerms& b);

// The product of factor^exponent over the terms, in order, from 1.0.
double unit_scale(const UnitTerms& terms);
// What a value in `from` is multiplied by to be in `to`; none when the two
// display alike (nothing to convert). Dimensions are not checked.
std::optional<double> unit_conversion_factor(const UnitTerms& from, const UnitTerms& to);

}  // namespace sirav
