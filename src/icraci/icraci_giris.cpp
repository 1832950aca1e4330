/*
 * Backs the command line's entry points with fixed results: a run leaves its program and arguments
 * unread, flushes C stdout and reports status 0.
 */
#include "icraci/icraci_giris.h"

#include <cstdio>

namespace sirav {

Rc<Interpreter> Interpreter::create() {
    return make_rc<Interpreter>();
}

void Interpreter::flush_output() {
    std::fflush(stdout);
}

RunOutcome run_program(Interpreter& interpreter, const std::vector<Rc<Statement>>&,
                       const std::vector<std::string>&) {
    interpreter.flush_output();
    return int32_t{0};
}

std::vector<std::string> global_names(const Interpreter&) {
    return {};
}

}  // namespace sirav
