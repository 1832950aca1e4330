// Conversions by type name: `kimi` and `kimi?`, the global `məntiqƏt` and
// the virtual machine share `convert_value`, defined in cevirme.cpp.
//
// A unit symbol as the target converts numbers and quantities (the
// quantity code does the work); otherwise the target is one of "tam",
// "onluq", "mətn", "məntiq", "siyahı" and "dəst", each accepting its own
// set of source types. Every other pair fails with `ÇevrilməXətası`
// (SRV-T014). All errors carry the caller's span.
#pragma once

#include <optional>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "ortaq/yer.h"

namespace sirav {

class Interpreter;

// `value kimi target`: the value converted to the type `target` names (a
// dotted annotation name, or the empty text for an annotation that is not
// a plain name). The value is borrowed.
Flow convert_value(Interpreter& interp, const Value& value, std::string_view target,
                   std::optional<Yer> span);

}  // namespace sirav
