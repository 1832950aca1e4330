// The fixed table of the 26 units of measure and the lookup of a unit
// symbol. Only the table lives here: parsing unit texts and quantity
// arithmetic build on it elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sirav {

struct UnitDef {
    std::string_view symbol;
    double factor;  // the size of the unit in the base unit of its dimension
    // Exponents of the base dimensions: length (m), mass (kq), time (san), data (B).
    int32_t length;
    int32_t mass;
    int32_t time;
    int32_t data;
};

inline constexpr size_t UNIT_COUNT = 26;
extern const std::array<UnitDef, UNIT_COUNT> UNIT_TABLE;

// The row of the unit with exactly this symbol (case-sensitive), or null.
const UnitDef* unit_lookup(std::string_view symbol);

}  // namespace sirav
