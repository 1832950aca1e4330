// The end of a scope's frame: the cycles between the scope and the
// functions and classes declared in it, broken when nothing else holds them.
//
// A function keeps the scope it was made in (its closure) and a class the
// scope of its declaration; the scope keeps them in its slots when they are
// bound there by name (a declaration, a lambda stored in a local). Counting
// references alone never frees such a pair. So when the owner of a scope
// lets it go (a call's frame, the scope of a block), it asks here
// first, and where the scope and what refers back to it are held by nothing
// else, their slots and tables are emptied and counting frees the rest. No
// collector runs: references are counted as everywhere else, and what this
// rule cannot prove unheld stays, as it would without it.
//
// The group of a scope S:
// - the classes whose declaration scope is S, found in S's slots (or as the
//   class of an object there);
// - the functions whose closure is S or whose class is in the group, found
//   in S's slots and in the group's class tables (methods, constructors,
//   getters, setters, statics);
// - the objects in S's slots whose class is in the group.
// Every member reaches S (a function its closure or its class, a class its
// scope, an object its class) and S reaches every member, so one reference
// from outside keeps them all: it is all or nothing.
//
// The rule: the group goes when S's count is the owner's references plus the
// members' references to S, and every member's count is the number of
// references the group itself holds to it (slots, class tables, a method's
// class, an object's class and fields, a class's base, a bound receiver).
// A member that escaped (returned, stored in a list, a dictionary, another
// object or a global, captured by a lambda kept elsewhere), a block scope
// or generator over S, a task, a module: each is a reference the group does
// not explain, and the group stays. Two local functions that call each
// other hold each other only through S and go together; a local function
// that escaped keeps S and so every sibling, which it may still call.
//
// Only counted references are seen, so a caller may hold a member by plain
// pointer only where a counted reference outside the group keeps it. Caches
// that hold members to know them by address (the machine's call and member
// sites) let go of them first through the owner's `ScopeHolders`: an entry
// that names a member of an ending scope would never match again.
//
// A scope is marked when a function or class is made over it
// (`Environment::mark_captured`): the end of an unmarked scope costs one
// test.
#pragma once

#include <cstdint>
#include <vector>

#include "deyer/sinif_qeydleri.h"
#include "muhit/muhit.h"

namespace sirav {

// The members of a scope's group, found from its slots; each with the number
// of references the group holds to it.
class ClosureGroup {
public:
    explicit ClosureGroup(Environment& scope);

    Environment& scope() const noexcept { return m_scope; }
    bool empty() const noexcept { return m_functions.empty() && m_classes.empty(); }
    // Visits the functions of the group, for the caches of their code.
    template <typename Visit>
    void for_each_function(Visit visit) const {
        for (const Member& member : m_functions)
            visit(*static_cast<const UserFunction*>(member.record));
    }

    // Whether a cache that holds this function or class holds the group
    // (the record is a member, or refers to S or to a member class).
    bool reaches(const UserFunction& function) const noexcept;
    bool reaches(const ClassDef& class_def) const noexcept;

    // Counts the references the group holds to each member, and to the
    // scope beside the owner's `owner_refs`. Once, before `unheld`: what
    // the group holds does not change while holders let go of members.
    void count_references(uint32_t owner_refs);
    // Whether nothing but the group and the owner holds any member.
    bool unheld() const noexcept;
    // Empties the class tables and the scope's slots of an unheld group: the
    // members then go as their counts reach zero. The scope stays, emptied,
    // for its owner to let go.
    void release() noexcept;

private:
    struct Member {
        const RcBase* record;
        uint32_t held;
    };
    static void add(std::vector<Member>& members, const RcBase* record);
    static void seal(std::vector<Member>& members);
    static Member* find(std::vector<Member>& members, const RcBase* record) noexcept;
    static const Member* find(const std::vector<Member>& members, const RcBase* record) noexcept;
    // Whether a closure or declaration scope handle holds this group's scope.
    bool holds_scope(const ErasedRc& handle) const noexcept {
        return handle.address() == static_cast<const RcBase*>(&m_scope);
    }
    void add_function(const UserFunction& function);
    // One more reference from the group to whatever member `value` holds.
    void count(const Value& value) noexcept;
    static bool held_exactly(const std::vector<Member>& members) noexcept;

    Environment& m_scope;
    uint64_t m_scope_held = 0;
    std::vector<Member> m_classes;
    std::vector<Member> m_functions;
    std::vector<Member> m_instances;
};

// What else holds members of a group and can let go of them: called with a
// counted group that something outside still holds; it may stop letting go
// as soon as the group is `unheld`.
struct ScopeHolders {
    void (*forget)(const void* context, const ClosureGroup& group) = nullptr;
    const void* context = nullptr;
};

// The check and the release for a marked scope whose owner, holding
// `owner_refs` references to it, is about to let it go.
void env_end_captured(Environment& scope, uint32_t owner_refs, ScopeHolders holders) noexcept;

// The owner of `scope`, holding `owner_refs` references to it, is about to
// let it go: two loads while nothing was made over it or nothing else holds
// it.
inline void env_end_scope(Environment& scope, uint32_t owner_refs,
                          ScopeHolders holders = {}) noexcept {
    if (scope.captured() && scope.rc_count() > owner_refs) [[unlikely]]
        env_end_captured(scope, owner_refs, holders);
}

}  // namespace sirav
