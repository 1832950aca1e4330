/*
 * Keeps each scope's names in a growable run of slots and finds, defines and assigns them along
 * the chain of parents. A definition touches one scope; an assignment walks outwards from the
 * given scope, or goes straight to the root for names in its `global_names`. Once a scope passes
 * twelve slots, searches consult only the hash index, so a new slot has to be entered there as
 * well. Slot positions last, but growth moves the slots in memory, so an address kept across a
 * definition may dangle. Scope records are recycled through a per-thread free list.
 */
#include "icraci/muhit.h"

#include <new>

#include "agac.h"

namespace sirav {

// --- EnvSlots ------------------------------------------------------------------

EnvSlots::~EnvSlots() {
    // The storage is raw memory, so the live slots are destroyed by hand; only a heap block is
    // given back, as the inline one is part of the object.
    for (uint32_t i = 0; i < m_size; ++i)
        m_data[i].~EnvSlot();
    if (m_data != inline_data()) ::operator delete(m_data);
}

// Makes room for exactly `n` slots and never shrinks: 3 is already met by the four inline places,
// while 6 moves everything into one heap block.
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

// The slot arrives by value, so it does not depend on the old block that `reserve` frees. With no
// earlier reserve the capacity goes 4, 8, 16.
void EnvSlots::push_back(EnvSlot slot) {
    if (m_size == m_capacity) reserve(m_capacity * 2);
    new (&m_data[m_size]) EnvSlot(std::move(slot));
    ++m_size;
}

// --- Environment ---------------------------------------------------------------

namespace {

// Laid over the start of a dead scope's block, so the list needs no memory of its own.
struct FreeBlock {
    FreeBlock* next;
};

// Freed scope blocks of this thread, up to a bound. Plain data, so reaching
// it costs no initialisation check; a guard object registered on first use
// returns the blocks when the thread ends, after which blocks go straight
// back to the allocator.
struct EnvPool {
    static constexpr uint32_t kMaxBlocks = 4096;
    FreeBlock* head;
    uint32_t count;
    bool guarded;
    bool gone;
};
thread_local EnvPool t_pool;

struct EnvPoolGuard {
    ~EnvPoolGuard() {
        while (t_pool.head) {
            // The link lies inside the block about to be freed, so it is read first.
            FreeBlock* next = t_pool.head->next;
            ::operator delete(t_pool.head);
            t_pool.head = next;
        }
        t_pool.count = 0;
        // A scope destroyed later in the thread's shutdown sees this flag and bypasses the list,
        // which would not be emptied again.
        t_pool.gone = true;
    }
};

void guard_pool() {
    thread_local EnvPoolGuard guard;
    (void)guard;
    t_pool.guarded = true;
}

}  // namespace

void* Environment::operator new(size_t size) {
    // Only blocks of exactly this size are pooled; `operator delete` makes the same test, so
    // whatever is on the list fits.
    if (size == sizeof(Environment) && t_pool.head) {
        FreeBlock* block = t_pool.head;
        t_pool.head = block->next;
        --t_pool.count;
        return block;
    }
    return ::operator new(size);
}

void Environment::operator delete(void* p, size_t size) noexcept {
    if (size != sizeof(Environment) || t_pool.gone || t_pool.count >= EnvPool::kMaxBlocks) {
        ::operator delete(p);
        return;
    }
    if (!t_pool.guarded) guard_pool();
    auto* block = static_cast<FreeBlock*>(p);
    block->next = t_pool.head;
    t_pool.head = block;
    ++t_pool.count;
}

int32_t Environment::find_indexed(const Text& name) const noexcept {
    const uint32_t* slot =
        m_index.find(name.hash(), [&](uint32_t pos) { return same_name(*slots[pos].name, name); });
    if (!slot) return -1;
    return static_cast<int32_t>(CompactIndex::position(slot));
}

// Enters every slot from scratch. It runs after the new slot is appended, so that slot is covered
// too: the first build sees 13 slots and passes 26 to `reset`.
void Environment::build_index() {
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

void env_define_new(Environment& scope, TextRef name, Value value, bool is_const) {
    uint32_t position = scope.slots.size();
    // The hash is taken before `name` is moved into the slot, and skipped for small scopes, which
    // have no index to feed. Position 12, the thirteenth slot, is the first that triggers a build.
    uint64_t hash = scope.m_index.built() || position >= kEnvLinearSlots ? name->hash() : 0;
    scope.slots.push_back(EnvSlot{std::move(value), std::move(name), is_const});
    if (scope.m_index.built()) {
        if (scope.m_index.full())
            scope.build_index();
        else
            scope.m_index.insert(hash, position);
    } else if (position >= kEnvLinearSlots) {
        scope.build_index();
    }
}

void env_define(Environment& scope, TextRef name, Value value, bool is_const) {
    int32_t found = scope.find_slot(*name);
    if (found >= 0) {
        EnvSlot& slot = scope.slots[static_cast<uint32_t>(found)];
        // The old value is held until return, so it is released only when the slot already holds
        // its replacement.
        Value old = std::move(slot.value);
        slot.value = std::move(value);
        if (is_const) slot.is_const = true;
        return;
    }
    env_define_new(scope, std::move(name), std::move(value), is_const);
}

Flow env_undefined_error(std::string_view name) {
    return runtime_error_new("ArqumentXətası", format_message("`{}` təyin edilməyib", {name}),
                             "SRV-T022");
}

Flow env_lookup(const Environment& scope, std::string_view name) {
    TextRef interned = intern_text(name);
    return env_lookup(scope, *interned);
}

namespace {

bool names_global(const Environment& scope, const Text& name) {
    for (const TextRef& g : scope.global_names)
        if (name_equal(*g, name)) return true;
    return false;
}

Flow constant_error(const Text& name) {
    return runtime_error_new("ArqumentXətası",
                             format_message("`{}` sabitdir, dəyişdirilə bilməz", {name.view()}),
                             "SRV-T020");
}

}  // namespace

Flow env_assign(Environment& scope, const Text& name, Value value) {
    // Only this scope's own list is consulted, not those of its parents. A listed name skips every
    // scope in between, even one that binds the same name.
    if (!scope.global_names.empty() && names_global(scope, name)) {
        Environment* root = &scope;
        while (root->parent)
            root = root->parent.get();
        int32_t found = root->find_slot(name);
        // A global that does not exist yet is created at the root as an ordinary variable, where
        // the plain path below would report an undefined name.
        if (found < 0) {
            env_define(*root, TextRef(const_cast<Text*>(&name)), std::move(value), false);
            return Flow::ok();
        }
        EnvSlot& slot = root->slots[static_cast<uint32_t>(found)];
        if (slot.is_const) return constant_error(name);
        Value old = std::move(slot.value);
        slot.value = std::move(value);
        return Flow::ok();
    }
    for (Environment* s = &scope; s; s = s->parent.get()) {
        int32_t found = s->find_slot(name);
        if (found < 0) continue;
        EnvSlot& slot = s->slots[static_cast<uint32_t>(found)];
        // The nearest binding decides: a constant here ends the search with an error, even if a
        // scope further out has an assignable binding of that name.
        if (slot.is_const) return constant_error(name);
        Value old = std::move(slot.value);
        slot.value = std::move(value);
        return Flow::ok();
    }
    return env_undefined_error(name.view());
}

std::vector<std::pair<TextRef, Value>> env_snapshot(const Environment& scope) {
    std::vector<std::pair<TextRef, Value>> out;
    out.reserve(scope.slots.size());
    for (const EnvSlot& slot : scope.slots)
        out.emplace_back(slot.name, slot.value);
    return out;
}

// A declaring kind left out of this list would let its block share the surrounding scope, and its
// names would land there.
bool is_declaring_statement(const Statement& statement) noexcept {
    switch (statement.kind) {
        case StmtKind::DəyişənElanı:
        case StmtKind::Funksiya:
        case StmtKind::Sinif:
        case StmtKind::İnterfeys:
        case StmtKind::Sadalama:
        case StmtKind::Qarışıq:
        case StmtKind::TipAliası:
        case StmtKind::Modul:
        case StmtKind::Yoxdursa:
        case StmtKind::Global:
        case StmtKind::İdxal:
            return true;
        default:
            return false;
    }
}

EnvRef env_new_block_scope(const std::vector<Rc<Statement>>& statements, Environment& current) {
    // Only the block's direct statements are looked at; a declaration in a nested block concerns
    // that block's own scope.
    for (const StmtRef& s : statements)
        if (is_declaring_statement(*s)) return env_new_child(EnvRef(&current));
    return EnvRef(&current);
}

EnvRef env_new_block_scope(const StatementList& statements, Environment& current) {
    return env_new_block_scope(statements.items, current);
}

}  // namespace sirav
