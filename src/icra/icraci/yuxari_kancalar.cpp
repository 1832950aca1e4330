/*
 * Reports a missing hook and ends the process through `_Exit`, which runs no exit handlers, so
 * standard output is flushed beforehand.
 */
#include "icra/icraci/yuxari_kancalar.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace sirav {

void evaluator_hook_missing(const char* name) {
    std::string line = "daxili xəta: icraçıya `";
    line += name;
    line += "` verilməyib (connect_runtime çağırılmayıb)\n";
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::_Exit(101);
}

}  // namespace sirav
