// The TOML reader's lexical layer: blanks, comments, keys, strings and the
// scalar values, and the error with its line and column in characters.
#include <algorithm>
#include <cmath>
#include <limits>

#include "modullar/toml/toml_daxili.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// Tests ASCII digits alone, so bytes of multi-byte characters never count and `c - '0'` stays
// within 0 to 9 after a match.
bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

bool is_bare_key_char(char c) noexcept {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For radixes up to 10 the accepted range ends just below '0' + radix, so radix 2 takes "0" and
// "1" and radix 8 stops at "7".
bool is_radix_digit(char c, int radix) noexcept {
    if (radix == 16) return hex_value(c) >= 0;
    return c >= '0' && c < '0' + radix;
}

// `n` must lie in 0 to 99; 7 becomes "07". The time matchers check their ranges before such values
// get here.
void append_two_digits(std::string& out, int n) {
    out += char('0' + n / 10);
    out += char('0' + n % 10);
}

struct LocalTime {
    int hour = 0, minute = 0, second = 0, micro = 0;
};

// The canonical text of a time: "HH:MM:SS", then ".ffffff" unless the
// fraction is zero.
void append_time_text(std::string& out, const LocalTime& t) {
    append_two_digits(out, t.hour);
    out += ':';
    append_two_digits(out, t.minute);
    out += ':';
    append_two_digits(out, t.second);
    if (t.micro != 0) {
        // Room for the dot, six digits and the terminating NUL; this fits because `micro` stays
        // below 1000000.
        char digits[8];
        std::snprintf(digits, sizeof digits, ".%06d", t.micro);
        out += digits;
    }
}

}  // namespace

// Keeps the earliest failure: a later call while the readers unwind changes neither the message
// nor the position. The constant false result lets a reader record and report in one statement.
bool TomlLexer::fail(std::string message, size_t position) {
    if (!fault) fault = TomlFault{std::move(message), position};
    return false;
}

// Must be called only after `fail` has recorded something, since `fault` is dereferenced
// unchecked. Line and column are computed here, on failure, so the readers can carry plain byte
// offsets.
Flow TomlLexer::error() const {
    std::string place;
    size_t pos = fault->position;
    if (pos >= src.size()) {
        place = "end of document";
    } else {
        std::string_view before = src.substr(0, pos);
        size_t line = 1 + size_t(std::count(before.begin(), before.end(), '\n'));
        size_t last_newline = before.rfind('\n');
        size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
        size_t column = utf8::count(before.substr(line_start)) + 1;
        place =
            format_message("line {}, column {}", {std::to_string(line), std::to_string(column)});
    }
    return runtime_error_new("TOMLXətası",
                             format_message("TOML pozulub: {} (at {})", {fault->message, place}),
                             "SRV-R005");
}

size_t TomlLexer::next_char(size_t pos) const noexcept {
    return pos < src.size() ? pos + utf8::sequence_length(static_cast<unsigned char>(src[pos]))
                            : pos + 1;
}

size_t TomlLexer::skip_blanks(size_t pos) const noexcept {
    while (pos < src.size() && (src[pos] == ' ' || src[pos] == '\t'))
        ++pos;
    return pos;
}

size_t TomlLexer::skip_blanks_and_newlines(size_t pos) const noexcept {
    while (pos < src.size() && (src[pos] == ' ' || src[pos] == '\t' || src[pos] == '\n'))
        ++pos;
    return pos;
}

// Finds `delimiter` first and then checks the bytes before it, so a missing required delimiter is
// reported in preference to a forbidden byte. `stop` is the delimiter's first byte; the caller
// steps over it. With `fail_at_end` false, the end of the text serves as the delimiter, which lets
// a comment close the document without an LF.
bool TomlLexer::scan_until(size_t pos, std::string_view delimiter, bool multiline, bool fail_at_end,
                           size_t& stop) {
    stop = src.find(delimiter, pos);
    if (stop == std::string_view::npos) {
        if (fail_at_end) return fail("Expected " + text_repr(delimiter), src.size());
        stop = src.size();
    }
    for (size_t i = pos; i < stop; ++i)
        if (forbidden(static_cast<unsigned char>(src[i]), multiline))
            return fail("Found invalid character " + text_repr(src.substr(i, 1)), i);
    return true;
}

bool TomlLexer::skip_comment(size_t pos, size_t& out) {
    if (!at(pos, '#')) {
        out = pos;
        return true;
    }
    // `out` lands on the LF, not after it, so the caller still sees the line end.
    return scan_until(pos + 1, "\n", false, false, out);
}

// Alternates between blank runs and comments until a pass moves nothing. In "# a\n  # b" the first
// pass stops at the LF, and the second consumes it, the indent and the next comment. Each repeated
// pass advances, so the loop ends.
bool TomlLexer::skip_gaps(size_t pos, size_t& out) {
    while (true) {
        size_t before = pos;
        pos = skip_blanks_and_newlines(pos);
        if (!skip_comment(pos, pos)) return false;
        if (pos == before) break;
    }
    out = pos;
    return true;
}

// Bare keys are copied as they stand, so a key of digits such as 12 is the text "12". Quoted
// segments use the single-line string readers, and may therefore be empty or hold dots that do not
// split the key.
bool TomlLexer::parse_key_segment(size_t pos, size_t& out, std::string& part) {
    if (pos < src.size() && is_bare_key_char(src[pos])) {
        size_t end = pos;
        while (end < src.size() && is_bare_key_char(src[end]))
            ++end;
        part.assign(src.substr(pos, end - pos));
        out = end;
        return true;
    }
    if (at(pos, '"')) return parse_basic_string(pos + 1, false, out, part);
    if (at(pos, '\'')) return parse_literal_string(pos, out, part);
    return fail("Invalid initial character for a key part", pos);
}

bool TomlLexer::parse_key(size_t pos, size_t& out, std::vector<std::string>& parts) {
    parts.clear();
    parts.emplace_back();
    // Passing `pos` as both input and output works because the input is taken by value; the
    // segment reader writes the variable only through `out`.
    if (!parse_key_segment(pos, pos, parts.back())) return false;
    pos = skip_blanks(pos);
    // Blanks are allowed on both sides of a dot: `a . "b.c"` gives the parts "a" and "b.c". A
    // segment must follow each dot, so a trailing dot fails. `out` ends up past any blanks after
    // the last segment.
    while (at(pos, '.')) {
        pos = skip_blanks(pos + 1);
        parts.emplace_back();
        if (!parse_key_segment(pos, pos, parts.back())) return false;
        pos = skip_blanks(pos);
    }
    out = pos;
    return true;
}

// `pos` is at the backslash. The result is appended to `text`, and `out` receives the position
// where ordinary scanning resumes.
bool TomlLexer::parse_escape(size_t pos, bool multiline, size_t& out, std::string& text) {
    // Position past the whole escaped character, used to place the error for an unknown escape;
    // stepping by character keeps it off the middle of a UTF-8 sequence.
    size_t after = pos + 1 < src.size() ? next_char(pos + 1) : pos + 2;
    char e = pos + 1 < src.size() ? src[pos + 1] : '\0';
    // A backslash at a line end joins lines: it, the LF and all following blanks and newlines add
    // nothing to the text. Blanks may stand between the backslash and the LF, but anything else
    // there is an error.
    if (pos + 1 < src.size() && multiline && (e == ' ' || e == '\t' || e == '\n')) {
        size_t p = pos + 2;
        if (e != '\n') {
            p = skip_blanks(p);
            // Reaching the end here is not reported as a bad escape; the string reader's loop then
            // finds no closing delimiter and reports the unterminated string.
            if (p >= src.size()) {
                out = p;
                return true;
            }
            if (src[p] != '\n') return fail("Unescaped '\\' in a string", p);
            ++p;
        }
        out = skip_blanks_and_newlines(p);
        return true;
    }
    if (pos + 1 < src.size() && (e == 'u' || e == 'U')) {
        size_t digits = e == 'u' ? 4 : 8;
        size_t start = pos + 2;
        if (start + digits > src.size()) return fail("Invalid hex value", start);
        // Eight hex digits fill exactly 32 bits, so the accumulation cannot overflow, and the
        // range check below sees the full value.
        uint32_t code = 0;
        for (size_t i = start; i < start + digits; ++i) {
            int v = hex_value(src[i]);
            if (v < 0) return fail("Invalid hex value", start);
            code = code * 16 + uint32_t(v);
        }
        // Surrogate halves and values above 0x10FFFF have no UTF-8 encoding, so they must be
        // refused before the append.
        if ((code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
            return fail("Escaped character is not a Unicode scalar value", start + digits);
        utf8::append(text, char32_t(code));
        out = start + digits;
        return true;
    }
    char replacement = 0;
    // A backslash as the last byte has no character to examine; 'x' matches no case and sends it
    // to the error branch.
    switch (pos + 1 < src.size() ? e : 'x') {
        case 'b':
            replacement = '\b';
            break;
        case 't':
            replacement = '\t';
            break;
        case 'n':
            replacement = '\n';
            break;
        case 'f':
            replacement = '\f';
            break;
        case 'r':
            replacement = '\r';
            break;
        case '"':
            replacement = '"';
            break;
        case '\\':
            replacement = '\\';
            break;
        default:
            return fail("Unescaped '\\' in a string", after);
    }
    text += replacement;
    out = pos + 2;
    return true;
}

// Copies the text in runs: `start` marks the first byte not yet appended, and a run is flushed at
// an escape or at the closing delimiter. Bytes of multi-byte characters pass through unchanged,
// since the forbidden class covers only ASCII controls.
bool TomlLexer::parse_basic_string(size_t pos, bool multiline, size_t& out, std::string& text) {
    text.clear();
    size_t start = pos;
    while (true) {
        if (pos >= src.size()) return fail("Unterminated string", pos);
        unsigned char c = static_cast<unsigned char>(src[pos]);
        if (c == '"') {
            if (!multiline) {
                text.append(src.substr(start, pos - start));
                out = pos + 1;
                return true;
            }
            if (src.compare(pos, 3, "\"\"\"") == 0) {
                text.append(src.substr(start, pos - start));
                out = pos + 3;
                return true;
            }
            // One or two quotes inside a multi-line string are content, so they stay in the
            // current run.
            ++pos;
            continue;
        }
        if (c == '\\') {
            text.append(src.substr(start, pos - start));
            if (!parse_escape(pos, multiline, pos, text)) return false;
            // The next run must begin after the escape, or its source spelling would be copied as
            // well as its replacement.
            start = pos;
            continue;
        }
        if (forbidden(c, multiline))
            return fail("Illegal character " + text_repr(src.substr(pos, 1)), pos);
        ++pos;
    }
}

// Takes the bytes between the apostrophes as they are, with no escapes. For 'ab' at position 0,
// `stop` is 3, the text is two bytes and `out` is 4. An LF before the closing apostrophe is
// refused as an invalid character.
bool TomlLexer::parse_literal_string(size_t pos, size_t& out, std::string& text) {
    size_t stop;
    if (!scan_until(pos + 1, "'", false, true, stop)) return false;
    text.assign(src.substr(pos + 1, stop - pos - 1));
    out = stop + 1;
    return true;
}

bool TomlLexer::parse_multiline_string(size_t pos, bool literal, size_t& out, std::string& text) {
    size_t body = pos + 3;
    // An LF directly after the opening delimiter is not part of the text; a second one is kept.
    if (at(body, '\n')) ++body;
    if (literal) {
        size_t stop;
        if (!scan_until(body, "'''", true, true, stop)) return false;
        text.assign(src.substr(body, stop - body));
        pos = stop + 3;
    } else if (!parse_basic_string(body, true, pos, text)) {
        return false;
    }
    // Both readers stop at the first three delimiters in a row, yet content may end with up to two
    // more. For a body of `a` followed by five quotes, three close the string and two are added
    // back. A sixth is left for the caller.
    char delimiter = literal ? '\'' : '"';
    for (int extra = 0; extra < 2 && at(pos, delimiter); ++extra, ++pos)
        text += delimiter;
    out = pos;
    return true;
}

namespace {

// Two ASCII digits at `pos` as a number, or -1.
int two_digits(std::string_view s, size_t pos) {
    if (pos + 2 > s.size() || !is_digit(s[pos]) || !is_digit(s[pos + 1])) return -1;
    return (s[pos] - '0') * 10 + (s[pos + 1] - '0');
}

// "HH:MM:SS" with an optional fraction; the position after it, or none.
std::optional<size_t> match_local_time(std::string_view s, size_t pos, LocalTime& t) {
    // The fields of `t` are overwritten even when the match fails and may then hold -1, so callers
    // use them only with a returned position.
    t.hour = two_digits(s, pos);
    if (t.hour < 0 || t.hour > 23 || pos + 2 >= s.size() || s[pos + 2] != ':') return std::nullopt;
    t.minute = two_digits(s, pos + 3);
    if (t.minute < 0 || t.minute > 59 || pos + 5 >= s.size() || s[pos + 5] != ':')
        return std::nullopt;
    t.second = two_digits(s, pos + 6);
    if (t.second < 0 || t.second > 59) return std::nullopt;
    size_t end = pos + 8;
    t.micro = 0;
    // A dot without a digit after it is left unread, and the time ends after the seconds.
    if (end + 1 < s.size() && s[end] == '.' && is_digit(s[end + 1])) {
        ++end;
        int taken = 0;
        while (end < s.size() && is_digit(s[end])) {
            // Digits past the sixth are consumed but dropped, not rounded: ".1234567" gives 123456
            // microseconds. Shorter fractions are padded below, so ".5" becomes 500000.
            if (taken < 6) {
                t.micro = t.micro * 10 + (s[end] - '0');
                ++taken;
            }
            ++end;
        }
        for (; taken < 6; ++taken)
            t.micro *= 10;
    }
    return end;
}

// `month` must be 1 to 12, as it indexes the table. Century years are leap only when divisible by
// 400: 2000 is, 1900 is not.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Text without the shape of a date, or with a month or day out of range, gives `None` so other
// readers may try it. A well-formed date that the calendar lacks, such as 2023-02-30, gives
// `Failed`. `value` and `out` are written only on success.
TomlMatch TomlLexer::match_datetime(size_t pos, size_t& out, Value& value) {
    std::string_view s = src;
    if (pos + 10 > s.size()) return TomlMatch::None;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!is_digit(s[pos + i])) return TomlMatch::None;
    if (s[pos + 4] != '-' || s[pos + 7] != '-') return TomlMatch::None;
    int year = std::stoi(std::string(s.substr(pos, 4)));
    int month = two_digits(s, pos + 5);
    int day = two_digits(s, pos + 8);
    if (month < 1 || month > 12 || day < 1 || day > 31) return TomlMatch::None;

    std::string text(s.substr(pos, 10));
    size_t end = pos + 10;
    LocalTime time;
    std::optional<size_t> time_end;
    // A space may separate date and time, but it is consumed only if a full time follows;
    // otherwise `end` stays before it and the result is a plain date.
    if (end < s.size() && (s[end] == 'T' || s[end] == 't' || s[end] == ' '))
        time_end = match_local_time(s, end + 1, time);
    if (time_end) {
        text += 'T';
        append_time_text(text, time);
        end = *time_end;
        if (end < s.size() && (s[end] == 'Z' || s[end] == 'z')) {
            text += "+00:00";
            ++end;
        } else if (end < s.size() && (s[end] == '+' || s[end] == '-')) {
            int hours = two_digits(s, end + 1);
            int minutes = end + 3 < s.size() && s[end + 3] == ':' ? two_digits(s, end + 4) : -1;
            // An incomplete or out-of-range offset is left unread rather than reported here; the
            // value then ends after the time.
            if (hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59) {
                // A zero offset is written with "+" whatever its sign, so "Z", "+00:00" and
                // "-00:00" give the same text.
                text += hours == 0 && minutes == 0 ? '+' : s[end];
                append_two_digits(text, hours);
                text += ':';
                append_two_digits(text, minutes);
                end += 6;
            }
        }
    }
    // Checked after the optional time, and the fault points at the start of the date. Year 0000 is
    // refused too.
    if (year == 0 || day > days_in_month(year, month)) {
        fail("Invalid date or datetime", pos);
        return TomlMatch::Failed;
    }
    value = text_value_from_string(std::move(text));
    out = end;
    return TomlMatch::Found;
}

// `pos` must be inside the text, as its byte is read at once. It takes the longest valid prefix
// and leaves the rest to the caller: "012" yields 0 with `out` before "12". On false, `out` and
// `value` are untouched.
bool TomlLexer::match_number(size_t pos, size_t& out, Value& value) const {
    std::string_view s = src;
    size_t n = s.size();
    // Runs of digits, each "_" directly followed by a digit.
    auto digits_from = [&](size_t j, int radix) {
        while (j < n) {
            if (is_radix_digit(s[j], radix))
                ++j;
            else if (s[j] == '_' && j + 1 < n && is_radix_digit(s[j + 1], radix))
                j += 2;
            else
                break;
        }
        return j;
    };
    auto without_underscores = [&](size_t from, size_t to) {
        std::string digits;
        digits.reserve(to - from);
        for (size_t i = from; i < to; ++i)
            if (s[i] != '_') digits += s[i];
        return digits;
    };

    // A prefix counts only when a digit of its radix follows directly, which also ensures a
    // non-empty digit string for the parser. Signed forms do not get here, because the first byte
    // must be "0".
    if (s[pos] == '0' && pos + 2 < n) {
        char p = s[pos + 1], d = s[pos + 2];
        int radix = p == 'b' && is_radix_digit(d, 2)    ? 2
                    : p == 'o' && is_radix_digit(d, 8)  ? 8
                    : p == 'x' && is_radix_digit(d, 16) ? 16
                                                        : 0;
        if (radix != 0) {
            size_t end = digits_from(pos + 3, radix);
            value = int_value_from_bigint(
                *bigint_parse_digits(without_underscores(pos + 2, end), radix));
            out = end;
            return true;
        }
    }
    size_t j = pos;
    if (s[j] == '+' || s[j] == '-') ++j;
    if (j >= n) return false;
    if (s[j] == '0')
        ++j;
    else if (s[j] >= '1' && s[j] <= '9')
        j = digits_from(j + 1, 10);
    else
        return false;
    bool is_float = false;
    // The dot belongs to the number only with a digit after it, so "1." reads as the integer 1 and
    // stops before the dot. The exponent below likewise needs a digit after its optional sign.
    if (j + 1 < n && s[j] == '.' && is_digit(s[j + 1])) {
        j = digits_from(j + 2, 10);
        is_float = true;
    }
    if (j < n && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < n && is_digit(s[k])) {
            j = digits_from(k + 1, 10);
            is_float = true;
        }
    }
    std::string text = without_underscores(pos, j);
    out = j;
    if (is_float) {
        value = Value::from_float(*parse_float_text(text));
        return true;
    }
    bool negative = text[0] == '-';
    std::string_view digits = std::string_view(text).substr(text[0] == '+' || negative ? 1 : 0);
    // Eighteen digits reach at most 999999999999999999, which fits in int64_t with either sign;
    // nineteen may not, so longer numbers take the big integer path.
    if (digits.size() <= 18) {
        int64_t v = 0;
        for (char c : digits)
            v = v * 10 + (c - '0');
        value = Value::from_int(negative ? -v : v);
        return true;
    }
    BigInt big = *bigint_parse_digits(digits, 10);
    if (negative) big = -big;
    value = int_value_from_bigint(std::move(big));
    return true;
}

bool TomlLexer::match_special_float(size_t pos, size_t& out, Value& value) const {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    // `substr` shortens the piece near the end of the text, so the comparisons simply fail there;
    // it requires `pos` not to be past the end.
    std::string_view three = src.substr(pos, 3), four = src.substr(pos, 4);
    if (three == "inf" || three == "nan") {
        value = Value::from_float(three == "inf" ? kInf : kNan);
        out = pos + 3;
        return true;
    }
    if (four == "-inf" || four == "+inf" || four == "-nan" || four == "+nan") {
        value = Value::from_float(four[1] == 'n' ? kNan : four[0] == '-' ? -kInf : kInf);
        out = pos + 4;
        return true;
    }
    return false;
}

// Matches a prefix and does not look at what follows, so the caller has to check the text from
// `out` on. `Failed` means that a fault has been recorded, while `None` records nothing.
TomlMatch TomlLexer::match_scalar(size_t pos, size_t& out, Value& value) {
    if (pos >= src.size()) return TomlMatch::None;
    if (src.compare(pos, 4, "true") == 0) {
        value = Value::from_bool(true);
        out = pos + 4;
        return TomlMatch::Found;
    }
    if (src.compare(pos, 5, "false") == 0) {
        value = Value::from_bool(false);
        out = pos + 5;
        return TomlMatch::Found;
    }
    // Dates and times must come before numbers: the number reader would accept "1979" from
    // "1979-05-27" and "0" from "07:32:00", and stop there.
    TomlMatch date = match_datetime(pos, out, value);
    if (date != TomlMatch::None) return date;
    LocalTime time;
    if (std::optional<size_t> end = match_local_time(src, pos, time)) {
        std::string text;
        append_time_text(text, time);
        value = text_value_from_string(std::move(text));
        out = *end;
        return TomlMatch::Found;
    }
    if (match_number(pos, out, value) || match_special_float(pos, out, value))
        return TomlMatch::Found;
    return TomlMatch::None;
}

}  // namespace sirav
