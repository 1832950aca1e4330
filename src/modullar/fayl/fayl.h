// The file module `fayl`. The file work it shares with `json`, `qovluq`
// and the others is in the kit (kit/fayl_io.h), which this header brings.
//
// No file handle outlives a call. Paths go to the system unchanged; a path
// holding NUL never does: it fails as "file name contained an unexpected
// NUL byte".
#pragma once

#include "api/yerli.h"
#include "modullar/kit/fayl_io.h"

namespace sirav {

Value build_fayl_module(Interpreter& interp);

}  // namespace sirav
