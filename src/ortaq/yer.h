// `Yer`: a source span. Every position in the system is one of these; the
// numbers count code points of the normalised source text, and `mənbə` is the
// index of the file in the per-thread source registry.
#pragma once

#include <cstdint>

namespace sirav {

struct Yer {
    uint32_t mənbə = 0;
    uint32_t başlanğıc = 0;
    uint32_t uzunluq = 0;

    friend bool operator==(const Yer&, const Yer&) = default;
};
static_assert(sizeof(Yer) == 12);

}  // namespace sirav
