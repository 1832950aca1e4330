// The owning reference of a scope the tree walker opens: a call's frame,
// the scope of a block, of one turn of a loop, of a `varsa` or `seç` arm,
// of a `tut` clause. It is let go when the scope's statements end (after
// the result they give is made, which then holds what they give back).
//
// Where something still holds the scope then (a function or class declared
// in it, a lambda bound to one of its names, a generator), a scope that
// functions or classes were made over breaks its cycles with them
// (muhit/cerceve_sonu.h): what only the scope held goes with it. A scope
// nothing was made over costs one test more than its reference.
#pragma once

#include "muhit/muhit.h"

namespace sirav {

class Interpreter;

// The check and the release for a scope that functions or classes were
// made over, before its owner lets its one reference go.
[[gnu::noinline, gnu::cold]] void end_captured_frame(Interpreter& interp,
                                                     Environment& frame) noexcept;

class TreeFrame {
public:
    // A scope just made (`make_rc`, `env_new_child`), whose one reference
    // this takes over.
    TreeFrame(Interpreter& interp, EnvRef scope) noexcept
        : m_interp(interp), m_scope(std::move(scope)) {}
    TreeFrame(const TreeFrame&) = delete;
    TreeFrame& operator=(const TreeFrame&) = delete;
    ~TreeFrame() {
        if (m_scope->captured()) [[unlikely]]
            end_captured_frame(m_interp, *m_scope);
    }

    Environment* operator->() const noexcept { return m_scope.get(); }
    Environment& operator*() const noexcept { return *m_scope; }

private:
    Interpreter& m_interp;
    EnvRef m_scope;
};

}  // namespace sirav
