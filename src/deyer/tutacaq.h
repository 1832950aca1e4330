// `ErasedRc`: a shared reference to a record whose type belongs to a later
// layer (syntax-tree nodes, scopes, coroutines, memo tables, mailboxes).
//
// The runtime records hold such fields without including those layers: the
// handle remembers how to destroy what it holds, so the record's destructor
// compiles without the complete type. The reader must ask for the same type
// that was stored; nothing checks it.
#pragma once

#include "ortaq/rc.h"

namespace sirav {

class ErasedRc {
public:
    ErasedRc() noexcept = default;
    template <typename T>
    ErasedRc(Rc<T> record) noexcept : m_ptr(record.release()), m_drop(&drop<T>) {}
    ErasedRc(const ErasedRc& other) noexcept : m_ptr(other.m_ptr), m_drop(other.m_drop) {
        if (m_ptr) m_ptr->rc_increment();
    }
    ErasedRc(ErasedRc&& other) noexcept : m_ptr(other.m_ptr), m_drop(other.m_drop) {
        other.m_ptr = nullptr;
    }
    ErasedRc& operator=(ErasedRc other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        std::swap(m_drop, other.m_drop);
        return *this;
    }
    ~ErasedRc() { reset(); }

    void reset() noexcept {
        RcBase* p = m_ptr;
        m_ptr = nullptr;
        if (p && p->rc_decrement()) m_drop(p);
    }

    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    const void* address() const noexcept { return m_ptr; }

    template <typename T>
    T* get() const noexcept {
        return static_cast<T*>(m_ptr);
    }
    template <typename T>
    Rc<T> share() const noexcept {
        return Rc<T>(get<T>());
    }

private:
    template <typename T>
    static void drop(RcBase* p) noexcept {
        delete static_cast<T*>(p);
    }

    RcBase* m_ptr = nullptr;
    void (*m_drop)(RcBase*) = nullptr;
};

}  // namespace sirav
