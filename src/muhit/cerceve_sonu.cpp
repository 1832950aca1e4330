#include "muhit/cerceve_sonu.h"

#include <algorithm>
#include <new>
#include <utility>

#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/yerli.h"

namespace sirav {

namespace {

// How many of the scope's ancestors the table knows as never tried; a chain
// deeper than this is followed past them (the globals still stop it),
// which costs time and never frees too much.
constexpr uint32_t kAncestorsLeftOut = 64;

template <typename T>
T& record_of(const RcBase* record) noexcept {
    return *const_cast<T*>(static_cast<const T*>(record));
}

// A counted reference to the record, taken for the release.
template <typename T>
Value hold(const RcBase* record) {
    return Value::from(Rc<T>(&record_of<T>(record)));
}

size_t slot_hash(const void* record) noexcept {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(record) >> 4) * 0x9E3779B97F4A7C15ull >>
                               32);
}

// Whether the record is a collection too long to look into.
bool too_long(const RcBase* record, ScopeTrial::Kind kind) noexcept {
    constexpr size_t kMax = 256;  // the header's bound
    switch (kind) {
        case ScopeTrial::Kind::List:
            return record_of<ListRecord>(record).items.size() > kMax;
        case ScopeTrial::Kind::Tuple:
            return record_of<TupleRecord>(record).items.size() > kMax;
        case ScopeTrial::Kind::Dict:
            return record_of<DictRecord>(record).slot_count() > kMax;
        case ScopeTrial::Kind::Set:
            return record_of<SetRecord>(record).slot_count() > kMax;
        default:
            return false;
    }
}

// Takes the values out of a vector, to be released once it is empty.
void take_items(std::vector<Value>& items) noexcept {
    std::vector<Value> taken;
    taken.swap(items);
}

}  // namespace

ScopeTrial::Storage& ScopeTrial::take_storage(std::unique_ptr<Storage>& own) {
    thread_local Storage t_storage;
    Storage* storage = &t_storage;
    if (storage->busy) {
        own = std::make_unique<Storage>();
        storage = own.get();
    }
    storage->busy = true;
    storage->nodes.clear();
    storage->edges.clear();
    if (storage->table.empty()) storage->table.resize(64);
    for (uint32_t position : storage->used)
        storage->table[position] = TableEntry{};
    storage->used.clear();
    return *storage;
}

ScopeTrial::ScopeTrial(Environment& scope)
    : m_store(take_storage(m_own)),
      m_nodes(m_store.nodes),
      m_edges(m_store.edges),
      m_table(m_store.table) {
    insert(TableEntry{&scope, 0});
    m_nodes.push_back(Node{&scope, Kind::Scope});
    // The caller's reference.
    m_nodes[0].inner = 1;
    // The scopes around this one are held by the frames that run in them
    // (or by the run): never tried, so what they refer to looks held.
    uint32_t ancestors = 0;
    for (const Environment* up = scope.parent.get();
         up && !up->held_for_run() && ancestors < kAncestorsLeftOut;
         up = up->parent.get(), ++ancestors)
        insert(TableEntry{up, kNoNode});
    for (uint32_t i = 0; i < m_nodes.size() && m_reads < kMaxReads; ++i)
        scan(i);
}

ScopeTrial::TableEntry* ScopeTrial::table_slot(const RcBase* record) noexcept {
    const size_t mask = m_table.size() - 1;
    size_t i = slot_hash(record) & mask;
    while (m_table[i].record && m_table[i].record != record)
        i = (i + 1) & mask;
    return &m_table[i];
}

void ScopeTrial::insert(TableEntry entry) {
    if ((m_store.used.size() + 1) * 2 >= m_table.size()) grow_table();
    TableEntry* slot = table_slot(entry.record);
    *slot = entry;
    m_store.used.push_back(static_cast<uint32_t>(slot - m_table.data()));
}

void ScopeTrial::grow_table() {
    std::vector<TableEntry> old(m_table.size() * 2);
    old.swap(m_table);
    m_store.used.clear();
    for (const TableEntry& entry : old)
        if (entry.record) {
            TableEntry* slot = table_slot(entry.record);
            *slot = entry;
            m_store.used.push_back(static_cast<uint32_t>(slot - m_table.data()));
        }
}

uint32_t ScopeTrial::node_of(const RcBase* record, Kind kind) {
    TableEntry* entry = table_slot(record);
    if (entry->record == record) return entry->node;
    // The globals and a module's body are never tried.
    if (kind == Kind::Scope && static_cast<const Environment*>(record)->held_for_run())
        return kNoNode;
    if (too_long(record, kind)) return kNoNode;
    if (m_nodes.size() >= kMaxNodes) return kNoNode;
    const auto node = static_cast<uint32_t>(m_nodes.size());
    m_nodes.push_back(Node{record, kind});
    insert(TableEntry{record, node});
    return node;
}

void ScopeTrial::reference(const RcBase* record, Kind kind) {
    if (!record) return;
    const uint32_t node = node_of(record, kind);
    if (node == kNoNode) return;
    m_edges.push_back(node);
    ++m_nodes[node].inner;
}

void ScopeTrial::reference(const Value& value) {
    ++m_reads;
    Kind kind;
    switch (value.tag()) {
        case Value::Function:
            kind = Kind::Function;
            break;
        case Value::Class:
            kind = Kind::Class;
            break;
        case Value::Instance:
            kind = Kind::Instance;
            break;
        case Value::BoundMethod:
            kind = Kind::BoundMethod;
            break;
        case Value::Super:
            kind = Kind::Super;
            break;
        case Value::ConstructorRef:
            kind = Kind::ConstructorRef;
            break;
        case Value::List:
            kind = Kind::List;
            break;
        case Value::Tuple:
            kind = Kind::Tuple;
            break;
        case Value::Dict:
            kind = Kind::Dict;
            break;
        case Value::Set:
            kind = Kind::Set;
            break;
        case Value::Enum:
            kind = Kind::Enum;
            break;
        case Value::EnumValue:
            kind = Kind::EnumMember;
            break;
        case Value::VariantConstructor:
            kind = Kind::Variant;
            break;
        case Value::HtmlNode:
            kind = Kind::HtmlNode;
            break;
        case Value::Module:
            kind = Kind::Module;
            break;
        default:
            return;
    }
    reference(static_cast<const RcBase*>(value.payload_address()), kind);
}

// Every counted reference the record holds to a record of a kind the trial
// follows (the list in the header), each once. The reads are bounded: a
// reference past the bound is not recorded, and so not counted either.
void ScopeTrial::scan(uint32_t index) {
    m_nodes[index].first_edge = static_cast<uint32_t>(m_edges.size());
    const RcBase* record = m_nodes[index].record;
    auto values = [&](const auto& table) {
        for (const auto& entry : table) {
            if (m_reads >= kMaxReads) return;
            reference(entry.value);
        }
    };
    auto functions = [&](const NameTable<Rc<UserFunction>>& table) {
        for (const auto& entry : table)
            reference(entry.value.get(), Kind::Function);
    };
    auto items = [&](const std::vector<Value>& list) {
        for (const Value& item : list) {
            if (m_reads >= kMaxReads) return;
            reference(item);
        }
    };
    switch (m_nodes[index].kind) {
        case Kind::Scope: {
            const auto& scope = record_of<Environment>(record);
            for (const EnvSlot& slot : scope.slots) {
                if (m_reads >= kMaxReads) break;
                reference(slot.value);
            }
            reference(scope.parent.get(), Kind::Scope);
            break;
        }
        case Kind::Function: {
            const auto& f = record_of<UserFunction>(record);
            reference(f.closure.get<Environment>(), Kind::Scope);
            reference(f.owner_class.get(), Kind::Class);
            reference(f.bound_self);
            reference(f.forward_to);
            break;
        }
        case Kind::Class: {
            const auto& c = record_of<ClassDef>(record);
            reference(c.base.get(), Kind::Class);
            functions(c.methods);
            functions(c.constructors);
            functions(c.getters);
            functions(c.setters);
            values(c.statics);
            reference(c.scope.get<Environment>(), Kind::Scope);
            break;
        }
        case Kind::Instance: {
            const auto& instance = record_of<Instance>(record);
            reference(instance.class_def.get(), Kind::Class);
            values(instance.fields);
            values(instance.lazy_values);
            break;
        }
        case Kind::BoundMethod: {
            const auto& bound = record_of<BoundMethodRecord>(record);
            reference(bound.receiver);
            reference(bound.function.get(), Kind::Function);
            break;
        }
        case Kind::Super: {
            const auto& super = record_of<SuperRecord>(record);
            reference(super.receiver);
            reference(super.class_def.get(), Kind::Class);
            break;
        }
        case Kind::ConstructorRef:
            reference(record_of<ConstructorRefRecord>(record).class_def.get(), Kind::Class);
            break;
        case Kind::List:
            items(record_of<ListRecord>(record).items);
            break;
        case Kind::Tuple:
            items(record_of<TupleRecord>(record).items);
            break;
        case Kind::Dict:
            record_of<DictRecord>(record).for_each([&](const Value& key, const Value& value) {
                if (m_reads >= kMaxReads) return;
                reference(key);
                reference(value);
            });
            break;
        case Kind::Set:
            record_of<SetRecord>(record).for_each([&](const Value& key) {
                if (m_reads < kMaxReads) reference(key);
            });
            break;
        case Kind::Enum: {
            const auto& e = record_of<EnumDef>(record);
            values(e.members);
            functions(e.methods);
            break;
        }
        case Kind::EnumMember: {
            const auto& member = record_of<EnumMember>(record);
            values(member.fields);
            reference(member.value);
            reference(member.enum_def.get(), Kind::Enum);
            break;
        }
        case Kind::Variant:
            reference(record_of<VariantCtor>(record).enum_def.get(), Kind::Enum);
            break;
        case Kind::HtmlNode: {
            const auto& node = record_of<HtmlNodeRecord>(record);
            reference(node.attributes);
            reference(node.children);
            break;
        }
        case Kind::Module: {
            const auto& module = record_of<ModuleRecord>(record);
            reference(module.callable);
            values(module.members);
            break;
        }
    }
    m_nodes[index].end_edge = static_cast<uint32_t>(m_edges.size());
}

void ScopeTrial::mark() {
    std::vector<uint32_t>& reached = m_store.reached;
    reached.clear();
    for (Node& node : m_nodes)
        node.live = false;
    for (uint32_t i = 0; i < m_nodes.size(); ++i) {
        Node& node = m_nodes[i];
        const uint32_t count = node.record->rc_count();
        // More references counted than the record has would be a fault of
        // the list in the header: then nothing is freed.
        if (count < node.inner) [[unlikely]] {
            for (Node& each : m_nodes)
                each.live = true;
            return;
        }
        if (count == node.inner) continue;
        node.live = true;
        reached.push_back(i);
    }
    while (!reached.empty()) {
        const Node& node = m_nodes[reached.back()];
        reached.pop_back();
        for (uint32_t e = node.first_edge; e < node.end_edge; ++e) {
            Node& target = m_nodes[m_edges[e]];
            if (target.live) continue;
            target.live = true;
            reached.push_back(m_edges[e]);
        }
    }
}

bool ScopeTrial::unheld() {
    mark();
    return !m_nodes[0].live;
}

// Lets go of everything the record refers to. Only called for a record that
// nothing outside the trial's garbage holds, each of which the release
// holds until all are emptied: what goes now is either garbage, and stays
// until then, or reached from here alone.
void ScopeTrial::empty_record(const Node& node) noexcept {
    const RcBase* record = node.record;
    switch (node.kind) {
        case Kind::Scope:
            for (EnvSlot& slot : record_of<Environment>(record).slots)
                Value dropped = std::move(slot.value);
            break;
        case Kind::Function: {
            auto& f = record_of<UserFunction>(record);
            ErasedRc closure = std::move(f.closure);
            Rc<ClassDef> owner = std::move(f.owner_class);
            Value bound = std::exchange(f.bound_self, Value::empty());
            Value forward = std::exchange(f.forward_to, Value::empty());
            break;
        }
        case Kind::Class: {
            auto& c = record_of<ClassDef>(record);
            NameTable<Rc<UserFunction>> methods = std::move(c.methods);
            NameTable<Rc<UserFunction>> constructors = std::move(c.constructors);
            NameTable<Rc<UserFunction>> getters = std::move(c.getters);
            NameTable<Rc<UserFunction>> setters = std::move(c.setters);
            NameTable<Value> statics = std::move(c.statics);
            Rc<ClassDef> base = std::move(c.base);
            ErasedRc scope = std::move(c.scope);
            break;
        }
        case Kind::Instance: {
            auto& instance = record_of<Instance>(record);
            NameTable<Value> fields = std::move(instance.fields);
            NameTable<Value> lazy = std::move(instance.lazy_values);
            Rc<ClassDef> class_def = std::move(instance.class_def);
            break;
        }
        case Kind::BoundMethod: {
            auto& bound = record_of<BoundMethodRecord>(record);
            Value receiver = std::move(bound.receiver);
            Rc<UserFunction> function = std::move(bound.function);
            break;
        }
        case Kind::Super: {
            auto& super = record_of<SuperRecord>(record);
            Value receiver = std::move(super.receiver);
            Rc<ClassDef> class_def = std::move(super.class_def);
            break;
        }
        case Kind::ConstructorRef: {
            Rc<ClassDef> class_def = std::move(record_of<ConstructorRefRecord>(record).class_def);
            break;
        }
        case Kind::List:
            take_items(record_of<ListRecord>(record).items);
            break;
        case Kind::Tuple:
            take_items(record_of<TupleRecord>(record).items);
            break;
        case Kind::Dict:
            record_of<DictRecord>(record).clear();
            break;
        case Kind::Set:
            record_of<SetRecord>(record).clear();
            break;
        case Kind::Enum: {
            auto& e = record_of<EnumDef>(record);
            NameTable<Value> members = std::move(e.members);
            NameTable<Rc<UserFunction>> methods = std::move(e.methods);
            break;
        }
        case Kind::EnumMember: {
            auto& member = record_of<EnumMember>(record);
            NameTable<Value> fields = std::move(member.fields);
            Value value = std::move(member.value);
            Rc<EnumDef> enum_def = std::move(member.enum_def);
            break;
        }
        case Kind::Variant: {
            Rc<EnumDef> enum_def = std::move(record_of<VariantCtor>(record).enum_def);
            break;
        }
        case Kind::HtmlNode: {
            auto& html = record_of<HtmlNodeRecord>(record);
            Value attributes = std::move(html.attributes);
            Value children = std::move(html.children);
            break;
        }
        case Kind::Module: {
            auto& module = record_of<ModuleRecord>(record);
            Value callable = std::exchange(module.callable, Value::empty());
            NameTable<Value> members = std::move(module.members);
            break;
        }
    }
}

// Every record of the garbage is held first, so none goes while another is
// emptied; then each lets go of what it refers to, and the last holds free
// them. The caller still holds the scope.
void ScopeTrial::release() {
    std::vector<Value> held;
    std::vector<EnvRef> held_scopes;
    held.reserve(m_nodes.size());
    for (const Node& node : m_nodes) {
        if (node.live) continue;
        const RcBase* record = node.record;
        switch (node.kind) {
            case Kind::Scope:
                held_scopes.push_back(EnvRef(&record_of<Environment>(record)));
                break;
            case Kind::Function:
                held.push_back(hold<UserFunction>(record));
                break;
            case Kind::Class:
                held.push_back(hold<ClassDef>(record));
                break;
            case Kind::Instance:
                held.push_back(hold<Instance>(record));
                break;
            case Kind::BoundMethod:
                held.push_back(hold<BoundMethodRecord>(record));
                break;
            case Kind::Super:
                held.push_back(hold<SuperRecord>(record));
                break;
            case Kind::ConstructorRef:
                held.push_back(hold<ConstructorRefRecord>(record));
                break;
            case Kind::List:
                held.push_back(hold<ListRecord>(record));
                break;
            case Kind::Tuple:
                held.push_back(hold<TupleRecord>(record));
                break;
            case Kind::Dict:
                held.push_back(hold<DictRecord>(record));
                break;
            case Kind::Set:
                held.push_back(hold<SetRecord>(record));
                break;
            case Kind::Enum:
                held.push_back(hold<EnumDef>(record));
                break;
            case Kind::EnumMember:
                held.push_back(hold<EnumMember>(record));
                break;
            case Kind::Variant:
                held.push_back(hold<VariantCtor>(record));
                break;
            case Kind::HtmlNode:
                held.push_back(hold<HtmlNodeRecord>(record));
                break;
            case Kind::Module:
                held.push_back(hold<ModuleRecord>(record));
                break;
        }
    }
    for (const Node& node : m_nodes)
        if (!node.live) empty_record(node);
}

void env_end_captured(EnvRef scope) noexcept {
    // What the owner let go of since may have been the scope's last other
    // holder: the owner's reference, held here, is then the last, and
    // letting it go frees the scope as it frees any.
    if (scope->rc_count() == 1) return;
    try {
        ScopeTrial trial(*scope);
        if (trial.unheld()) trial.release();
    } catch (const std::bad_alloc&) {
        // Without room to look, everything stays, as it would without this.
    }
}

}  // namespace sirav
