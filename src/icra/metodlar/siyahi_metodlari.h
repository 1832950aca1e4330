// The list methods are split in two files: siyahi_metodlari.cpp holds the
// family's switch, the methods that change the list and those that read it;
// siyahi_yeni.cpp the methods that make new values from it. This header is
// the seam between the two and is included by nothing else.
//
// Every method that runs script code (callbacks, key functions, an object's
// `bərabərdir`) walks a copy of the elements and writes to the list only
// after its last call, so a callback may read or change the list freely.
#pragma once

#include <span>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/metod_adlari.h"

namespace sirav {

class Interpreter;
struct ListRecord;

// The methods that make a new value; `method` is one of them.
Flow call_new_list_method(Interpreter& interp, const Value& receiver, MethodName method,
                          std::span<const Value> args);

}  // namespace sirav
