// The place of a span as a text, apart from the source registry it reads:
// the module interface shows it to the modules (a handler's failure in a
// server's log names its place) without showing them the registry, and
// reaches nothing of the front end but this file.
#pragma once

#include <string>

#include "ortaq/yer.h"

namespace sirav {

// "{name}:{line}:{column}" of a span: the name of its source (the file-name
// part of the path, "<stdin>", …), line and column from 1, counted in
// characters, in this thread's source registry; "?" for a span whose
// source is not registered. What an error report shows as its place.
std::string span_location_text(const Yer& yer);

}  // namespace sirav
