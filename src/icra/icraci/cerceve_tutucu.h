// The registration of the places a running generator body's frames hold
// counted references in across a call that may suspend it
// (icra/icraci/cerceve_tutumu.h says what a place is and why): `FrameHeld`
// registers places of the kinds below for the life of a C++ block, on the
// body's side of the interpreter, and costs one test outside a body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "deyer/deyer.h"
#include "icra/icraci/cerceve_tutumu.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/iterasiya.h"
#include "muhit/muhit.h"

namespace sirav {

// What a place of each kind holds.
inline void show_held(const Value& value, HeldSnapshot& snapshot) {
    snapshot.value(value);
}
inline void show_held(const std::vector<Value>& values, HeldSnapshot& snapshot) {
    for (const Value& value : values)
        snapshot.value(value);
}
inline void show_held(const std::vector<NamedArg>& named, HeldSnapshot& snapshot) {
    for (const NamedArg& arg : named)
        snapshot.value(arg.value);
}
inline void show_held(const EnvRef& scope, HeldSnapshot& snapshot) {
    snapshot.scope(scope.get());
}
template <typename T>
void show_held(const Rc<T>& reference, HeldSnapshot& snapshot) {
    snapshot.link(reference);
}
inline void show_held(const DeferFrame& frame, HeldSnapshot& snapshot) {
    for (const DeferredExpr& deferred : frame)
        snapshot.scope(deferred.scope.get());
}
// An outcome in hand: the value it gives or the value thrown.
inline void show_held(const Flow& flow, HeldSnapshot& snapshot) {
    if (flow.is_error())
        snapshot.value(flow.error().thrown);
    else if (flow.kind() != Flow::Break && flow.kind() != Flow::Continue)
        snapshot.value(flow.value());
}
inline void show_held(const ValueIterator& it, HeldSnapshot& snapshot) {
    snapshot.value(it.source);
    show_held(it.values, snapshot);
}

template <typename Place>
void show_place(const void* where, HeldSnapshot& snapshot) {
    show_held(*static_cast<const Place*>(where), snapshot);
}

// Registers `places` (each of a kind `show_held` takes) while it lives, when
// a generator body runs; nothing otherwise. Registrations nest as the
// frames do, so each takes off its own from the top.
template <size_t kCount>
class FrameHeld {
public:
    template <typename... Places>
    explicit FrameHeld(Interpreter& interp, const Places&... places) {
        static_assert(sizeof...(Places) == kCount);
        if (interp.current_yielder) [[unlikely]] {
            FrameHolds& holds = interp.frame_holds;
            holds.make_room(kCount);
            (holds.push(&places, &show_place<Places>), ...);
            m_holds = &holds;
        }
    }
    FrameHeld(const FrameHeld&) = delete;
    FrameHeld& operator=(const FrameHeld&) = delete;
    ~FrameHeld() {
        if (m_holds) [[unlikely]]
            m_holds->pop(kCount);
    }

private:
    FrameHolds* m_holds = nullptr;
};
template <typename... Places>
FrameHeld(Interpreter&, const Places&...) -> FrameHeld<sizeof...(Places)>;

// The same for one place whose kind only its owner knows.
class FrameHeldBy {
public:
    FrameHeldBy(Interpreter& interp, const void* where,
                void (*show)(const void* where, HeldSnapshot& snapshot)) {
        if (interp.current_yielder) [[unlikely]]
            m_holds = interp.frame_holds.hold(where, show);
    }
    FrameHeldBy(const FrameHeldBy&) = delete;
    FrameHeldBy& operator=(const FrameHeldBy&) = delete;
    ~FrameHeldBy() {
        if (m_holds) [[unlikely]]
            m_holds->pop(1);
    }

private:
    FrameHolds* m_holds = nullptr;
};

// No registration: the form of a hot path for code that runs outside a
// generator body, which then pays nothing for the body's.
struct NoFrameHeld {
    template <typename... Places>
    explicit NoFrameHeld(Interpreter&, const Places&...) noexcept {}
};
// Code written once in two forms, one for inside a body (`kInBody`) and
// one for outside, each chosen by a single test at its entry: the
// registration of `kCount` places, or none.
template <bool kInBody, size_t kCount>
using FrameHeldIn = std::conditional_t<kInBody, FrameHeld<kCount>, NoFrameHeld>;
template <bool kInBody>
using FrameHeldByIn = std::conditional_t<kInBody, FrameHeldBy, NoFrameHeld>;

}  // namespace sirav
