// The methods of texts: lengths and bytes, case, trimming, searching and
// replacing, slicing, predicates, comparison, normalisation and the URL,
// Base64 and HTML codings. Splitting, joining, formatting and padding are
// in metn_bolme.cpp.
//
// Positions and counts are characters; searches are byte-exact matches of
// the UTF-8 encodings, which can only match on character boundaries, so a
// byte offset found by a search is turned into a character index at the
// end (free for ASCII texts).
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

// The character that starts at byte `pos`; `pos` moves past it.
char32_t next_char(std::string_view s, size_t& pos) noexcept {
    auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    return utf8::decode(s, pos);
}

// The start of the character that ends at byte `end` (> 0).
size_t previous_char_start(std::string_view s, size_t end) noexcept {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

Value char_list(const Text& text) {
    std::vector<Value> items;
    items.reserve(text.char_count());
    std::string_view s = text.view();
    for (size_t pos = 0; pos < s.size();) {
        size_t start = pos;
        pos += text.is_ascii() ? 1 : utf8::sequence_length(static_cast<unsigned char>(s[pos]));
        items.push_back(text_value_with_count(s.substr(start, pos - start), 1));
    }
    return list_value_new(std::move(items));
}

Value byte_list(const Text& text) {
    std::vector<Value> items;
    items.reserve(text.size());
    for (unsigned char c : text.view())
        items.push_back(Value::from_int(c));
    return list_value_new(std::move(items));
}

Value reversed_text(const Text& text) {
    std::string_view s = text.view();
    std::string out;
    out.reserve(s.size());
    if (text.is_ascii()) {
        out.assign(s.rbegin(), s.rend());
    } else {
        for (size_t end = s.size(); end > 0;) {
            size_t start = previous_char_start(s, end);
            out.append(s.substr(start, end - start));
            end = start;
        }
    }
    return text_value_with_count(out, text.char_count());
}

// Every character passes `test`, and there is at least one.
template <typename Test>
bool all_chars(const Text& text, Test test) {
    if (text.empty()) return false;
    std::string_view s = text.view();
    for (size_t pos = 0; pos < s.size();)
        if (!test(next_char(s, pos))) return false;
    return true;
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

Flow trim_text(const Value& receiver, std::span<const Value> args, bool front, bool back) {
    const Text* set = TRY(optional_text_argument(args, 0));
    TrimSet trim(set);
    std::string_view s = receiver.text_view();
    size_t begin = 0, end = s.size();
    if (front)
        while (begin < end) {
            size_t pos = begin;
            if (!trim.contains(next_char(s, pos))) break;
            begin = pos;
        }
    if (back)
        while (end > begin) {
            size_t start = previous_char_start(s, end);
            size_t pos = start;
            if (!trim.contains(next_char(s, pos))) break;
            end = start;
        }
    return text_value_from_str(s.substr(begin, end - begin));
}

// --- Searching and replacing -------------------------------------------------------------

Flow find_first(const Text& text, std::span<const Value> args) {
    const Text* needle = TRY(required_text_argument(args, 0));
    size_t pos = text.view().find(needle->view());
    if (pos == std::string_view::npos) return Value();
    return int_value(char_index_at(text, pos));
}

Flow find_last(const Text& text, std::span<const Value> args) {
    const Text* needle = TRY(required_text_argument(args, 0));
    size_t pos = text.view().rfind(needle->view());
    if (pos == std::string_view::npos) return Value();
    return int_value(char_index_at(text, pos));
}

// Calls `hit(byte offset)` for every non-overlapping occurrence of a
// non-empty needle, left to right.
template <typename Hit>
void for_each_occurrence(std::string_view s, std::string_view needle, Hit hit) {
    for (size_t pos = find_bytes(s, needle); pos != std::string_view::npos;
         pos = find_bytes(s, needle, pos + needle.size()))
        hit(pos);
}

Flow find_all(const Text& text, std::span<const Value> args) {
    const Text* needle = TRY(required_text_argument(args, 0));
    std::vector<Value> found;
    if (needle->empty()) {
        found.reserve(text.char_count() + 1);
        for (size_t i = 0; i <= text.char_count(); ++i)
            found.push_back(int_value(i));
        return list_value_new(std::move(found));
    }
    // Characters are counted on from the previous hit, so the whole walk is
    // one pass.
    std::string_view s = text.view();
    size_t counted_bytes = 0, chars = 0;
    for_each_occurrence(s, needle->view(), [&](size_t pos) {
        chars += text.is_ascii() ? pos - counted_bytes
                                 : utf8::count(s.substr(counted_bytes, pos - counted_bytes));
        counted_bytes = pos;
        found.push_back(int_value(chars));
    });
    return list_value_new(std::move(found));
}

Flow count_occurrences(const Text& text, std::span<const Value> args) {
    const Text* needle = TRY(required_text_argument(args, 0));
    if (needle->empty()) return int_value(text.char_count() + 1);
    size_t count = 0;
    for_each_occurrence(text.view(), needle->view(), [&](size_t) { ++count; });
    return int_value(count);
}

Flow replace_text(const Text& text, std::span<const Value> args, bool first_only) {
    const Text* old_text = TRY(required_text_argument(args, 0));
    const Text* new_text = TRY(required_text_argument(args, 1));
    std::string_view s = text.view(), from = old_text->view(), to = new_text->view();
    std::string out;
    if (from.empty()) {
        // Before every character and once at the end; only before the
        // first character when just one is asked for.
        size_t inserts = first_only ? 1 : text.char_count() + 1;
        if (to.size() && inserts > (kMaxTextBytes - s.size()) / to.size())
            return text_too_large();
        out.reserve(s.size() + inserts * to.size());
        if (first_only) return text_value_from_string(out.append(to).append(s));
        for (size_t pos = 0; pos < s.size();) {
            size_t start = pos;
            next_char(s, pos);
            out.append(to).append(s.substr(start, pos - start));
        }
        out.append(to);
        return text_value_from_string(std::move(out));
    }
    size_t done = 0;
    for (size_t pos = s.find(from); pos != std::string_view::npos; pos = s.find(from, done)) {
        out.append(s.substr(done, pos - done)).append(to);
        done = pos + from.size();
        if (out.size() > kMaxTextBytes) return text_too_large();
        if (first_only) break;
    }
    if (done == 0) return text_value_with_count(s, text.char_count());
    out.append(s.substr(done));
    return text_value_from_string(std::move(out));
}

Flow contains_test(const Text& text, std::span<const Value> args, MethodName method) {
    const Text* needle = TRY(required_text_argument(args, 0));
    std::string_view s = text.view(), n = needle->view();
    switch (method) {
        case başlayır:
            return bool_value(s.starts_with(n));
        case bitir:
            return bool_value(s.ends_with(n));
        default:
            return bool_value(s.find(n) != std::string_view::npos);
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

// --- Comparison ----------------------------------------------------------------------------

Flow compare_text(const Text& text, std::span<const Value> args, bool ignore_case) {
    const Text* other = TRY(required_text_argument(args, 0));
    if (!ignore_case) return Value::from_int(compare_alphabetical(text.view(), other->view()));
    return Value::from_int(
        compare_alphabetical(lowercase_az(text.view()), lowercase_az(other->view())));
}

// --- Codings -------------------------------------------------------------------------------

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool url_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

Value url_encode(const Text& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text.view()) {
        if (url_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 15];
        }
    }
    return text_value_with_count(out, out.size());
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Value url_decode(const Text& text) {
    std::string_view s = text.view();
    std::string bytes;
    bytes.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        int high, low;
        if (s[i] == '%' && i + 2 < s.size() && (high = hex_digit_value(s[i + 1])) >= 0 &&
            (low = hex_digit_value(s[i + 2])) >= 0) {
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            bytes += s[i];
        }
    }
    if (utf8::valid(bytes)) return text_value_from_string(std::move(bytes));
    std::string text_out;
    utf8::append_lossy(text_out, bytes);
    return text_value_from_string(std::move(text_out));
}

Flow base64_decode_to_text(const Text& text) {
    std::string bytes = TRY(base64_decode_text(text.view()));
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
            return byte_list(text);
        case simvollar:
            return char_list(text);
        case böyüyə:
            return text_value_from_string(uppercase_az(s));
        case kiçiyə:
            return text_value_from_string(lowercase_az(s));
        case başBöyük:
            return text_value_from_string(capitalize_az(s));
        case hərSözBöyük:
            return text_value_from_string(title_case_az(s));
        case kəs:
            return trim_text(receiver, args, true, true);
        case başKəs:
            return trim_text(receiver, args, true, false);
        case sonKəs:
            return trim_text(receiver, args, false, true);
        case əvəz:
            return replace_text(text, args, false);
        case əvəzİlk:
            return replace_text(text, args, true);
        case ehtiva:
        case başlayır:
        case bitir:
            return contains_test(text, args, method);
        case tap:
            return find_first(text, args);
        case sonTap:
            return find_last(text, args);
        case hamısınıTap:
            return find_all(text, args);
        case say:
            return count_occurrences(text, args);
        case dilim:
            return slice_text(text, args);
        case təkrar:
            return repeat_text(interp, receiver, args);
        case tərs:
            return reversed_text(text);
        case yalnızBoşluq:
            return bool_value(all_chars(text, is_white_space));
        case rəqəmdir:
            return bool_value(all_chars(text, [](char32_t c) { return c >= '0' && c <= '9'; }));
        case hərfdir:
            return bool_value(all_chars(text, is_alphabet_letter));
        case saitdir:
            return single_char_test(text, is_vowel);
        case samitdir:
            return single_char_test(text, is_consonant);
        case qalınSait:
            return single_char_test(text, is_back_vowel);
        case incəSait:
            return single_char_test(text, is_front_vowel);
        case müqayisə:
            return compare_text(text, args, false);
        case müqayisəHərfsiz:
            return compare_text(text, args, true);
        case normalizasiya:
            if (text.is_ascii()) return text_value_with_count(s, s.size());
            return text_value_from_string(unicode_to_nfc(s));
        case latınla:
            return text_value_from_string(transliterate_to_ascii(s));
        case URLKodla:
            return url_encode(text);
        case URLAç:
            return url_decode(text);
        case base64Kodla:
            return base64_text_value(s);
        case base64Aç:
            return base64_decode_to_text(text);
        case HTMLQaç:
            return text_value_from_string(html_escape(s));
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
