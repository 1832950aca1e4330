// How a standard module builds what it gives to scripts: builtins with the
// one signature `NativeFn`, made from `constexpr` tables of `NativeEntry`
// (`native_function_from_entry`) or from a closure (`native_function_new`);
// native objects with their `NativeState`, found again by
// `native_downcast`; module values (`module_value_new`); the shared
// argument readers and the named-argument binder (emeliyyat/arqument_oxuma.h),
// so that every module reports a wrong argument in the same words; and the
// table of modules handed to the runtime (`ModuleTable`, kept in the value
// core because the evaluator reads it too).
//
// The caller checks a builtin's positional count against its `min_args`
// and `max_args` before the body runs, so a body takes its arguments by
// index within that range without checking again. Named arguments reach
// every body; a body that takes none ignores them.
#pragma once

#include "api/deyerler.h"
#include "deyer/modul_cedveli.h"
#include "deyer/yerli.h"
#include "emeliyyat/arqument_oxuma.h"
#include "ortaq/yer.h"
