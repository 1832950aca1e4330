// The type texts of values: "tam", "siyahı[mətn]", "lüğət[mətn, tam]",
// "sinif[Nöqtə]", a class name… Messages of every layer name types with
// them, hashing's refusal of a key among them, so they sit with the values;
// they read only the records and never run script code.
#pragma once

#include <string>

#include "deyer/deyer.h"

namespace sirav {

// "tam", "siyahı[mətn]", "lüğət[mətn, tam]", "sinif[Nöqtə]", a class name…
std::string value_type_text(const Value& value);
// The type text without element types: "siyahı", "sinif", "modul".
std::string value_type_name(const Value& value);

}  // namespace sirav
