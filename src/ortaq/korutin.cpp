#include "ortaq/korutin.h"

#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

[[gnu::always_inline]] inline detail::StackBounds bounds_of(const StackSlot& slot) noexcept {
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

// The slots the thread's bodies share past the full ones (korutin.h), and
// what the copies of their frames need.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kShareSlots = true;
#else
// AddressSanitizer keeps a shadow of each stack that a copy of frames does
// not carry; elsewhere the stack pointer is not read.
constexpr bool kShareSlots = false;
#endif

// A body that resumes another keeps its frames where they are whenever the
// other stands on another slot: a body starting takes a shared slot that
// no running body stands on, so a few nested ones run without a copy.
constexpr uint8_t kSharedSlots = 8;
// Below the stack pointer read where code leaves a shared slot, what the
// way out pushes there (callee-saved registers, a return address) fits
// with room to spare.
constexpr size_t kLeaveMargin = 256;
constexpr size_t kSwitchStackSize = size_t{64} << 10;

struct SharedSlot {
    StackSlot slot;                 // taken when a body first needs it, kept by the thread
    Coroutine* occupant = nullptr;  // the body whose frames stand there now, or none
    char* low = nullptr;            // their lowest byte, while their code runs elsewhere
};
thread_local SharedSlot t_shared[kSharedSlots];
// Where a body standing on a shared slot is copied out from when another
// body of the slot is to run.
thread_local char* t_switch_stack = nullptr;
// The shared slot the last body to start there took, of those whose body
// waits.
thread_local uint8_t t_last_shared = 0;
// The body whose code runs now, or none.
thread_local Coroutine* t_current = nullptr;
// The context a switch through the switching stack came from, for the
// side it arrives at.
thread_local void* t_switched_from = nullptr;

[[gnu::always_inline]] inline char* stack_pointer() noexcept {
    char* sp = nullptr;
#if defined(__x86_64__)
    asm volatile("movq %%rsp, %0" : "=r"(sp));
#endif
    return sp;
}

// A body that waits on a full slot of its own keeps the pages its frames
// touched. One that went deep (a recursion, a deep builtin) and waits
// shallow gives back the pages below its frames: marks stand in a page
// `kProbeDepth` below the slot's top, and a suspension that finds them
// overwritten knows the frames went past them; it gives back every page
// below its own frames and writes the marks again. Frames that pass the
// page leave a mark of the eight whole only by chance. A page all zero
// (never touched, or given back) takes the marks as it is: the same test
// the pool makes of a slot given back. The test costs a suspension a few
// loads of words in cache, and nothing else of a body touches the page.
// Off under AddressSanitizer, which keeps a shadow of each stack, and
// where the stack pointer is not read.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kGiveBackDeepPages = true;
#else
constexpr bool kGiveBackDeepPages = false;
#endif
constexpr size_t kProbeDepth = size_t{64} << 10;
constexpr uint64_t kProbeMark = 0x5fa3'91c7'e04d'2b68;
// Eight words at offsets of different residues, in eight cache lines.
constexpr size_t kProbeWords = 8;
constexpr size_t kProbeStride = 520;
// Below the stack pointer, room for the frames of the call that gives the
// pages back.
constexpr size_t kGiveBackMargin = 1024;

char* probe_page(const StackSlot& slot) noexcept {
    return slot.top() - kProbeDepth - page_size();
}

uint64_t& probe_word(char* page, size_t i) noexcept {
    return *reinterpret_cast<uint64_t*>(page + i * kProbeStride);
}

// The marks are not whole: the pages below the frames go back when the
// frames went past them (the page is not all zero), and the marks are
// written again.
[[gnu::noinline]] void renew_probe(const StackSlot& slot, char* sp) noexcept {
    char* page = probe_page(slot);
    uint64_t any = 0;
    for (size_t i = 0; i < kProbeWords; ++i)
        any |= probe_word(page, i);
    if (any) {
        auto high = reinterpret_cast<uintptr_t>(sp - kGiveBackMargin) & ~(page_size() - 1);
        char* bottom = bottom_of(slot);
        madvise(bottom, reinterpret_cast<char*>(high) - bottom, MADV_DONTNEED);
    }
    for (size_t i = 0; i < kProbeWords; ++i)
        probe_word(page, i) = kProbeMark;
}

// Called where a body suspends, standing on its own full slot.
[[gnu::always_inline]] inline void give_back_deep_pages(const StackSlot& slot) noexcept {
    char* page = probe_page(slot);
    char* sp = stack_pointer();
    // Frames that wait below the marks hold them: nothing to tell.
    if (sp - kGiveBackMargin < page + page_size()) return;
    uint64_t changed = 0;
#pragma GCC unroll 8
    for (size_t i = 0; i < kProbeWords; ++i)
        changed |= probe_word(page, i) ^ kProbeMark;
    if (changed) [[unlikely]]
        renew_probe(slot, sp);
}

bool shared_slot_ready(SharedSlot& shared) noexcept {
    if (shared.slot) return true;
    if (!t_switch_stack) {
        t_switch_stack = static_cast<char*>(std::malloc(kSwitchStackSize));
        if (!t_switch_stack) return false;
    }
    shared.slot = stack_slots::acquire(stack_slots::SlotUse::Full);
    return static_cast<bool>(shared.slot);
}

// The shared slot for a body that starts now: one nobody stands on, else
// one not yet taken, else one whose body waits, in turn; none while a body
// that runs, or waits for one it resumed, stands on each.
int choose_shared_slot() noexcept {
    int unused = -1;
    for (int i = 0; i < kSharedSlots; ++i) {
        if (!t_shared[i].slot) {
            if (unused < 0) unused = i;
        } else if (!t_shared[i].occupant) {
            return i;
        }
    }
    if (unused >= 0) return unused;
    for (int step = 1; step <= kSharedSlots; ++step) {
        int i = (t_last_shared + step) % kSharedSlots;
        if (t_shared[i].occupant->state() != Coroutine::State::Running) {
            t_last_shared = static_cast<uint8_t>(i);
            return i;
        }
    }
    return -1;
}

// A slot for a body that starts now: a full one of its own while fewer than
// `kFullBodies` bodies hold one, else a shared one (`shared` its index),
// else, under a cap and wherever no shared slot can be had, a small one.
StackSlot take_start_slot(int& shared) noexcept {
    const bool capped = stack_slots::capped();
    const bool full = t_full_bodies < Coroutine::kFullBodies && !capped;
    shared = kShareSlots && !full && !capped ? choose_shared_slot() : -1;
    if (shared >= 0)
        return shared_slot_ready(t_shared[shared]) ? t_shared[shared].slot : StackSlot{};
    StackSlot slot = take_kept_or_new(full);
    if (slot && !slot.small()) ++t_full_bodies;
    return slot;
}

void give_back_start_slot(StackSlot slot, bool shared) noexcept {
    if (!slot || shared) return;
    if (!slot.small()) --t_full_bodies;
    if (kPoolsKeepBlocks && t_kept_count < kKeptStarts) {
        t_kept_starts[t_kept_count++] = slot;
        return;
    }
    stack_slots::release(slot);
}

// The body that returned last, asking to run again, keeps its slot until
// it runs again or another body needs one: a body the machine runs returns
// after each value, and the one stepped in a loop starts on its slot as it
// left it, with no trip through the kept ones. One at most, so bodies that
// wait between values hold no stack.
thread_local Coroutine* t_parked = nullptr;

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
    [[noreturn]] static void enter(fctx::transfer_t from);
};

// The copies of frames on the shared slots, and the switches that need
// them. Invariant: a body whose code runs has its frames on the shared slot
// it started on; the frames of the others that started there are either on
// it (one body at most, `occupant`) or copied out.
struct StackSharing {
    static bool is_shared(const Coroutine* body) noexcept { return body && body->m_shared >= 0; }
    static SharedSlot& slot_of(const Coroutine& body) noexcept { return t_shared[body.m_shared]; }
    // Whether code standing on `running` stands on the shared slot of `body`.
    static bool stands_on(const StackSlot& running, const Coroutine& body) noexcept {
        return running.base == slot_of(body).slot.base;
    }

    // The body whose code runs now, `body` (none: no body), is about to
    // leave its frames on its shared slot to another body's code: room for
    // their copy, and where they end. False when no room can be had.
    static bool prepare_leave(Coroutine* body) noexcept {
        if (!is_shared(body)) return true;
        SharedSlot& shared = slot_of(*body);
        // Standing elsewhere, its frames there end where it left the slot.
        char* low = stands_on(t_running, *body) ? stack_pointer() - kLeaveMargin : shared.low;
        size_t size = static_cast<size_t>(shared.slot.top() - low);
        Coroutine::FrameCopy& copy = body->m_copy;
        if (copy.capacity < size) {
            void* bytes = std::malloc(size);
            if (!bytes) return false;
            std::free(copy.bytes);
            copy.bytes = static_cast<char*>(bytes);
            copy.capacity = size;
        }
        shared.low = low;
        return true;
    }

    // Code goes on deeper on another slot: when it stands on a shared one,
    // its frames there end here.
    static void note_move_off() noexcept {
        if (is_shared(t_current) && stands_on(t_running, *t_current))
            slot_of(*t_current).low = stack_pointer() - kLeaveMargin;
    }

    static void copy_out(Coroutine& body, char* low) noexcept {
        SharedSlot& shared = slot_of(body);
        size_t size = static_cast<size_t>(shared.slot.top() - low);
        std::memcpy(body.m_copy.bytes, low, size);
        body.m_copy.size = size;
        body.m_copy.low = low;
        shared.occupant = nullptr;
    }

    // A body that never ran finds the slot empty.
    static void copy_in(Coroutine& body) noexcept {
        SharedSlot& shared = slot_of(body);
        Coroutine::FrameCopy& copy = body.m_copy;
        if (copy.size) std::memcpy(copy.low, copy.bytes, copy.size);
        shared.low = copy.size ? copy.low : shared.slot.top();
        copy.size = 0;
        shared.occupant = &body;
    }

    static fctx::fcontext_t fresh_context(const Coroutine& body) noexcept {
        const StackSlot& slot = slot_of(body).slot;
        return fctx::make_fcontext(slot.top(), usable_size(slot), &CoroutineEntry::enter);
    }

    // A switch from a body standing on a shared slot to another body of
    // the slot: the first frame on the switching stack copies the leaving
    // body out and the other in, then goes on to it.
    struct Switch {
        fctx::fcontext_t to;
        void* data;
        Coroutine* leaving;  // none when the leaving body's frames are done
        Coroutine* target;
    };

    [[noreturn]] static void switch_over(fctx::transfer_t from) {
        // The request stands in the leaving frames: read before they go.
        Switch request = *static_cast<Switch*>(from.data);
        if (request.leaving) copy_out(*request.leaving, static_cast<char*>(from.fctx));
        copy_in(*request.target);
        if (!request.to) request.to = fresh_context(*request.target);
        t_switched_from = from.fctx;
        // The switching stack is never switched back to: each switch starts
        // it afresh.
        fctx::jump_fcontext(request.to, request.data);
        __builtin_unreachable();
    }

    // Jumps from code standing on `running` to `to`, a context of `target`
    // (none: code of no body), with `data`; a null `to` starts `target`'s
    // body on its shared slot. When the target started on a shared slot,
    // its frames are put back there first, and those standing there copied
    // out.
    [[gnu::always_inline]] static fctx::transfer_t jump(fctx::fcontext_t to, Coroutine* target,
                                                        void* data, const StackSlot& running) {
        if (is_shared(target)) [[unlikely]]
            return jump_to_shared(to, *target, data, running);
        return fctx::jump_fcontext(to, data);
    }

    [[gnu::noinline]] static fctx::transfer_t jump_to_shared(fctx::fcontext_t to, Coroutine& target,
                                                             void* data, const StackSlot& running) {
        SharedSlot& shared = slot_of(target);
        if (shared.occupant != &target) {
            if (stands_on(running, target)) {
                Switch request{to, data, shared.occupant, &target};
                fctx::fcontext_t over = fctx::make_fcontext(t_switch_stack + kSwitchStackSize,
                                                            kSwitchStackSize, &switch_over);
                return fctx::jump_fcontext(over, &request);
            }
            if (Coroutine* occupant = shared.occupant) copy_out(*occupant, shared.low);
            copy_in(target);
        }
        if (!to) to = fresh_context(target);
        return fctx::jump_fcontext(to, data);
    }

    // The context that the switch arriving here came from.
    static void* arrived_from(fctx::transfer_t back) noexcept {
        if (t_switched_from) [[unlikely]]
            return std::exchange(t_switched_from, nullptr);
        return back.fctx;
    }

    // The body's frames are done: nothing of them is kept.
    static void forget(Coroutine& body) noexcept {
        if (!is_shared(&body)) return;
        SharedSlot& shared = slot_of(body);
        if (shared.occupant == &body) shared.occupant = nullptr;
        body.m_copy.size = 0;
    }

    static void drop_copy(Coroutine& body) noexcept {
        forget(body);
        std::free(std::exchange(body.m_copy.bytes, nullptr));
        body.m_copy.capacity = 0;
    }
};

void CoroutineEntry::enter(fctx::transfer_t from) {
    auto* self = static_cast<Coroutine*>(from.data);
    self->m_caller = StackSharing::arrived_from(from);
    finish_switch(nullptr, SIRAV_CALLER_STACK_OUT(self));
    bool finished = true;
    try {
        finished = self->body();
    } catch (...) {
        self->m_fault = std::current_exception();
    }
    self->m_state = finished ? Coroutine::State::Finished : Coroutine::State::Idle;
    StackSharing::forget(*self);
    // This stack is never switched to again: its fake frames go.
    start_switch(nullptr, SIRAV_CALLER_STACK(self));
    StackSharing::jump(self->m_caller, self->m_resumer, nullptr, t_running);
    __builtin_unreachable();
}

Coroutine::~Coroutine() {
    if (t_parked == this) t_parked = nullptr;
    // A derived destructor has cancelled a suspended coroutine; one whose
    // cancel could not run leaves its stack mapped rather than freeing live
    // frames.
    if (m_state != State::Suspended)
        give_back_start_slot(std::exchange(m_slot, StackSlot{}), m_shared >= 0);
    StackSharing::drop_copy(*this);
}

void Coroutine::unpark() noexcept {
    if (!t_parked) return;
    Coroutine& parked = *std::exchange(t_parked, nullptr);
    give_back_start_slot(std::exchange(parked.m_slot, StackSlot{}), false);
}

bool Coroutine::resume() {
    if (m_state == State::Finished) return true;
    if (m_state == State::Idle) {
        if (t_parked == this) {
            // Its own slot, kept since it returned.
            t_parked = nullptr;
        } else if (!m_slot) {
            // (A slot is still held when its guard could not be placed.)
            unpark();
            int shared = -1;
            m_slot = take_start_slot(shared);
            m_shared = static_cast<int8_t>(shared);
            if (!m_slot) return false;
        }
        m_top = m_slot;
        // On the shared slot, made once the slot is clear for it.
        m_context = m_shared >= 0 ? nullptr
                                  : fctx::make_fcontext(m_slot.top(), usable_size(m_slot),
                                                        &CoroutineEntry::enter);
    }
    if (!stack_slots::guard(m_top, t_running)) return false;
    if (!StackSharing::prepare_leave(t_current)) throw std::bad_alloc();
    m_state = State::Running;
    m_resumer = std::exchange(t_current, this);
    StackSlot resumer = std::exchange(t_running, m_top);
    detail::StackBounds saved = swap_stack_bounds(bounds_of(m_top));
    void* fake_stack = nullptr;
    start_switch(&fake_stack, bottom_of(m_top), usable_size(m_top));
    fctx::transfer_t back = StackSharing::jump(m_context, this, this, resumer);
    m_context = StackSharing::arrived_from(back);
    finish_switch(fake_stack, nullptr, nullptr);
    t_current = m_resumer;
    m_top = t_running;
    come_back_to(resumer);
    swap_stack_bounds(saved);
    if (m_state != State::Suspended) {
        // The body returned: its stack goes back at once, or waits parked
        // for it to start again.
        m_context = nullptr;
        m_top = StackSlot{};
        if (m_state == State::Idle && m_shared < 0 && !m_fault && kPoolsKeepBlocks) [[likely]] {
            unpark();
            t_parked = this;
            return true;
        }
        give_back_start_slot(std::exchange(m_slot, StackSlot{}), m_shared >= 0);
        StackSharing::drop_copy(*this);
        m_shared = -1;
        if (m_fault) std::rethrow_exception(std::exchange(m_fault, nullptr));
    }
    return true;
}

bool Coroutine::suspend() {
    if (m_cancelled) return false;
    if (!StackSharing::prepare_leave(this)) throw std::bad_alloc();
    if (kGiveBackDeepPages && m_shared < 0 && !m_slot.small() && t_running.base == m_slot.base)
        give_back_deep_pages(m_slot);
    m_state = State::Suspended;
    void* fake_stack = nullptr;
    start_switch(&fake_stack, SIRAV_CALLER_STACK(this));
    fctx::transfer_t back = StackSharing::jump(m_caller, m_resumer, nullptr, t_running);
    m_caller = StackSharing::arrived_from(back);
    finish_switch(fake_stack, SIRAV_CALLER_STACK_OUT(this));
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

bool on_shared_stack() noexcept {
    return StackSharing::is_shared(t_current) && StackSharing::stands_on(t_running, *t_current);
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
    StackSharing::note_move_off();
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
