// The items of a list or a tuple: a vector of values that notes its own
// block as a large payload (ortaq/izlenen.h) whenever the block changes,
// so that no caller can forget, and that, when growing finds no memory,
// tries once more after a full collection (ortaq/tecili_yigim.h).
//
// Reading the items, and changing them in place (assigning one, sorting,
// reversing, shuffling), is as on the vector; only the methods here grow
// or shrink the block. Growth keeps the vector's own steps (a block grows
// to twice its size), and checks for a large block only where the block
// changed: a push into room costs the one compare the vector makes anyway.
//
// The collector's walks alone reach the vector itself
// (`values_for_collector`), to read the values or take them all at once;
// what they take is still noted until the store goes or changes its block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "deyer/deyer.h"
#include "ortaq/izlenen.h"

namespace sirav {

class ItemStore {
public:
    using Items = std::vector<Value>;
    using iterator = Items::iterator;
    using const_iterator = Items::const_iterator;

    ItemStore() noexcept = default;
    // Adopts a vector built elsewhere.
    ItemStore(Items items) noexcept : m_items(std::move(items)) { note(); }
    ItemStore(const ItemStore& other);
    ItemStore(ItemStore&& other) noexcept
        : m_items(std::move(other.m_items)), m_noted(std::exchange(other.m_noted, 0)) {}
    ItemStore& operator=(ItemStore other) noexcept {
        swap(other);
        return *this;
    }
    ~ItemStore() { note_payload_gone(m_noted * sizeof(Value)); }

    void swap(ItemStore& other) noexcept {
        m_items.swap(other.m_items);
        std::swap(m_noted, other.m_noted);
    }

    // --- Reading, and changing items in place ---
    size_t size() const noexcept { return m_items.size(); }
    bool empty() const noexcept { return m_items.empty(); }
    size_t capacity() const noexcept { return m_items.capacity(); }
    Value& operator[](size_t i) noexcept { return m_items[i]; }
    const Value& operator[](size_t i) const noexcept { return m_items[i]; }
    Value& front() noexcept { return m_items.front(); }
    const Value& front() const noexcept { return m_items.front(); }
    Value& back() noexcept { return m_items.back(); }
    const Value& back() const noexcept { return m_items.back(); }
    Value* data() noexcept { return m_items.data(); }
    const Value* data() const noexcept { return m_items.data(); }
    iterator begin() noexcept { return m_items.begin(); }
    iterator end() noexcept { return m_items.end(); }
    const_iterator begin() const noexcept { return m_items.begin(); }
    const_iterator end() const noexcept { return m_items.end(); }
    const Items& view() const noexcept { return m_items; }
    operator const Items&() const& noexcept { return m_items; }
    // A store moved from gives its vector through `take`, never a copy.
    operator const Items&() && = delete;
    operator std::span<const Value>() const noexcept { return m_items; }
    operator std::span<Value>() & noexcept { return m_items; }

    // --- Growing ---
    template <typename V>
    void push_back(V&& value) {
        if (m_items.size() == m_items.capacity()) [[unlikely]]
            return push_back_growing(Value(std::forward<V>(value)));
        m_items.push_back(std::forward<V>(value));
    }
    iterator insert(const_iterator position, Value value) {
        const size_t at = static_cast<size_t>(position - m_items.cbegin());
        if (m_items.size() == m_items.capacity()) [[unlikely]]
            grow_to(grown_capacity(1));
        return m_items.insert(m_items.cbegin() + at, std::move(value));
    }
    // `first` to `last` must not be this store's own items.
    template <typename It>
    iterator insert(const_iterator position, It first, It last) {
        const size_t at = static_cast<size_t>(position - m_items.cbegin());
        const auto count = static_cast<size_t>(std::distance(first, last));
        if (count > m_items.capacity() - m_items.size()) grow_to(grown_capacity(count));
        return m_items.insert(m_items.cbegin() + at, first, last);
    }
    // Room for `n` items in all.
    void reserve(size_t n) {
        if (n > m_items.capacity()) grow_to(n);
    }
    // Grows with default values (`boş`) or drops the last items.
    void resize(size_t n) {
        if (n > m_items.capacity()) grow_to(grown_capacity(n - m_items.size()));
        m_items.resize(n);
    }
    // `n` copies of `value`, which may be one of this store's items. A
    // larger block is made before the old one goes, as the vector does.
    void assign(size_t n, const Value& value) {
        if (n <= m_items.capacity()) return m_items.assign(n, value);
        ItemStore fresh;
        fresh.grow_to(n);
        fresh.m_items.assign(n, value);
        swap(fresh);
    }
    template <typename It>
    void assign(It first, It last) {
        const auto count = static_cast<size_t>(std::distance(first, last));
        if (count <= m_items.capacity()) return m_items.assign(first, last);
        ItemStore fresh;
        fresh.grow_to(count);
        fresh.m_items.assign(first, last);
        swap(fresh);
    }

    // --- Shrinking ---
    iterator erase(const_iterator position) { return m_items.erase(position); }
    iterator erase(const_iterator first, const_iterator last) { return m_items.erase(first, last); }
    void pop_back() noexcept { m_items.pop_back(); }
    // Drops the items and keeps the block.
    void clear() noexcept { m_items.clear(); }
    // The vector itself, leaving the store empty, with no block.
    Items take() noexcept {
        Items out = std::move(m_items);
        m_items = Items();
        note();
        return out;
    }

    // For the collector's walks alone (muhit/izleme_kenarlari.h).
    Items& values_for_collector() noexcept { return m_items; }

private:
    static constexpr size_t kLargeItems = kLargePayloadBytes / sizeof(Value);

    // Inline: one compare while the block is small and was never large.
    void note() noexcept {
        const size_t capacity = m_items.capacity();
        if ((capacity >= kLargeItems || m_noted != 0) && capacity != m_noted) [[unlikely]]
            renote(capacity);
    }
    [[gnu::noinline]] void renote(size_t capacity) noexcept;
    // The vector's step: room for `more` beyond the items, and at least
    // twice the items.
    size_t grown_capacity(size_t more) const noexcept {
        return m_items.size() + std::max(m_items.size(), more);
    }
    // A block of `capacity` items, the items moved into it; after a full
    // collection once more when memory runs out.
    [[gnu::noinline]] void grow_to(size_t capacity);
    [[gnu::noinline]] void push_back_growing(Value value);

    Items m_items;
    size_t m_noted = 0;  // the capacity counted as a large payload, or 0
};

}  // namespace sirav
