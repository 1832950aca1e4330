// The random module `təsadüfi`: integers in a closed range, floats,
// booleans, choices and samples without replacement, shuffling, random
// letters, version-4 UUIDs and reseeding, all drawn from the run's one
// Mersenne Twister (mersenne.h) so that `toxum` makes them repeat.
#pragma once

#include "api/icra.h"
#include "api/yerli.h"

namespace sirav {

Value build_tesadufi(Interpreter& interp);

}  // namespace sirav
