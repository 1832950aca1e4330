// Stackful coroutines: a body that runs on a stack of its own and hands
// control back to whoever resumed it, switched with Boost.Context's
// `jump_fcontext`. Generator bodies run on them, and a whole run on the
// caller's stack of `run_on_stack`.
//
// A coroutine runs only inside `resume`, on the thread that resumes it; its
// body gives control back with `suspend`, or returns: for good, or asking
// to be run again from its start at the next resumption (a body that keeps
// its own state elsewhere between two resumptions, as the machine keeps a
// generator body's frames). A coroutine holds a stack only from its first
// resumption until its body returns; one that returned, or never ran,
// holds none. Besides these, only `run_on_stack` and `run_on_fresh_stack`
// switch stacks, and they come back to the stack they left. No C++
// exception crosses a switch: an exception escaping the body is caught on
// the coroutine's stack and thrown again by `resume`, on the resumer's.
//
// A derived record whose coroutine may be left suspended calls `cancel` in
// its destructor: the body is resumed once more and `suspend` answers that
// it was cancelled, so the body returns through its frames the ordinary
// way, each letting go of what it holds and running nothing more of its
// work; no exception is thrown for it, so a cancel costs what the frames
// hold, not a search of the unwind tables.
//
// Stacks are stack slots (`yigin_yeri.h`) with a guard page below, taken
// when a coroutine's body starts and given back as soon as it returns (the
// thread keeps the last few given back, guarded and with their pages, for
// the next bodies that start: a body that returns between two values starts
// once per value; the one that returned last keeps its slot until it starts
// again or another body starts, so a body stepped in a loop starts where it
// left). A body starts on a full slot, where the builtins it
// calls run as they do anywhere, while fewer than `kFullBodies` bodies hold
// one; it keeps the pages its frames touched, but for those below its
// frames when it waits after going deep (a cheap test at each suspension
// tells). Past that, the bodies share a few full slots of the thread, each
// starting on one that no running body stands on (where each has one, on a
// small slot of its own): the one that runs has its frames there, and the
// frames of one that waits are copied out, the used part only, when another
// needs its slot, and back to the same addresses before it runs again; so a
// suspended body costs the bytes its frames use, a few hundred, not a page
// of stack. Whatever points into a body's frames is that body's own (the
// interpreter's share of each side of a switch is swapped with it), so the
// frames are whole whenever their body runs. A body that leaves its shared
// slot for another one's sake is copied out from a small stack of the
// thread's own (a switch through it costs a jump more). Under an
// address-space cap, and under AddressSanitizer (whose shadow of a stack
// cannot follow a copy), a body past the full ones starts on a small body
// slot instead, so that many suspended bodies cost a page of stack each and
// share their page tables. Code that finds its stack nearly used up
// continues on a fresh slot (`run_on_fresh_stack`), so a body's stack is a
// chain of slots; a body suspends and resumes on whichever it stands on. A
// running stack cannot move, and reserving address space ahead counts
// against a cap as much as mapping it, so a stack grows by segments: the
// fresh slot above a small one is twice its size, up to a full one, and the
// address space a body holds follows the depth it reached. A builtin that
// finds itself on a small slot moves to a full one, as does code that
// outgrew a full one; the thread keeps the last such full slot, guarded and
// with its pages, for the next move, as it keeps its own stack. A move to a
// fresh slot is a call with the stack pointer set to the slot's top (a
// switch of contexts under AddressSanitizer, which must hear of it, and off
// x86-64), so a builtin that moves costs a few instructions more than one
// that does not. While a coroutine runs, the bounds of the slot it stands
// on are the ones the call-depth check reads, and AddressSanitizer is told
// of every switch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <type_traits>

#include "ortaq/rc.h"
#include "ortaq/yigin_yeri.h"

namespace sirav {

class Coroutine : public RcBase {
public:
    // How many bodies may hold a full slot at once.
    static constexpr uint32_t kFullBodies = 64;

    // Idle: no stack held (but the slot of the one that returned last); the
    // next resumption runs the body from its start (a coroutine that never
    // ran, or whose body returned asking to run again). Suspended: the body
    // waits in `suspend`, its frames on its stack. Finished: the body
    // returned for good.
    enum class State : uint8_t { Idle, Running, Suspended, Finished };

    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;

    State state() const noexcept { return m_state; }

    // Runs the body until it suspends or returns. False, with nothing run,
    // when no stack can be had for it (`stack_slots::shortage` says why):
    // an idle coroutine finds no slot, or the guard of the slot the body
    // stands on cannot be placed. An exception that escaped the body is
    // thrown again here; `std::bad_alloc`, with nothing run, when the body
    // resuming this one stands on a shared slot and no room can be had for
    // the copy of its frames. A finished coroutine returns at once.
    bool resume();

protected:
    Coroutine() = default;
    virtual ~Coroutine();

    // Runs on the coroutine's stack from a resumption of an idle coroutine:
    // true when it is finished for good, false when it is to run again from
    // its start at the next resumption (the coroutine holds no stack
    // meanwhile, unless it returned last).
    virtual bool body() = 0;
    // Called by the body: hands control back to the resumer and answers true
    // when the coroutine is resumed to go on, false when it is cancelled:
    // the body then returns through its frames, running nothing more of its
    // work (a `suspend` meanwhile answers false at once). `std::bad_alloc`,
    // with the body still running, when it stands on a shared slot and no
    // room can be had for the copy of its frames.
    [[nodiscard]] bool suspend();
    // A suspended coroutine is resumed cancelled (see `suspend`), and its
    // body returns through its frames, each letting go of what it holds; an
    // exception escaping meanwhile is dropped. Nothing for a coroutine in
    // any other state. Derived destructors call it before their own members
    // go.
    void cancel() noexcept;
    // Whether the body runs cancelled.
    bool cancelled() const noexcept { return m_cancelled; }

private:
    friend struct CoroutineEntry;
    friend struct StackSharing;

    // The body parked last gives its slot back.
    static void unpark() noexcept;

    // The part of the shared slot a body's frames use, copied out while
    // another body's frames stand there.
    struct FrameCopy {
        char* bytes = nullptr;
        size_t size = 0;      // 0 while the frames stand on the shared slot
        size_t capacity = 0;  // room for the frames as they were when the body last left
        char* low = nullptr;  // where the copy goes back to
    };

    void* m_context = nullptr;       // the coroutine, while it is suspended
    void* m_caller = nullptr;        // the resumer, while the coroutine runs
    Coroutine* m_resumer = nullptr;  // the body that resumed this one, or none
    StackSlot m_slot;                // the slot the body started on
    StackSlot m_top;                 // the slot the body stands on while suspended
    FrameCopy m_copy;
    State m_state = State::Idle;
    bool m_cancelled = false;
    int8_t m_shared = -1;  // the shared slot the body started on, or none
    std::exception_ptr m_fault;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer: the resumer's stack, announced on each switch back.
    const void* m_caller_bottom = nullptr;
    size_t m_caller_size = 0;
#endif
};

// Runs `body(arg)` on the stack of `size` bytes from `base` up (its lowest
// page the guard, already protected) on this thread and returns when the
// body has returned. The stack's bounds are the ones the call-depth check
// reads meanwhile. The body must not let an exception escape.
void run_on_stack(char* base, size_t size, void (*body)(void*), void* arg) noexcept;

// What a fresh stack is for: code that outgrew the stack it stands on and
// goes on deeper (above a small slot one twice its size, at most a full
// one; above a full one a full one), or native code, whose frames no stack
// check sees, that found its stack short (`stack_short_for_native`,
// yigin.h): always a full one.
enum class FreshStack : uint8_t { Deeper, Native };

// Runs `body(arg)` on a fresh stack slot of the `kind` and returns true
// once the body has returned; false, with nothing run, when no slot can be
// had (`stack_slots::shortage` says why). Meanwhile the slot's bounds are
// the ones the call-depth check reads. A coroutine body may suspend inside:
// the slot is then part of the coroutine's stack until the body returns.
// An exception escaping `body` is thrown again here, on the caller's stack.
bool run_on_fresh_stack(void (*body)(void*), void* arg, FreshStack kind);

// Whether code runs on a small slot now (a generator body's, under an
// address-space cap).
bool on_small_stack() noexcept;

// Whether code runs now on a slot that generator bodies share: its frames
// there are copied out while another body of the slot runs, so a record
// that the thread reaches through a pointer (a loop that serves) stands
// on a fresh stack instead.
bool on_shared_stack() noexcept;

// Runs `work()` on a fresh stack slot, as `run_on_fresh_stack` does, and
// gives back what it returned (for a `void` work, true); none (false) when
// no slot can be had. For code that found its stack short (yigin.h).
template <typename Work>
auto try_on_fresh_stack(Work&& work, FreshStack kind = FreshStack::Deeper) {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        auto run = [&] { work(); };
        using Run = decltype(run);
        return run_on_fresh_stack([](void* raw) { (*static_cast<Run*>(raw))(); }, &run, kind);
    } else {
        std::optional<Result> result;
        auto run = [&] { result.emplace(work()); };
        using Run = decltype(run);
        if (!run_on_fresh_stack([](void* raw) { (*static_cast<Run*>(raw))(); }, &run, kind))
            return std::optional<Result>();
        return result;
    }
}

// The same for code with no error of its own to give: when no slot can be
// had, `std::bad_alloc` (the memory error of the statement that runs; the
// address space is what ran out).
template <typename Work>
auto on_fresh_stack(Work&& work, FreshStack kind = FreshStack::Deeper)
    -> std::invoke_result_t<Work&> {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
        if (!try_on_fresh_stack(work, kind)) throw std::bad_alloc();
    } else {
        auto result = try_on_fresh_stack(work, kind);
        if (!result) throw std::bad_alloc();
        return std::move(*result);
    }
}

}  // namespace sirav
