#include "muhit/cerceve_sonu.h"

#include <utility>

#include "muhit/yigici.h"

namespace sirav {

void env_end_captured(EnvRef scope) noexcept {
    // What the owner let go of since may have been the scope's last other
    // holder: the owner's reference, held here, is then the last, and
    // letting it go frees the scope as it frees any.
    if (scope->rc_count() == 1) return;
    collect_frame_run(std::move(scope));
}

void env_end_captured_frame(Environment* scope) noexcept {
    // The scope is alive (something else holds it) and nothing ran since
    // the owner let go: its reference is taken back to be handed on.
    scope->rc_increment();
    env_end_captured(EnvRef::adopt(scope));
}

}  // namespace sirav
