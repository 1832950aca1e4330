// What each tracked kind refers to, written once for every pass that walks
// it: gathering what an ending scope reaches, weighing a record's edges,
// counting the references from inside a group, reaching what is held from
// outside, and emptying what nothing reaches (muhit/yigici.cpp).
//
// `visit_edges(record, visitor)` hands the visitor each counted reference
// the record holds to a record that may be tracked, each once, through
// the field that holds it, so that a visitor may read it or let it go:
//   visitor.value(Value&)                    a value
//   visitor.link(Rc<T>&)                     a typed reference
//   visitor.erased(ErasedRc&, TrackedBase*)  an erased one, with its record
//   visitor.values(std::vector<Value>&)      the items of a list or tuple
//   visitor.table(NameTable<V>&)             the values of a name table
//   visitor.dict(DictRecord&), visitor.set(SetRecord&)
//   visitor.shown(TrackedBase&, void* field, drop)
//                                           a typed reference a record of a
//                                           higher layer shows; `drop(field)`
//                                           lets it go
// Soundness rests on this list: a reference handed over that the record
// does not count would let a group look unheld while something holds it;
// a reference left out only keeps more. What stays opaque (an actor's
// mailbox, a body being resumed) is left out on purpose and looks held
// from outside.
#pragma once

#include <vector>

#include "deyer/ad_cedveli.h"
#include "deyer/gorev_qeydleri.h"
#include "deyer/izlenen_novler.h"
#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/yerli.h"
#include "muhit/muhit.h"

namespace sirav {

template <typename V>
void visit_edges(Environment& scope, V& v) {
    for (EnvSlot& slot : scope.slots)
        v.value(slot.value);
    v.link(scope.parent);
}

template <typename V>
void visit_edges(UserFunction& f, V& v) {
    v.erased(f.closure, f.closure.get<Environment>());
    v.erased(f.memo, f.memo.get<ValueHolder>());
    v.link(f.owner_class);
    v.value(f.bound_self);
    v.value(f.forward_to);
}

template <typename V>
void visit_edges(ClassDef& c, V& v) {
    v.link(c.base);
    v.table(c.methods);
    v.table(c.constructors);
    v.table(c.getters);
    v.table(c.setters);
    v.table(c.statics);
    v.erased(c.scope, c.scope.get<Environment>());
}

template <typename V>
void visit_edges(Instance& instance, V& v) {
    v.link(instance.class_def);
    Value* slots = instance.slots();
    for (uint32_t i = 0, used = instance.slots_used(); i < used; ++i)
        v.value(slots[i]);
    if (InstanceSide* side = instance.side()) {
        v.table(side->table);
        v.table(side->lazy_values);
    }
}

template <typename V>
void visit_edges(BoundMethodRecord& bound, V& v) {
    v.value(bound.receiver);
    v.link(bound.function);
}

template <typename V>
void visit_edges(SuperRecord& super, V& v) {
    v.value(super.receiver);
    v.link(super.class_def);
}

template <typename V>
void visit_edges(ConstructorRefRecord& constructor, V& v) {
    v.link(constructor.class_def);
}

template <typename V>
void visit_edges(ListRecord& list, V& v) {
    v.values(list.items.values_for_collector());
}

template <typename V>
void visit_edges(TupleRecord& tuple, V& v) {
    v.values(tuple.items.values_for_collector());
}

template <typename V>
void visit_edges(DictRecord& dict, V& v) {
    v.dict(dict);
}

template <typename V>
void visit_edges(SetRecord& set, V& v) {
    v.set(set);
}

template <typename V>
void visit_edges(EnumDef& e, V& v) {
    v.table(e.members);
    v.table(e.methods);
}

template <typename V>
void visit_edges(EnumMember& member, V& v) {
    v.table(member.fields);
    v.value(member.value);
    v.link(member.enum_def);
}

template <typename V>
void visit_edges(VariantCtor& variant, V& v) {
    v.link(variant.enum_def);
}

template <typename V>
void visit_edges(HtmlNodeRecord& node, V& v) {
    v.value(node.attributes);
    v.value(node.children);
}

template <typename V>
void visit_edges(ModuleRecord& module, V& v) {
    v.value(module.callable);
    v.table(module.members);
}

template <typename V>
void visit_edges(NativeFunction& function, V& v) {
    v.link(function.state);
}

template <typename V>
void visit_edges(NativeObject& object, V& v) {
    v.table(object.methods);
    v.link(object.state);
}

// What a record of a higher layer shows (deyer/deyer_saxlayan.h).
template <typename V>
struct HeldValueAdapter final : HeldValueVisitor {
    V& visitor;
    explicit HeldValueAdapter(V& each) : visitor(each) {}
    void operator()(Value& value) override { visitor.value(value); }
    using HeldValueVisitor::operator();

protected:
    void record(TrackedBase& target, void* field, void (*drop)(void*) noexcept) override {
        visitor.shown(target, field, drop);
    }
};

template <typename V>
void visit_edges(ValueHolder& holder, V& v) {
    HeldValueAdapter<V> adapter(v);
    holder.held_values(adapter);
}

// A task: what its job shows, while it waits to run, and its outcome (the
// value it gave, or what it threw).
template <typename V>
void visit_edges(Task& task, V& v) {
    if (task.job) {
        HeldValueAdapter<V> adapter(v);
        task.job->held_values(adapter);
    }
    Flow& outcome = task.outcome.flow;
    if (outcome.is_error())
        v.value(outcome.error().thrown);
    else if (outcome.kind() != Flow::Break && outcome.kind() != Flow::Continue)
        v.value(outcome.value());
}

// A generator's own fields and, while it is its body's one owner, what the
// body shows (deyer/gorev_qeydleri.h): everything its frames hold, wherever
// it waits, all kept: a group the generator is part of lets go of the body
// as a whole, through the generator's own reference, which leads to no
// tracked record. A body being resumed is held by its resumer too and
// shows nothing: what it holds looks held from outside while it runs.
template <typename V>
void visit_edges(Generator& generator, V& v) {
    v.values(generator.source.values);
    v.value(generator.source.function);
    v.link(generator.source.inner);
    Rc<GeneratorBody>& body = generator.source.coroutine;
    if (body && body->rc_count() == 1) {
        HeldValueAdapter<V> adapter(v);
        body->held_values(adapter);
        v.link(body);
    }
}

// The record's edges, by its kind.
template <typename V>
void visit_tracked_edges(TrackedBase& record, V& v) {
    switch (static_cast<TrackedKind>(record.tracked_kind())) {
#define SIRAV_TRACKED_KIND_VISIT(kind, tag, type)   \
    case TrackedKind::kind:                         \
        visit_edges(static_cast<type&>(record), v); \
        return;
        SIRAV_TRACKED_KINDS(SIRAV_TRACKED_KIND_VISIT)
#undef SIRAV_TRACKED_KIND_VISIT
        case TrackedKind::Count:
            return;
    }
}

// Frees a tracked record whose last reference went, as its kind's owners do.
void destroy_tracked(TrackedBase* record) noexcept;

}  // namespace sirav
