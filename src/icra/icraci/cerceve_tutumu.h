// What the frames of a generator body hold in hand while it waits on a
// stack of its own: the places (`FrameHold`) that its native frames keep
// counted references in across a call that may suspend the body (a call's
// callee and arguments, an operand evaluated before the other, a loop's
// walk, a scope a block opened, the machine's frames of an entry, a
// builtin's copy of what it sorts), and what they held when it suspended
// (`HeldSnapshot`), which the generator shows the collector as the body's.
//
// A running body's frames register each such place for as long as it
// holds what it names (`FrameHeld` and its kin, below; `TreeFrame` for a
// scope, agac_cercevesi.h), on the body's side of the interpreter
// (`SwitchSide::frame_holds`): a stack, pushed and popped as frames come
// and go. Code that runs outside a body registers nothing and pays one
// test. When the body suspends, every place is read once and what it
// holds is noted (`HeldSnapshot`): nothing of the body runs while it
// waits, so the note stays true until it runs again, and no pointer into
// its frames (which may be copied off a shared stack meanwhile) is read
// after.
//
// Soundness rests on each place being registered by its one owner and
// once: a reference noted twice, or one the place does not hold when the
// body suspends, would let the collector free what the body still uses. A
// place left unregistered only keeps what it holds while the body waits.
// A place that holds what a record or another place also shows (the
// arguments moved into a callee's scope) is read as it is when the body
// suspends, so a reference moved on is noted where it went, once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "deyer/deyer.h"
#include "deyer/izlenen_novler.h"
#include "ortaq/rc.h"

namespace sirav {

class Environment;
class HeldSnapshot;

// One place in a running body's frames: `show(where, snapshot)` notes the
// counted references it holds. Names fields only: no allocation of
// records, no script code.
struct FrameHold {
    const void* where;
    void (*show)(const void* where, HeldSnapshot& snapshot);
};

// The places a running body's frames registered, the latest on top: room
// is made first (`make_room`, which alone may fail), then each place goes
// on without a test, written as its two words; so a body's every call
// registers in a few instructions and never waits on a copy.
class FrameHolds {
public:
    FrameHolds() noexcept = default;
    FrameHolds(FrameHolds&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    FrameHolds& operator=(FrameHolds&& other) noexcept {
        FrameHolds(std::move(other)).swap(*this);
        return *this;
    }
    ~FrameHolds() { ::operator delete(m_data); }

    void swap(FrameHolds& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    // Room for `count` more places; `std::bad_alloc` when none can be had.
    void make_room(size_t count) {
        if (m_capacity - m_size < count) [[unlikely]]
            grow(m_size + count);
    }
    // After `make_room`.
    void push(const void* where, void (*show)(const void*, HeldSnapshot&)) noexcept {
        FrameHold& hold = m_data[m_size++];
        hold.where = where;
        hold.show = show;
    }
    // One place, room made first: the list, which the holder keeps to take
    // the place off again.
    FrameHolds* hold(const void* where, void (*show)(const void*, HeldSnapshot&)) {
        make_room(1);
        push(where, show);
        return this;
    }
    void pop(size_t count) noexcept { m_size -= count; }
    void clear() noexcept { m_size = 0; }

    size_t size() const noexcept { return m_size; }
    size_t capacity() const noexcept { return m_capacity; }
    const FrameHold* begin() const noexcept { return m_data; }
    const FrameHold* end() const noexcept { return m_data + m_size; }
    // Keeps room for what is held, no more.
    void shrink_to_fit() {
        if (m_capacity > m_size) reallocate(m_size);
    }

private:
    void grow(size_t least) { reallocate(std::max<size_t>(least, 2 * m_capacity)); }
    void reallocate(size_t capacity) {
        auto* data = capacity
                         ? static_cast<FrameHold*>(::operator new(capacity * sizeof(FrameHold)))
                         : nullptr;
        for (size_t i = 0; i < m_size; ++i)
            data[i] = m_data[i];
        ::operator delete(m_data);
        m_data = data;
        m_capacity = capacity;
    }

    FrameHold* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// The counted references a waiting body's frames hold, noted when it
// suspends: each as the tracked record it leads to (a reference to a
// record the collector does not follow is left out). A scope that no
// record was made over is the body's own (only its frames and the scopes
// inside it hold it): what it holds is noted too, once however many
// references lead to it, with its parent.
class HeldSnapshot {
public:
    // `own` is room for the body's own scopes while the snapshot is taken,
    // kept by the caller from one snapshot to the next; left empty.
    HeldSnapshot(std::vector<TrackedBase*>& out, std::vector<Environment*>& own) noexcept
        : m_out(out), m_own(own) {
        m_own.clear();
    }
    // The scopes it reached are marked no more, whatever happened meanwhile.
    ~HeldSnapshot();
    HeldSnapshot(const HeldSnapshot&) = delete;
    HeldSnapshot& operator=(const HeldSnapshot&) = delete;

    void value(const Value& value) {
        if (TrackedBase* target = tracked_record(value)) m_out.push_back(target);
    }
    void record(TrackedBase* target) {
        if (target) m_out.push_back(target);
    }
    template <typename T>
    void link(const Rc<T>& reference) {
        static_assert(std::is_base_of_v<TrackedBase, T>, "only tracked records are noted");
        if (reference) m_out.push_back(reference.get());
    }
    // One counted reference to the scope.
    void scope(Environment* scope);
    // Notes what the body's own scopes hold; the snapshot is then whole.
    void finish();

private:
    std::vector<TrackedBase*>& m_out;
    std::vector<Environment*>& m_own;  // the body's own scopes reached, each once (marked)
};

}  // namespace sirav
