// gzip framing, the zlib reader and the inflate loop over zlib's deflate.
// zlib gives only the deflate itself: its own gzip mode writes another
// header (OS byte, one member) and `uncompress` checks the Adler-32 that
// this reader ignores on purpose.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <optional>
#include <span>

#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/sixma/sixma.h"
#include "ortaq/metn.h"
#include "ortaq/parcali_bayt.h"
#include "ortaq/utf8.h"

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

// An inflate stream for the length of a scope. zlib can fail to start
// only for want of memory.
class RawInflater {
public:
    RawInflater() {
        if (inflateInit2(&m_stream, -15) != Z_OK) throw std::bad_alloc();
    }
    ~RawInflater() { inflateEnd(&m_stream); }
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;
    z_stream& stream() noexcept { return m_stream; }

private:
    z_stream m_stream{};
};

// The room the first piece of a result starts with. Without a size
// announced by the input, a guess of four times the input (more room comes
// as it fills); with one, that size, capped by the limit and by what
// deflate can reach from that much input (about 1032 to 1), so that a
// false claim costs no more than a real bomb of the same size would. The
// byte past it lets the stream end inside the first piece.
size_t first_piece_room(std::optional<size_t> announced, size_t input_size, size_t limit) {
    if (!announced)
        return std::min({input_size <= SIZE_MAX / 4 ? input_size * 4 : SIZE_MAX,
                         ChunkedBytes::kPieceBytes, limit});
    size_t reachable = input_size <= SIZE_MAX / 1040 ? input_size * 1040 : SIZE_MAX;
    size_t room = std::min({*announced, reachable, limit});
    return room < SIZE_MAX ? room + 1 : room;
}

// Inflates one raw deflate stream from the start of `data` onto `out`,
// at most `room` bytes of it; `limit` names the whole cap in the message.
// The output goes straight into the result's pieces (see `ChunkedBytes`),
// its CRC-32 kept in `*crc` when asked for. A failure is a message; memory
// that runs out, in zlib or in the result, is `std::bad_alloc`.
std::string inflate_onto(std::string_view data, ChunkedBytes& out, size_t room, size_t limit,
                         size_t& consumed, uint32_t* crc) {
    RawInflater inflater;
    z_stream& stream = inflater.stream();
    const size_t start = out.size();
    consumed = 0;
    for (;;) {
        size_t left = room - (out.size() - start);
        // One byte past the room tells a result that is too large.
        std::span<char> free = out.room(left < SIZE_MAX ? left + 1 : left);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
        stream.avail_in = slice(data.size() - consumed);
        stream.next_out = reinterpret_cast<Bytef*>(free.data());
        stream.avail_out = slice(free.size());
        uInt in_before = stream.avail_in, out_before = stream.avail_out;
        int status = inflate(&stream, Z_NO_FLUSH);
        size_t used = in_before - stream.avail_in, made = out_before - stream.avail_out;
        consumed += used;
        if (crc) *crc = crc32_compute(std::string_view(free.data(), made), *crc);
        out.commit(made);
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR)
            return "invalid block type";
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        if (out.size() - start > room) return "decompressed data exceeds " + limit_text(limit);
        if (status == Z_STREAM_END) return {};
        if (made == out_before) continue;  // the room is full: more of it
        if (consumed == data.size()) return std::string(kTruncated);
        if (used == 0 && made == 0) return "invalid data";
    }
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

Inflated inflate_data(std::string_view data, size_t limit, std::optional<size_t> announced) {
    ChunkedBytes out(first_piece_room(announced, data.size(), limit));
    Inflated result;
    result.error = inflate_onto(data, out, limit, limit, result.consumed, nullptr);
    if (result.error.empty()) result.bytes = out.take();
    return result;
}

namespace {

// gzip members, one after another, inflated onto `out`; a failure is a
// plain message, empty on success.
std::string gzip_inflate_onto(std::string_view data, ChunkedBytes& out, size_t limit) {
    const size_t n = data.size();
    if (n == 0) return {};
    if (n == 1 || data[0] != '\x1f' || data[1] != '\x8b') return not_gzipped(data, 0);
    size_t s = 0;
    for (;;) {
        std::string_view member = data.substr(s);
        const size_t r = member.size();
        if (r <= 9) return std::string(kTruncated);
        if (member[2] != 8) return "Unknown compression method";
        const auto flags = static_cast<unsigned char>(member[3]);
        size_t h = 10;
        if (flags & 4) {
            if (r < 12) return std::string(kTruncated);
            h = 12 + (static_cast<unsigned char>(member[10]) |
                      static_cast<size_t>(static_cast<unsigned char>(member[11])) << 8);
        }
        for (unsigned bit : {8u, 16u}) {
            if (!(flags & bit)) continue;
            size_t zero = h < r ? member.find('\0', h) : std::string_view::npos;
            h = zero == std::string_view::npos ? r + 1 : zero + 1;
        }
        if (flags & 2) h += 2;
        if (h > r) return std::string(kTruncated);
        const size_t before = out.size();
        size_t consumed = 0;
        uint32_t computed = 0;
        std::string error =
            inflate_onto(member.substr(h), out, limit - before, limit, consumed, &computed);
        if (!error.empty()) return error;
        size_t t = h + consumed;
        if (t + 8 > r) return std::string(kTruncated);
        uint32_t stored = read_le32(member, t);
        if (stored != computed)
            return format_message("CRC check failed {} != {}",
                                  {hex_number(stored), hex_number(computed)});
        if (read_le32(member, t + 4) != static_cast<uint32_t>(out.size() - before))
            return "Incorrect length of data produced";
        s += t + 8;
        if (s == n) return {};
        if (n - s < 2 || data[s] != '\x1f' || data[s + 1] != '\x8b') {
            if (data.find_first_not_of('\0', s) != std::string_view::npos)
                return not_gzipped(data, s);
            return {};
        }
    }
}

Flow gzip_damaged(std::string_view message) {
    return runtime_error_new("SıxmaXətası", format_message("gzip məlumatı pozulub: {}", {message}),
                             "SRV-R005");
}

}  // namespace

GzipOutcome gzip_decompress(std::string_view data, size_t limit) {
    // The size a single member announces in its trailer; other inputs only
    // start with a smaller or larger first piece.
    const size_t n = data.size();
    ChunkedBytes out(first_piece_room(
        n >= 18 ? std::optional<size_t>(read_le32(data, n - 4)) : std::nullopt, n, limit));
    GzipOutcome outcome;
    outcome.error = gzip_inflate_onto(data, out, limit);
    if (outcome.error.empty()) outcome.bytes = out.take();
    return outcome;
}

Flow gzip_decompress_text(std::string_view data) {
    auto text_value = [](TextRef text) -> Flow {
        if (!utf8::valid(text->view()))
            return runtime_error_new(
                "SıxmaXətası", "açılan məlumat UTF-8 mətn deyil — `gzipAç` işlədin", "SRV-R005");
        return Value::from_text(std::move(text));
    };
    // A single member announces its size in its trailer: a text of that
    // size is made and the stream inflated straight into its bytes, so the
    // result is held once.
    const size_t n = data.size();
    if (size_t announced =
            n >= 18 ? first_piece_room(read_le32(data, n - 4), n, kInflateLimit) - 1 : 0) {
        std::string error;
        bool whole = false;
        TextRef text = Text::build_counted(announced, [&](char* bytes) {
            ChunkedBytes out(std::span<char>(bytes, announced));
            error = gzip_inflate_onto(data, out, kInflateLimit);
            whole = error.empty() && out.size() == announced;
        });
        if (!error.empty()) return gzip_damaged(error);
        if (whole) return text_value(std::move(text));
    }
    // Several members, or a size the trailer did not tell: the result is
    // gathered in pieces, given back one by one as the text takes their
    // bytes.
    ChunkedBytes out;
    if (std::string error = gzip_inflate_onto(data, out, kInflateLimit); !error.empty())
        return gzip_damaged(error);
    return text_value(Text::build_counted(out.size(), [&](char* bytes) { out.move_into(bytes); }));
}

Result<std::string> gzip_decompress_value(std::string_view data) {
    GzipOutcome outcome = gzip_decompress(data);
    if (!outcome.error.empty()) return gzip_damaged(outcome.error);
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
