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
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "icraci/axin.h"
#include "icraci/cedvel_indeksi.h"
#include "icraci/deyer.h"
#include "icraci/interner.h"
#include "ortaq/metn.h"
#include "ortaq/rc.h"

namespace sirav {

struct StatementList;
struct Statement;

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
    void push_back(EnvSlot slot);

private:
    EnvSlot* inline_data() noexcept { return reinterpret_cast<EnvSlot*>(m_inline); }

    EnvSlot* m_data = inline_data();
    uint32_t m_size = 0;
    uint32_t m_capacity = kInline;
    alignas(EnvSlot) unsigned char m_inline[kInline * sizeof(EnvSlot)];
};

class Environment : public RcBase {
public:
    Environment() = default;
    explicit Environment(Rc<Environment> parent_scope) : parent(std::move(parent_scope)) {}
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // Scopes come and go with every call: freed blocks are kept on a
    // per-thread list and reused.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;

    // The slot position of `name` in this scope alone, or -1.
    int32_t find_slot(const Text& name) const noexcept {
        if (!m_index.built()) {
            for (uint32_t i = 0; i < slots.size(); ++i)
                if (same_name(*slots[i].name, name)) return static_cast<int32_t>(i);
            return -1;
        }
        return find_indexed(name);
    }

    // Identity settles the common case (one parse shares one text per
    // name); two distinct interned texts always differ, and the cached hash
    // separates most others before any byte is compared.
    static bool same_name(const Text& a, const Text& b) noexcept {
        if (&a == &b) return true;
        return a.size() == b.size() && !(a.interned() && b.interned()) && a.hash() == b.hash() &&
               a.view() == b.view();
    }

    EnvSlots slots;
    std::vector<TextRef> global_names;
    Rc<Environment> parent;  // null for the global scope

private:
    friend void env_define(Environment& scope, TextRef name, Value value, bool is_const);
    friend void env_define_new(Environment& scope, TextRef name, Value value, bool is_const);
    int32_t find_indexed(const Text& name) const noexcept;
    void build_index();

    CompactIndex m_index;  // built when the thirteenth slot is added
};
using EnvRef = Rc<Environment>;

// Scopes with more slots than this get the hash index.
inline constexpr uint32_t kEnvLinearSlots = 12;

EnvRef env_new_child(const EnvRef& parent);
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
void env_define_new(Environment& scope, TextRef name, Value value, bool is_const);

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

// `ArqumentXətası` "`{}` təyin edilməyib" (SRV-T022), without a span.
Flow env_undefined_error(std::string_view name);

// `Flow::Ok` with a copy of the bound value, or the SRV-T022 error.
inline Flow env_lookup(const Environment& scope, const Text& name) {
    if (const Value* v = env_find_value(scope, name)) return *v;
    return env_undefined_error(name.view());
}
Flow env_lookup(const Environment& scope, std::string_view name);

// Assignment through the chain, honouring `global_names` and constants
// (SRV-T020, SRV-T022). The value is released on failure.
Flow env_assign(Environment& scope, const Text& name, Value value);

// This scope's bindings in slot order, values copied.
std::vector<std::pair<TextRef, Value>> env_snapshot(const Environment& scope);

// Whether a statement of this kind declares names in its block.
bool is_declaring_statement(const Statement& statement) noexcept;
// The scope a nested block runs in: a new child when one of its own
// statements declares names, otherwise `current` itself.
EnvRef env_new_block_scope(const StatementList& statements, Environment& current);
EnvRef env_new_block_scope(const std::vector<Rc<Statement>>& statements, Environment& current);

}  // namespace sirav
