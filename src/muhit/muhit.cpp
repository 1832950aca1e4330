/*
 * Stores a scope's slots, finds names among them, and recycles scope blocks per thread. A search
 * scans a small scope and asks the hash index of a larger one; the index holds positions only, so
 * an append has to keep slots, name bits and index in step. A miss in an indexed scope may first
 * bind that scope's deferred names and then search again. Definitions write to one scope, while
 * global assignment climbs to the root; failures come back as a Flow.
 */
#include "muhit/muhit.h"

#include <new>

#include "sintaksis/agac.h"

namespace sirav {

// --- EnvSlots ------------------------------------------------------------------

EnvSlots::~EnvSlots() {
    // Slots are built by placement new in raw storage, so they are destroyed by hand, and only a
    // heap block is given back.
    for (uint32_t i = 0; i < m_size; ++i)
        m_data[i].~EnvSlot();
    if (m_data != inline_data()) ::operator delete(m_data);
}

// Allocates exactly n slots; the doubling (4, 8, 16) is done by push_back. Positions survive the
// move, but pointers and references to slots do not.
void EnvSlots::reserve(uint32_t n) {
    if (n <= m_capacity) return;
    auto* fresh = static_cast<EnvSlot*>(::operator new(sizeof(EnvSlot) * n));
    for (uint32_t i = 0; i < m_size; ++i) {
        new (&fresh[i]) EnvSlot(std::move(m_data[i]));
        m_data[i].~EnvSlot();
    }
    if (m_data != inline_data()) ::operator delete(m_data);
    m_data = fresh;
    m_capacity = n;
}

// --- Environment ---------------------------------------------------------------

namespace {

struct EnvPoolGuard {
    ~EnvPoolGuard() {
        detail::EnvPool& pool = detail::t_env_pool;
        while (pool.head) {
            // The link lives inside the block, so it is read before the block is freed.
            detail::EnvPool::Block* next = pool.head->next;
            ::operator delete(pool.head);
            pool.head = next;
        }
        pool.count = 0;
        pool.gone = true;
    }
};

}  // namespace

void Environment::release_block(void* p) noexcept {
    detail::EnvPool& pool = detail::t_env_pool;
    if (pool.gone || pool.count >= detail::EnvPool::kMaxBlocks) {
        ::operator delete(p);
        return;
    }
    // Registered on the first pass through this line, so a thread that pools no block has no guard
    // to run. Setting `guarded` afterwards lets operator delete pool blocks inline.
    thread_local EnvPoolGuard guard;
    (void)guard;
    pool.guarded = true;
    auto* block = static_cast<detail::EnvPool::Block*>(p);
    block->next = pool.head;
    pool.head = block;
    ++pool.count;
}

Environment::~Environment() = default;

int32_t Environment::find_indexed(const Text& name) const noexcept {
    // Equal hashes do not prove equal names, so each candidate position is checked against its
    // slot.
    const uint32_t* slot =
        m_index.find(name.hash(), [&](uint32_t pos) { return same_name(*slots[pos].name, name); });
    if (!slot) [[unlikely]] {
        if (detail::t_deferred_names.scope == this) return find_deferred(name);
        return -1;
    }
    return static_cast<int32_t>(CompactIndex::position(slot));
}

// A miss in a scope with deferred names: when the name is one of them, they
// are bound and the search runs again.
int32_t Environment::find_deferred(const Text& name) const {
    for (std::string_view deferred : detail::t_deferred_names.names)
        if (name.view() == deferred) {
            env_bind_deferred(*this);
            // The record was cleared by the binding, so a second miss returns -1 instead of coming
            // back here.
            return find_indexed(name);
        }
    return -1;
}

void env_defer_names(Environment& scope, std::span<const std::string_view> names,
                     void (*bind)(void* owner), void* owner) {
    // The thread has a single record, so an earlier scope's names are bound before it is
    // overwritten.
    if (detail::DeferredNames& earlier = detail::t_deferred_names; earlier.scope)
        env_bind_deferred(*earlier.scope);
    // Only an indexed scope's misses are watched.
    if (!scope.indexed()) {
        bind(owner);
        return;
    }
    scope.slots.reserve(scope.slots.size() + static_cast<uint32_t>(names.size()));
    // Only a view of the names and a plain pointer to the scope are kept: both must outlive the
    // record, or it must be dropped with env_forget_deferred.
    detail::t_deferred_names = {&scope, names, bind, owner};
}

void env_bind_deferred(const Environment& scope) {
    detail::DeferredNames& deferred = detail::t_deferred_names;
    if (deferred.scope != &scope) return;
    // Cleared first: the binding itself searches the scope.
    detail::DeferredNames taken = std::exchange(deferred, detail::DeferredNames{});
    taken.bind(taken.owner);
}

void env_forget_deferred(const Environment& scope) noexcept {
    if (detail::t_deferred_names.scope == &scope) detail::t_deferred_names = {};
}

int32_t Environment::find_equal(const Text& name) const noexcept {
    for (uint32_t i = 0; i < slots.size(); ++i)
        if (same_name(*slots[i].name, name)) return static_cast<int32_t>(i);
    return -1;
}

void Environment::build_index() {
    // Asks for room for twice the slots, 26 when the thirteenth is added, so that the appends that
    // follow can insert without a rebuild.
    m_index.reset(slots.size() * 2);
    for (uint32_t i = 0; i < slots.size(); ++i)
        m_index.insert(slots[i].name->hash(), i);
}

EnvRef env_new_child(const EnvRef& parent) {
    return make_rc<Environment>(parent);
}

EnvRef env_new_with_capacity(const EnvRef& parent, uint32_t slot_count) {
    EnvRef scope = make_rc<Environment>(parent);
    scope->slots.reserve(slot_count);
    return scope;
}

std::optional<uint32_t> env_find_slot(const Environment& scope, std::string_view name) {
    TextRef interned = intern_text(name);
    return env_find_slot(scope, *interned);
}

void Environment::define_new_indexed(TextRef name, Value value, bool is_const) {
    // Position and hash are taken before the push, which moves the name away.
    uint32_t position = slots.size();
    uint64_t hash = name->hash();
    m_name_bits |= name_bit(*name);
    slots.push_back(std::move(name), std::move(value), is_const);
    // The new slot is already in place, so a rebuild covers it; inserting it again would list it
    // twice.
    if (!m_index.built() || m_index.full())
        build_index();
    else
        m_index.insert(hash, position);
}

void env_define(Environment& scope, TextRef name, Value value, bool is_const) {
    int32_t found = scope.find_slot(*name);
    if (found >= 0) {
        EnvSlot& slot = scope.slots[static_cast<uint32_t>(found)];
        // The old value is held until the return, so whatever its release frees goes after the
        // slot has its new value. Constants are not refused here, only in assignment.
        Value old = std::move(slot.value);
        slot.value = std::move(value);
        if (is_const) slot.is_const = true;
        return;
    }
    scope.define_new(std::move(name), std::move(value), is_const);
}

Flow env_undefined_error(std::string_view name) {
    return runtime_error_new("ArqumentXətası", format_message("`{}` təyin edilməyib", {name}),
                             "SRV-T022");
}

Flow env_lookup(const Environment& scope, std::string_view name) {
    TextRef interned = intern_text(name);
    return env_lookup(scope, *interned);
}

Flow env_constant_error(const Text& name) {
    return runtime_error_new("ArqumentXətası",
                             format_message("`{}` sabitdir, dəyişdirilə bilməz", {name.view()}),
                             "SRV-T020");
}

bool env_declares_global(const Environment& scope, const Text& name) noexcept {
    for (const TextRef& g : scope.global_names)
        if (name_equal(*g, name)) return true;
    return false;
}

Flow env_assign_global(Environment& scope, const Text& name, Value value) {
    Environment* root = &scope;
    while (root->parent)
        root = root->parent.get();
    int32_t found = root->find_slot(name);
    if (found < 0) {
        // The slot shares the caller's text, so later searches with that text match by identity.
        env_define(*root, TextRef(const_cast<Text*>(&name)), std::move(value), false);
        return Flow::ok();
    }
    EnvSlot& slot = root->slots[static_cast<uint32_t>(found)];
    if (slot.is_const) return env_constant_error(name);
    slot.value.swap(value);
    return Flow::ok();
}

std::vector<std::pair<TextRef, Value>> env_snapshot(const Environment& scope) {
    // Listing the slots misses no name, so nothing else would bind the deferred ones; it also
    // comes before the size is read.
    env_bind_deferred(scope);
    std::vector<std::pair<TextRef, Value>> out;
    out.reserve(scope.slots.size());
    for (const EnvSlot& slot : scope.slots)
        out.emplace_back(slot.name, slot.value);
    return out;
}

}  // namespace sirav
