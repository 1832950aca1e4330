/*
 * Copying and growing reserve the block first, then note its capacity, so the payload count
 * follows the block.
 */
#include "deyer/siyahi_yaddasi.h"

#include "ortaq/tecili_yigim.h"

namespace sirav {

ItemStore::ItemStore(const ItemStore& other) {
    grow_or_collect([&] { m_items.reserve(other.size()); });
    m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
    note();
}

void ItemStore::renote(size_t capacity) noexcept {
    // The old count comes off while `m_noted` still holds it.
    note_payload_gone(m_noted * sizeof(Value));
    m_noted = capacity >= kLargeItems ? capacity : 0;
    note_payload_made(m_noted * sizeof(Value));
}

void ItemStore::grow_to(size_t capacity) {
    grow_or_collect([&] { m_items.reserve(capacity); });
    note();
}

// `value` is held apart from the block, so pushing the store's own item survives the move.
void ItemStore::push_back_growing(Value value) {
    grow_to(grown_capacity(1));
    m_items.push_back(std::move(value));
}

}  // namespace sirav
