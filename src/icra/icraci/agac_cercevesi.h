// The owning reference of a scope the tree walker opens: a call's frame,
// the scope of a block, of one turn of a loop, of a `varsa` or `seç` arm,
// of a `tut` clause. It is let go when the scope's statements end (after
// the result they give is made, which then holds what they give back).
//
// Where something still holds the scope then (a function or class declared
// in it, a lambda bound to one of its names, a generator), a scope that
// functions or classes were made over breaks its cycles with them
// (muhit/cerceve_sonu.h): what only the scope held goes with it.
#pragma once

#include "muhit/muhit.h"

namespace sirav {

class Interpreter;

// The check and the release for a scope that functions or classes were
// made over, once its owner has let its reference go while something else
// still holds it.
[[gnu::noinline, gnu::cold]] void end_captured_frame(Interpreter& interp,
                                                     Environment& frame) noexcept;

class TreeFrame {
public:
    // A scope just made (`new Environment`), whose first reference this
    // takes.
    TreeFrame(Interpreter& interp, Environment* scope) noexcept : m_interp(interp), m_scope(scope) {
        scope->rc_increment();
    }
    // A scope made by `env_new_child`, whose one reference this takes over.
    TreeFrame(Interpreter& interp, EnvRef scope) noexcept
        : m_interp(interp), m_scope(scope.release()) {}
    TreeFrame(const TreeFrame&) = delete;
    TreeFrame& operator=(const TreeFrame&) = delete;

    // The last reference going costs what it always did; the scope is
    // looked at only when something else still holds it. GCC does not
    // pair the scope's own `operator delete` with the `new` that made it
    // (as in `Rc::reset`).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
    ~TreeFrame() {
        if (m_scope->rc_decrement()) [[likely]]
            delete m_scope;
        else if (m_scope->captured()) [[unlikely]]
            end_captured_frame(m_interp, *m_scope);
    }
#pragma GCC diagnostic pop

    Environment* operator->() const noexcept {
        return m_scope;
    }
    Environment& operator*() const noexcept {
        return *m_scope;
    }

private:
    Interpreter& m_interp;
    Environment* m_scope;
};

}  // namespace sirav
