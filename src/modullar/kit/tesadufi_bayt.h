// The one source of random bytes for keys, salts, nonces, tokens, UUIDs,
// web session identifiers and multipart boundaries: the kernel's
// generator through getrandom(2) with flags 0, or /dev/urandom where that
// call is missing. The choice and the opened file are made once per
// process and kept.
//
// A failure gives no bytes at all: no caller may put a clock, a process id
// or a counter in their place. The `təsadüfi` module's seeded generator is
// a different facility and never feeds this one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace sirav {

// Fills `size` bytes at `buffer` from the random source; false when the
// source failed (the buffer's contents are then unspecified).
bool random_fill(char* buffer, size_t size);

// `size` random bytes, or none when the source failed. 0 gives the empty
// string without touching the source. The caller bounds `size`: the
// string is allocated here.
std::optional<std::string> random_bytes(size_t size);

}  // namespace sirav
