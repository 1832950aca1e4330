// Channels: the first-in, first-out queues that `Kanal` makes, as native
// objects of the type "Kanal" with seven methods, a display text, a length
// and iteration.
//
// Everything runs on the run thread, so a channel never waits: receiving
// from an empty channel that is still open is a dead end (`DalanXətası`),
// not a block. Each method value holds its own reference to the state, so
// a method taken from a channel keeps working after the channel is gone.
// No method runs script code.
#pragma once

#include <cstddef>
#include <deque>
#include <span>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/yerli.h"

namespace sirav {

struct ChannelState : NativeState {
    std::deque<Value> queue;  // the oldest value in front
    bool closed = false;

    void held_values(HeldValueVisitor& visit) override {
        for (Value& value : queue)
            visit(value);
    }
};

// A new empty, open channel.
Value channel_new();
// `Kanal`, whose one optional argument (a capacity elsewhere) is ignored:
// a channel has no limit.
Flow builtin_kanal(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);

// The channel's state when the value is a channel, else null.
inline Rc<ChannelState> channel_state(const Value& value) noexcept {
    return native_downcast<ChannelState>(value);
}

// The front value taken out; `Value::empty()` when the channel is empty and
// closed; `DalanXətası` "kanal boşdur və ona göndərən yoxdur — dalan"
// (SRV-R018) when it is empty and open. `al` and each step of iterating a
// channel.
Flow channel_receive(ChannelState& channel);

}  // namespace sirav
