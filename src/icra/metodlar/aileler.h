// The method families, one per receiver type (or group of types). Only the
// dispatcher (dispetcer.cpp) calls them: it has already checked that the
// method is in the row of the receiver's type, so a family's switch covers
// exactly its row. Named arguments never reach a family.
#pragma once

#include <span>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/metod_adlari.h"

namespace sirav {

class Interpreter;

Flow call_bool_method(const Value& receiver, MethodName method);
// `Value::Int` and `Value::BigInt`.
Flow call_integer_method(Interpreter& interp, const Value& receiver, MethodName method);
Flow call_float_method(Interpreter& interp, const Value& receiver, MethodName method,
                       std::span<const Value> args);
Flow call_bytes_method(Interpreter& interp, const Value& receiver, MethodName method);
Flow call_text_method(Interpreter& interp, const Value& receiver, MethodName method,
                      std::span<const Value> args);
Flow call_list_method(Interpreter& interp, const Value& receiver, MethodName method,
                      std::span<const Value> args);
Flow call_dict_method(Interpreter& interp, const Value& receiver, MethodName method,
                      std::span<const Value> args);
Flow call_set_method(Interpreter& interp, const Value& receiver, MethodName method,
                     std::span<const Value> args);
// Tuples, ranges, generators, tasks, markup nodes and cancellation tokens.
Flow call_other_method(Interpreter& interp, const Value& receiver, MethodName method,
                       std::span<const Value> args);

}  // namespace sirav
