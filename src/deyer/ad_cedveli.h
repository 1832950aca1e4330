// `NameTable<V>`: an insertion-ordered map from names (interned texts) to
// values: instance fields, module members, class and enum tables, native
// object methods.
//
// Small tables (the common case) are a vector scanned with `name_equal`,
// which settles interned names by identity; past eight entries a compact
// hash index over the cached text hash is added. Replacing a value keeps
// the entry's position; removal keeps the order of the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "deyer/cedvel_indeksi.h"
#include "ortaq/fx_hash.h"
#include "ortaq/interner.h"
#include "ortaq/metn.h"

namespace sirav {

template <typename V>
class NameTable {
public:
    struct Entry {
        TextRef name;
        V value;
    };

    NameTable() = default;
    NameTable(const NameTable& other) : m_entries(other.m_entries) {
        if (other.m_index.built()) rebuild_index();
    }
    NameTable& operator=(const NameTable& other) {
        if (this != &other) {
            NameTable copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    NameTable(NameTable&&) noexcept = default;
    NameTable& operator=(NameTable&&) noexcept = default;

    size_t size() const noexcept { return m_entries.size(); }
    bool empty() const noexcept { return m_entries.empty(); }
    const std::vector<Entry>& entries() const noexcept { return m_entries; }
    auto begin() const noexcept { return m_entries.begin(); }
    auto end() const noexcept { return m_entries.end(); }
    // Values may be changed in place; names may not.
    V& value_at(size_t position) noexcept { return m_entries[position].value; }

    std::optional<size_t> position(const Text& name) const noexcept {
        if (!m_index.built()) {
            for (size_t i = 0; i < m_entries.size(); ++i)
                if (name_equal(*m_entries[i].name, name)) return i;
            return std::nullopt;
        }
        const uint32_t* slot = m_index.find(
            name.hash(), [&](uint32_t pos) { return name_equal(*m_entries[pos].name, name); });
        if (!slot) return std::nullopt;
        return CompactIndex::position(slot);
    }
    std::optional<size_t> position(std::string_view name) const noexcept {
        if (!m_index.built()) {
            for (size_t i = 0; i < m_entries.size(); ++i)
                if (name_equal(*m_entries[i].name, name)) return i;
            return std::nullopt;
        }
        const uint32_t* slot = m_index.find(fx_hash_text(name), [&](uint32_t pos) {
            return name_equal(*m_entries[pos].name, name);
        });
        if (!slot) return std::nullopt;
        return CompactIndex::position(slot);
    }

    V* find(const Text& name) noexcept {
        auto pos = position(name);
        return pos ? &m_entries[*pos].value : nullptr;
    }
    const V* find(const Text& name) const noexcept {
        auto pos = position(name);
        return pos ? &m_entries[*pos].value : nullptr;
    }
    V* find(std::string_view name) noexcept {
        auto pos = position(name);
        return pos ? &m_entries[*pos].value : nullptr;
    }
    const V* find(std::string_view name) const noexcept {
        auto pos = position(name);
        return pos ? &m_entries[*pos].value : nullptr;
    }
    bool contains(const Text& name) const noexcept { return position(name).has_value(); }
    // `contains` with the scan of a small table inlined where it is asked.
    [[gnu::always_inline]] bool contains_inline(const Text& name) const noexcept {
        if (m_index.built()) return position(name).has_value();
        for (const Entry& entry : m_entries)
            if (name_equal(*entry.name, name)) return true;
        return false;
    }
    bool contains(std::string_view name) const noexcept { return position(name).has_value(); }

    // `set` of a name a small table lacks while it has room for one more
    // entry: the value moves in at the end, inline where asked; false (and
    // nothing changed) otherwise.
    [[gnu::always_inline]] bool append_new_inline(const TextRef& name, V& value) {
        const size_t size = m_entries.size();
        if (m_index.built() || size >= kLinearLimit || size == m_entries.capacity()) return false;
        for (const Entry& entry : m_entries)
            if (name_equal(*entry.name, *name)) return false;
        m_entries.push_back(Entry{name, std::move(value)});
        return true;
    }

    // Inserts or replaces; true when the name is new. The old value, if any,
    // is released after the table is consistent again.
    bool set(TextRef name, V value) {
        if (!m_index.built()) {
            // A small table: scanned here, and a new name appended while
            // it stays small.
            const size_t size = m_entries.size();
            for (size_t i = 0; i < size; ++i) {
                if (name_equal(*m_entries[i].name, *name)) {
                    V old = std::move(m_entries[i].value);
                    m_entries[i].value = std::move(value);
                    return false;
                }
            }
            if (size < kLinearLimit) {
                m_entries.push_back(Entry{std::move(name), std::move(value)});
                return true;
            }
        }
        return set_general(std::move(name), std::move(value));
    }

private:
    bool set_general(TextRef name, V value) {
        if (auto pos = position(*name)) {
            V old = std::move(m_entries[*pos].value);
            m_entries[*pos].value = std::move(value);
            return false;
        }
        uint32_t pos = static_cast<uint32_t>(m_entries.size());
        uint64_t hash = name->hash();
        m_entries.push_back(Entry{std::move(name), std::move(value)});
        if (m_index.built()) {
            if (m_index.full())
                rebuild_index();
            else
                m_index.insert(hash, pos);
        } else if (m_entries.size() > kLinearLimit) {
            rebuild_index();
        }
        return true;
    }

public:
    // Removes the name; the value is returned when it was there.
    std::optional<V> remove(const Text& name) {
        auto pos = position(name);
        if (!pos) return std::nullopt;
        Entry old = std::move(m_entries[*pos]);
        m_entries.erase(m_entries.begin() + static_cast<ptrdiff_t>(*pos));
        if (m_index.built()) rebuild_index();
        return std::optional<V>(std::move(old.value));
    }

    void clear() noexcept {
        std::vector<Entry> old;
        old.swap(m_entries);
        m_index.drop();
    }
    void reserve(size_t n) { m_entries.reserve(n); }
    size_t capacity() const noexcept { return m_entries.capacity(); }
    // Empties the table and keeps the room of its entries.
    void clear_keeping_room() noexcept {
        m_entries.clear();
        m_index.drop();
    }

private:
    static constexpr size_t kLinearLimit = 8;

    void rebuild_index() {
        if (m_entries.size() <= kLinearLimit) {
            m_index.drop();
            return;
        }
        m_index.reset(m_entries.size() + 1);
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_index.insert(m_entries[i].name->hash(), static_cast<uint32_t>(i));
    }

    std::vector<Entry> m_entries;
    CompactIndex m_index;
};

}  // namespace sirav
