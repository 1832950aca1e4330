// gzip framing, the zlib reader and the inflate loop over zlib's deflate.
// zlib gives only the deflate itself: its own gzip mode writes another
// header (OS byte, one member) and `uncompress` checks the Adler-32 that
// this reader ignores on purpose.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/sixma/sixma.h"

namespace sirav {

namespace {

constexpr std::string_view kTruncated =
    "Compressed file ended before the end-of-stream marker was reached";

uint32_t read_le32(std::string_view data, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void append_le32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// zlib counts in `uInt`: a buffer beyond 4 GiB goes in slices.
uInt slice(size_t left) {
    return static_cast<uInt>(std::min<size_t>(left, UINT_MAX));
}

// Deflate of the whole buffer with the given window bits (−15 raw, 15
// zlib-wrapped), appended to `out`.
void deflate_into(std::string& out, std::string_view data, int level, int window_bits) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    size_t start = out.size();
    size_t bound = deflateBound(&stream, static_cast<uLong>(data.size()));
    out.resize(start + bound);
    size_t in_done = 0, out_done = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (out_done == bound) {
            bound *= 2;
            out.resize(start + bound);
        }
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in_done));
        stream.avail_in = slice(data.size() - in_done);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + start + out_done);
        stream.avail_out = slice(bound - out_done);
        uInt in_before = stream.avail_in, out_before = stream.avail_out;
        bool last = in_done + in_before == data.size();
        status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        in_done += in_before - stream.avail_in;
        out_done += out_before - stream.avail_out;
        if (status == Z_STREAM_ERROR || status == Z_MEM_ERROR) {
            deflateEnd(&stream);
            throw std::bad_alloc();
        }
    }
    deflateEnd(&stream);
    out.resize(start + out_done);
}

std::string limit_text(size_t limit) {
    if (limit % kInflateLimit == 0) return std::to_string(limit / kInflateLimit) + " GiB";
    return std::to_string(limit) + " bytes";
}

// "0x" and lower-case hexadecimal digits without leading zeros.
std::string hex_number(uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + digits;
}

std::string not_gzipped(std::string_view data, size_t at) {
    std::string_view shown = data.substr(at, std::min<size_t>(2, data.size() - at));
    return format_message("Not a gzipped file ({})",
                          {value_repr(bytes_value_new(std::string(shown)))});
}

Inflated inflate_failure(std::string message) {
    Inflated result;
    result.error = std::move(message);
    return result;
}

// The inflate loop proper: at most `room` bytes of output; `limit` names
// the whole cap in the message. The output grows in a malloc'd buffer,
// neither zero-filled nor copied when it grows (realloc moves large blocks
// by remapping), and is copied once into the result.
Inflated inflate_loop(z_stream& stream, std::string_view data, size_t room, size_t limit) {
    size_t size = std::max<size_t>(data.size() <= SIZE_MAX / 4 ? data.size() * 4 : SIZE_MAX, 1024);
    if (room < SIZE_MAX) size = std::min(size, room + 1);
    std::unique_ptr<char, decltype(&std::free)> out(static_cast<char*>(std::malloc(size)),
                                                    &std::free);
    if (!out) return inflate_failure("out of memory");
    size_t consumed = 0, written = 0;
    for (;;) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
        stream.avail_in = slice(data.size() - consumed);
        stream.next_out = reinterpret_cast<Bytef*>(out.get() + written);
        stream.avail_out = slice(size - written);
        uInt in_before = stream.avail_in, out_before = stream.avail_out;
        int status = inflate(&stream, Z_NO_FLUSH);
        size_t used = in_before - stream.avail_in, made = out_before - stream.avail_out;
        consumed += used;
        written += made;
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR)
            return inflate_failure("invalid block type");
        if (status == Z_MEM_ERROR) return inflate_failure("out of memory");
        if (written > room)
            return inflate_failure("decompressed data exceeds " + limit_text(limit));
        if (status == Z_STREAM_END) {
            Inflated result;
            result.bytes.assign(out.get(), written);
            result.consumed = consumed;
            return result;
        }
        if (written == size) {
            size_t grown = size <= SIZE_MAX / 2 ? size * 2 : SIZE_MAX;
            if (room < SIZE_MAX) grown = std::min(grown, room + 1);
            char* moved = static_cast<char*>(std::realloc(out.get(), grown));
            if (!moved) return inflate_failure("out of memory");
            out.release();
            out.reset(moved);
            size = grown;
        } else if (consumed == data.size()) {
            return inflate_failure(std::string(kTruncated));
        } else if (used == 0 && made == 0) {
            return inflate_failure("invalid data");
        }
    }
}

// `inflate_data` for `room` bytes of a cap; allocation failures of the
// result are reported as a message too.
Inflated inflate_within(std::string_view data, size_t room, size_t limit) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return inflate_failure("out of memory");
    Inflated result;
    try {
        result = inflate_loop(stream, data, room, limit);
    } catch (const std::bad_alloc&) {
        result = inflate_failure("out of memory");
    }
    inflateEnd(&stream);
    return result;
}

}  // namespace

int deflate_level_of(int64_t level) {
    if (level < 0) return 6;
    return static_cast<int>(std::min<int64_t>(level, 9));
}

uint8_t gzip_xfl_of(int64_t level) {
    if (level >= 9) return 2;
    return level == 1 ? 4 : 0;
}

std::string deflate_raw(std::string_view data, int deflate_level) {
    std::string out;
    deflate_into(out, data, deflate_level, -15);
    return out;
}

std::string deflate_zlib(std::string_view data, int deflate_level) {
    std::string out;
    deflate_into(out, data, deflate_level, 15);
    return out;
}

std::string gzip_compress(std::string_view data, int64_t level) {
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8);
    out.push_back(static_cast<char>(gzip_xfl_of(level)));
    out.push_back('\xff');
    deflate_into(out, data, deflate_level_of(level), -15);
    append_le32(out, crc32_compute(data));
    append_le32(out, static_cast<uint32_t>(data.size()));
    return out;
}

Inflated inflate_data(std::string_view data, size_t limit) {
    return inflate_within(data, limit, limit);
}

GzipOutcome gzip_decompress(std::string_view data, size_t limit) {
    GzipOutcome outcome;
    auto fail = [&outcome](std::string message) {
        outcome.bytes.clear();
        outcome.error = std::move(message);
        return std::move(outcome);
    };
    const size_t n = data.size();
    if (n == 0) return outcome;
    if (n == 1 || data[0] != '\x1f' || data[1] != '\x8b') return fail(not_gzipped(data, 0));
    size_t s = 0;
    for (;;) {
        std::string_view member = data.substr(s);
        const size_t r = member.size();
        if (r <= 9) return fail(std::string(kTruncated));
        if (member[2] != 8) return fail("Unknown compression method");
        const auto flags = static_cast<unsigned char>(member[3]);
        size_t h = 10;
        if (flags & 4) {
            if (r < 12) return fail(std::string(kTruncated));
            h = 12 + (static_cast<unsigned char>(member[10]) |
                      static_cast<size_t>(static_cast<unsigned char>(member[11])) << 8);
        }
        for (unsigned bit : {8u, 16u}) {
            if (!(flags & bit)) continue;
            size_t zero = h < r ? member.find('\0', h) : std::string_view::npos;
            h = zero == std::string_view::npos ? r + 1 : zero + 1;
        }
        if (flags & 2) h += 2;
        if (h > r) return fail(std::string(kTruncated));
        Inflated inflated = inflate_within(member.substr(h), limit - outcome.bytes.size(), limit);
        if (!inflated.error.empty()) return fail(std::move(inflated.error));
        size_t t = h + inflated.consumed;
        if (t + 8 > r) return fail(std::string(kTruncated));
        uint32_t stored = read_le32(member, t), computed = crc32_compute(inflated.bytes);
        if (stored != computed)
            return fail(format_message("CRC check failed {} != {}",
                                       {hex_number(stored), hex_number(computed)}));
        if (read_le32(member, t + 4) != static_cast<uint32_t>(inflated.bytes.size()))
            return fail("Incorrect length of data produced");
        if (outcome.bytes.empty())
            outcome.bytes = std::move(inflated.bytes);
        else
            outcome.bytes += inflated.bytes;
        s += t + 8;
        if (s == n) return outcome;
        if (n - s < 2 || data[s] != '\x1f' || data[s + 1] != '\x8b') break;
    }
    if (data.find_first_not_of('\0', s) != std::string_view::npos)
        return fail(not_gzipped(data, s));
    return outcome;
}

Result<std::string> gzip_decompress_value(std::string_view data) {
    GzipOutcome outcome = gzip_decompress(data);
    if (!outcome.error.empty())
        return runtime_error_new("SıxmaXətası",
                                 format_message("gzip məlumatı pozulub: {}", {outcome.error}),
                                 "SRV-R005");
    return std::move(outcome.bytes);
}

Result<std::string> zlib_decompress(std::string_view data) {
    auto error = [](std::string_view message) {
        return runtime_error_new(
            "SıxmaXətası",
            format_message("zlib məlumatı pozulub: Error -3 while decompressing data: {}",
                           {message}),
            "SRV-R005");
    };
    auto truncated = [] {
        return runtime_error_from_str("SıxmaXətası",
                                      "zlib məlumatı pozulub: Error -5 while decompressing data: "
                                      "incomplete or truncated stream",
                                      "SRV-R005");
    };
    if (data.size() < 2) return truncated();
    const auto cmf = static_cast<unsigned char>(data[0]), flg = static_cast<unsigned char>(data[1]);
    if ((cmf & 0x0F) != 8 || (cmf * 256 + flg) % 31 != 0) return error("incorrect header check");
    Inflated inflated = inflate_data(data.substr(2));
    if (!inflated.error.empty()) {
        if (inflated.error.starts_with("Compressed")) return truncated();
        return error(inflated.error);
    }
    return std::move(inflated.bytes);
}

}  // namespace sirav
