// Conversions by type name: `kimi` and `kimi?`, the global `məntiqƏt` and
// the virtual machine share `convert_value`, defined in cevirme.cpp and
// declared with the module interface's functions (elanlar/icra_funksiyalari.h).
//
// A unit symbol as the target converts numbers and quantities (the
// quantity code does the work); otherwise the target is one of "tam",
// "onluq", "mətn", "məntiq", "siyahı" and "dəst", each accepting its own
// set of source types. Every other pair fails with `ÇevrilməXətası`
// (SRV-T014). All errors carry the caller's span.
#pragma once

#include "elanlar/icra_funksiyalari.h"
