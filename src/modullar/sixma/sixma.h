// The gzip and zlib codecs of the `sıxma` module and its registrar.
//
// - `gzip_compress` writes one gzip member with our own framing (no name,
//   no time stamp, OS byte FF); the web server's compression middleware
//   calls it with level 6.
// - `gzip_decompress` reads a sequence of members, trailing zero bytes
//   allowed; `zlib_decompress` reads one zlib stream and ignores its
//   Adler-32; both inflate through the loop behind `inflate_data`.
// - `deflate_raw` and `deflate_zlib` compress a whole buffer at a deflate
//   level from 0 to 9 (the ZIP writer uses the raw form at level 6).
//
// Decompressed output is bounded (1 GiB by default, across all members of
// one gzip input): a larger result fails with "decompressed data exceeds
// {}" instead of exhausting memory. It is written straight into the pieces
// of the result (`ChunkedBytes`), so that a result is never held twice.
// Readers check every offset against the input before they read it;
// hostile data only ever gives a message. Memory that runs out, in zlib or
// in the result, is `std::bad_alloc` (the runtime's `YaddaşBitdiXətası`),
// never a message about the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/yerli.h"

namespace sirav {

// The largest decompressed result a reader produces.
inline constexpr size_t kInflateLimit = size_t{1} << 30;

// A compression level of a script as the deflate level (below 0: 6; above
// 9: 9) and the gzip header's XFL byte (9 and above: 2; 1: 4; else 0).
int deflate_level_of(int64_t level);
uint8_t gzip_xfl_of(int64_t level);

// Raw deflate (RFC 1951) and zlib-wrapped deflate (RFC 1950) of the whole
// buffer at a deflate level from 0 to 9. Only exhausted memory can fail
// them (`std::bad_alloc`).
std::string deflate_raw(std::string_view data, int deflate_level);
std::string deflate_zlib(std::string_view data, int deflate_level);

// One gzip member of `data` at a script level.
std::string gzip_compress(std::string_view data, int64_t level);

// One raw deflate stream from the start of `data`: the inflated bytes and
// the count of input bytes the stream used, or a message. `announced` is
// the size the container claims for the result, a hint only.
struct Inflated {
    std::string bytes;
    size_t consumed = 0;
    std::string error;  // empty on success
};
Inflated inflate_data(std::string_view data, size_t limit = kInflateLimit,
                      std::optional<size_t> announced = std::nullopt);

// gzip members, one after another; a failure is a plain message, which each
// caller frames in its own error.
struct GzipOutcome {
    std::string bytes;
    std::string error;  // empty on success
};
GzipOutcome gzip_decompress(std::string_view data, size_t limit = kInflateLimit);

// `gzip_decompress` with a failure framed as `SıxmaXətası` "gzip məlumatı
// pozulub: {}" (SRV-R005).
Result<std::string> gzip_decompress_value(std::string_view data);

// `gzipAçMətn`: the same as a text, built from the result's pieces in one
// copy (the memory in use stays near the text's size); bytes that are not
// UTF-8 fail with `SıxmaXətası` "açılan məlumat UTF-8 mətn deyil — `gzipAç`
// işlədin" (SRV-R005).
Flow gzip_decompress_text(std::string_view data);

// One zlib stream; failures as `SıxmaXətası` "zlib məlumatı pozulub: Error
// -5 … / Error -3 while decompressing data: {}" (SRV-R005).
Result<std::string> zlib_decompress(std::string_view data);

Value register_sixma_module(Interpreter& interp);

}  // namespace sirav
