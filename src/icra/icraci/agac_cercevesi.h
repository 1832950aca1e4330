// The owning reference of a scope the tree walker opens: a call's frame,
// the scope of a block, of one turn of a loop, of a `varsa` or `seç` arm,
// of a `tut` clause, of an `istifadə` body. It is let go when the scope's
// statements end (after the result they give is made, which then holds
// what they give back), as muhit/cerceve_sonu.h says: what was declared in
// the scope goes with it when nothing outside still reaches it.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/cerceve_tutumu.h"
#include "icra/icraci/icraci.h"
#include "muhit/cerceve_sonu.h"
#include "muhit/muhit.h"

namespace sirav {

// Inside a generator body the frame registers its scope as a place the
// body's frames hold (cerceve_tutumu.h): a body waiting in the scope, or
// in a call made from it, shows the reference, or what the scope holds
// when no record was made over it. `kMayBeInBody` false: the form for a
// path that chose its outside-a-body form, which registers nothing.
template <bool kMayBeInBody>
class BasicTreeFrame {
public:
    // A scope just made (`new Environment`), whose first reference this
    // takes.
    BasicTreeFrame(Interpreter& interp, Environment* scope) noexcept(!kMayBeInBody)
        : m_scope(scope) {
        scope->rc_increment();
        if constexpr (kMayBeInBody)
            if (interp.current_yielder) [[unlikely]]
                hold(interp);
    }
    // A scope made by `env_new_child`, whose one reference this takes over.
    BasicTreeFrame(Interpreter& interp, EnvRef scope) noexcept(!kMayBeInBody)
        : m_scope(scope.release()) {
        if constexpr (kMayBeInBody)
            if (interp.current_yielder) [[unlikely]]
                hold(interp);
    }
    BasicTreeFrame(const BasicTreeFrame&) = delete;
    BasicTreeFrame& operator=(const BasicTreeFrame&) = delete;

    ~BasicTreeFrame() {
        if constexpr (kMayBeInBody)
            if (m_holds) [[unlikely]]
                m_holds->pop(1);
        env_end_frame(m_scope);
    }

    Environment* operator->() const noexcept { return m_scope; }
    Environment& operator*() const noexcept { return *m_scope; }

private:
    [[gnu::noinline, gnu::cold]] void hold(Interpreter& interp) {
        try {
            m_holds =
                interp.frame_holds.hold(m_scope, [](const void* where, HeldSnapshot& snapshot) {
                    snapshot.scope(static_cast<Environment*>(const_cast<void*>(where)));
                });
        } catch (...) {
            env_end_frame(m_scope);
            throw;
        }
    }

    Environment* m_scope;
    FrameHolds* m_holds = nullptr;
};
using TreeFrame = BasicTreeFrame<true>;

}  // namespace sirav
