#include "deyer/hash.h"

#include <cmath>

#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/tip_metni.h"
#include "ortaq/korutin.h"
#include "ortaq/yigin.h"

namespace sirav {

namespace {

// Discriminant bytes: integers and whole floats 0, big integers (and whole
// floats beyond the 64-bit range) 1, other floats 2, texts 3, null 4,
// tuples 5, enum members 6, bytes 7, everything else 8.
constexpr uint8_t kHashInt = kHashIntTag;
constexpr uint8_t kHashBig = 1;
constexpr uint8_t kHashFloat = 2;
constexpr uint8_t kHashText = kHashTextTag;
constexpr uint8_t kHashNull = 4;
constexpr uint8_t kHashTuple = 5;
constexpr uint8_t kHashEnum = 6;
constexpr uint8_t kHashBytes = 7;
constexpr uint8_t kHashOther = 8;

// -2^63 and 2^63 as doubles: whole floats in [-2^63, 2^63) hash as the
// integer they equal, so they meet the `Value::Int` of the same number.
constexpr double kTwo63 = 9223372036854775808.0;

template <typename H>
void feed(const Value& v, H& h, int depth) {
    switch (v.tag()) {
        case Value::Null:
            h.write_byte(kHashNull);
            return;
        case Value::Bool:
            h.write_byte(kHashInt);
            h.write_u64(v.as_bool() ? 1 : 0);
            return;
        case Value::Int:
            h.write_byte(kHashInt);
            h.write_u64(static_cast<uint64_t>(v.as_int()));
            return;
        case Value::Float: {
            double d = v.as_float();
            if (std::isfinite(d) && std::trunc(d) == d) {
                if (d >= -kTwo63 && d < kTwo63) {
                    h.write_byte(kHashInt);
                    h.write_u64(static_cast<uint64_t>(static_cast<int64_t>(d)));
                } else {
                    h.write_byte(kHashBig);
                }
                return;
            }
            h.write_byte(kHashFloat);
            h.write_u64(v.raw_bits());
            return;
        }
        case Value::BigInt:
            h.write_byte(kHashBig);
            return;
        case Value::Text:
            h.write_byte(kHashText);
            h.write_u64(v.as_text().hash());
            return;
        case Value::Bytes: {
            const BytesRecord& b = v.as_bytes();
            h.write_byte(kHashBytes);
            h.write_u64(b.size());
            h.write_bytes(b.bytes.data(), b.size());
            return;
        }
        case Value::Tuple:
            h.write_byte(kHashTuple);
            // Deeper levels are left out: equal tuples are cut alike.
            if (depth >= kValueDepthLimit) return;
            // Past the stack's reserve the walk goes on on a fresh stack
            // (without one, the rest is left out as a deeper level is).
            if (stack_nearly_exhausted()) [[unlikely]] {
                (void)try_on_fresh_stack([&] {
                    for (const Value& e : v.as_tuple().items)
                        feed(e, h, depth + 1);
                });
                return;
            }
            for (const Value& e : v.as_tuple().items)
                feed(e, h, depth + 1);
            return;
        case Value::EnumValue: {
            const EnumMember& m = v.as<EnumMember>();
            h.write_byte(kHashEnum);
            h.write_u64(reinterpret_cast<uintptr_t>(m.enum_def.get()));
            h.write_u64(m.variant->hash());
            return;
        }
        case Value::Instance: {
            // Struct instances compare by class and fields, so their hash
            // may only use the class; other objects are compared by identity.
            const Instance& inst = v.as<Instance>();
            h.write_byte(kHashOther);
            if (inst.class_def && inst.class_def->kind == ClassKind::Struktur)
                h.write_u64(reinterpret_cast<uintptr_t>(inst.class_def.get()));
            else
                h.write_u64(value_identity_key(v));
            return;
        }
        default:
            h.write_byte(kHashOther);
            h.write_u64(value_identity_key(v));
            return;
    }
}

bool refused_key(const Value& v, int depth, const Value** refused) {
    switch (v.tag()) {
        case Value::List:
        case Value::Dict:
        case Value::Set:
        case Value::HtmlNode:
            *refused = &v;
            return true;
        case Value::Tuple:
            if (depth >= kValueDepthLimit) return false;
            // Without a fresh stack past the reserve, the key is refused.
            if (stack_nearly_exhausted()) [[unlikely]] {
                *refused = &v;
                return try_on_fresh_stack([&] { return refused_key(v, depth, refused); })
                    .value_or(true);
            }
            for (const Value& e : v.as_tuple().items)
                if (refused_key(e, depth + 1, refused)) return true;
            return false;
        default:
            return false;
    }
}

}  // namespace

void value_hash(const Value& value, FxHasher& hasher) noexcept {
    feed(value, hasher, 0);
}

uint64_t value_hash_general(const Value& value) noexcept {
    FxHasher h;
    feed(value, h, 0);
    return h.finish();
}

void value_hash_into(const Value& value, HashWriter& writer) {
    feed(value, writer, 0);
}

uint64_t text_key_hash(std::string_view text) noexcept {
    FxHasher h;
    h.write_byte(kHashText);
    h.write_u64(fx_hash_text(text));
    return h.finish();
}

uint64_t value_identity_key(const Value& value) noexcept {
    switch (value.tag()) {
        case Value::Null:
            return 1;
        case Value::Bool:
            return value.as_bool() ? 3 : 2;
        case Value::Int:
        case Value::Float:
            return value.raw_bits();
        case Value::Empty:
            return 0;
        default:
            return reinterpret_cast<uintptr_t>(value.payload_address());
    }
}

Flow check_dict_key(const Value& value) {
    const Value* refused = nullptr;
    if (!refused_key(value, 0, &refused)) return Flow::ok();
    return runtime_error_new(
        "TipXətası", format_message("`{}` lüğət açarı ola bilməz", {value_type_text(*refused)}),
        "SRV-T001");
}

}  // namespace sirav
