#include "emeliyyat/durma.h"

#include <csignal>
#include <cstdlib>

#include "emeliyyat/kancalar.h"

namespace sirav::detail {

void stop_for_pending_signal(Interpreter& interp) {
    if (void (*stop)(Interpreter&) = runtime_hooks().stop_for_signal) stop(interp);
    // No evaluator has started (the value layer's own tests), so no output
    // waits: the process ends by the signal at once.
    if (int signal = pending_signal(); signal > 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    std::_Exit(1);
}

}  // namespace sirav::detail
