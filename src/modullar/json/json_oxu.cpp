// The JSON reader.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "modullar/json/json.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// What stops the reader: the message and the byte offset whose line is
// reported.
struct JsonFault {
    // Not owned: the pointer has to outlive the fault, which holds here because the callers pass
    // string literals.
    const char* message;
    size_t offset;
};

Flow fault_error(std::string_view text, const JsonFault& fault) {
    size_t end = std::min(fault.offset, text.size());
    size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + end, '\n'));
    return runtime_error_new("JSONXətası",
                             format_message("JSON formatı pozulub (sətir {}): {}",
                                            {std::to_string(line), fault.message}),
                             "SRV-R005");
}

// Bytes that end a run of plain string characters: the quote, the
// backslash and the control bytes.
constexpr auto kStringStop = [] {
    // Indexed by the byte as unsigned. Bytes from 0x80 up stay false, so multi-byte UTF-8
    // sequences are copied as part of a plain run.
    std::array<bool, 256> stop{};
    for (int c = 0; c < 0x20; ++c)
        stop[c] = true;
    stop['"'] = true;
    stop['\\'] = true;
    return stop;
}();

// The digit's value 0 to 15, or -1 for any other byte, which `hex4` takes as a malformed escape.
int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// A recursive descent parser: `value` picks the form by its first byte, and `array` and `object`
// call back into it for their items. Progress lives in the caller's `JsonReader`, held by
// reference, so the reader must outlive the parser and its cursor shows where parsing stopped. A
// failing step records its fault and returns none, and each caller passes that up at once, so the
// fault that is reported is the first one met.
class Parser {
public:
    explicit Parser(JsonReader& reader) : m_text(reader.text), m_reader(reader) {}

    // The value, or none with `m_fault` set.
    std::optional<Value> value() {
        skip_space();
        // An alias of the shared cursor, not a copy: what nested calls consume is seen here at
        // once.
        size_t& at = m_reader.cursor;
        if (at >= m_text.size()) return fail("Expecting value", at);
        // A word that does not match breaks out of the switch into `number`, which finds no digit
        // and reports "Expecting value" at the same offset, as for "nul". The same route serves
        // "-5": it is not "-Infinity", so it is read as a number.
        switch (m_text[at]) {
            case '"': {
                std::optional<std::string> text = string();
                if (!text) return std::nullopt;
                return text_value_from_string(std::move(*text));
            }
            case '[':
                return array();
            case '{':
                return object();
            case 't':
                if (literal("true")) return Value::from_bool(true);
                break;
            case 'f':
                if (literal("false")) return Value::from_bool(false);
                break;
            case 'n':
                if (literal("null")) return Value();
                break;
            // NaN, Infinity and -Infinity are not part of standard JSON; the reader accepts them
            // in exactly this spelling.
            case 'N':
                if (literal("NaN"))
                    return Value::from_float(std::numeric_limits<double>::quiet_NaN());
                break;
            case 'I':
                if (literal("Infinity"))
                    return Value::from_float(std::numeric_limits<double>::infinity());
                break;
            case '-':
                if (literal("-Infinity"))
                    return Value::from_float(-std::numeric_limits<double>::infinity());
                break;
            default:
                break;
        }
        return number();
    }

    // The decoded text of the string under the cursor (on its quote).
    std::optional<std::string> string() {
        size_t& at = m_reader.cursor;
        ++at;
        std::string out;
        for (;;) {
            // Plain bytes are appended a whole run at a time; the loop comes back here after each
            // escape.
            size_t plain = at;
            while (at < m_text.size() && !kStringStop[static_cast<unsigned char>(m_text[at])])
                ++at;
            out.append(m_text, plain, at - plain);
            if (at >= m_text.size()) return fail("Unterminated string starting at", m_text.size());
            char c = m_text[at];
            if (c == '"') {
                ++at;
                return out;
            }
            // The stop table leaves just control bytes at this point, so a raw line feed or tab
            // inside a string is refused and has to be written as an escape.
            if (c != '\\') return fail("Invalid control character at", at);
            if (!escape(out)) return std::nullopt;
        }
    }

    std::optional<JsonFault> fault() const { return m_fault; }

    // Returning `nullopt` lets a caller record the fault and return none in one statement,
    // whatever its optional type. The functions that answer with a bool drop the result and return
    // false themselves.
    std::nullopt_t fail(const char* message, size_t offset) {
        m_fault = JsonFault{message, offset};
        return std::nullopt;
    }

    void skip_space() {
        size_t& at = m_reader.cursor;
        while (at < m_text.size()) {
            char c = m_text[at];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
            ++at;
        }
    }

private:
    // Moves the cursor only on a match. What follows the word is not checked: "trueX" reads as
    // true and leaves "X" for the caller to refuse.
    bool literal(std::string_view word) {
        if (m_text.substr(m_reader.cursor, word.size()) != word) return false;
        m_reader.cursor += word.size();
        return true;
    }

    // One escape, the cursor on its backslash.
    bool escape(std::string& out) {
        size_t& at = m_reader.cursor;
        size_t backslash = at;
        // This can step past the end: in a text of just a quote and a backslash, the backslash is
        // at 1 and the cursor becomes 3 with a size of 2. The fault below therefore reports the
        // text's size instead of the cursor.
        at += 2;
        if (backslash + 1 >= m_text.size()) {
            fail("Invalid \\escape", m_text.size());
            return false;
        }
        switch (m_text[backslash + 1]) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                fail("Invalid \\escape", std::min(at, m_text.size()));
                return false;
        }
        // `hex4` does not move the cursor, so a bad escape is reported at its first digit place,
        // just after the "u".
        std::optional<uint32_t> unit = hex4(at);
        if (!unit) {
            fail("Invalid \\uXXXX escape", at);
            return false;
        }
        at += 4;
        uint32_t cp = *unit;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate pairs only with a low one escaped right after it.
            if (at + 1 < m_text.size() && m_text[at] == '\\' && m_text[at + 1] == 'u') {
                std::optional<uint32_t> low = hex4(at + 2);
                if (!low) {
                    fail("Invalid \\uXXXX escape", at + 2);
                    return false;
                }
                if (*low >= 0xDC00 && *low <= 0xDFFF) {
                    at += 6;
                    utf8::append(out, 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00));
                    return true;
                }
            }
            // UTF-8 has no form for a surrogate on its own, so an unpaired half becomes the
            // replacement character U+FFFD instead of an error.
            cp = 0xFFFD;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        utf8::append(out, cp);
        return true;
    }

    // Exactly four hex digits from `at`, most significant first, so "00e9" gives 0xE9. None when
    // the text ends sooner or another byte is among them.
    std::optional<uint32_t> hex4(size_t at) const {
        if (at + 4 > m_text.size()) return std::nullopt;
        uint32_t unit = 0;
        for (size_t i = 0; i < 4; ++i) {
            int d = hex_digit(m_text[at + i]);
            if (d < 0) return std::nullopt;
            unit = unit << 4 | static_cast<uint32_t>(d);
        }
        return unit;
    }

    bool enter(size_t offset) {
        // Counted before the compare, so exactly `kValueDepthLimit` levels open and the next is
        // refused at its bracket. Each level is a further round of recursion through `value`,
        // which makes this the bound on stack use.
        if (++m_reader.depth > kValueDepthLimit) {
            fail("Nesting too deep", offset);
            return false;
        }
        return true;
    }

    std::optional<Value> array() {
        size_t& at = m_reader.cursor;
        if (!enter(at)) return std::nullopt;
        ++at;
        std::vector<Value> items;
        skip_space();
        // The empty list is settled before the loop, since inside it an item is required: in
        // "[1,]" the comma leads back to `value`, which meets the bracket and fails with
        // "Expecting value".
        if (at < m_text.size() && m_text[at] == ']') {
            ++at;
        } else {
            for (;;) {
                std::optional<Value> item = value();
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
                skip_space();
                if (at < m_text.size() && m_text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < m_text.size() && m_text[at] == ']') {
                    ++at;
                    break;
                }
                return fail("Expecting ',' delimiter", at);
            }
        }
        // Leaving the level keeps the count to open brackets, not brackets seen: "[[],[]]" peaks
        // at 2.
        --m_reader.depth;
        return list_value_new(std::move(items));
    }

    std::optional<Value> object() {
        size_t& at = m_reader.cursor;
        if (!enter(at)) return std::nullopt;
        ++at;
        DictRecord dict;
        skip_space();
        if (at < m_text.size() && m_text[at] == '}') {
            ++at;
        } else {
            for (;;) {
                skip_space();
                // `string` steps over its first byte unchecked, so the quote has to be confirmed
                // here. This is also where a comma before the closing brace fails, as in {"a":1,}.
                if (at >= m_text.size() || m_text[at] != '"')
                    return fail("Expecting property name enclosed in double quotes", at);
                std::optional<std::string> key = string();
                if (!key) return std::nullopt;
                skip_space();
                if (at >= m_text.size() || m_text[at] != ':')
                    return fail("Expecting ':' delimiter", at);
                ++at;
                std::optional<Value> item = value();
                if (!item) return std::nullopt;
                // Pairs are handed over in text order, with no check here for a key that came
                // before.
                dict.set(text_value_from_string(std::move(*key)), std::move(*item));
                skip_space();
                if (at < m_text.size() && m_text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < m_text.size() && m_text[at] == '}') {
                    ++at;
                    break;
                }
                return fail("Expecting ',' delimiter", at);
            }
        }
        --m_reader.depth;
        return dict_value_new(std::move(dict));
    }

    std::optional<Value> number() {
        size_t& at = m_reader.cursor;
        size_t start = at;
        // The scan runs on `i`, and the cursor moves once the number's end is known, so a lone "-"
        // is reported at the sign.
        size_t i = at;
        if (i < m_text.size() && m_text[i] == '-') ++i;
        size_t int_start = i;
        // A leading zero is the whole integer part: "012" reads as 0 and leaves "12", which
        // `json_parse_text` then refuses as extra data.
        if (i < m_text.size() && m_text[i] == '0') {
            ++i;
        } else {
            while (i < m_text.size() && is_digit(m_text[i]))
                ++i;
        }
        if (i == int_start) return fail("Expecting value", start);
        size_t int_end = i;
        bool is_float = false;
        // The point belongs to the number only with a digit after it; "1." reads as the integer 1
        // and leaves the point unread.
        if (i + 1 < m_text.size() && m_text[i] == '.' && is_digit(m_text[i + 1])) {
            is_float = true;
            i += 2;
            while (i < m_text.size() && is_digit(m_text[i]))
                ++i;
        }
        size_t mantissa_end = i;
        if (i < m_text.size() && (m_text[i] == 'e' || m_text[i] == 'E')) {
            // `j` looks ahead, and `i` follows only when a digit is found. "1e+" is therefore the
            // integer 1 with "e+" left over, while "1e2" is a float even though its value is
            // whole.
            size_t j = i + 1;
            if (j < m_text.size() && (m_text[j] == '+' || m_text[j] == '-')) ++j;
            if (j < m_text.size() && is_digit(m_text[j])) {
                is_float = true;
                i = j;
                while (i < m_text.size() && is_digit(m_text[i]))
                    ++i;
            }
        }
        at = i;
        std::string_view digits = m_text.substr(start, i - start);
        if (is_float) return Value::from_float(read_float(digits, mantissa_end - start));
        // Up to 18 digits always fit in 64 bits; longer runs go to GMP.
        if (int_end - int_start <= 18) {
            int64_t n = 0;
            for (size_t k = int_start; k < int_end; ++k)
                n = n * 10 + (m_text[k] - '0');
            return Value::from_int(start == int_start ? n : -n);
        }
        // Dereferenced without a test because the scan has admitted nothing but decimal digits,
        // and at least 19 of them. The sign is left out of the run and applied afterwards.
        BigInt big = *bigint_parse_digits(m_text.substr(int_start, int_end - int_start), 10);
        if (start != int_start) big = -big;
        return int_value_from_bigint(std::move(big));
    }

    // The nearest double; `from_chars` leaves a value past the range unset,
    // so the sign and the decimal magnitude decide between infinity and 0.
    static double read_float(std::string_view digits, size_t mantissa_length) {
        double d = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
        if (error != std::errc::result_out_of_range) return d;
        bool negative = digits.front() == '-';
        // `mantissa_length` counts the minus sign, so dropping the sign also shortens the length
        // by one.
        std::string_view mantissa = digits.substr(negative ? 1 : 0, mantissa_length - negative);
        long exponent = 0;
        if (mantissa_length < digits.size()) {
            std::string_view e = digits.substr(mantissa_length + 1);
            bool e_negative = e.front() == '-';
            if (e.front() == '+' || e.front() == '-') e.remove_prefix(1);
            for (char c : e) {
                // The cap keeps a long run of exponent digits from overflowing: at most 2^40 is
                // multiplied by ten, which needs a 64-bit `long`.
                exponent = std::min(exponent * 10 + (c - '0'), 1L << 40);
            }
            if (e_negative) exponent = -exponent;
        }
        // The first non-zero digit against the decimal point gives the
        // magnitude, give or take one: far past the range either way.
        size_t point = mantissa.find('.');
        if (point == std::string_view::npos) point = mantissa.size();
        size_t first = mantissa.find_first_not_of("0.");
        // For "1e400" the point is at 1 and the first digit at 0, so 400 + 1 - 0 = 401 and the
        // result is infinity. For "0.001e-400" it is -400 + 1 - 4 = -403, which gives 0.
        long magnitude = exponent + static_cast<long>(point) - static_cast<long>(first);
        double result = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -result : result;
    }

    std::string_view m_text;
    JsonReader& m_reader;
    std::optional<JsonFault> m_fault;
};

}  // namespace

Result<Value> json_parse_value(JsonReader& reader) {
    Parser parser(reader);
    std::optional<Value> value = parser.value();
    // Every path that returns no value has gone through `fail`, so the fault is set whenever it is
    // dereferenced.
    if (!value) return fault_error(reader.text, *parser.fault());
    return std::move(*value);
}

Result<Value> json_parse_text(std::string_view text) {
    JsonReader reader{text};
    Parser parser(reader);
    std::optional<Value> value = parser.value();
    if (!value) return fault_error(text, *parser.fault());
    // Trailing white space is skipped first so that only real content counts as extra: "1 2" fails
    // at offset 2, while "1 " followed by a line feed passes.
    parser.skip_space();
    if (reader.cursor < text.size()) return fault_error(text, {"Extra data", reader.cursor});
    return std::move(*value);
}

}  // namespace sirav
