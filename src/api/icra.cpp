// The one function the module interface adds on top of the runtime,
// `call_and_await`; every other function of the interface is the
// runtime's own, declared once (elanlar/icra_funksiyalari.h,
// elanlar/metod_funksiyalari.h).
#include "api/icra.h"

namespace sirav {

Flow call_and_await(Interpreter& interp, const Value& callee, std::span<Value> positional) {
    Value result = TRY(call_value(interp, callee, positional, {}, std::nullopt));
    while (result.is(Value::Task))
        result = TRY(await_value(interp, std::move(result), std::nullopt));
    return result;
}

}  // namespace sirav
