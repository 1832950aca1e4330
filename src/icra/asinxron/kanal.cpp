/*
 * Implements the script's channel methods and builds the object that carries them. channel_new
 * gives one state to the object and to each method, so the functions, which reach it through
 * state_of, share one queue and one closed flag. Values go in at the back and leave through
 * take_front. Closing bars further sends but leaves queued values to be received.
 */
#include "icra/asinxron/kanal.h"

#include <array>
#include <string>

#include "ortaq/interner.h"

namespace sirav {

namespace {

ChannelState& state_of(const NativeFunction& self) noexcept {
    return self.state_as<ChannelState>();
}

// The queue must not be empty; both callers check first.
Value take_front(ChannelState& channel) {
    Value front = std::move(channel.queue.front());
    channel.queue.pop_front();
    return front;
}

Flow send(Interpreter&, const NativeFunction& self, std::span<Value> args, std::span<NamedArg>) {
    ChannelState& channel = state_of(self);
    if (channel.closed)
        return runtime_error_from_str("KanalXətası", "bağlanmış kanala göndərmək olmaz",
                                      "SRV-R019");
    // The argument exists: the method's table row demands exactly one, and the count is checked
    // before the call.
    channel.queue.push_back(std::move(args[0]));
    return Value();
}

Flow receive(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    Value v = TRY(channel_receive(state_of(self)));
    // The internal end mark becomes boş for the script, so a drained closed channel and a sent boş
    // look the same here.
    return v.is_empty() ? Value() : v;
}

Flow try_receive(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    ChannelState& channel = state_of(self);
    // No dead-end error here: an empty channel gives boş, open or closed.
    if (channel.queue.empty()) return Value();
    return take_front(channel);
}

Flow close(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    state_of(self).closed = true;
    return Value();
}

Flow is_closed(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return Value::from_bool(state_of(self).closed);
}

Flow is_empty(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return Value::from_bool(state_of(self).queue.empty());
}

Flow length(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return Value::from_int(static_cast<int64_t>(state_of(self).queue.size()));
}

constexpr std::array<NativeEntry, 7> kChannelMethods = {{
    {"göndər", 1, 1, &send},
    {"al", 0, 0, &receive},
    {"cəhdAl", 0, 0, &try_receive},
    {"bağla", 0, 0, &close},
    {"bağlıdır", 0, 0, &is_closed},
    {"boşdur", 0, 0, &is_empty},
    {"uzunluq", 0, 0, &length},
}};

}  // namespace

Flow channel_receive(ChannelState& channel) {
    // Emptiness is tested before closed, so after sending 1 and 2 and closing, two calls still
    // give 1 and 2 and the third gives the end mark.
    if (channel.queue.empty()) {
        if (channel.closed) return Value::empty();
        return runtime_error_from_str("DalanXətası", "kanal boşdur və ona göndərən yoxdur — dalan",
                                      "SRV-R018");
    }
    return take_front(channel);
}

Flow builtin_kanal(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return channel_new();
}

Value channel_new() {
    auto state = make_rc<ChannelState>();
    Rc<NativeObject> object = native_object_new("Kanal", state);
    object->methods.reserve(kChannelMethods.size());
    for (const NativeEntry& entry : kChannelMethods) {
        Value method = native_function_from_entry(entry, state);
        object->methods.set(method.as<NativeFunction>().name, std::move(method));
    }
    // The object owns the state, so the display closure may point at it: a
    // counted reference there would be one the collector never sees.
    const ChannelState* raw = state.get();
    // With two values queued and the channel closed, the text is "<kanal 2 element, bağlı>".
    object->describe = [raw]() {
        std::string text = "<kanal " + std::to_string(raw->queue.size()) + " element";
        if (raw->closed) text += ", bağlı";
        return text + ">";
    };
    return Value::from(std::move(object));
}

}  // namespace sirav
