// Percent encoding of URL parts and query strings, as `kodlaşdırma`, the
// web server and the HTTP client use them.
#include <unordered_map>

#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/kodlasdirma/kodlasdirma.h"

namespace sirav {

namespace {

// Bytes above 127 fail every range here, so percent_encode escapes a non-ASCII UTF-8 letter byte
// by byte.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" as a space, then percent-decoded.
std::string decode_query_part(std::string_view part) {
    // Spaces are restored before the escapes are decoded, or a plus sign written as "%2B" would
    // turn into a space too: "a+b%2Bc" gives "a b+c".
    if (part.find('+') == std::string_view::npos) return percent_decode_text(part);
    std::string spaced(part);
    for (char& c : spaced)
        if (c == '+') c = ' ';
    return percent_decode_text(spaced);
}

// The text of one value of `sorğuKodla`.
std::string query_value_text(const Value& value) {
    if (value.is_bool()) return value.as_bool() ? "doğru" : "yanlış";
    return library_value_text(value);
}

// Each byte is encoded independently of its neighbours, so a piece may end anywhere, even inside a
// UTF-8 character, without changing the output.
Flow append_percent_encoded(std::string& out, std::string_view text) {
    return append_bounded(out, text, [](std::string_view piece, std::string& into) {
        into += percent_encode(piece);
    });
}

Flow append_query_pair(std::string& out, std::string_view key, const Value& value) {
    std::string value_text = query_value_text(value);
    // Counts the raw lengths plus "&" and "=". Escaping can triple a text, and that growth is left
    // to append_bounded.
    TRY(text_room(out, key.size() + value_text.size() + 2));
    if (!out.empty()) out.push_back('&');
    TRY(append_percent_encoded(out, key));
    out.push_back('=');
    return append_percent_encoded(out, value_text);
}

}  // namespace

// Bytes listed in extra_safe pass through as they are: with "/" there, "a b/ç" becomes
// "a%20b/%C3%A7".
std::string percent_encode(std::string_view text, std::string_view extra_safe) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type keeps c >> 4 within 0 to 15; a negative char would index before kDigits.
    for (unsigned char c : text) {
        if (is_unreserved(c) || (!extra_safe.empty() &&
                                 extra_safe.find(static_cast<char>(c)) != std::string_view::npos)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 0xF]);
        }
    }
    return out;
}

// A malformed or cut-off escape is kept as text instead of failing: "%4G%41" gives "%4GA". The
// result may be invalid UTF-8.
std::string percent_decode_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(static_cast<unsigned char>(text[i + 1]));
            int low = hex_value(static_cast<unsigned char>(text[i + 2]));
            if (high >= 0 && low >= 0) {
                // For "%41" this is 4 << 4 | 1, or 65, the letter "A". All three characters are
                // then skipped and the output is not decoded again, so "%2541" gives "%41".
                out.push_back(static_cast<char>(high << 4 | low));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

std::string percent_decode_text(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    std::string bytes = percent_decode_bytes(text);
    // Validity is tested on the whole decoded text because one character can span several escapes,
    // as in "%C3%A7".
    if (utf8::valid(bytes)) return bytes;
    std::string out;
    utf8::append_lossy(out, bytes);
    return out;
}

// Pieces are cut before decoding, so "%26" and "%3D" stay inside their key or value.
// "a=1&&b&c=x=y" gives "1" for a, an empty b and "x=y" for c; without keep_blank, b is dropped.
QueryPairs split_query_pairs(std::string_view text, bool keep_blank) {
    QueryPairs pairs;
    size_t start = 0;
    // A trailing "&" leaves start equal to the size, where substr still allows an empty piece; the
    // next start lies past the size and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        size_t equals = piece.find('=');
        std::string_view key = piece.substr(0, equals);
        std::string_view value =
            equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        if (!keep_blank && value.empty()) continue;
        pairs.emplace_back(decode_query_part(key), decode_query_part(value));
    }
    return pairs;
}

// The pointer refers into entries, so it holds only until the map is changed.
const std::vector<std::string>* QueryMap::find(std::string_view key) const {
    for (const auto& [name, values] : entries)
        if (name == key) return &values;
    return nullptr;
}

QueryMap parse_query_string(std::string_view text, bool keep_blank) {
    QueryMap map;
    // Positions by key, so a long form body does not search the keys for
    // every pair.
    std::unordered_map<std::string, size_t> positions;
    for (auto& [key, value] : split_query_pairs(text, keep_blank)) {
        // The index offered is that of the entry about to be added, so an entry must be appended
        // right after each successful insertion. The table keeps its own copy of the key, which
        // leaves the original free to be moved.
        auto [it, inserted] = positions.try_emplace(key, map.entries.size());
        if (inserted) map.entries.emplace_back(std::move(key), std::vector<std::string>{});
        map.entries[it->second].second.push_back(std::move(value));
    }
    return map;
}

// "?a=1&a=2&b=" gives a list for a and an empty text for b; a key seen once is not wrapped in a
// list.
Value query_string_to_dict(std::string_view text) {
    size_t first = text.find_first_not_of('?');
    text.remove_prefix(first == std::string_view::npos ? text.size() : first);
    QueryMap map = parse_query_string(text, true);
    std::vector<std::pair<std::string, Value>> entries;
    entries.reserve(map.entries.size());
    for (auto& [key, values] : map.entries) {
        Value value = values.size() == 1 ? text_value_from_string(std::move(values[0]))
                                         : list_value_new(collect_text_values(values));
        entries.emplace_back(std::move(key), std::move(value));
    }
    return dict_value_from_string_pairs(std::move(entries));
}

// Null items are left out, and a list or tuple repeats its key: a holding x and y gives "a=x&a=y".
// An empty list adds nothing.
Result<std::string> dict_to_query_string(const Value& value) {
    if (!value.is(Value::Dict))
        return runtime_error_from_str("TipXətası", "`sorğuKodla` lüğət gözləyir", "SRV-T001");
    std::string out;
    for (const auto& [key, item] : value.as_dict().items()) {
        std::string key_text = library_value_text(key);
        if (item.is_null()) continue;
        if (item.is(Value::List) || item.is(Value::Tuple)) {
            std::vector<Value> elements =
                item.is(Value::List) ? item.as_list().items : item.as_tuple().items;
            for (const Value& element : elements)
                TRY(append_query_pair(out, key_text, element));
        } else {
            TRY(append_query_pair(out, key_text, item));
        }
    }
    return out;
}

}  // namespace sirav
