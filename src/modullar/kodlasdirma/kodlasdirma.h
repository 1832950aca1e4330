// Text and byte codecs: the work of the `kodlaşdırma` module and the entry
// points that other modules call (the web server, the template engine, the
// HTTP client, the archives, the cryptography module).
//
// - Base64 decoding (`base64_decode`: lenient, no padding needed, skips
//   every byte outside its alphabet; the strict standard path lives in the
//   module) and hexadecimal decoding (`hex_decode`).
// - CRC-32 of zlib, gzip and ZIP (`crc32_compute`), over tables built once
//   per thread.
// - Percent encoding of URL parts with upper-case escapes
//   (`percent_encode`), decoding that lets malformed escapes through
//   (`percent_decode_bytes`, `percent_decode_text`), and query strings
//   ("+" as a space, blank pairs kept or dropped, keys in order of first
//   appearance: `split_query_pairs`, `parse_query_string`).
// - HTML escaping of the five markup characters (`html_escape_text`) and
//   one-pass unescaping of 63 named and all numeric references
//   (`html_unescape`).
// - URL slugs (`make_slug`).
//
// Decoders are all or nothing: a failure gives no partial result. Only the
// functions that return `Result` or `optional` can fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/yerli.h"

namespace sirav {

// --- Base64 and hexadecimal ------------------------------------------------------------

// The bytes of `input` in the standard (or, with `url_safe`, the URL-safe)
// alphabet of RFC 4648. "=" and every byte outside the alphabet are
// skipped; the bits left over at the end are dropped unchecked. Fails
// (none) only when the count of alphabet characters leaves 1 modulo 4.
std::optional<std::string> base64_decode(std::string_view input, bool url_safe);

// `text` with "=" appended up to a multiple of four bytes.
std::string base64_pad_text(std::string_view text);

// Pairs of hexadecimal digits (either case) after every white-space
// character is removed; none for an odd length or a non-digit.
std::optional<std::string> hex_decode(std::string_view text);

// --- CRC-32 ----------------------------------------------------------------------------

// The CRC-32 of ISO-HDLC (zlib, gzip, ZIP): "123456789" gives 0xCBF43926.
// `previous` continues a checksum over earlier bytes, as zlib's crc32 does.
uint32_t crc32_compute(std::string_view bytes, uint32_t previous = 0);

// --- Percent encoding and query strings ------------------------------------------------

// Each UTF-8 byte outside A–Z a–z 0–9 "-._~" and `extra_safe` as "%XX"
// with upper-case digits; a space is "%20".
std::string percent_encode(std::string_view text, std::string_view extra_safe = {});
// "%" and two hexadecimal digits give a byte; anything else, a broken
// escape included, passes through.
std::string percent_decode_bytes(std::string_view text);
// The decoded bytes read as UTF-8, each invalid sequence as U+FFFD; a text
// without "%" comes back as it is. "+" stays "+".
std::string percent_decode_text(std::string_view text);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of "k=v&k2=v2", in order: empty pieces skipped, a piece split
// at its first "="; without `keep_blank` a piece with no "=" or an empty
// value is dropped. "+" becomes a space, then each side is percent-decoded.
QueryPairs split_query_pairs(std::string_view text, bool keep_blank);

// The keys in order of first appearance, each with its values in order.
struct QueryMap {
    std::vector<std::pair<std::string, std::vector<std::string>>> entries;

    // The values of `key`, or null when the key never appeared.
    const std::vector<std::string>* find(std::string_view key) const;
};

QueryMap parse_query_string(std::string_view text, bool keep_blank);

// `sorğuAç`: every leading "?" removed, blank pairs kept; a key with one
// value maps to the text, with more to a list of texts.
Value query_string_to_dict(std::string_view text);

// `sorğuKodla`: "k=v" pairs joined by "&", both sides percent-encoded; a
// list or tuple value gives one pair per element, `boş` none. Anything but
// a dictionary: `TipXətası` "`sorğuKodla` lüğət gözləyir" (SRV-T001); a
// text past the text limit: `DaşmaXətası` (SRV-R002) as it grows.
Result<std::string> dict_to_query_string(const Value& value);

// --- HTML ------------------------------------------------------------------------------

// & < > " ' as &amp; &lt; &gt; &quot; &#x27;; without `quotes` the quotes
// stay as they are (the web server's error pages).
std::string html_escape_text(std::string_view text, bool quotes = true);
// Named references of a fixed table (case-sensitive) and numeric ones, the
// ";" optional, in one pass; anything else is copied. Never fails.
std::string html_unescape(std::string_view text);

// --- Slugs -----------------------------------------------------------------------------

// The Azerbaijani letters transliterated, the text lower-cased, every run
// of characters other than a–z 0–9 one `separator`, and every character of
// `separator` trimmed from both ends. A slug that would pass the text limit
// fails as it grows (`DaşmaXətası`, SRV-R002).
Result<std::string> make_slug(std::string_view text, std::string_view separator);

// --- The module ------------------------------------------------------------------------

Value register_kodlasdirma_module(Interpreter& interp);

}  // namespace sirav
