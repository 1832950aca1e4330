// The logging module `jurnal`: six builtins over one body, each writing one
// line "[HH:MM:SS] LEVEL: message" to the error side with the local time of
// day. No threshold, no file: only a quiet interpreter drops the line.
#pragma once

#include "api/icra.h"
#include "api/yerli.h"

namespace sirav {

Value build_jurnal_module(Interpreter& interp);

}  // namespace sirav
