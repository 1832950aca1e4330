#include "ortaq/korutin.h"

#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>
#include <cstdint>
#include <utility>
#include <vector>

#include "ortaq/yigin.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace sirav {

namespace fctx = boost::context::detail;

namespace {

// Idle stacks kept for reuse. A pooled stack keeps at most its top
// `kKeptBytes` mapped in, so a reused stack faults little in (a page fault
// costs more than the calls that touched the page); the pages below are
// given back.
constexpr size_t kPoolLimit = 8;
constexpr size_t kKeptBytes = size_t{4} << 20;
// How deep a shallow body's frames reach at most.
constexpr size_t kWarmBytes = size_t{256} << 10;

size_t page_size() noexcept {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// The tide mark: the page just below a stack's warm top is filled with this
// word whenever the stack is handed out. A shallow body never reaches it; a
// deeper one writes over it on the way down (frames are written as they are
// entered), and only then are the deep pages given back: the system call
// costs more than a shallow generator's whole run.
constexpr uint64_t kTideMark = 0x7469646520206d6bULL;

char* tide_page(char* base, size_t size) noexcept {
    return base + size - kWarmBytes - page_size();
}

// Reads and writes below live frames: AddressSanitizer's shadow of them
// does not apply.
[[gnu::no_sanitize_address]] void set_tide_mark(char* page) noexcept {
    auto* words = reinterpret_cast<uint64_t*>(page);
    for (size_t i = 0; i < page_size() / sizeof(uint64_t); ++i)
        words[i] = kTideMark;
}

[[gnu::no_sanitize_address]] bool tide_mark_intact(const char* page) noexcept {
    const auto* words = reinterpret_cast<const uint64_t*>(page);
    uint64_t differ = 0;
    for (size_t i = 0; i < page_size() / sizeof(uint64_t); ++i)
        differ |= words[i] ^ kTideMark;
    return differ == 0;
}

struct IdleStack {
    char* base;
    size_t size;
};

// Unmaps what it still holds when the thread ends.
struct StackPool {
    std::vector<IdleStack> idle;
    ~StackPool() {
        for (const IdleStack& s : idle)
            munmap(s.base, s.size);
    }
};
thread_local StackPool t_pool;

// The coroutine's unwinding exception: derived from nothing, so handlers
// that catch library exceptions by type let it pass.
struct Unwinding {};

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

Coroutine::Stack Coroutine::acquire_stack() noexcept {
    if (!t_pool.idle.empty()) {
        IdleStack s = t_pool.idle.back();
        t_pool.idle.pop_back();
        return Stack{s.base, s.size};
    }
    void* mapped = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) return Stack{};
    char* base = static_cast<char*>(mapped);
    // The guard page: running off the bottom faults instead of writing into
    // whatever lies below.
    if (mprotect(base, page_size(), PROT_NONE) != 0) {
        munmap(base, kStackSize);
        return Stack{};
    }
    set_tide_mark(tide_page(base, kStackSize));
    return Stack{base, kStackSize};
}

void Coroutine::release_stack(Stack stack) noexcept {
    if (!stack.base) return;
    if (t_pool.idle.size() >= kPoolLimit) {
        munmap(stack.base, stack.size);
        return;
    }
    // Deep recursion may have touched many pages: an idle stack keeps only
    // its top.
    char* tide = tide_page(stack.base, stack.size);
    if (!tide_mark_intact(tide)) {
        char* deep = stack.base + page_size();
        madvise(deep, stack.base + stack.size - kKeptBytes - deep, MADV_DONTNEED);
        set_tide_mark(tide);
    }
    t_pool.idle.push_back(IdleStack{stack.base, stack.size});
}

// The first frame on a coroutine's stack.
struct CoroutineEntry {
    [[noreturn]] static void enter(fctx::transfer_t from) {
        auto* self = static_cast<Coroutine*>(from.data);
        self->m_caller = from.fctx;
        finish_switch(nullptr, &self->m_caller_bottom, &self->m_caller_size);
        try {
            self->body();
        } catch (const Unwinding&) {
        } catch (...) {
            self->m_fault = std::current_exception();
        }
        self->m_state = Coroutine::State::Finished;
        // This stack is never switched to again: its fake frames go.
        start_switch(nullptr, self->m_caller_bottom, self->m_caller_size);
        fctx::jump_fcontext(self->m_caller, nullptr);
        __builtin_unreachable();
    }
};

Coroutine::~Coroutine() {
    // A derived destructor has unwound a suspended coroutine; one that never
    // finished leaves its stack mapped rather than freeing live frames.
    if (m_state != State::Suspended) release_stack(std::exchange(m_stack, Stack{}));
}

bool Coroutine::resume() {
    if (m_state == State::Finished) return true;
    if (m_state == State::Unstarted) {
        m_stack = acquire_stack();
        if (!m_stack.base) return false;
        m_context = fctx::make_fcontext(m_stack.base + m_stack.size, m_stack.size - page_size(),
                                        &CoroutineEntry::enter);
    }
    m_state = State::Running;
    detail::StackBounds own = detail::bounds_of_stack(
        reinterpret_cast<uintptr_t>(m_stack.base) + page_size(), m_stack.size - page_size());
    detail::StackBounds saved = swap_stack_bounds(own);
    void* fake_stack = nullptr;
    start_switch(&fake_stack, m_stack.base + page_size(), m_stack.size - page_size());
    fctx::transfer_t back = fctx::jump_fcontext(m_context, this);
    finish_switch(fake_stack, nullptr, nullptr);
    swap_stack_bounds(saved);
    m_context = back.fctx;
    if (m_state == State::Finished) {
        m_context = nullptr;
        release_stack(std::exchange(m_stack, Stack{}));
        if (m_fault) std::rethrow_exception(std::exchange(m_fault, nullptr));
    }
    return true;
}

void Coroutine::suspend() {
    if (m_unwinding) throw Unwinding{};
    m_state = State::Suspended;
    void* fake_stack = nullptr;
    start_switch(&fake_stack, m_caller_bottom, m_caller_size);
    fctx::transfer_t back = fctx::jump_fcontext(m_caller, nullptr);
    finish_switch(fake_stack, &m_caller_bottom, &m_caller_size);
    m_caller = back.fctx;
    if (m_unwinding) throw Unwinding{};
}

namespace {

struct StackRun {
    void (*body)(void*);
    void* arg;
    void* caller = nullptr;
    const void* caller_bottom = nullptr;
    size_t caller_size = 0;
};

[[noreturn]] void enter_stack_run(fctx::transfer_t from) {
    auto* run = static_cast<StackRun*>(from.data);
    run->caller = from.fctx;
    finish_switch(nullptr, &run->caller_bottom, &run->caller_size);
    run->body(run->arg);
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
    detail::t_stack_bounds =
        detail::bounds_of_stack(reinterpret_cast<uintptr_t>(base) + page_size(), size - page_size());
    void* fake_stack = nullptr;
    start_switch(&fake_stack, base + page_size(), size - page_size());
    fctx::jump_fcontext(context, &run);
    finish_switch(fake_stack, nullptr, nullptr);
    detail::t_stack_bounds = saved;
}

void Coroutine::unwind() noexcept {
    if (m_state != State::Suspended) return;
    m_unwinding = true;
    resume();
}

}  // namespace sirav
