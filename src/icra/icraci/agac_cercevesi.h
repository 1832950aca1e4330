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

class TreeFrame {
public:
    // A scope just made (`new Environment`), whose first reference this
    // takes.
    explicit TreeFrame(Environment* scope) noexcept : m_scope(scope) { scope->rc_increment(); }
    // A scope made by `env_new_child`, whose one reference this takes over.
    explicit TreeFrame(EnvRef scope) noexcept : m_scope(scope.release()) {}
    TreeFrame(const TreeFrame&) = delete;
    TreeFrame& operator=(const TreeFrame&) = delete;

    ~TreeFrame() { env_end_frame(m_scope); }

    Environment* operator->() const noexcept {
        return m_scope;
    }
    Environment& operator*() const noexcept {
        return *m_scope;
    }

private:
    Environment* m_scope;
};

}  // namespace sirav
