// The payloads of `Value::Dict` and `Value::Set`: insertion-ordered hash
// tables keyed by `Value`, hashed with `value_hash` and compared with
// `value_key_equal`.
//
// Entries sit in one vector in insertion order; removal leaves a hole that
// iteration skips, and the holes are squeezed out once they outnumber the
// live entries. Up to eight slots are searched linearly by the stored hash;
// beyond that a `TaggedIndex` maps hashes to positions. Callers check keys
// with `check_dict_key` first; an unchecked key is only compared by
// identity, never a crash.
//
// Positions are stable until the next insertion or removal. Code that runs
// script code while walking a table walks a copy (`keys()`, `items()`).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "deyer/cedvel_indeksi.h"
#include "deyer/deyer.h"
#include "deyer/izlenen_novler.h"

namespace sirav {

struct DictEntry {
    Value key;  // Empty marks a hole
    Value value;
    uint64_t hash = 0;
    bool live() const noexcept { return !key.is_empty(); }
};

struct SetEntry {
    Value key;  // Empty marks a hole
    uint64_t hash = 0;
    bool live() const noexcept { return !key.is_empty(); }
};

// The entries of a table: a vector whose storage grows in place or is
// moved by the system rather than copied entry by entry into fresh memory.
// Entries are relocated bit by bit, which `Value` allows: a tag and a
// payload, never a pointer into itself.
template <typename Entry>
class EntryStore {
public:
    EntryStore() = default;
    EntryStore(const EntryStore&) = delete;
    EntryStore& operator=(const EntryStore&) = delete;
    EntryStore(EntryStore&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    EntryStore& operator=(EntryStore&& other) noexcept {
        EntryStore moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~EntryStore() {
        truncate(0);
        table_storage_free(m_data, m_capacity * sizeof(Entry));
    }

    size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    Entry& operator[](size_t i) noexcept { return m_data[i]; }
    const Entry& operator[](size_t i) const noexcept { return m_data[i]; }
    Entry& back() noexcept { return m_data[m_size - 1]; }
    const Entry* begin() const noexcept { return m_data; }
    const Entry* end() const noexcept { return m_data + m_size; }

    // `entry` must not be one of this store's own.
    template <typename E>
    void push_back(E&& entry) {
        if (m_size == m_capacity) grow(m_capacity ? m_capacity * 2 : 4);
        new (m_data + m_size) Entry(std::forward<E>(entry));
        ++m_size;
    }
    void pop_back() noexcept { m_data[--m_size].~Entry(); }
    // Destroys the entries from position `n` on.
    void truncate(size_t n) noexcept {
        while (m_size > n)
            pop_back();
    }
    void reserve(size_t n) {
        if (n > m_capacity) grow(n);
    }
    void swap(EntryStore& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    void grow(size_t capacity) {
        m_data = static_cast<Entry*>(table_storage_grow(
            m_data, m_capacity * sizeof(Entry), capacity * sizeof(Entry)));
        m_capacity = capacity;
    }

    Entry* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// The machinery both records share.
template <typename Entry>
class OrderedValueTable {
public:
    OrderedValueTable() = default;
    OrderedValueTable(const OrderedValueTable& other);
    OrderedValueTable& operator=(const OrderedValueTable& other);
    OrderedValueTable(OrderedValueTable&&) noexcept = default;
    OrderedValueTable& operator=(OrderedValueTable&&) noexcept = default;

    size_t size() const noexcept { return m_live; }
    size_t slot_count() const noexcept { return m_entries.size(); }
    const Entry& slot(size_t i) const noexcept { return m_entries[i]; }
    Entry& slot(size_t i) noexcept { return m_entries[i]; }

    // Position of the live entry with an equal key, or -1 (inline in
    // lugat_axtaris.h).
    [[gnu::always_inline]] int64_t find(const Value& key, uint64_t hash) const noexcept;
    int64_t find_text(std::string_view key, uint64_t hash) const noexcept;
    // Appends an entry whose key is known to be absent.
    void append(Entry&& entry);
    // Turns the entry into a hole and returns it.
    Entry take(size_t position);
    // Takes the most recently appended live entry, if any.
    std::optional<Entry> take_last();
    // Empties the table; the old entries are released after it is empty.
    void clear() noexcept;
    void reserve(size_t n);

private:
    static constexpr size_t kLinearLimit = 8;
    template <typename Matches>
    [[gnu::always_inline]] int64_t find_where(uint64_t hash, Matches matches) const noexcept;
    void rebuild();

    EntryStore<Entry> m_entries;
    TaggedIndex m_index;
    size_t m_live = 0;
};

class DictRecord : public Tracked<TrackedKind::Dict> {
public:
    DictRecord() = default;
    DictRecord(const DictRecord& other) = default;
    DictRecord(DictRecord&& other) noexcept = default;

    size_t size() const noexcept { return m_table.size(); }
    bool empty() const noexcept { return m_table.size() == 0; }

    // The value stored under an equal key, or nullptr. The pointer is valid
    // until the table next changes.
    Value* find(const Value& key) noexcept;
    const Value* find(const Value& key) const noexcept;
    // The same probe inline in its caller (the machine's index and `ehtiva`
    // arms), defined in lugat_axtaris.h.
    [[gnu::always_inline]] inline Value* find_inline(const Value& key) noexcept;
    // Lookup by a text key given as bytes (library code: JSON objects,
    // headers); the same as a lookup with the equal `Value::Text`.
    Value* find_text(std::string_view key) noexcept;
    bool contains(const Value& key) const noexcept { return find(key) != nullptr; }

    // Inserts or replaces; a replaced entry keeps its position and key.
    // True when the key was new.
    bool set(Value key, Value value);
    std::optional<Value> remove(const Value& key);
    // Removes the most recently inserted entry.
    std::optional<std::pair<Value, Value>> pop_last();
    void clear() noexcept;
    void reserve(size_t n) { m_table.reserve(n); }

    // Slots in insertion order, holes included (`DictEntry::live`).
    size_t slot_count() const noexcept { return m_table.slot_count(); }
    const DictEntry& slot(size_t i) const noexcept { return m_table.slot(i); }
    // The value of a live slot may be replaced in place; the key may not.
    Value& slot_value(size_t i) noexcept { return m_table.slot(i).value; }

    template <typename F>
    void for_each(F&& f) const {
        for (size_t i = 0; i < m_table.slot_count(); ++i) {
            const DictEntry& e = m_table.slot(i);
            if (e.live()) f(e.key, e.value);
        }
    }
    std::vector<Value> keys() const;
    std::vector<Value> values() const;
    std::vector<std::pair<Value, Value>> items() const;

private:
    OrderedValueTable<DictEntry> m_table;
};

class SetRecord : public Tracked<TrackedKind::Set> {
public:
    SetRecord() = default;
    SetRecord(const SetRecord& other) = default;
    SetRecord(SetRecord&& other) noexcept = default;

    size_t size() const noexcept { return m_table.size(); }
    bool empty() const noexcept { return m_table.size() == 0; }

    bool contains(const Value& key) const noexcept;
    // True when the element was new; an equal element already present stays.
    bool add(Value key);
    bool remove(const Value& key);
    std::optional<Value> pop_last();
    void clear() noexcept;
    void reserve(size_t n) { m_table.reserve(n); }

    size_t slot_count() const noexcept { return m_table.slot_count(); }
    const SetEntry& slot(size_t i) const noexcept { return m_table.slot(i); }

    template <typename F>
    void for_each(F&& f) const {
        for (size_t i = 0; i < m_table.slot_count(); ++i) {
            const SetEntry& e = m_table.slot(i);
            if (e.live()) f(e.key);
        }
    }
    // The elements in insertion order.
    std::vector<Value> items() const;

private:
    OrderedValueTable<SetEntry> m_table;
};

// Wrap a fresh table as a value.
Value dict_value_new(DictRecord table = {});
Value set_value_new(SetRecord table = {});

}  // namespace sirav
