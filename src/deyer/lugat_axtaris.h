// The lookup of the dictionary and set tables, inline: the one probe that
// the tables' own routines run and that the machine's hot arms (`d[k]`,
// `d.ehtiva(k)`) take inline. Keys that are integers or texts are compared
// inline against their own kind; every other pair goes to
// `value_key_equal`.
#pragma once

#include "deyer/acar_beraberliyi.h"
#include "deyer/hash.h"
#include "deyer/lugat.h"

namespace sirav {

[[gnu::always_inline]] inline bool table_keys_equal(const Value& a, const Value& b) noexcept {
    if (a.tag() == b.tag()) {
        if (a.is_int()) return a.as_int() == b.as_int();
        if (a.is_text()) {
            const Text& x = a.as_text();
            const Text& y = b.as_text();
            return &x == &y || (x.size() == y.size() && x.view() == y.view());
        }
    }
    return value_key_equal(a, b);
}

// Position of the live entry `matches` accepts among those with `hash`, or
// -1: a scan while the table is small, the index after.
template <typename Entry>
template <typename Matches>
[[gnu::always_inline]] inline int64_t OrderedValueTable<Entry>::find_where(
    uint64_t hash, Matches matches) const noexcept {
    if (!m_index.built()) {
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (matches(static_cast<uint32_t>(i))) return static_cast<int64_t>(i);
        return -1;
    }
    const uint64_t* slot = m_index.find(hash, matches);
    return slot ? static_cast<int64_t>(TaggedIndex::position(slot)) : int64_t(-1);
}

template <typename Entry>
[[gnu::always_inline]] inline int64_t OrderedValueTable<Entry>::find(
    const Value& key, uint64_t hash) const noexcept {
    return find_where(hash, [&](uint32_t pos) __attribute__((always_inline)) {
        const Entry& e = m_entries[pos];
        return e.hash == hash && e.live() && table_keys_equal(e.key, key);
    });
}

[[gnu::always_inline]] inline Value* DictRecord::find_inline(const Value& key) noexcept {
    int64_t pos = m_table.find(key, value_hash(key));
    return pos < 0 ? nullptr : &m_table.slot(static_cast<size_t>(pos)).value;
}

}  // namespace sirav
