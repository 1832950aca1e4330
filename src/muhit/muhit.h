// `Environment`: one scope of names (the global scope, a module body, a call
// frame, a block that declares names) and the operations on the scope chain.
//
// Slots keep the order of first definition and never move: a position once
// found stays valid for the scope's lifetime, which the virtual machine and
// the evaluator's caches rely on. Small scopes are scanned (names are
// compared by length and identity first); from the thirteenth slot on a hash
// index keeps lookups constant. A frame's first few slots live inside the
// record itself, so a call allocates one block for its scope.
//
// Nothing here runs script code; errors carry no span (callers add it).
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "deyer/axin.h"
#include "deyer/cedvel_indeksi.h"
#include "deyer/deyer.h"
#include "deyer/izlenen_novler.h"
#include "ortaq/havuz.h"
#include "ortaq/interner.h"
#include "ortaq/metn.h"
#include "ortaq/rc.h"
#include "sintaksis/agac_esas.h"

namespace sirav {

struct EnvSlot {
    Value value;
    TextRef name;  // interned, or shared with the syntax tree
    bool is_const = false;
};

// A growable array of slots whose first `kInline` entries need no
// allocation of their own.
class EnvSlots {
public:
    static constexpr uint32_t kInline = 4;

    EnvSlots() noexcept = default;
    EnvSlots(const EnvSlots&) = delete;
    EnvSlots& operator=(const EnvSlots&) = delete;
    ~EnvSlots();

    uint32_t size() const noexcept { return m_size; }
    EnvSlot& operator[](uint32_t i) noexcept { return m_data[i]; }
    const EnvSlot& operator[](uint32_t i) const noexcept { return m_data[i]; }
    EnvSlot* begin() noexcept { return m_data; }
    EnvSlot* end() noexcept { return m_data + m_size; }
    const EnvSlot* begin() const noexcept { return m_data; }
    const EnvSlot* end() const noexcept { return m_data + m_size; }

    void reserve(uint32_t n);
    [[gnu::always_inline]] void push_back(TextRef&& name, Value&& value, bool is_const) {
        if (m_size == m_capacity) [[unlikely]]
            reserve(m_capacity * 2);
        new (&m_data[m_size]) EnvSlot{std::move(value), std::move(name), is_const};
        ++m_size;
    }

private:
    EnvSlot* inline_data() noexcept { return reinterpret_cast<EnvSlot*>(m_inline); }

    EnvSlot* m_data = inline_data();
    uint32_t m_size = 0;
    uint32_t m_capacity = kInline;
    alignas(EnvSlot) unsigned char m_inline[kInline * sizeof(EnvSlot)];
};

class Environment;

namespace detail {
// Freed scope blocks of this thread, up to a bound. Plain data with a
// constant initialiser, so reaching it costs no initialisation check. A
// guard object, registered when the first block is freed, returns the
// blocks when the thread ends; blocks freed after that go straight back to
// the allocator.
struct EnvPool {
    struct Block {
        Block* next;
    };
    static constexpr uint32_t kMaxBlocks = 4096;
    Block* head;
    uint32_t count;
    bool guarded;
    bool gone;
};
inline thread_local constinit EnvPool t_env_pool{};

// Names of an indexed scope that are bound on first need: a search of
// `scope` that misses one of them runs `bind(owner)` first, which binds
// them all. One record per thread (scripts run on one thread); plain data
// with a constant initialiser.
struct DeferredNames {
    Environment* scope;
    std::span<const std::string_view> names;
    void (*bind)(void* owner);
    void* owner;
};
inline thread_local constinit DeferredNames t_deferred_names{};
}  // namespace detail

class Environment final : public Tracked<TrackedKind::Scope, false> {
    bool m_held_for_run = false;
    bool m_in_snapshot = false;
    // How many records the chain had linked when the scope was made: the
    // end of its frame tries what was linked since (muhit/cerceve_sonu.h).
    uint32_t m_made_at = detail::t_chain.linked;

public:
    Environment() = default;
    explicit Environment(Rc<Environment> parent_scope) : parent(std::move(parent_scope)) {}
    // Out of line: releasing a scope is then one call wherever a reference
    // to it ends.
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // Scopes come and go with every call: freed blocks are kept on a
    // per-thread list and reused, where pools keep blocks (ortaq/havuz.h).
    static void* operator new(size_t size) {
        if constexpr (!kPoolsKeepBlocks) return ::operator new(size);
        detail::EnvPool& pool = detail::t_env_pool;
        if (pool.head) [[likely]] {
            detail::EnvPool::Block* block = pool.head;
            pool.head = block->next;
            --pool.count;
            return block;
        }
        return ::operator new(size);
    }
    static void operator delete(void* p) noexcept {
        if constexpr (!kPoolsKeepBlocks) {
            ::operator delete(p);
            return;
        }
        detail::EnvPool& pool = detail::t_env_pool;
        if (!pool.guarded || pool.count >= detail::EnvPool::kMaxBlocks) [[unlikely]] {
            release_block(p);
            return;
        }
        auto* block = static_cast<detail::EnvPool::Block*>(p);
        block->next = pool.head;
        pool.head = block;
        ++pool.count;
    }

    // The slot position of `name` in this scope alone, or -1.
    //
    // A small scope is first scanned by identity alone, which settles every
    // name bound from the same parse. A miss there is final unless the
    // scope's name bits admit the name: only then may another text with
    // the same bytes be bound, and the bytes are compared.
    int32_t find_slot(const Text& name) const noexcept {
        if (m_index.built()) return find_indexed(name);
        const uint32_t n = slots.size();
        for (uint32_t i = 0; i < n; ++i)
            if (slots[i].name.get() == &name) return static_cast<int32_t>(i);
        if (!(m_name_bits & name_bit(name))) return -1;
        return find_equal(name);
    }

    // `find_slot` for a name that is probably not bound here (a remembered
    // position did not hold it): the name bits are tested before the scan.
    int32_t find_slot_if_bound(const Text& name) const noexcept {
        if (!m_index.built() && !(m_name_bits & name_bit(name))) return -1;
        return find_slot(name);
    }

    bool indexed() const noexcept { return m_index.built(); }

    // One of 64 bits chosen by the name's hash (its best-mixed top bits).
    static uint64_t name_bit(const Text& name) noexcept {
        return uint64_t(1) << (name.hash() >> 58);
    }

    // Identity settles the common case (one parse shares one text per
    // name); two distinct interned texts always differ, and the cached hash
    // separates most others before any byte is compared.
    static bool same_name(const Text& a, const Text& b) noexcept {
        if (&a == &b) return true;
        return a.size() == b.size() && !(a.interned() && b.interned()) && a.hash() == b.hash() &&
               a.view() == b.view();
    }

    // Whether a function or class was made over this scope or a scope
    // inside it (whose parent link may close a cycle through this one): the
    // scope is then in the collector's chain, and its end tries what was
    // linked since it began when something else still holds it
    // (cerceve_sonu.h). Marking stops at a marked scope, whose own
    // ancestors are marked, and at a scope held for the run, which is never
    // collected.
    bool captured() const noexcept { return tracked(); }
    void mark_captured() noexcept {
        for (Environment* s = this; s && !s->tracked() && !s->held_for_run(); s = s->parent.get())
            s->track();
    }
    // How many records the chain had linked when the scope was made.
    uint32_t made_at() const noexcept { return m_made_at; }
    // Whether the scope lives as long as the run: the globals, a module's
    // body. The end of a frame never tries it, nor what only it holds.
    bool held_for_run() const noexcept { return m_held_for_run || !parent; }
    // Set while the snapshot of a suspending generator body holds the
    // scope among the body's own (icra/icraci/cerceve_tutumu.h), so that
    // it is noted once; cleared when the snapshot ends.
    bool in_snapshot() const noexcept { return m_in_snapshot; }
    void set_in_snapshot(bool on) noexcept { m_in_snapshot = on; }
    void mark_held_for_run() noexcept { m_held_for_run = true; }

    EnvSlots slots;
    std::vector<TextRef> global_names;
    Rc<Environment> parent;  // null for the global scope

    // Appends a binding this scope does not hold yet. Always inline: a
    // call's parameters are bound through it, in a path the compiler
    // otherwise judges too large to take it in.
    [[gnu::always_inline]] void define_new(TextRef name, Value&& value, bool is_const) {
        // Below the threshold there is no index, and none is due.
        if (slots.size() < kLinearSlots) [[likely]] {
            m_name_bits |= name_bit(*name);
            slots.push_back(std::move(name), std::move(value), is_const);
            return;
        }
        define_new_indexed(std::move(name), std::move(value), is_const);
    }

    // Scopes with more slots than this get the hash index.
    static constexpr uint32_t kLinearSlots = 12;

private:
    // A block the pool does not take: pooled once the pool is guarded,
    // freed once the thread's pool is gone.
    static void release_block(void* p) noexcept;
    void define_new_indexed(TextRef name, Value value, bool is_const);
    int32_t find_indexed(const Text& name) const noexcept;
    int32_t find_deferred(const Text& name) const;
    int32_t find_equal(const Text& name) const noexcept;
    void build_index();

    CompactIndex m_index;  // built when the thirteenth slot is added
    // The union of `name_bit` over the bound names: a name whose bit is
    // missing is bound nowhere in this scope.
    uint64_t m_name_bits = 0;
};
using EnvRef = Rc<Environment>;

// Scopes with more slots than this get the hash index.
inline constexpr uint32_t kEnvLinearSlots = Environment::kLinearSlots;

EnvRef env_new_child(const EnvRef& parent);

// Defers the binding of `names` in the indexed scope `scope` until a search
// there misses one of them or the scope is listed; `bind(owner)` must then
// bind exactly these names. Room for them is reserved now, so the binding
// moves no slot. A scope deferred earlier on this thread is bound first.
void env_defer_names(Environment& scope, std::span<const std::string_view> names,
                     void (*bind)(void* owner), void* owner);
// Binds the scope's deferred names now, if it has any.
void env_bind_deferred(const Environment& scope);
// Drops the scope's deferred names unbound (their owner is going away).
void env_forget_deferred(const Environment& scope) noexcept;
// A frame with room for `slot_count` bindings.
EnvRef env_new_with_capacity(const EnvRef& parent, uint32_t slot_count);

// `env_find_slot`: this scope only; none when absent.
inline std::optional<uint32_t> env_find_slot(const Environment& scope, const Text& name) {
    int32_t i = scope.find_slot(name);
    if (i < 0) return std::nullopt;
    return static_cast<uint32_t>(i);
}
std::optional<uint32_t> env_find_slot(const Environment& scope, std::string_view name);

// Creates or overwrites the binding in this scope; a constant stays constant.
void env_define(Environment& scope, TextRef name, Value value, bool is_const);
inline void env_define(Environment& scope, std::string_view name, Value value, bool is_const) {
    env_define(scope, intern_text(name), std::move(value), is_const);
}

// Appends a binding that the caller knows this scope does not hold yet
// (the distinct parameters of a fresh frame): no search.
inline void env_define_new(Environment& scope, TextRef name, Value value, bool is_const) {
    scope.define_new(std::move(name), std::move(value), is_const);
}

// The binding's value slot, searched outwards; nullptr when no scope binds
// the name. The pointer is valid until a scope on the chain gains a slot.
[[gnu::always_inline]] inline const Value* env_find_value(const Environment& scope,
                                                          const Text& name) noexcept {
    for (const Environment* s = &scope; s; s = s->parent.get()) {
        int32_t i = s->find_slot(name);
        if (i >= 0) return &s->slots[static_cast<uint32_t>(i)].value;
    }
    return nullptr;
}

// Whether the scope binds the name at this position (a scope binds a name
// once): the slot holds this very text or, in an indexed scope, whose
// search costs more, one with the same bytes (names bound by the
// interpreter and read from a script are distinct texts).
[[gnu::always_inline]] inline bool env_slot_holds(const Environment& scope, uint32_t position,
                                                  const Text& name) noexcept {
    if (position >= scope.slots.size()) return false;
    const Text* bound = scope.slots[position].name.get();
    return bound == &name || (scope.indexed() && Environment::same_name(*bound, name));
}

// The same for a name that remembers the slot position where it was last
// found (`hint`, updated here). A scope is taken at the hinted position
// only when that slot binds the name, so the result is exactly the
// unhinted one.
[[gnu::always_inline]] inline const Value* env_find_value(const Environment& scope,
                                                          const Text& name,
                                                          uint32_t& hint) noexcept {
    for (const Environment* s = &scope; s; s = s->parent.get()) {
        uint32_t h = hint;
        if (env_slot_holds(*s, h, name)) [[likely]]
            return &s->slots[h].value;
        int32_t i = s->find_slot_if_bound(name);
        if (i >= 0) {
            hint = static_cast<uint32_t>(i);
            return &s->slots[hint].value;
        }
    }
    return nullptr;
}

// `ArqumentXətası` "`{}` təyin edilməyib" (SRV-T022), without a span.
Flow env_undefined_error(std::string_view name);

// `Flow::Ok` with a copy of the bound value, or the SRV-T022 error.
inline Flow env_lookup(const Environment& scope, const Text& name) {
    if (const Value* v = env_find_value(scope, name)) return *v;
    return env_undefined_error(name.view());
}
Flow env_lookup(const Environment& scope, std::string_view name);

// `ArqumentXətası` "`{}` sabitdir, dəyişdirilə bilməz" (SRV-T020).
Flow env_constant_error(const Text& name);
// Whether the scope itself declared the name `global`.
bool env_declares_global(const Environment& scope, const Text& name) noexcept;
// Assignment to a name declared `global`: to the root scope, defining the
// name there when it is missing.
Flow env_assign_global(Environment& scope, const Text& name, Value value);

// The slot of the nearest scope that binds the name, for a store through
// the chain with a hint kept as `env_find_value` keeps it; nullptr where no
// scope binds it.
[[gnu::always_inline]] inline EnvSlot* env_find_bound_slot(Environment& scope, const Text& name,
                                                           uint32_t& hint) noexcept {
    for (Environment* s = &scope; s; s = s->parent.get()) {
        uint32_t h = hint;
        if (!env_slot_holds(*s, h, name)) [[unlikely]] {
            int32_t found = s->find_slot_if_bound(name);
            if (found < 0) continue;
            h = hint = static_cast<uint32_t>(found);
        }
        return &s->slots[h];
    }
    return nullptr;
}

// Assignment through the chain for a name that remembers where it was last
// found, as `env_find_value` with a hint.
[[gnu::always_inline]] inline Flow env_assign(Environment& scope, const Text& name, Value value,
                                              uint32_t& hint) {
    if (!scope.global_names.empty() && env_declares_global(scope, name)) [[unlikely]]
        return env_assign_global(scope, name, std::move(value));
    EnvSlot* slot = env_find_bound_slot(scope, name, hint);
    if (!slot) [[unlikely]]
        return env_undefined_error(name.view());
    if (slot->is_const) [[unlikely]]
        return env_constant_error(name);
    slot->value.swap(value);  // the old value goes with `value`, after the store
    return Flow();
}

// The value slot that `env_assign` with this hint would store into, for a
// read-modify-write in place; nullptr where it would fail or the name is
// declared `global` (the caller then takes `env_assign`'s road).
[[gnu::always_inline]] inline Value* env_find_assignable(Environment& scope, const Text& name,
                                                         uint32_t& hint) noexcept {
    if (!scope.global_names.empty() && env_declares_global(scope, name)) [[unlikely]]
        return nullptr;
    EnvSlot* slot = env_find_bound_slot(scope, name, hint);
    return slot && !slot->is_const ? &slot->value : nullptr;
}

// Assignment through the chain, honouring `global_names` and constants
// (SRV-T020, SRV-T022). The value is released on failure.
inline Flow env_assign(Environment& scope, const Text& name, Value value) {
    uint32_t hint = 0;
    return env_assign(scope, name, std::move(value), hint);
}

// This scope's bindings in slot order, values copied.
std::vector<std::pair<TextRef, Value>> env_snapshot(const Environment& scope);

// Whether a statement of this kind declares names in its block.
inline bool is_declaring_statement(const Statement& statement) noexcept {
    constexpr auto bit = [](StmtKind k) { return uint64_t(1) << static_cast<uint8_t>(k); };
    constexpr uint64_t kDeclaring =
        bit(StmtKind::DəyişənElanı) | bit(StmtKind::Funksiya) | bit(StmtKind::Sinif) |
        bit(StmtKind::İnterfeys) | bit(StmtKind::Sadalama) | bit(StmtKind::Qarışıq) |
        bit(StmtKind::TipAliası) | bit(StmtKind::Modul) | bit(StmtKind::Yoxdursa) |
        bit(StmtKind::Global) | bit(StmtKind::İdxal);
    static_assert(STMT_KIND_COUNT <= 64);
    return (kDeclaring >> static_cast<uint8_t>(statement.kind)) & 1;
}
// Whether one of a block's own statements declares names: the block then
// runs in a new child scope, otherwise in the scope around it. Inline: the
// tree walker asks at every block it enters.
inline bool block_declares(const StatementList& statements) noexcept {
    for (const StmtRef& s : statements.items)
        if (is_declaring_statement(*s)) return true;
    return false;
}

}  // namespace sirav
