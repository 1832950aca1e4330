// The library display of values, with "None", "True" and "False" and texts
// quoted with apostrophes: `value_str` and `value_repr`. The library modules
// use it for arguments, messages, headers and stored fields; the runtime for
// enum member payloads, `special_value_text` and a few messages and keys.
// Never runs script code and never fails; self-containing containers show
// as "[...]" or "{...}".
#pragma once

#include <string>
#include <string_view>

#include "deyer/deyer.h"

namespace sirav {

std::string value_str(const Value& value);
std::string value_repr(const Value& value);
void append_value_repr(std::string& out, const Value& value);
// The text between quotes, with escapes: 'abc', "it's", '\n'.
std::string text_repr(std::string_view text);
void append_text_repr(std::string& out, std::string_view text);

// The names under which the library modules call these displays.
std::string float_repr_text(double value);
inline std::string value_repr_nested(const Value& value) {
    return value_repr(value);
}

}  // namespace sirav
