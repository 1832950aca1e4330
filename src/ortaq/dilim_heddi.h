// The place a slice bound names in a sequence: the one rule behind the
// language's slices and the library's cuts of a text. Pure integer work; no
// bound fails and none wraps.
#pragma once

#include <algorithm>
#include <cstdint>

namespace sirav {

// The place `bound` names in a sequence of `length` elements, from 0 to
// `length`: a negative bound counts from the end once, an inclusive end
// takes the element at the bound too, and a place outside the sequence
// stops at its edge. Computed in 128 bits, so a bound near the 64-bit
// limits neither wraps nor overflows.
constexpr int64_t slice_bound(int64_t bound, int64_t length, bool inclusive_end = false) noexcept {
    __int128 place = bound;
    if (place < 0) place += length;
    if (inclusive_end) place += 1;
    return static_cast<int64_t>(std::clamp<__int128>(place, 0, length));
}

}  // namespace sirav
