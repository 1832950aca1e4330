/*
 * Builds dictionaries and sets on one ordered table that keeps entries in a vector and, once that
 * outgrows a small size, an index from key hashes to positions. A record hashes the key, asks the
 * table for a position, then reads that slot, appends a new entry or takes the old one out.
 * Appending does not look for duplicates, so a lookup must come first. Taking an entry out leaves
 * a hole; rebuilding closes the holes and makes the index agree with the new positions.
 */
#include "deyer/lugat.h"

#include "deyer/hash.h"
#include "deyer/lugat_axtaris.h"

namespace sirav {

namespace {

bool text_key_matches(const Value& key, std::string_view text) noexcept {
    return key.is_text() && key.as_text().view() == text;
}

}  // namespace

template <typename Entry>
OrderedValueTable<Entry>::OrderedValueTable(const OrderedValueTable& other) {
    m_entries.reserve(other.m_live);
    for (const Entry& e : other.m_entries)
        if (e.live()) m_entries.push_back(e);
    // Only live entries were copied, so the two counts match and rebuild() skips the squeeze.
    // Positions may differ from those in the source.
    m_live = m_entries.size();
    rebuild();
}

template <typename Entry>
OrderedValueTable<Entry>& OrderedValueTable<Entry>::operator=(const OrderedValueTable& other) {
    if (this != &other) {
        // The copy is complete before this table is touched, so an exception thrown while copying
        // leaves the old contents intact.
        OrderedValueTable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

template <typename Entry>
int64_t OrderedValueTable<Entry>::find_text(std::string_view key, uint64_t hash) const noexcept {
    return find_where(hash, [&](uint32_t pos) {
        const Entry& e = m_entries[pos];
        return e.hash == hash && text_key_matches(e.key, key);
    });
}

template <typename Entry>
void OrderedValueTable<Entry>::append(Entry&& entry) {
    uint64_t hash = entry.hash;
    m_entries.push_back(std::move(entry));
    ++m_live;
    // A built index takes the new position while it has room. Without one, the ninth slot causes a
    // rebuild; if one of the nine is a hole, the squeeze brings the table back to eight and no
    // index is made.
    if (m_index.built() && !m_index.full()) {
        m_index.insert(hash, static_cast<uint32_t>(m_entries.size() - 1));
    } else if (m_index.built() || m_entries.size() > kLinearLimit) {
        rebuild();
    }
}

template <typename Entry>
Entry OrderedValueTable<Entry>::take(size_t position) {
    Entry& slot = m_entries[position];
    if (m_index.built()) {
        // Matched by position, not by key, and erased before the slot is emptied, so no index
        // entry is left pointing at the hole.
        uint64_t* found = m_index.find(
            slot.hash, [&](uint32_t pos) { return pos == static_cast<uint32_t>(position); });
        if (found) TaggedIndex::erase(found);
    }
    Entry out = std::move(slot);
    slot.key = Value::empty();
    --m_live;
    // A hole at the end is dropped at once; elsewhere holes wait until
    // they outnumber the live entries.
    while (!m_entries.empty() && !m_entries.back().live())
        m_entries.pop_back();
    size_t holes = m_entries.size() - m_live;
    // Take 30 slots with the last one live: 15 holes against 15 live entries change nothing, but
    // 16 against 14 squeeze the table. Positions found earlier are then out of date.
    if (holes > kLinearLimit && holes > m_live) rebuild();
    return out;
}

template <typename Entry>
std::optional<Entry> OrderedValueTable<Entry>::take_last() {
    for (size_t i = m_entries.size(); i > 0; --i)
        if (m_entries[i - 1].live()) return take(i - 1);
    return std::nullopt;
}

template <typename Entry>
void OrderedValueTable<Entry>::clear() noexcept {
    // The old entries die when this local goes out of scope, after the index and count are reset,
    // so anything their release sets off finds an empty table. Their storage goes with them.
    EntryStore<Entry> old;
    old.swap(m_entries);
    m_index.drop();
    m_live = 0;
}

template <typename Entry>
void OrderedValueTable<Entry>::reserve(size_t n) {
    m_entries.reserve(n);
}

// Squeezes the holes out and indexes the entries anew.
template <typename Entry>
void OrderedValueTable<Entry>::rebuild() {
    if (m_live != m_entries.size()) {
        size_t out = 0;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (!m_entries[i].live()) continue;
            // Slots A, hole, C become A, C: `out` waits at 1 while the hole is passed, then C
            // moves down from 2. `out` cannot run ahead of `i`, so no unread entry is overwritten.
            if (out != i) m_entries[out] = std::move(m_entries[i]);
            ++out;
        }
        m_entries.truncate(out);
    }
    if (m_entries.size() <= kLinearLimit) {
        m_index.drop();
        return;
    }
    m_index.reset(m_entries.size() + 1);
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_index.insert(m_entries[i].hash, static_cast<uint32_t>(i));
}

template class OrderedValueTable<DictEntry>;
template class OrderedValueTable<SetEntry>;

// --- Dictionaries -------------------------------------------------------------------

Value* DictRecord::find(const Value& key) noexcept {
    return find_inline(key);
}

const Value* DictRecord::find(const Value& key) const noexcept {
    int64_t pos = m_table.find(key, value_hash(key));
    return pos < 0 ? nullptr : &m_table.slot(static_cast<size_t>(pos)).value;
}

Value* DictRecord::find_text(std::string_view key) noexcept {
    int64_t pos = m_table.find_text(key, text_key_hash(key));
    return pos < 0 ? nullptr : &m_table.slot(static_cast<size_t>(pos)).value;
}

bool DictRecord::set(Value key, Value value) {
    // One hash serves both the probe and the stored entry, and it is taken before the key is moved
    // away.
    uint64_t hash = value_hash(key);
    int64_t pos = m_table.find(key, hash);
    if (pos >= 0) {
        // The old value is released only after the new one is in place.
        Value old = std::move(m_table.slot(static_cast<size_t>(pos)).value);
        m_table.slot(static_cast<size_t>(pos)).value = std::move(value);
        return false;
    }
    m_table.append(DictEntry{std::move(key), std::move(value), hash});
    return true;
}

std::optional<Value> DictRecord::remove(const Value& key) {
    int64_t pos = m_table.find(key, value_hash(key));
    if (pos < 0) return std::nullopt;
    DictEntry e = m_table.take(static_cast<size_t>(pos));
    return std::move(e.value);
}

std::optional<std::pair<Value, Value>> DictRecord::pop_last() {
    std::optional<DictEntry> e = m_table.take_last();
    if (!e) return std::nullopt;
    return std::make_pair(std::move(e->key), std::move(e->value));
}

void DictRecord::clear() noexcept {
    m_table.clear();
}

std::vector<Value> DictRecord::keys() const {
    std::vector<Value> out;
    out.reserve(size());
    for_each([&](const Value& k, const Value&) { out.push_back(k); });
    return out;
}

std::vector<Value> DictRecord::values() const {
    std::vector<Value> out;
    out.reserve(size());
    for_each([&](const Value&, const Value& v) { out.push_back(v); });
    return out;
}

std::vector<std::pair<Value, Value>> DictRecord::items() const {
    std::vector<std::pair<Value, Value>> out;
    out.reserve(size());
    for_each([&](const Value& k, const Value& v) { out.emplace_back(k, v); });
    return out;
}

// --- Sets -----------------------------------------------------------------------------

bool SetRecord::contains(const Value& key) const noexcept {
    return m_table.find(key, value_hash(key)) >= 0;
}

bool SetRecord::add(Value key) {
    uint64_t hash = value_hash(key);
    if (m_table.find(key, hash) >= 0) return false;
    m_table.append(SetEntry{std::move(key), hash});
    return true;
}

bool SetRecord::remove(const Value& key) {
    int64_t pos = m_table.find(key, value_hash(key));
    if (pos < 0) return false;
    // Holds the element until the return, so it is released only after the table has finished
    // updating.
    SetEntry e = m_table.take(static_cast<size_t>(pos));
    return true;
}

std::optional<Value> SetRecord::pop_last() {
    std::optional<SetEntry> e = m_table.take_last();
    if (!e) return std::nullopt;
    return std::move(e->key);
}

void SetRecord::clear() noexcept {
    m_table.clear();
}

std::vector<Value> SetRecord::items() const {
    std::vector<Value> out;
    out.reserve(size());
    for_each([&](const Value& k) { out.push_back(k); });
    return out;
}

Value dict_value_new(DictRecord table) {
    return Value::from(make_rc<DictRecord>(std::move(table)));
}

Value set_value_new(SetRecord table) {
    return Value::from(make_rc<SetRecord>(std::move(table)));
}

}  // namespace sirav
