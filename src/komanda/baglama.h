// Hands the evaluator what it reaches in the layers built on it:
// generators, tasks, channels and actors, classes and members, the methods
// of the built-in types, the global builtins and the virtual machine (the
// table of icraci/yuxari_kancalar.h). Called once at start, before the
// first interpreter is made: by the command line, and by every program
// that builds an interpreter itself (the unit tests, the benchmarks).
// Calling it again changes nothing.
#pragma once

namespace sirav {

void connect_runtime();

}  // namespace sirav
