// The spinner (`fırlanan`): a status text and a running flag. It draws
// nothing while it runs (no frames, no timer, no thread); the first
// `dayandır` writes one final line and later ones nothing.
#include <string>

#include "modullar/konsol/konsol_daxili.h"

namespace sirav::konsol {

namespace {

struct SpinnerState : NativeState {
    std::string text;
    bool running = true;
};

Flow spinner_set_text(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                      std::span<NamedArg>) {
    SpinnerState& state = state_of<SpinnerState>(self);
    std::string text = TRY(value_to_text(interp, args[0]));
    state.text = std::move(text);
    return state.owner_value();
}

Flow spinner_stop(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg>) {
    SpinnerState& state = state_of<SpinnerState>(self);
    if (!state.running) return Value();
    state.running = false;
    if (!args.empty() && !args[0].is_null()) {
        std::string line = TRY(value_to_text(interp, args[0]));
        write_output_line(interp, line);
    } else {
        write_output_line(interp, state.text);
    }
    return Value();
}

Flow spinner_running(Interpreter&, const NativeFunction& self, std::span<Value>,
                     std::span<NamedArg>) {
    return Value::from_bool(state_of<SpinnerState>(self).running);
}

constexpr NativeEntry kSpinnerMethods[] = {
    {"mətnDəyiş", 1, 1, &spinner_set_text},
    {"dayandır", 0, 1, &spinner_stop},
    {"işləyir", 0, 0, &spinner_running},
};

}  // namespace

Flow builtin_firlanan(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg> named) {
    auto state = make_rc<SpinnerState>();
    if (const Value* text = arg_at(args, named, 0, "mətn"))
        state->text = TRY(value_to_text(interp, *text));
    return object_new("fırlanan", std::move(state), kSpinnerMethods);
}

}  // namespace sirav::konsol
