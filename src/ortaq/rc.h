// Intrusive, non-atomic reference counting for the interpreter's shared records.
//
// The interpreter is single-threaded: nothing that holds an `Rc` ever crosses
// threads, so the count is a plain integer. A record opts in by deriving from
// `RcBase`; `Rc<T>` then owns one reference. Records are destroyed through
// their static type (`delete static_cast<T*>`), so a base class only needs a
// virtual destructor when records are deleted through it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace sirav {

class RcBase {
public:
    RcBase() = default;
    // A copied record starts with no owners of its own.
    RcBase(const RcBase&) {}
    RcBase& operator=(const RcBase&) { return *this; }

    void rc_increment() const noexcept { ++m_refcount; }
    // True when the last reference went away.
    bool rc_decrement() const noexcept { return --m_refcount == 0; }
    uint32_t rc_count() const noexcept { return m_refcount; }

private:
    // 2^32 references would need 64 GiB of 16-byte values: the count cannot
    // overflow on the machines this runs on.
    mutable uint32_t m_refcount = 0;
};

template <typename T>
class Rc {
public:
    Rc() noexcept = default;
    Rc(std::nullptr_t) noexcept {}
    // Takes a new reference to `p` (which may already have owners).
    explicit Rc(T* p) noexcept : m_ptr(p) {
        if (m_ptr) m_ptr->rc_increment();
    }
    Rc(const Rc& other) noexcept : m_ptr(other.m_ptr) {
        if (m_ptr) m_ptr->rc_increment();
    }
    Rc(Rc&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <typename U>
    Rc(const Rc<U>& other) noexcept : m_ptr(other.get()) {
        if (m_ptr) m_ptr->rc_increment();
    }
    template <typename U>
    Rc(Rc<U>&& other) noexcept : m_ptr(other.release()) {}

    ~Rc() { reset(); }

    Rc& operator=(const Rc& other) noexcept {
        Rc(other).swap(*this);
        return *this;
    }
    Rc& operator=(Rc&& other) noexcept {
        Rc(std::move(other)).swap(*this);
        return *this;
    }

    // GCC does not pair a class's destroying `operator delete` with the
    // `new` that made the record, and warns about each such `delete`.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
    void reset() noexcept {
        T* p = m_ptr;
        m_ptr = nullptr;
        if (p && p->rc_decrement()) delete p;
    }
#pragma GCC diagnostic pop
    // Gives up ownership without touching the count.
    T* release() noexcept {
        T* p = m_ptr;
        m_ptr = nullptr;
        return p;
    }
    // Adopts a pointer whose reference was handed over by `release`.
    static Rc adopt(T* p) noexcept {
        Rc r;
        r.m_ptr = p;
        return r;
    }
    void swap(Rc& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    T* get() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    friend bool operator==(const Rc& a, const Rc& b) noexcept { return a.m_ptr == b.m_ptr; }
    friend bool operator==(const Rc& a, std::nullptr_t) noexcept { return a.m_ptr == nullptr; }

private:
    T* m_ptr = nullptr;
};

// A new record with its first reference. Layers above may give a kind of
// record a `make_rc` of their own, more constrained, that does more once
// the record is whole.
template <typename T, typename... Args>
Rc<T> make_rc(Args&&... args) {
    return Rc<T>(new T(std::forward<Args>(args)...));
}

}  // namespace sirav
