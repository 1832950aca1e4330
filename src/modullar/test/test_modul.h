// The assertion module `test` (test_modul.cpp): twelve builtins that return
// when their assertion holds and fail with `İddiaXətası` when it does not.
#pragma once

#include "api/yerli.h"

namespace sirav {

Value register_test_module(Interpreter& interp);

}  // namespace sirav
