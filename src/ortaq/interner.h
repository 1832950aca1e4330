// The per-thread text interner and the name comparison built on it.
//
// `intern_text` gives one shared `Text` per distinct string on the calling
// thread, so names (variables, members, error kinds, labels) are copied by
// reference and usually compared by identity. The interner holds a reference
// to every text it has seen; they live until the thread ends.
#pragma once

#include <cstddef>
#include <string_view>

#include "ortaq/metn.h"

namespace sirav {

// The interned text equal to `s`, made on first use.
TextRef intern_text(std::string_view s);
// The same for a shared text: an already interned text is returned as is.
TextRef intern_text(const TextRef& text);

// Number of texts interned on this thread.
size_t interned_text_count() noexcept;

// Name comparison: identity, then length, then bytes. Two distinct interned
// texts are never equal, so the bytes are compared only when one side is not
// interned.
inline bool name_equal(const Text& a, const Text& b) noexcept {
    if (&a == &b) return true;
    if (a.size() != b.size()) return false;
    if (a.interned() && b.interned()) return false;
    return a.view() == b.view();
}
inline bool name_equal(const Text& a, std::string_view b) noexcept {
    return a.size() == b.size() && a.view() == b;
}

}  // namespace sirav
