// The records a display walk is inside of: the one guard that the language's
// display, the type texts and the library display share, so a container that
// holds itself is shown once with "..." and no nesting passes
// `kValueDepthLimit`.
#pragma once

#include <algorithm>
#include <vector>

#include "deyer/deyer.h"

namespace sirav {

class DisplayPath {
public:
    // Marks a record as being shown; false when it already is (a cycle) or
    // the nesting is too deep. Every true is matched by one `leave`.
    bool enter(const void* record) {
        if (m_active.size() >= static_cast<size_t>(kValueDepthLimit)) return false;
        if (std::find(m_active.begin(), m_active.end(), record) != m_active.end()) return false;
        m_active.push_back(record);
        return true;
    }
    void leave() { m_active.pop_back(); }
    // How many records are being shown.
    size_t depth() const noexcept { return m_active.size(); }
    // Whether the last refused `enter` was refused for depth, not a cycle.
    bool too_deep() const noexcept {
        return m_active.size() >= static_cast<size_t>(kValueDepthLimit);
    }

private:
    std::vector<const void*> m_active;
};

}  // namespace sirav
