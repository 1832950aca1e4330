// The methods of texts: lengths and bytes, case, trimming, searching and
// replacing, slicing, predicates, comparison, normalisation and the URL,
// Base64 and HTML codings. Splitting, joining, formatting and padding are
// in metn_bolme.cpp.
//
// Positions and counts are characters; searches are byte-exact matches of
// the UTF-8 encodings, which can only match on character boundaries, so a
// byte offset found by a search is turned into a character index at the
// end (free for ASCII texts). Each walk over a whole text hears a stop
// signal (metn_metodlari.h); the mappings of whole texts go slice by slice.
#include "icra/metodlar/metn_metodlari.h"

#include <algorithm>
#include <array>

#include "deyer/deyerler.h"
#include "emeliyyat/eded_metn.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/html_gosterim.h"
#include "icra/metodlar/aileler.h"
#include "icra/metodlar/bayt_metodlari.h"
#include "icra/metodlar/metod_komekci.h"
#include "ortaq/elifba.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

using enum MethodName;

Value bool_value(bool b) {
    return Value::from_bool(b);
}

Value int_value(size_t n) {
    return Value::from_int(static_cast<int64_t>(n));
}

// --- Characters ------------------------------------------------------------------------

Value char_list(Interpreter& interp, const Text& text) {
    std::vector<Value> items;
    items.reserve(text.char_count());
    std::string_view s = text.view();
    walk_stopping(interp, 0, s.size(), [&](size_t pos) {
        size_t start = pos;
        pos += text.is_ascii() ? 1 : utf8::sequence_length(static_cast<unsigned char>(s[pos]));
        items.push_back(text_value_with_count(s.substr(start, pos - start), 1));
        return pos;
    });
    return list_value_new(std::move(items));
}

Value byte_list(Interpreter& interp, const Text& text) {
    std::vector<Value> items;
    items.reserve(text.size());
    std::string_view s = text.view();
    walk_stopping(interp, 0, s.size(), [&](size_t pos) {
        items.push_back(Value::from_int(static_cast<unsigned char>(s[pos])));
        return pos + 1;
    });
    return list_value_new(std::move(items));
}

Value reversed_text(Interpreter& interp, const Text& text) {
    std::string_view s = text.view();
    std::string out;
    out.reserve(s.size());
    if (text.is_ascii()) {
        // Slice by slice from the end, each one reversed.
        walk_stopping(interp, 0, s.size(), [&](size_t done) {
            size_t n = std::min(kStopSliceBytes, s.size() - done);
            std::string_view slice = s.substr(s.size() - done - n, n);
            out.append(slice.rbegin(), slice.rend());
            return done + n;
        });
    } else {
        walk_back_stopping(interp, 0, s.size(), [&](size_t end) {
            size_t start = previous_char_start(s, end);
            out.append(s.substr(start, end - start));
            return start;
        });
    }
    return text_value_with_count(out, text.char_count());
}

// Every character passes `test`, and there is at least one.
template <typename Test>
bool all_chars(Interpreter& interp, const Text& text, Test test) {
    if (text.empty()) return false;
    std::string_view s = text.view();
    return walk_stopping(interp, 0, s.size(), [&](size_t pos) {
               return test(next_char(s, pos)) ? pos : kWalkDone;
           }) == s.size();
}

// The one character of a one-character text, or none.
std::optional<char32_t> single_char(const Text& text) {
    if (text.char_count() != 1) return std::nullopt;
    size_t pos = 0;
    return next_char(text.view(), pos);
}

Value single_char_test(const Text& text, bool (*test)(char32_t)) {
    std::optional<char32_t> c = single_char(text);
    return bool_value(c && test(*c));
}

bool is_consonant(char32_t c) {
    return alphabet_position(c).has_value() && !is_vowel(c);
}

// --- Trimming ------------------------------------------------------------------------------

// The characters `kəs` strips: white space, or those of a given set.
class TrimSet {
public:
    explicit TrimSet(const Text* set) : m_set(set) {
        if (m_set && m_set->is_ascii())
            for (unsigned char c : m_set->view())
                m_ascii[c] = true;
    }
    bool contains(char32_t c) const {
        if (!m_set) return is_white_space(c);
        if (m_set->is_ascii()) return c < 0x80 && m_ascii[c];
        std::string_view s = m_set->view();
        for (size_t pos = 0; pos < s.size();)
            if (next_char(s, pos) == c) return true;
        return false;
    }

private:
    const Text* m_set;
    std::array<bool, 128> m_ascii{};
};

Flow trim_text(Interpreter& interp, const Value& receiver, std::span<const Value> args, bool front,
               bool back) {
    const Text* set = TRY(optional_text_argument(args, 0));
    TrimSet trim(set);
    std::string_view s = receiver.text_view();
    size_t begin = 0, end = s.size();
    if (front)
        begin = walk_stopping(interp, 0, end, [&](size_t at) {
            size_t pos = at;
            return trim.contains(next_char(s, pos)) ? pos : kWalkDone;
        });
    if (back) end = end_without(interp, s, begin, [&](char32_t c) { return trim.contains(c); });
    return text_value_from_str(s.substr(begin, end - begin));
}

// --- Searching and replacing -------------------------------------------------------------

}  // namespace

size_t find_bytes_in_slices(Interpreter& interp, std::string_view s, std::string_view needle,
                            size_t from) {
    if (from > s.size() || needle.size() > s.size() - from) return std::string_view::npos;
    // Occurrences start below `starts`. A step looks for those that start
    // in its slice and moves the walk to the first, where the next step
    // ends it.
    size_t starts = s.size() - needle.size() + 1;
    size_t at = walk_stopping(interp, from, starts, [&](size_t first) {
        size_t window_end = std::min(first + kStopSliceBytes, starts) + needle.size() - 1;
        size_t pos = find_bytes(s.substr(0, window_end), needle, first);
        if (pos == std::string_view::npos) return first + kStopSliceBytes;
        return pos == first ? kWalkDone : pos;
    });
    return at < starts ? at : std::string_view::npos;
}

Result<bool> replace_occurrences(Interpreter& interp, std::string_view s, std::string_view from,
                                 std::string_view to, bool first_only, std::string& out) {
    size_t done = 0;
    bool too_large = false;
    for_each_occurrence(interp, s, from, [&](size_t pos) {
        out.append(s.substr(done, pos - done)).append(to);
        done = pos + from.size();
        too_large = out.size() > kMaxTextBytes;
        return !too_large && !first_only;
    });
    if (too_large) return text_too_large();
    if (done == 0) return false;
    out.append(s.substr(done));
    return true;
}

namespace {

Flow find_first(Interpreter& interp, const Text& text, std::span<const Value> args) {
    const Text* needle = TRY(required_text_argument(args, 0));
    size_t pos = find_bytes_stopping(interp, text.view(), needle->view());
    if (pos == std::string_view::npos) return Value();
    return int_value(char_index_at(text, pos));
}

// The last occurrence of `needle` in `s` (its length when empty), found
// from the end slice by slice; windows overlap as in `find_bytes_stopping`.
size_t find_last_stopping(Interpreter& interp, std::string_view s, std::string_view needle) {
    if (needle.size() > s.size()) return std::string_view::npos;
    // Occurrences start below `starts`. A step looks for those that start
    // in its slice, the places below its index, and moves the walk to just
    // past the last, where the next step ends it.
    size_t starts = s.size() - needle.size() + 1;
    size_t past = walk_back_stopping(interp, 0, starts, [&](size_t end) {
        size_t first = end > kStopSliceBytes ? end - kStopSliceBytes : 0;
        size_t pos = s.substr(first, end - first + needle.size() - 1).rfind(needle);
        if (pos == std::string_view::npos) return first;
        return first + pos + 1 == end ? kWalkDone : first + pos + 1;
    });
    return past > 0 ? past - 1 : std::string_view::npos;
}

Flow find_last(Interpreter& interp, const Text& text, std::span<const Value> args) {
    const Text* needle = TRY(required_text_argument(args, 0));
    size_t pos = find_last_stopping(interp, text.view(), needle->view());
    if (pos == std::string_view::npos) return Value();
    return int_value(char_index_at(text, pos));
}

Flow find_all(Interpreter& interp, const Text& text, std::span<const Value> args) {
    const Text* needle = TRY(required_text_argument(args, 0));
    std::vector<Value> found;
    if (needle->empty()) {
        found.reserve(text.char_count() + 1);
        walk_stopping(interp, 0, text.char_count() + 1, [&](size_t i) {
            found.push_back(int_value(i));
            return i + 1;
        });
        return list_value_new(std::move(found));
    }
    // Characters are counted on from the previous hit, so the whole walk is
    // one pass.
    std::string_view s = text.view();
    size_t counted_bytes = 0, chars = 0;
    for_each_occurrence(interp, s, needle->view(), [&](size_t pos) {
        chars += text.is_ascii() ? pos - counted_bytes
                                 : utf8::count(s.substr(counted_bytes, pos - counted_bytes));
        counted_bytes = pos;
        found.push_back(int_value(chars));
        return true;
    });
    return list_value_new(std::move(found));
}

Flow count_occurrences(Interpreter& interp, const Text& text, std::span<const Value> args) {
    const Text* needle = TRY(required_text_argument(args, 0));
    if (needle->empty()) return int_value(text.char_count() + 1);
    size_t count = 0;
    for_each_occurrence(interp, text.view(), needle->view(), [&](size_t) {
        ++count;
        return true;
    });
    return int_value(count);
}

Flow replace_text(Interpreter& interp, const Text& text, std::span<const Value> args,
                  bool first_only) {
    const Text* old_text = TRY(required_text_argument(args, 0));
    const Text* new_text = TRY(required_text_argument(args, 1));
    std::string_view s = text.view(), from = old_text->view(), to = new_text->view();
    std::string out;
    if (from.empty()) {
        // Before every character and once at the end; only before the
        // first character when just one is asked for.
        size_t inserts = first_only ? 1 : text.char_count() + 1;
        if (to.size() && inserts > (kMaxTextBytes - s.size()) / to.size()) return text_too_large();
        out.reserve(s.size() + inserts * to.size());
        if (first_only) return text_value_from_string(out.append(to).append(s));
        walk_stopping(interp, 0, s.size(), [&](size_t pos) {
            size_t start = pos;
            next_char(s, pos);
            out.append(to).append(s.substr(start, pos - start));
            return pos;
        });
        out.append(to);
        return text_value_from_string(std::move(out));
    }
    if (!TRY(replace_occurrences(interp, s, from, to, first_only, out)))
        return text_value_with_count(s, text.char_count());
    return text_value_from_string(std::move(out));
}

Flow contains_test(Interpreter& interp, const Text& text, std::span<const Value> args,
                   MethodName method) {
    const Text* needle = TRY(required_text_argument(args, 0));
    std::string_view s = text.view(), n = needle->view();
    switch (method) {
        case başlayır:
            return bool_value(s.starts_with(n));
        case bitir:
            return bool_value(s.ends_with(n));
        default:
            return bool_value(find_bytes_stopping(interp, s, n) != std::string_view::npos);
    }
}

// --- Slices and repetition ---------------------------------------------------------------

Value slice_text(const Text& text, std::span<const Value> args) {
    size_t n = text.char_count();
    size_t start = slice_bound(optional_method_argument(args, 0), n, false);
    size_t end = slice_bound(optional_method_argument(args, 1), n, true);
    if (start >= end) return text_value_with_count("", 0);
    return text_slice_value(text, start, end);
}

Flow repeat_text(Interpreter& interp, const Value& receiver, std::span<const Value> args) {
    int64_t count = TRY(required_integer_argument(args, 0, method_name_text(təkrar)));
    return binary_operation(interp, Operator::Mul, receiver,
                            Value::from_int(std::max<int64_t>(count, 0)), std::nullopt);
}

// --- Whole-text mappings ------------------------------------------------------------------

// `map(out, slice, start)` appends the mapping of each slice of the text to
// `out`, which holds the mappings of the slices before; a stop signal is
// heard between two: `cut(s, end)` moves the end of a full slice on to the
// first place from there where `map` may cut the text (the text's end when
// there is none). A text of one slice is one call; a longer one reserves
// `size_hint` bytes for the result first.
template <typename Cut, typename Map>
std::string map_in_slices(Interpreter& interp, std::string_view s, size_t size_hint, Cut cut,
                          Map map) {
    std::string out;
    if (s.size() > kStopSliceBytes) out.reserve(size_hint);
    walk_stopping(interp, 0, s.size(), [&](size_t begin) {
        size_t end =
            s.size() - begin > kStopSliceBytes ? cut(s, begin + kStopSliceBytes) : s.size();
        map(out, s.substr(begin, end - begin), begin);
        return end;
    });
    return out;
}

// Appends the mapping of a slice made as a text of its own: into the room
// reserved for a long text, or taken as it is for a short one.
void append_mapped(std::string& out, std::string&& mapped) {
    if (out.empty() && out.capacity() < mapped.size())
        out = std::move(mapped);
    else
        out += mapped;
}

// Mappings character by character may cut at any character: on to the
// start of the next one.
size_t char_cut(std::string_view s, size_t end) {
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        ++end;
    return end;
}

// NFC may cut before a character with a boundary before it
// (`unicode_nfc_boundary_before`): on to the next one.
size_t nfc_cut(std::string_view s, size_t end) {
    size_t at = char_cut(s, end);
    while (at < s.size()) {
        size_t next = at;
        if (unicode_nfc_boundary_before(next_char(s, next))) return at;
        at = next;
    }
    return s.size();
}

std::string uppercase_text(Interpreter& interp, std::string_view s) {
    return map_in_slices(interp, s, s.size(), char_cut,
                         [](std::string& out, std::string_view slice, size_t) {
                             append_mapped(out, uppercase_az(slice));
                         });
}

std::string lowercase_text(Interpreter& interp, std::string_view s) {
    return map_in_slices(interp, s, s.size(), char_cut,
                         [](std::string& out, std::string_view slice, size_t) {
                             append_mapped(out, lowercase_az(slice));
                         });
}

std::string capitalized_text(Interpreter& interp, std::string_view s) {
    return map_in_slices(
        interp, s, s.size(), char_cut, [](std::string& out, std::string_view slice, size_t begin) {
            append_mapped(out, begin == 0 ? capitalize_az(slice) : lowercase_az(slice));
        });
}

// A slice after the first is mapped with the character before it, which
// decides whether its first letter starts a word; that character maps to
// exactly one (a letter of the alphabet, or anything else unchanged) and
// is dropped again.
std::string title_case_text(Interpreter& interp, std::string_view s) {
    return map_in_slices(
        interp, s, s.size(), char_cut, [&](std::string& out, std::string_view slice, size_t begin) {
            if (begin == 0) return append_mapped(out, title_case_az(slice));
            size_t before = previous_char_start(s, begin);
            std::string mapped = title_case_az(s.substr(before, begin + slice.size() - before));
            size_t dropped = utf8::sequence_length(static_cast<unsigned char>(mapped[0]));
            out.append(mapped, dropped);
        });
}

// --- Comparison ----------------------------------------------------------------------------

// The longest common beginning of two texts that ends on a character
// boundary, found slice by slice.
size_t common_beginning(Interpreter& interp, std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    // A step compares its slice and moves the walk to the first difference
    // in it, where the next step ends it.
    size_t same = walk_stopping(interp, 0, n, [&](size_t first) {
        size_t end = first + std::min(kStopSliceBytes, n - first);
        auto differ = static_cast<size_t>(
            std::mismatch(a.begin() + first, a.begin() + end, b.begin() + first).first - a.begin());
        if (differ == end) return end;
        return differ == first ? kWalkDone : differ;
    });
    while (same > 0 && same < a.size() && (static_cast<unsigned char>(a[same]) & 0xC0) == 0x80)
        --same;
    return same;
}

// Equal characters decide nothing in the alphabetical order, so the common
// beginning (the long part of comparing two long texts) is passed over.
int compare_texts(Interpreter& interp, std::string_view a, std::string_view b) {
    size_t same = common_beginning(interp, a, b);
    return compare_alphabetical(a.substr(same), b.substr(same));
}

Flow compare_text(Interpreter& interp, const Text& text, std::span<const Value> args,
                  bool ignore_case) {
    const Text* other = TRY(required_text_argument(args, 0));
    if (!ignore_case) return Value::from_int(compare_texts(interp, text.view(), other->view()));
    return Value::from_int(compare_texts(interp, lowercase_text(interp, text.view()),
                                         lowercase_text(interp, other->view())));
}

// --- Codings -------------------------------------------------------------------------------

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool url_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

Value url_encode(Interpreter& interp, const Text& text) {
    std::string_view s = text.view();
    std::string out;
    out.reserve(s.size());
    walk_stopping(interp, 0, s.size(), [&](size_t i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (url_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 15];
        }
        return i + 1;
    });
    return text_value_with_count(out, out.size());
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Value url_decode(Interpreter& interp, const Text& text) {
    std::string_view s = text.view();
    std::string bytes;
    bytes.reserve(s.size());
    walk_stopping(interp, 0, s.size(), [&](size_t i) {
        int high, low;
        if (s[i] == '%' && i + 2 < s.size() && (high = hex_digit_value(s[i + 1])) >= 0 &&
            (low = hex_digit_value(s[i + 2])) >= 0) {
            bytes += static_cast<char>(high * 16 + low);
            return i + 3;
        }
        bytes += s[i];
        return i + 1;
    });
    if (utf8::valid(bytes)) return text_value_from_string(std::move(bytes));
    std::string text_out;
    utf8::append_lossy(text_out, bytes);
    return text_value_from_string(std::move(text_out));
}

Flow base64_decode_to_text(Interpreter& interp, const Text& text) {
    std::string bytes = TRY(base64_decode_text(interp, text.view()));
    if (!utf8::valid(bytes))
        return runtime_error_from_str("KodlaşdırmaXətası", "UTF-8 deyil", "SRV-L001");
    return text_value_from_string(std::move(bytes));
}

Flow parse_integer(const Value& receiver) {
    if (std::optional<Value> n = parse_int_text(receiver.text_view(), 10)) return *n;
    return runtime_error_new("ÇevrilməXətası",
                             format_message("\"{}\" tam ədəd deyil", {receiver.text_view()}),
                             "SRV-R005");
}

}  // namespace

Flow call_text_method(Interpreter& interp, const Value& receiver, MethodName method,
                      std::span<const Value> args) {
    const Text& text = receiver.as_text();
    std::string_view s = text.view();
    switch (method) {
        case uzunluq:
            return int_value(text.char_count());
        case baytUzunluğu:
            return int_value(text.size());
        case boşdur:
            return bool_value(text.empty());
        case baytlar:
            return byte_list(interp, text);
        case simvollar:
            return char_list(interp, text);
        case böyüyə:
            return text_value_from_string(uppercase_text(interp, s));
        case kiçiyə:
            return text_value_from_string(lowercase_text(interp, s));
        case başBöyük:
            return text_value_from_string(capitalized_text(interp, s));
        case hərSözBöyük:
            return text_value_from_string(title_case_text(interp, s));
        case kəs:
            return trim_text(interp, receiver, args, true, true);
        case başKəs:
            return trim_text(interp, receiver, args, true, false);
        case sonKəs:
            return trim_text(interp, receiver, args, false, true);
        case əvəz:
            return replace_text(interp, text, args, false);
        case əvəzİlk:
            return replace_text(interp, text, args, true);
        case ehtiva:
        case başlayır:
        case bitir:
            return contains_test(interp, text, args, method);
        case tap:
            return find_first(interp, text, args);
        case sonTap:
            return find_last(interp, text, args);
        case hamısınıTap:
            return find_all(interp, text, args);
        case say:
            return count_occurrences(interp, text, args);
        case dilim:
            return slice_text(text, args);
        case təkrar:
            return repeat_text(interp, receiver, args);
        case tərs:
            return reversed_text(interp, text);
        case yalnızBoşluq:
            return bool_value(all_chars(interp, text, is_white_space));
        case rəqəmdir:
            return bool_value(
                all_chars(interp, text, [](char32_t c) { return c >= '0' && c <= '9'; }));
        case hərfdir:
            return bool_value(all_chars(interp, text, is_alphabet_letter));
        case saitdir:
            return single_char_test(text, is_vowel);
        case samitdir:
            return single_char_test(text, is_consonant);
        case qalınSait:
            return single_char_test(text, is_back_vowel);
        case incəSait:
            return single_char_test(text, is_front_vowel);
        case müqayisə:
            return compare_text(interp, text, args, false);
        case müqayisəHərfsiz:
            return compare_text(interp, text, args, true);
        case normalizasiya:
            if (text.is_ascii()) return text_value_with_count(s, s.size());
            return text_value_from_string(map_in_slices(
                interp, s, s.size(), nfc_cut, [](std::string& out, std::string_view slice, size_t) {
                    append_mapped(out, unicode_to_nfc(slice));
                }));
        case latınla:
            return text_value_from_string(
                map_in_slices(interp, s, s.size(), char_cut,
                              [](std::string& out, std::string_view slice, size_t) {
                                  append_mapped(out, transliterate_to_ascii(slice));
                              }));
        case URLKodla:
            return url_encode(interp, text);
        case URLAç:
            return url_decode(interp, text);
        case base64Kodla:
            return base64_text_value(interp, s);
        case base64Aç:
            return base64_decode_to_text(interp, text);
        case HTMLQaç:
            return text_value_from_string(
                map_in_slices(interp, s, s.size(), char_cut,
                              [](std::string& out, std::string_view slice, size_t) {
                                  append_html_escaped(out, slice);
                              }));
        case mətnƏt:
        case klonla:
            return receiver;
        case tamƏt:
            return parse_integer(receiver);
        case böl:
        case sətirlər:
        case sözlər:
        case birləşdir:
        case formatla:
        case doldur:
        case solDoldur:
        case sağDoldur:
        case mərkəz:
            return call_text_layout_method(interp, receiver, method, args);
        default:
            return unknown_member_error(receiver, method_name_text(method));
    }
}

}  // namespace sirav
