// Hashing of values for the dictionary and set tables, the identity key of
// values without a structural hash, and the check that refuses keys which
// cannot be hashed.
//
// Equal keys (`value_key_equal`) always hash alike: a whole float inside
// [-2^63, 2^63) hashes as the integer it equals, booleans as 0 and 1, and
// every big integer alike. A text feeds its cached Fx hash (one word) in
// place of its bytes, so a text key is hashed once in its lifetime.
#pragma once

#include <cstddef>
#include <cstdint>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "ortaq/fx_hash.h"

namespace sirav {

// A hasher other than Fx (a keyed one, for library counting tables) gets
// the same sequence of writes through this interface.
class HashWriter {
public:
    virtual void write_byte(uint8_t b) = 0;
    virtual void write_u64(uint64_t v) = 0;
    virtual void write_bytes(const void* data, size_t size) = 0;

protected:
    ~HashWriter() = default;
};

// The discriminant bytes the hash of an integer and of a text begin with.
inline constexpr uint8_t kHashIntTag = 0;
inline constexpr uint8_t kHashTextTag = 3;

void value_hash(const Value& value, FxHasher& hasher) noexcept;
uint64_t value_hash_general(const Value& value) noexcept;
// The hash of a key: integers and texts, the common keys, inline.
[[gnu::always_inline]] inline uint64_t value_hash(const Value& value) noexcept {
    FxHasher h;
    if (value.is_int()) {
        h.write_byte(kHashIntTag);
        h.write_u64(static_cast<uint64_t>(value.as_int()));
        return h.finish();
    }
    if (value.is_text()) {
        h.write_byte(kHashTextTag);
        h.write_u64(value.as_text().hash());
        return h.finish();
    }
    return value_hash_general(value);
}
void value_hash_into(const Value& value, HashWriter& writer);

// The table hash of a text key given as plain bytes: equal to
// `value_hash` of the `Value::Text` with the same bytes.
uint64_t text_key_hash(std::string_view text) noexcept;

// 1 for null, 2 and 3 for false and true, the raw bits of an integer or a
// float, the payload address of every other value.
uint64_t value_identity_key(const Value& value) noexcept;

// Ok, or `TipXətası` "`{}` lüğət açarı ola bilməz" (SRV-T001) for a list,
// dictionary, set or markup node, also when held (at any depth) by a tuple.
Flow check_dict_key(const Value& value);

}  // namespace sirav
