// The system module `sistem`: the script's arguments, the process
// environment, facts of the platform the interpreter was built for, the
// user and host names, and ending the run with a status.
//
// `get_host_name` is shared with the network module's host-name builtin.
#pragma once

#include <string>

#include "api/icra.h"
#include "api/yerli.h"

namespace sirav {

// The host name as the system gives it, invalid UTF-8 replaced by U+FFFD;
// empty when the system gives none. Never fails.
std::string get_host_name();

Value build_sistem_module(Interpreter& interp);

}  // namespace sirav
