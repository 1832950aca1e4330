// The Fx hash: a fixed multiply-rotate word hash with no per-run key, used for
// interned texts, dictionary and set keys. The same input hashes alike in
// every run.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace sirav {

class FxHasher {
public:
    static constexpr uint64_t kSeed = 0x517cc1b727220a95ULL;

    void mix(uint64_t word) noexcept { m_state = (rotl5(m_state) ^ word) * kSeed; }
    void write_byte(uint8_t b) noexcept { mix(b); }
    void write_u64(uint64_t v) noexcept { mix(v); }
    void write_i64(int64_t v) noexcept { mix(static_cast<uint64_t>(v)); }
    // Eight bytes at a time as little-endian words, then the rest one by one.
    void write_bytes(const void* data, size_t size) noexcept {
        const auto* p = static_cast<const unsigned char*>(data);
        while (size >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);  // x86-64 is little-endian
            mix(w);
            p += 8;
            size -= 8;
        }
        for (; size > 0; --size)
            mix(*p++);
    }
    // A text: its bytes, then the byte 0xff.
    void write_text(std::string_view s) noexcept {
        write_bytes(s.data(), s.size());
        mix(0xff);
    }
    uint64_t finish() const noexcept { return m_state; }

private:
    static uint64_t rotl5(uint64_t x) noexcept { return (x << 5) | (x >> 59); }
    uint64_t m_state = 0;
};

inline uint64_t fx_hash_text(std::string_view s) noexcept {
    FxHasher h;
    h.write_text(s);
    return h.finish();
}

}  // namespace sirav
