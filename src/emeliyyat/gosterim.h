// The language's own display of values (`value_to_text`, used by `yaz`,
// interpolation and messages); their type texts (`value_type_text`) come
// with it from deyer/tip_metni.h.
//
// Texts are unquoted at the top level and double-quoted inside containers;
// objects show through their `mətnƏt` method, which is the only way display
// can run script code (it fails otherwise only on a text too long to hold).
// A container met again while it is being
// shown (a list that holds itself) shows as "[...]" or "{...}", an object
// as "Ad(...)", so no value makes display recurse without end.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/tip_metni.h"

namespace sirav {

Result<std::string> value_to_text(Interpreter& interp, const Value& value);
// The display of a container element: a text quoted and escaped, every
// other value as `value_to_text`.
Result<std::string> value_quoted_text(Interpreter& interp, const Value& value);
// Appends the display; on failure `out` holds a partial text to discard.
// A display that would make `out` longer than the longest text a script may
// hold fails with `DaşmaXətası` "mətn çox böyükdür" (SRV-R002).
Flow append_value_text(Interpreter& interp, const Value& value, std::string& out);
// The same with another bound on the length of `out`.
Flow append_value_text_bounded(Interpreter& interp, const Value& value, std::string& out,
                               uint64_t max_bytes);

// `DaşmaXətası` "mətn çox böyükdür" (SRV-R002): a text past the longest a
// script may hold, whoever builds it (display, operators, templates,
// methods and modules), at `span` when given.
Flow text_too_large(std::optional<Yer> span = std::nullopt);

// The display of the values that are not plain data (functions, classes,
// modules, tasks and the like); `value_repr` for the data tags. Never runs
// script code.
std::string special_value_text(const Value& value);

// Copies of a set's elements: ascending when every one is a `Value::Int`
// from 0 to 999,999, otherwise in insertion order.
std::vector<Value> set_items_for_display(const SetRecord& set);
// Copies of a dictionary's (key, value) pairs in insertion order.
std::vector<std::pair<Value, Value>> dict_entries_cloned(const DictRecord& dict);

}  // namespace sirav
