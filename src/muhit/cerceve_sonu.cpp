#include "muhit/cerceve_sonu.h"

#include <algorithm>
#include <new>

namespace sirav {

namespace {

// The function tables of a class, in one list for the walks below.
template <typename Visit>
void for_each_table_function(const ClassDef& class_def, Visit&& visit) {
    for (const NameTable<Rc<UserFunction>>* table :
         {&class_def.methods, &class_def.constructors, &class_def.getters, &class_def.setters})
        for (const auto& entry : *table)
            if (entry.value) visit(*entry.value);
}

}  // namespace

void ClosureGroup::add(std::vector<Member>& members, const RcBase* record) {
    members.push_back({record, 0});
}

void ClosureGroup::seal(std::vector<Member>& members) {
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.record < b.record; });
    members.erase(
        std::unique(members.begin(), members.end(),
                    [](const Member& a, const Member& b) { return a.record == b.record; }),
        members.end());
}

ClosureGroup::Member* ClosureGroup::find(std::vector<Member>& members,
                                         const RcBase* record) noexcept {
    auto it = std::lower_bound(members.begin(), members.end(), record,
                               [](const Member& m, const RcBase* r) { return m.record < r; });
    return it != members.end() && it->record == record ? &*it : nullptr;
}

const ClosureGroup::Member* ClosureGroup::find(const std::vector<Member>& members,
                                               const RcBase* record) noexcept {
    return find(const_cast<std::vector<Member>&>(members), record);
}

bool ClosureGroup::reaches(const UserFunction& function) const noexcept {
    return holds_scope(function.closure) ||
           (function.owner_class && find(m_classes, function.owner_class.get()));
}

bool ClosureGroup::reaches(const ClassDef& class_def) const noexcept {
    return holds_scope(class_def.scope) || find(m_classes, &class_def);
}

void ClosureGroup::add_function(const UserFunction& function) {
    if (reaches(function)) add(m_functions, &function);
}

// Classes first: whether a function belongs depends on its class.
ClosureGroup::ClosureGroup(Environment& scope) : m_scope(scope) {
    for (const EnvSlot& slot : scope.slots) {
        const Value& v = slot.value;
        const ClassDef* class_def = nullptr;
        if (v.is(Value::Class))
            class_def = &v.as<ClassDef>();
        else if (v.is(Value::Instance))
            class_def = v.as<Instance>().class_def.get();
        if (class_def && holds_scope(class_def->scope)) add(m_classes, class_def);
    }
    seal(m_classes);
    for (const EnvSlot& slot : scope.slots)
        if (slot.value.is(Value::Function)) add_function(slot.value.as<UserFunction>());
    for (const Member& member : m_classes) {
        const auto& class_def = *static_cast<const ClassDef*>(member.record);
        for_each_table_function(class_def, [&](const UserFunction& f) { add_function(f); });
        for (const auto& entry : class_def.statics)
            if (entry.value.is(Value::Function)) add_function(entry.value.as<UserFunction>());
    }
    seal(m_functions);
    for (const EnvSlot& slot : scope.slots)
        if (slot.value.is(Value::Instance) &&
            find(m_classes, slot.value.as<Instance>().class_def.get()))
            add(m_instances, &slot.value.as<Instance>());
    seal(m_instances);
}

void ClosureGroup::count(const Value& value) noexcept {
    std::vector<Member>* members;
    switch (value.tag()) {
        case Value::Function:
            members = &m_functions;
            break;
        case Value::Class:
            members = &m_classes;
            break;
        case Value::Instance:
            members = &m_instances;
            break;
        default:
            return;
    }
    if (Member* m = find(*members, static_cast<const RcBase*>(value.payload_address()))) ++m->held;
}

bool ClosureGroup::held_exactly(const std::vector<Member>& members) noexcept {
    for (const Member& m : members)
        if (m.record->rc_count() != m.held) return false;
    return true;
}

void ClosureGroup::count_references(uint32_t owner_refs) {
    uint64_t scope_held = owner_refs;
    auto count_class = [&](const ClassDef* class_def) {
        if (Member* m = class_def ? find(m_classes, class_def) : nullptr) ++m->held;
    };
    for (const EnvSlot& slot : m_scope.slots)
        count(slot.value);
    for (const Member& member : m_functions) {
        const auto& f = *static_cast<const UserFunction*>(member.record);
        if (holds_scope(f.closure)) ++scope_held;
        count_class(f.owner_class.get());
        count(f.bound_self);
        count(f.forward_to);
    }
    for (const Member& member : m_classes) {
        const auto& class_def = *static_cast<const ClassDef*>(member.record);
        if (holds_scope(class_def.scope)) ++scope_held;
        count_class(class_def.base.get());
        for_each_table_function(class_def, [&](const UserFunction& f) {
            if (Member* m = find(m_functions, &f)) ++m->held;
        });
        for (const auto& entry : class_def.statics)
            count(entry.value);
    }
    for (const Member& member : m_instances) {
        const auto& instance = *static_cast<const Instance*>(member.record);
        count_class(instance.class_def.get());
        for (const auto& entry : instance.fields)
            count(entry.value);
        for (const auto& entry : instance.lazy_values)
            count(entry.value);
    }
    m_scope_held = scope_held;
}

bool ClosureGroup::unheld() const noexcept {
    return m_scope.rc_count() == m_scope_held && held_exactly(m_classes) &&
           held_exactly(m_functions) && held_exactly(m_instances);
}

// The slots hold every class of the group (or an object of it) until the
// end, so the tables are emptied while each class is still alive.
void ClosureGroup::release() noexcept {
    for (const Member& member : m_classes) {
        auto& class_def = const_cast<ClassDef&>(*static_cast<const ClassDef*>(member.record));
        NameTable<Rc<UserFunction>> methods = std::move(class_def.methods);
        NameTable<Rc<UserFunction>> constructors = std::move(class_def.constructors);
        NameTable<Rc<UserFunction>> getters = std::move(class_def.getters);
        NameTable<Rc<UserFunction>> setters = std::move(class_def.setters);
        NameTable<Value> statics = std::move(class_def.statics);
        Rc<ClassDef> base = std::move(class_def.base);
        ErasedRc scope = std::move(class_def.scope);
    }
    for (EnvSlot& slot : m_scope.slots)
        Value dropped = std::move(slot.value);
}

void env_end_captured(Environment& scope, uint32_t owner_refs, ScopeHolders holders) noexcept {
    // A scope held by its owner alone has no cycle to break.
    if (scope.rc_count() <= owner_refs) return;
    try {
        ClosureGroup group(scope);
        if (group.empty()) return;
        group.count_references(owner_refs);
        if (!group.unheld()) {
            if (!holders.forget) return;
            holders.forget(holders.context, group);
            if (!group.unheld()) return;
        }
        // The last member to go lets go of the scope: it stays the owner's.
        EnvRef keep(&scope);
        group.release();
    } catch (const std::bad_alloc&) {
        // Without room to look, the group stays, as it would without this.
    }
}

}  // namespace sirav
