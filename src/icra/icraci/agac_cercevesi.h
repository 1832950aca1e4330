// The owning reference of a scope the tree walker opens: a call's frame,
// the scope of a block, of one turn of a loop, of a `varsa` or `seç` arm,
// of a `tut` clause, of an `istifadə` body. It is let go when the scope's
// statements end (after the result they give is made, which then holds
// what they give back), as muhit/cerceve_sonu.h says: what was declared in
// the scope goes with it when nothing outside still reaches it.
#pragma once

#include "muhit/cerceve_sonu.h"
#include "muhit/muhit.h"

namespace sirav {

class Interpreter;

// The trial of a scope that functions or classes were made over, once its
// owner has let it go while something else still holds it.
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

    ~TreeFrame() {
        if (env_let_go(m_scope)) [[unlikely]]
            end_captured_frame(m_interp, *m_scope);
    }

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
