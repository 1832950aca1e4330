#include "ortaq/korutin.h"

#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>
#include <cstdint>
#include <utility>

#include "ortaq/havuz.h"
#include "ortaq/yigin.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace sirav {

namespace fctx = boost::context::detail;

namespace {

const size_t g_page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
size_t page_size() noexcept {
    return g_page_size;
}

// The slot code runs on now; none on the thread's own stack and on the
// stack of `run_on_stack`.
thread_local StackSlot t_running;

// A full slot kept from one run on a fresh stack to the next, with its
// guard and the pages its frames touched, as a thread keeps its own
// stack's: a builtin called from a generator body's small slot moves to a
// full one on every call, and this one is had without asking the pool.
// Its bounds are kept with it.
thread_local StackSlot t_spare;
thread_local detail::StackBounds t_spare_bounds;

// The usable part of a slot, above its guard page.
char* bottom_of(const StackSlot& slot) noexcept {
    return slot.base + page_size();
}
size_t usable_size(const StackSlot& slot) noexcept {
    return slot.size - page_size();
}

detail::StackBounds bounds_of(const StackSlot& slot) noexcept {
    auto low = reinterpret_cast<uintptr_t>(bottom_of(slot));
    return slot.small() ? detail::bounds_of_small_stack(low, usable_size(slot))
                        : detail::bounds_of_stack(low, usable_size(slot));
}

// The slots of coroutine bodies that returned, the last given back last:
// the next body that starts takes the last of its size. A body the machine
// runs returns after each value and starts again for the next, and each
// nested resumption starts one: a few kept spare the pool its bookkeeping
// (none under AddressSanitizer, ortaq/havuz.h).
constexpr uint32_t kKeptStarts = 4;
thread_local StackSlot t_kept_starts[kKeptStarts];
thread_local uint32_t t_kept_count = 0;
// The bodies that hold a full slot now.
thread_local uint32_t t_full_bodies = 0;

StackSlot take_kept_or_new(bool full) noexcept {
    for (uint32_t i = t_kept_count; i-- > 0;) {
        if (t_kept_starts[i].small() == full) continue;
        StackSlot slot = t_kept_starts[i];
        t_kept_starts[i] = t_kept_starts[--t_kept_count];
        return slot;
    }
    return stack_slots::acquire(full ? stack_slots::SlotUse::Full : stack_slots::SlotUse::Body);
}

StackSlot take_start_slot() noexcept {
    const bool full = t_full_bodies < Coroutine::kFullBodies && !stack_slots::capped();
    StackSlot slot = take_kept_or_new(full);
    if (slot && !slot.small()) ++t_full_bodies;
    return slot;
}

void give_back_start_slot(StackSlot slot) noexcept {
    if (!slot) return;
    if (!slot.small()) --t_full_bodies;
    if (kPoolsKeepBlocks && t_kept_count < kKeptStarts) {
        t_kept_starts[t_kept_count++] = slot;
        return;
    }
    stack_slots::release(slot);
}

// Back on the stack that `running` stood on: its guard may have been taken
// down meanwhile (it was idle) and goes up again before more of its code
// runs. Should that fail, the stack runs on without it: the call-depth
// check still keeps frames off its bottom.
void come_back_to(const StackSlot& running) noexcept {
    t_running = running;
    (void)stack_slots::guard(running, StackSlot{});
}

// AddressSanitizer keeps a shadow of each stack and must hear of every
// switch; without it these compile to nothing.
inline void start_switch(void** fake_stack, const void* bottom, size_t size) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
    (void)fake_stack, (void)bottom, (void)size;
#endif
}

inline void finish_switch(void* fake_stack, const void** bottom, size_t* size) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(fake_stack, bottom, size);
#else
    (void)fake_stack, (void)bottom, (void)size;
#endif
}

}  // namespace

// The resumer's stack as AddressSanitizer must hear of it on each switch
// back; kept by a coroutine only in its builds.
#if defined(__SANITIZE_ADDRESS__)
#define SIRAV_CALLER_STACK(self) (self)->m_caller_bottom, (self)->m_caller_size
#define SIRAV_CALLER_STACK_OUT(self) &(self)->m_caller_bottom, &(self)->m_caller_size
#else
#define SIRAV_CALLER_STACK(self) nullptr, 0
#define SIRAV_CALLER_STACK_OUT(self) nullptr, nullptr
#endif

// The first frame on a coroutine's stack.
struct CoroutineEntry {
    [[noreturn]] static void enter(fctx::transfer_t from) {
        auto* self = static_cast<Coroutine*>(from.data);
        self->m_caller = from.fctx;
        finish_switch(nullptr, SIRAV_CALLER_STACK_OUT(self));
        bool finished = true;
        try {
            finished = self->body();
        } catch (...) {
            self->m_fault = std::current_exception();
        }
        self->m_state = finished ? Coroutine::State::Finished : Coroutine::State::Idle;
        // This stack is never switched to again: its fake frames go.
        start_switch(nullptr, SIRAV_CALLER_STACK(self));
        fctx::jump_fcontext(self->m_caller, nullptr);
        __builtin_unreachable();
    }
};

Coroutine::~Coroutine() {
    // A derived destructor has cancelled a suspended coroutine; one whose
    // cancel could not run leaves its stack mapped rather than freeing live
    // frames.
    if (m_state != State::Suspended) give_back_start_slot(std::exchange(m_slot, StackSlot{}));
}

bool Coroutine::resume() {
    if (m_state == State::Finished) return true;
    if (m_state == State::Idle && !m_slot) {
        m_slot = take_start_slot();
        if (!m_slot) return false;
        m_top = m_slot;
        m_context = fctx::make_fcontext(m_slot.top(), usable_size(m_slot), &CoroutineEntry::enter);
    }
    if (!stack_slots::guard(m_top, t_running)) return false;
    m_state = State::Running;
    StackSlot resumer = std::exchange(t_running, m_top);
    detail::StackBounds saved = swap_stack_bounds(bounds_of(m_top));
    void* fake_stack = nullptr;
    start_switch(&fake_stack, bottom_of(m_top), usable_size(m_top));
    fctx::transfer_t back = fctx::jump_fcontext(m_context, this);
    finish_switch(fake_stack, nullptr, nullptr);
    m_top = t_running;
    come_back_to(resumer);
    swap_stack_bounds(saved);
    m_context = back.fctx;
    if (m_state != State::Suspended) {
        // The body returned: its stack goes back at once.
        m_context = nullptr;
        m_top = StackSlot{};
        give_back_start_slot(std::exchange(m_slot, StackSlot{}));
        if (m_fault) std::rethrow_exception(std::exchange(m_fault, nullptr));
    }
    return true;
}

bool Coroutine::suspend() {
    if (m_cancelled) return false;
    m_state = State::Suspended;
    void* fake_stack = nullptr;
    start_switch(&fake_stack, SIRAV_CALLER_STACK(this));
    fctx::transfer_t back = fctx::jump_fcontext(m_caller, nullptr);
    finish_switch(fake_stack, SIRAV_CALLER_STACK_OUT(this));
    m_caller = back.fctx;
    return !m_cancelled;
}

void Coroutine::cancel() noexcept {
    if (m_state != State::Suspended) return;
    m_cancelled = true;
    try {
        (void)resume();
    } catch (...) {
        // What failed while the frames let go has no one to hear of it.
    }
}

namespace {

// A body run on another stack, and the way back to the stack it left.
struct StackRun {
    void (*body)(void*);
    void* arg;
    void* caller = nullptr;
    const void* caller_bottom = nullptr;
    size_t caller_size = 0;
    std::exception_ptr fault{};  // what escaped the body of a fresh-stack run
};

[[noreturn]] void enter_stack_run(fctx::transfer_t from) {
    auto* run = static_cast<StackRun*>(from.data);
    run->caller = from.fctx;
    finish_switch(nullptr, &run->caller_bottom, &run->caller_size);
    try {
        run->body(run->arg);
    } catch (...) {
        run->fault = std::current_exception();
    }
    // This stack's fake frames go: it is not switched to again.
    start_switch(nullptr, run->caller_bottom, run->caller_size);
    fctx::jump_fcontext(run->caller, nullptr);
    __builtin_unreachable();
}

}  // namespace

void run_on_stack(char* base, size_t size, void (*body)(void*), void* arg) noexcept {
    StackRun run{body, arg};
    fctx::fcontext_t context =
        fctx::make_fcontext(base + size, size - page_size(), &enter_stack_run);
    // The thread's own bounds are not asked for: they are put back as found.
    detail::StackBounds saved = detail::t_stack_bounds;
    detail::t_stack_bounds = detail::bounds_of_stack(
        reinterpret_cast<uintptr_t>(base) + page_size(), size - page_size());
    StackSlot left = std::exchange(t_running, StackSlot{});
    void* fake_stack = nullptr;
    start_switch(&fake_stack, base + page_size(), size - page_size());
    fctx::jump_fcontext(context, &run);
    finish_switch(fake_stack, nullptr, nullptr);
    t_running = left;
    detail::t_stack_bounds = saved;
    // The body was to let nothing escape: ends the process, as an exception
    // leaving a `noexcept` function does.
    if (run.fault) std::rethrow_exception(std::move(run.fault));
}

bool on_small_stack() noexcept {
    return t_running.small();
}

namespace {

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
// Calls `body(arg)` with the stack pointer at `top` and comes back to the
// caller's stack: a move to a fresh slot is a call, not a switch of
// contexts. The frame pointer keeps the way back, for unwinders and
// debuggers as for the return. AddressSanitizer must hear of every change
// of stack, so its builds switch contexts instead.
#define SIRAV_CALL_ON_STACK 1
extern "C" void sirav_call_on_stack(char* top, void (*body)(void*), void* arg);
asm(R"(
    .text
    .p2align 4
    .globl sirav_call_on_stack
    .hidden sirav_call_on_stack
    .type sirav_call_on_stack, @function
sirav_call_on_stack:
    .cfi_startproc
    endbr64
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    movq %rdi, %rsp
    movq %rdx, %rdi
    callq *%rsi
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size sirav_call_on_stack, .-sirav_call_on_stack
)");

// The body of a run on a fresh stack, on that stack: what escapes it is
// thrown again on the caller's.
void call_stack_run(void* raw) {
    auto* run = static_cast<StackRun*>(raw);
    try {
        run->body(run->arg);
    } catch (...) {
        run->fault = std::current_exception();
    }
}
#endif

}  // namespace

bool run_on_fresh_stack(void (*body)(void*), void* arg, FreshStack kind) {
    // A body that outgrew its small stack goes on on one twice the size; a
    // builtin, and whatever outgrew a full stack, on a full one.
    bool full = !t_running.small() || kind == FreshStack::Native;
    StackSlot slot;
    detail::StackBounds bounds;
    if (full && t_spare) [[likely]] {
        slot = std::exchange(t_spare, StackSlot{});
        bounds = t_spare_bounds;
    } else {
        slot = full ? stack_slots::acquire() : stack_slots::acquire_larger(t_running);
        if (!slot) return false;
        bounds = bounds_of(slot);
    }
    if (!stack_slots::guard(slot, t_running)) {
        stack_slots::release(slot);
        return false;
    }
    StackRun run{body, arg};
    StackSlot left = std::exchange(t_running, slot);
    detail::StackBounds saved = swap_stack_bounds(bounds);
#ifdef SIRAV_CALL_ON_STACK
    sirav_call_on_stack(slot.top(), &call_stack_run, &run);
#else
    fctx::fcontext_t context = fctx::make_fcontext(slot.top(), usable_size(slot), &enter_stack_run);
    void* fake_stack = nullptr;
    start_switch(&fake_stack, bottom_of(slot), usable_size(slot));
    fctx::jump_fcontext(context, &run);
    finish_switch(fake_stack, nullptr, nullptr);
#endif
    come_back_to(left);
    detail::t_stack_bounds = saved;
    if (full && !t_spare) {
        t_spare = slot;
        t_spare_bounds = bounds;
    } else {
        stack_slots::release(slot);
    }
    if (run.fault) [[unlikely]]
        std::rethrow_exception(std::move(run.fault));
    return true;
}

}  // namespace sirav
