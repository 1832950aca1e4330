// The byte codecs and the digests of the library modules over 64 MiB
// (CRC-32, Base64 both ways, SHA-256) and one scrypt password hash at the
// module's own parameters (N=2^15, r=8, p=1), for comparison with
// Python's zlib.crc32, base64, hashlib.sha256 and hashlib.scrypt
// (kodlama_python.py beside this file).
#include <benchmark/benchmark.h>

#include <string>

#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/sifre/sifre.h"
#include "modullar/sifre/sifre_daxili.h"

using namespace sirav;

namespace {

constexpr size_t kSize = size_t{64} << 20;

// Nothing here runs script code, so the interpreter is never looked at.
Interpreter& no_interpreter() {
    alignas(16) static char storage[64];
    return *reinterpret_cast<Interpreter*>(storage);
}

const std::string& data() {
    static const std::string bytes = [] {
        std::string out(kSize, '\0');
        uint64_t x = 0x9E3779B97F4A7C15u;
        for (char& c : out) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<char>(x);
        }
        return out;
    }();
    return bytes;
}

// Made before the clock starts.
const std::string& kData = data();

void per_byte(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void crc32(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_compute(kData));
    per_byte(state, kSize);
}
BENCHMARK(crc32)->Unit(benchmark::kMillisecond);

// Over the whole 64 MiB and over its first MiB: the first makes a fresh
// output of 85 or 64 MiB each time, which on a busy machine costs more in
// page faults than the coding itself.
void base64_encode(benchmark::State& state) {
    std::string_view input = std::string_view(kData).substr(0, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(base64_encode_alphabet(input, kBase64Standard, true));
    per_byte(state, input.size());
}
BENCHMARK(base64_encode)->Arg(kSize)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Decoding, measured by the decoded bytes as Python's figure is.
void base64_decode_lenient(benchmark::State& state) {
    std::string_view input = std::string_view(kData).substr(0, state.range(0));
    std::string text = base64_encode_alphabet(input, kBase64Standard, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(base64_decode(text, false));
    per_byte(state, input.size());
}
BENCHMARK(base64_decode_lenient)->Arg(kSize)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void sha256(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(hash_dispatch("sha256", kData));
    per_byte(state, kSize);
}
BENCHMARK(sha256)->Unit(benchmark::kMillisecond);

// One `parolHeş` call: a fresh salt and 32 MiB of scrypt work.
void password_hash(benchmark::State& state) {
    NativeFunction self;
    for (auto _ : state) {
        Value password = text_value_from_str("parol");
        Flow hash = sifre_parol_hes(no_interpreter(), self, std::span<Value>(&password, 1), {});
        benchmark::DoNotOptimize(hash);
    }
}
BENCHMARK(password_hash)->Unit(benchmark::kMillisecond);

}  // namespace
