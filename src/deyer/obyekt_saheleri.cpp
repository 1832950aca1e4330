// The fields of an object: the slots its class lays out and the name table
// it moves them to when they do not fit (deyer/obyekt_saheleri.h).
#include "deyer/obyekt_saheleri.h"

#include <new>
#include <utility>

#include "deyer/sinif_qeydleri.h"
#include "ortaq/havuz.h"
#include "ortaq/interner.h"

namespace sirav {

// --- FieldLayout ---------------------------------------------------------------------

int FieldLayout::find_by_text(const Text& name, uint32_t count) const noexcept {
    const TextRef* names = m_names.get();
    for (uint32_t i = 0; i < count; ++i)
        if (name_equal(*names[i], name)) return static_cast<int>(i);
    return -1;
}

bool FieldLayout::append(const TextRef& name) {
    if (m_size == kLayoutCap) return false;
    if (!m_names) m_names = std::make_unique<TextRef[]>(kLayoutCap);
    m_names[m_size] = name->interned() ? name : intern_text(name);
    ++m_size;
    // Before a construction has ended the first objects keep the room they
    // started with; after, each new object has room for every name.
    if (m_learned || m_size > m_room) m_room = m_size;
    return true;
}

// --- Instance ------------------------------------------------------------------------

namespace {

// The blocks of objects that went, by their room, for the next objects of
// the same room: objects are made and let go by the hundred (a collection
// lets go of every object it finds unreached at once), and a block taken
// here costs a few loads where the allocator's bins cost a hundred
// instructions. Plain data, so it stays usable while the thread's other
// objects go at its exit; the closer frees the blocks and sends later ones
// straight back to the allocator.
struct InstanceBlocks {
    struct FreeBlock {
        FreeBlock* next;
    };
    FreeBlock* first[kLayoutCap + 1];
    uint16_t count[kLayoutCap + 1];
    bool closed;
};
thread_local constinit InstanceBlocks t_blocks{};

struct InstanceBlocksCloser {
    bool armed = false;
    ~InstanceBlocksCloser() {
        InstanceBlocks& blocks = t_blocks;
        blocks.closed = true;
        for (uint32_t room = 0; room <= kLayoutCap; ++room) {
            while (InstanceBlocks::FreeBlock* block = blocks.first[room]) {
                blocks.first[room] = block->next;
                ::operator delete(block);
            }
            blocks.count[room] = 0;
        }
    }
};
thread_local InstanceBlocksCloser t_blocks_closer;

void* take_block(uint32_t room) {
    InstanceBlocks& blocks = t_blocks;
    if (InstanceBlocks::FreeBlock* block = blocks.first[room]) {
        blocks.first[room] = block->next;
        --blocks.count[room];
        return block;
    }
    return ::operator new(sizeof(Instance) + room * sizeof(Value));
}

void give_back_block(void* block, uint32_t room) noexcept {
    InstanceBlocks& blocks = t_blocks;
    // Where pools keep no blocks (ortaq/havuz.h) every block goes back to
    // the allocator, so a use after the last owner went is still reported.
    if (!kPoolsKeepBlocks || blocks.closed || blocks.count[room] == kKeptBlocksPerRoom) {
        ::operator delete(block);
        return;
    }
    if (!blocks.first[room] && !t_blocks_closer.armed) t_blocks_closer.armed = true;
    auto* free = static_cast<InstanceBlocks::FreeBlock*>(block);
    free->next = blocks.first[room];
    blocks.first[room] = free;
    ++blocks.count[room];
}

}  // namespace

Instance::Instance(Rc<ClassDef> class_def, uint32_t room) noexcept
    : class_def(std::move(class_def)),
      m_room(static_cast<uint8_t>(room)),
      m_block_room(static_cast<uint8_t>(room)) {}

void Instance::operator delete(Instance* record, std::destroying_delete_t) noexcept {
    const uint32_t room = record->m_block_room;
    record->~Instance();
    give_back_block(record, room);
}

Rc<Instance> Instance::make(Rc<ClassDef> class_def, uint32_t room) {
    if (room > kLayoutCap) room = kLayoutCap;
    void* block = take_block(room);
    const bool classless = !class_def;
    auto* record = new (block) Instance(std::move(class_def), room);
    Rc<Instance> instance(record);
    // Fields are laid out by a class: an object without one keeps them in
    // its table.
    if (classless) [[unlikely]]
        instance->move_to_table();
    track_at_birth(*record);
    return instance;
}

Instance::~Instance() {
    Value* values = slots();
    for (uint32_t i = 0; i < m_used; ++i)
        values[i].~Value();
}

Rc<Instance> Instance::copy_of(const Instance& object) {
    // The copy gets the room the object had: a copy of a `struktur` goes on
    // as the object would have.
    Rc<Instance> copy = make(object.class_def, object.m_room);
    const Value* from = object.slots();
    Value* to = copy->slots();
    for (uint32_t i = 0; i < object.m_used; ++i)
        new (to + i) Value(from[i]);
    copy->m_used = object.m_used;
    if (object.m_side) {
        if (object.in_table()) {
            copy->side_record().table = object.m_side->table;
            copy->m_room = 0;
            copy->m_flags |= kInTable;
        }
        if (object.m_side->mailbox) {
            copy->side_record().mailbox = object.m_side->mailbox;
            copy->m_flags |= kActor;
        }
    }
    return copy;
}

Instance::Field Instance::field_at(uint32_t i) const noexcept {
    if (in_table()) {
        const auto& entry = m_side->table.entries()[i];
        return {entry.name, entry.value};
    }
    return {class_def->layout.name(i), slots()[i]};
}

bool Instance::set_field(const TextRef& name, Value value) {
    if (!in_table()) {
        FieldLayout& layout = class_def->layout;
        const uint32_t used = m_used;
        if (const int i = layout.find(*name, used); i >= 0) {
            Value old = std::move(slots()[i]);
            slots()[i] = std::move(value);
            return false;
        }
        // A new field: the layout's next name, or a name the layout learns
        // from an object that has all of it, goes in a slot while there is
        // room; anything else sends the object to the table form.
        bool next = false;
        if (used < layout.size())
            next = name_equal(*layout.name(used), *name);
        else
            next = layout.append(name);
        if (next && add_slot(used, std::move(value))) return true;
        move_to_table();
    }
    return m_side->table.set(name, std::move(value));
}

InstanceSide& Instance::side_record() {
    if (!m_side) m_side = std::make_unique<InstanceSide>();
    return *m_side;
}

void Instance::move_to_table() {
    NameTable<Value>& table = side_record().table;
    Value* values = slots();
    table.reserve(m_used + 1);
    for (uint32_t i = 0; i < m_used; ++i) {
        table.set(class_def->layout.name(i), std::move(values[i]));
        values[i].~Value();
    }
    m_used = 0;
    m_room = 0;
    m_flags |= kInTable;
}

void Instance::set_mailbox(ErasedRc mailbox) {
    // An actor's fields are read and written by the general road, which
    // runs its queued messages first: the table form keeps the machine's
    // slot caches off it.
    if (!in_table()) move_to_table();
    side_record().mailbox = std::move(mailbox);
    m_flags |= kActor;
}

const Value* Instance::lazy_value(const Text& name) const noexcept {
    return m_side ? m_side->lazy_values.find(name) : nullptr;
}

void Instance::set_lazy_value(const TextRef& name, Value value) {
    side_record().lazy_values.set(name, std::move(value));
}

}  // namespace sirav
