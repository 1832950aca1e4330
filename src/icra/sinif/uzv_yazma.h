// Writing one member of a value: `assign_member`, the store behind
// `a.b = v`. Classes take static values, modules new members, objects go
// through a property's setter or into their field table.
//
// Reading members is elsewhere; this file only writes.
#pragma once

#include <optional>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "ortaq/metn.h"
#include "ortaq/yer.h"

namespace sirav {

// Takes the value over; `Flow::Ok` with `boş` on success. A value that has
// no members to write fails with `ArqumentXətası` "`{}` tipinin üzvü
// dəyişdirilə bilməz" (SRV-T021); a property with a getter and no setter
// with "`{}` yalnız oxunan xassədir" (SRV-T020).
Flow assign_member(Interpreter& interp, const Value& target, const TextRef& name, Value value,
                   std::optional<Yer> span);

}  // namespace sirav
