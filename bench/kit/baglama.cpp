// Linked into every benchmark: the evaluator is connected to the layers
// above it before `main` runs, as the command line connects it at start
// (komanda/baglama.h).
#include "komanda/baglama.h"

namespace {

[[maybe_unused]] const bool kConnected = (sirav::connect_runtime(), true);

}  // namespace
