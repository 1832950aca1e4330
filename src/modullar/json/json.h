// The JSON text format: the one reader (`json_parse_text`,
// `json_parse_value`) and the `json` module's writer (`json_write_value`),
// which other modules call too: the runtime's one JSON writer
// (`value_to_json_text`) in the module's form.
//
// The reader makes one forward pass over the bytes and keeps no state
// between calls; its errors are `JSONXətası` "SRV-R005" naming the line.
// Both sides stop at `kValueDepthLimit` levels of nesting, so no input and
// no self-holding value exhausts the stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "api/yerli.h"

namespace sirav {

// The text and the offset of the next unread byte.
struct JsonReader {
    std::string_view text;
    size_t cursor = 0;
    int depth = 0;
};

// One value read from the whole text; white space around it is allowed,
// anything else after it is "Extra data".
Result<Value> json_parse_text(std::string_view text);
// One value from the cursor on (leading white space skipped); the cursor
// ends just after it.
Result<Value> json_parse_value(JsonReader& reader);

// The JSON text of `value`: compact (", " and ": ") or, with `pretty`, one
// item per line indented two spaces per level; no trailing line feed.
// A value without a JSON form: `TipXətası` "Object of type {} is not JSON
// serializable" (SRV-T001).
Result<std::string> json_write_value(Interpreter& interp, const Value& value, bool pretty);

Value build_json_module(Interpreter& interp);

}  // namespace sirav
