// Quantities: a number with a unit of measure, the native object of type
// "kəmiyyət" with the methods `dəyər`, `vahid` and `çevir`. Literals
// ("5 km"), conversion (`kimi` with a unit, `çevir`), equality and the
// binary operators on quantities live here; the operators, equality and
// unary minus reach them through the quantity hooks
// (operator_qarmaqlari.h), which `install_quantity_hooks` fills in.
//
// Quantities are immutable: every operation makes a new one, and a result
// whose unit cancels out is the plain number. Every failure is
// `VahidXətası` (SRV-T084) with the operation's span.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/yerli.h"
#include "emeliyyat/vahid.h"
#include "ortaq/yer.h"

namespace sirav {

// The state behind a "kəmiyyət" object; never changed once built.
struct Quantity : NativeState {
    UnitTerms terms;  // normalised, never empty
    Value magnitude;  // a number, kept as computed
};

// The magnitude itself for an empty unit, otherwise a new quantity.
Value quantity_value_new(Value magnitude, UnitTerms terms);
// A number followed by a unit text, as written in the source.
Flow quantity_literal(Value number, std::string_view unit, std::optional<Yer> span);
// `==` with a quantity on either side: same dimension and exactly equal
// base values.
bool quantity_equal(const Value& left, const Value& right);
// Every other binary operator with a quantity on either side.
Flow quantity_binary_operation(Interpreter& interp, std::string_view op, const Value& left,
                               const Value& right, std::optional<Yer> span);
// A quantity or plain number in the unit named by `unit`.
Flow quantity_convert(Interpreter& interp, const Value& value, std::string_view unit,
                      std::optional<Yer> span);
// Whether `kimi` with the type name `target` is a unit conversion: the name
// is a unit symbol and the value a quantity or a plain number.
bool unit_conversion_applies(const Value& value, std::string_view target);
// The quantity in the base units m, kq, san and B.
double quantity_base_value(const Quantity& quantity);
// "1.5 km", "9.8 m/san²".
std::string quantity_describe(const Quantity& quantity);
std::string magnitude_text(const Value& magnitude);

// Points the quantity hooks of the operators at the routines above.
void install_quantity_hooks();

}  // namespace sirav
