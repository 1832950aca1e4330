// The TOML format of the `toml` module: the reader (`parse_toml_document`)
// and the writer (`toml_dumps`), which lays a dictionary out with simple
// keys first and then tables and arrays of tables under headers.
//
// The reader walks the UTF-8 bytes of the prepared text and counts
// characters only to place an error; its errors are `TOMLXətası` (SRV-R005)
// "TOML pozulub: {} (at {})". Dates and times come back as canonical texts,
// integers of any size as the project's big integers. Both sides stop at
// `kTomlDepthLimit` levels of nesting, and the writer refuses a value that
// contains itself, so no input exhausts the stack.
#pragma once

#include <string>
#include <string_view>

#include "api/yerli.h"

namespace sirav {

inline constexpr int kTomlDepthLimit = 1000;

// A copy of the text with every CR LF replaced by LF; a lone CR stays.
std::string normalize_newlines(std::string_view text);

// The root table of a TOML text. A value that is not a text: `TipXətası`
// "`toml.oxu` mətn gözləyir, `{}` gəlib" (SRV-T001).
Flow parse_toml_document(const Value& text);

// The TOML document of a dictionary or an object, ended by one LF.
Result<std::string> toml_dumps(Interpreter& interp, const Value& value);

Value register_toml_module(Interpreter& interp);

}  // namespace sirav
