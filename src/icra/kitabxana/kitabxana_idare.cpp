// The global builtins for debugging, timing and control: `çap` shows values
// with their types, `ölç` times a call, `panika` raises the critical error,
// `dayan` stops the program; and the constructors of runtime objects,
// `LəğvNişanı` and `Gələcək` (`Kanal` lives with the channels).
#include <cstdio>
#include <string>

#include "deyer/deyerler.h"
#include "emeliyyat/arqument_oxuma.h"
#include "emeliyyat/gosterim.h"
#include "icra/asinxron/gorev.h"
#include "icra/icraci/icraci.h"
#include "icra/kitabxana/kitabxana.h"
#include "ortaq/interner.h"

namespace sirav {

Flow builtin_cap(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                 std::span<NamedArg>) {
    for (const Value& value : args) {
        std::string shown = TRY(value_to_text(interp, value));
        write_output_line(interp, value_type_text(value) + " = " + shown);
    }
    return Value();
}

Flow builtin_olc(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                 std::span<NamedArg>) {
    double start = monotonic_seconds();
    Value result = TRY(call_value(interp, args[0], {}, {}, std::nullopt));
    double elapsed_ms = (monotonic_seconds() - start) * 1000.0;
    char line[64];
    std::snprintf(line, sizeof line, "⏱ %.3f ms", elapsed_ms);
    write_output_line(interp, line);
    return result;
}

Flow builtin_panika(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    std::string message;
    if (!args.empty()) message = TRY(value_to_text(interp, args[0]));
    if (message.empty()) message = "panika";
    return runtime_error_new("KritikXəta", std::move(message), "SRV-R008");
}

Flow builtin_dayan(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    if (args.empty()) return Flow::exit(Value::from_int(0));
    Value code = TRY(expect_integer_arg(args[0], "dayan"));
    return Flow::exit(std::move(code));
}

Flow builtin_legv_nisani(Interpreter&, const NativeFunction&, std::span<Value>,
                         std::span<NamedArg>) {
    return Value::from(make_rc<CancelToken>());
}

Flow builtin_gelecek(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    return Value::from(task_new(intern_text("<asinxron>"), started_task_job(args[0], {})));
}

}  // namespace sirav
