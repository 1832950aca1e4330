// The module interface's functions are the evaluator's own, declared again
// in api/. This file sees both declarations of each: a different result
// type is refused here, and different parameters would leave the
// interface's declaration without a definition, which the link refuses.
// The one function the interface adds on top of the evaluator,
// `call_and_await`, is defined here.
#include "api/icra.h"

#include "api/deyerler.h"
#include "api/yerli.h"
#include "icra/asinxron/gorev.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/cagiris_komekci.h"
#include "icra/icraci/cevirme.h"
#include "icra/icraci/cixis.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/iterasiya.h"
#include "icra/icraci/proses.h"
#include "icra/icraci/uzvluk.h"
#include "menbe/menbe.h"
#include "icra/metodlar/eded_metodlari.h"
#include "icra/metodlar/metod_komekci.h"
#include "icra/metodlar/metodlar.h"

namespace sirav {

Flow call_and_await(Interpreter& interp, const Value& callee, std::span<Value> positional) {
    Value result = TRY(call_value(interp, callee, positional, {}, std::nullopt));
    while (result.is(Value::Task))
        result = TRY(await_value(interp, std::move(result), std::nullopt));
    return result;
}

}  // namespace sirav
