// Conversions the library modules share between script values and host
// data: compact JSON text with the caller's separators
// (`value_to_json_text`, `json_escape_into`), the library text of any value
// (`library_value_text`), values made JSON-shaped
// (`value_to_json_compatible`), the pairs of a dictionary or an object
// (`dict_or_object_entries`) and dictionaries built from host pairs.
//
// This JSON writer refuses bytes and has no indentation; the `json`
// module has its own. A value that contains itself is refused with
// `DəyərXətası` "Circular reference detected" (SRV-R005), and nesting past
// `kValueDepthLimit` with "maximum recursion depth exceeded while encoding
// a JSON object", so no value makes the writer recurse without end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"

namespace sirav {

// Appends the JSON text of `value` to `out`: ", " and ": " for JSON
// bodies, "," and ":" for token payloads. On failure `out` holds a partial
// text for the caller to drop. Bytes, functions, ranges and other values
// without a JSON form fail with `TipXətası` "Object of type {} is not JSON
// serializable" (SRV-T001).
Flow value_to_json_text(Interpreter& interp, const Value& value, std::string_view item_separator,
                        std::string_view key_separator, std::string& out);

// The writer's refusal of a container it is already inside of
// ("Circular reference detected") or of nesting past `kValueDepthLimit`
// (`too_deep`), for walks that shape values for JSON first.
Flow json_nesting_error(bool too_deep);

// `"…"` with \" \\ \b \t \n \f \r, other controls as \u00XX; everything
// else as its UTF-8 bytes.
void json_escape_into(std::string_view text, std::string& out);

// The text the library modules take from any value: a text unchanged, a
// float by `float_repr_text`, lists, dictionaries, sets and tuples by
// `value_repr_nested`, anything else by `value_str` ("None", "True",
// "False"). Never fails.
std::string library_value_text(const Value& value);

// Lists, tuples and sets as new lists; dictionaries and objects as new
// dictionaries with text keys (`library_value_text`); everything else
// shared. Converted recursively;
// the input is never changed.
Result<Value> value_to_json_compatible(const Value& value);

// Copies of a dictionary's pairs, or an object's fields keyed by their
// names; none for any other value.
std::optional<std::vector<std::pair<Value, Value>>> dict_or_object_entries(const Value& value);

// A dictionary with a new text key per pair, in order; a repeated key
// takes the later value and keeps its first place.
Value dict_value_from_entries(const std::vector<std::pair<std::string_view, Value>>& entries);
Value dict_value_from_string_pairs(std::vector<std::pair<std::string, Value>> entries);

}  // namespace sirav
