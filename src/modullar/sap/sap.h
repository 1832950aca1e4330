// The task modules `sap` and `paralel`: the words of concurrent work over
// jobs that all run on the run thread, at once and in order. `sap.başlat`
// runs its job before it returns; every `paralel` builtin first starts every
// pending task of its collection, in collection order, and only then reads
// the outcomes, so a script behaves the same on every run and machine.
//
// The processor count is here as one builtin body, bound both as
// `sap.nüvəSayı` and as `sistem.nüvəSayı`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/icra.h"
#include "api/yerli.h"

namespace sirav {

// The processors of the process's affinity set, capped by a cgroup CPU
// quota where one applies; 1 when the system cannot tell.
int64_t available_processor_count();

// The function called on each element of the collection in order, with it
// as the one argument; the first failure of the collection or of a call is
// handed on and later elements are not visited. Returned tasks are kept.
Result<std::vector<Value>> call_on_each(Interpreter& interp, const Value& function,
                                        const Value& collection);

// The processors the tightest CPU quota allows, rounded up, over the
// hierarchies mounted under `root` (normally "/sys/fs/cgroup"): `table` is
// the text of /proc/self/cgroup; each listed cgroup of the unified
// hierarchy ("cpu.max") or of one holding the "cpu" controller
// ("cpu.cfs_quota_us" over "cpu.cfs_period_us") is read from the process's
// own folder up to the hierarchy's root, so a path that is not mounted
// here (a container's view) still finds the quota at the top. None when no
// quota applies.
std::optional<int64_t> cgroup_processor_quota(std::string_view table, const std::string& root);

// `nüvəSayı` of `sap` and `sistem`.
Flow builtin_processor_count(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                             std::span<NamedArg> named);

Value build_sap_module(Interpreter& interp);
// The callable module: calling `paralel(a, b, …)` awaits its arguments.
Value build_paralel_module(Interpreter& interp);

}  // namespace sirav
