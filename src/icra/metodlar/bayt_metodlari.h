// Base64 as the methods of texts and byte strings use it: the lenient
// reader (which the encoding module shares) and the standard text of bytes.
#pragma once

#include <string>
#include <string_view>

#include "deyer/axin.h"
#include "deyer/deyer.h"

namespace sirav {

class Interpreter;

// The bytes of lenient Base64: tab, line feed, form feed, carriage return,
// space and "=" are skipped wherever they stand, bits left over at the end
// are dropped, and neither length nor padding is checked. Any other byte
// outside the standard alphabet fails with `KodlaşdırmaXətası` "base64
// formatı pozulub" (SRV-L001). A stop signal ends the run between two
// slices of a long text.
Result<std::string> base64_decode_text(Interpreter& interp, std::string_view text);

// The standard Base64 text (RFC 4648 alphabet, "=" padding) of a text's or
// a byte string's bytes, as a value; a stop signal ends the run between
// two slices of a long one.
Value base64_text_value(Interpreter& interp, std::string_view bytes);

}  // namespace sirav
