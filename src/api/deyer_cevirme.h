// Conversions the library modules share between script values and host
// data: the one JSON writer (`value_to_json_text`, `json_escape_into`),
// the library text of any value (`library_value_text`), values made
// JSON-shaped (`value_to_json_compatible`), the pairs of a dictionary or an
// object (`dict_or_object_entries`) and dictionaries built from host pairs.
//
// Every JSON text of the library comes from the one writer; a `JsonForm`
// holds what its callers choose differently (separators, indentation, the
// spelling of keys, bytes and ranges, the refusal of deep nesting). No value
// makes the writer or the shaper recurse without end: a container that
// holds itself, and nesting past `kValueDepthLimit`, are refused.
//
// Part of the module interface (re-exported by deyerler.h): nothing below
// it uses these conversions, so they live beside the modules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"

namespace sirav {

// The refusal of a container a JSON walk is already inside of ("Circular
// reference detected") or of nesting past `kValueDepthLimit` (`too_deep`):
// `DəyərXətası` (SRV-R005).
Flow json_nesting_error(bool too_deep);

// How a JSON text is written, and which values beyond the plain JSON ones
// it takes. The defaults are the compact form of JSON bodies.
struct JsonForm {
    std::string_view item_separator = ", ";
    std::string_view key_separator = ": ";
    // Spaces per level of nesting: with any, every item and member starts a
    // line of its own and a nonempty container closes on one; with none the
    // text is one line.
    int indent = 0;
    // Keys that are `boş`, `doğru` or `yanlış` spelled null, true and false;
    // otherwise, like every other key that is not a text, by
    // `library_value_text` ("None", "True", "False").
    bool json_word_keys = true;
    // Bytes as the text of their standard padded Base64, and ranges as
    // arrays of their elements (`range_to_values`); both refused otherwise.
    bool bytes_and_ranges = false;
    // The refusal of a container the walk is inside of already, or of
    // nesting past `kValueDepthLimit` (`too_deep`).
    Flow (*nesting_error)(bool too_deep) = json_nesting_error;
};

// Appends the JSON text of `value` to `out` in `form`. On failure `out`
// holds a partial text for the caller to drop. Functions, classes and other
// values without a JSON form (and bytes and ranges where the form does not
// take them) fail with `TipXətası` "Object of type {} is not JSON
// serializable" (SRV-T001). Sets are written in display order, objects as
// their fields, enum members as their variant's name.
// A text past the longest a script may hold fails with `DaşmaXətası`
// "mətn çox böyükdür" (SRV-R002) as it grows.
Flow value_to_json_text(Interpreter& interp, const Value& value, const JsonForm& form,
                        std::string& out);
// The compact form with the caller's separators: ", " and ": " for JSON
// bodies, "," and ":" for token payloads.
Flow value_to_json_text(Interpreter& interp, const Value& value, std::string_view item_separator,
                        std::string_view key_separator, std::string& out);

// `"…"` with \" \\ \b \t \n \f \r, other controls as \u00XX; everything
// else as its UTF-8 bytes.
void json_escape_into(std::string_view text, std::string& out);
// The same without the quotes.
void json_escape_body_into(std::string_view text, std::string& out);

// The text the library modules take from any value: a text unchanged, a
// float by `float_repr_text`, lists, dictionaries, sets and tuples by
// `value_repr_nested`, anything else by `value_str` ("None", "True",
// "False"). Never fails.
std::string library_value_text(const Value& value);

// Lists, tuples and sets as new lists; dictionaries and objects as new
// dictionaries with text keys (`library_value_text`; a repeated text keeps
// its first place and takes the later value); bytes and ranges, where the
// form takes them, as their Base64 text and as lists; everything else
// shared. Converted recursively; the input is never changed. A value that
// holds itself or nests too deep is refused by the form's `nesting_error`.
Result<Value> value_to_json_compatible(const Value& value, const JsonForm& form = {});

// Copies of a dictionary's pairs, or an object's fields keyed by their
// names; none for any other value.
std::optional<std::vector<std::pair<Value, Value>>> dict_or_object_entries(const Value& value);

// A dictionary with a new text key per pair, in order; a repeated key
// takes the later value and keeps its first place.
Value dict_value_from_entries(const std::vector<std::pair<std::string_view, Value>>& entries);
Value dict_value_from_string_pairs(std::vector<std::pair<std::string, Value>> entries);

}  // namespace sirav
