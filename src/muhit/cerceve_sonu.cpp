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

}  // namespace sirav
