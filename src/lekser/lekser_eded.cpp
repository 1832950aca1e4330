// Number literals: prefixed integers (0x, 0o, 0b), decimal integers of any
// size and floats, with underscores among the digits, and the errors of a
// name glued to a number, a point without a digit and an integer too large
// for 64 bits.
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "lekser/lekser.h"
#include "ortaq/elifba.h"

namespace sirav {

namespace {

bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

bool is_digit_of(char32_t c, int base) {
    switch (base) {
        case 2:
            return c == U'0' || c == U'1';
        case 8:
            return c >= U'0' && c <= U'7';
        case 16:
            return is_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
        default:
            return is_digit(c);
    }
}

// The ASCII characters [from, to) without underscores.
std::string digits_without_underscores(std::u32string_view chars, size_t from, size_t to) {
    // The cast to `char` loses nothing because the callers pass stretches that the scans accepted:
    // digits, hexadecimal letters, points, signs and the exponent letter, all ASCII.
    std::string out;
    out.reserve(to - from);
    for (size_t i = from; i < to; ++i)
        if (chars[i] != U'_') out.push_back(static_cast<char>(chars[i]));
    return out;
}

// Eighteen decimal digits are at most 999_999_999_999_999_999, which fits in 64 bits, so the short
// path needs no error check. Longer numbers and the other bases go through the big integer parser,
// and a failed parse there counts as zero.
BigInt parse_integer(const std::string& digits, int base) {
    if (base == 10 && digits.size() <= 18) {
        uint64_t v = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), v);
        return bigint_from_u64(v);
    }
    return bigint_parse_digits(digits, base).value_or(BigInt(0));
}

// The nearest 64-bit float; out of range gives infinity or zero.
double parse_float(const std::string& text) {
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc()) return value;
    // `from_chars` leaves `value` untouched when the result is out of range, so returning it would
    // turn `1e400` into 0. `strtod` tells the two ends apart: infinity for `1e400`, zero for
    // `1e-400`.
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace

// Expects `m_pos` on a character before the end, since it is read without a bounds check. A
// prefixed integer is finished in the first branch; otherwise the integer part, fraction and
// exponent are taken in turn, and `decimal` decides between a `TAM` and an `ONLUQ` token.
// Malformed numbers are reported and still yield a token.
void Lexer::lex_number(std::vector<Token>& tokens) {
    size_t start = m_pos;
    char32_t next = at(m_pos + 1);
    bool has_next = m_pos + 1 < m_end;
    if (m_chars[m_pos] == U'0' && has_next &&
        (next == U'x' || next == U'X' || next == U'o' || next == U'O' || next == U'b' ||
         next == U'B')) {
        // Setting bit 0x20 lowers an ASCII letter, so `0X1F` and `0x1F` both get base 16.
        int base = (next | 0x20) == U'x' ? 16 : (next | 0x20) == U'o' ? 8 : 2;
        m_pos += 2;
        size_t digits_start = m_pos;
        while (m_pos < m_end && (m_chars[m_pos] == U'_' || is_digit_of(m_chars[m_pos], base)))
            ++m_pos;
        std::string digits = digits_without_underscores(m_chars, digits_start, m_pos);
        // Underscores alone do not count as digits, so `0x__` ends here as well. The token pushed
        // after the error has value 0 and an empty lexeme.
        if (digits.empty()) {
            std::string prefix = chars_to_string(start + 1, start + 2);
            m_diagnostics.push_error("SRV-L006", "Yanlış ədəd literalı", span(start, m_pos),
                                     "`0" + prefix + "` prefiksindən sonra rəqəm yoxdur");
            push_integer_token(tokens, BigInt(0), {}, start);
            return;
        }
        // This moves `m_pos` over a glued word, so the lexeme and spans taken below include it
        // while `digits` does not. The decimal path cuts its lexeme before the same check.
        check_number_suffix(start);
        BigInt value = parse_integer(digits, base);
        report_integer_overflow(value, start);
        push_integer_token(tokens, std::move(value), chars_to_string(start, m_pos), start);
        return;
    }

    while (m_pos < m_end && (is_digit(m_chars[m_pos]) || m_chars[m_pos] == U'_'))
        ++m_pos;
    size_t integer_end = m_pos;
    bool decimal = false;

    // After a single "." (member access such as «t.0.1») a number takes no
    // fraction; after «..» it does («a..1.5»).
    bool after_single_dot =
        start > 0 && m_chars[start - 1] == U'.' && (start == 1 || m_chars[start - 2] != U'.');
    // In `t.0.1` the `0` follows a single point, so it stays an integer and the next point is left
    // for the following token.
    if (m_pos < m_end && m_chars[m_pos] == U'.' && !after_single_dot) {
        bool has_after = m_pos + 1 < m_end;
        char32_t after = at(m_pos + 1);
        // A digit must follow for the point to belong to the number. `1..5` and `5.ad` keep
        // `m_pos` on the point, so the integer ends before it.
        if (has_after && is_digit(after)) {
            ++m_pos;
            while (m_pos < m_end && (is_digit(m_chars[m_pos]) || m_chars[m_pos] == U'_'))
                ++m_pos;
            decimal = true;
        } else if (has_after && (after == U'.' || after == U'_' || is_alphabet_letter(after))) {
            // a range or a member access
        } else {
            std::string integer_part = chars_to_string(start, integer_end);
            m_diagnostics.push_error("SRV-L006", "Yanlış ədəd literalı", span(start, m_pos + 1),
                                     "`" + integer_part + ".` — nöqtədən sonra rəqəm olmalıdır",
                                     {"onluq ədəd: `" + integer_part + ".0`"});
            // The point is consumed despite the error, so `1.` followed by a space becomes the
            // float 1 and no stray point is lexed after it.
            ++m_pos;
            decimal = true;
        }
    }

    if (m_pos < m_end && (m_chars[m_pos] == U'e' || m_chars[m_pos] == U'E')) {
        // `p` looks ahead past the letter and an optional sign, and `m_pos` follows only if a
        // digit is there. `2e-3` is a float even without a point, while in `2em` the `e` stays
        // unread and is reported below as a glued name.
        size_t p = m_pos + 1;
        if (p < m_end && (m_chars[p] == U'+' || m_chars[p] == U'-')) ++p;
        if (p < m_end && is_digit(m_chars[p])) {
            m_pos = p;
            while (m_pos < m_end && (is_digit(m_chars[m_pos]) || m_chars[m_pos] == U'_'))
                ++m_pos;
            decimal = true;
        }
    }

    // The end is fixed before the suffix check moves `m_pos`. For `12km` the lexeme and value come
    // from `12`, but the token spans all four characters.
    size_t literal_end = m_pos;
    std::string lexeme = chars_to_string(start, literal_end);
    check_number_suffix(start);
    std::string digits = digits_without_underscores(m_chars, start, literal_end);
    if (decimal) {
        // A trailing point remains only after the missing digit error above; it is dropped before
        // parsing, so `1.` is read as `1`.
        if (!digits.empty() && digits.back() == '.') digits.pop_back();
        Token& token = push_token(tokens, TokenKind::ONLUQ, start, m_pos);
        token.lexeme = std::move(lexeme);
        token.float_value = parse_float(digits);
        return;
    }
    BigInt value = parse_integer(digits, 10);
    report_integer_overflow(value, start);
    push_integer_token(tokens, std::move(value), std::move(lexeme), start);
}

// The span ends at the current `m_pos`, so the caller must have finished consuming the number. The
// value goes into a separate `TokenData`, whereas a float is stored in the token itself.
void Lexer::push_integer_token(std::vector<Token>& tokens, BigInt value, std::string lexeme,
                               size_t start) {
    Token& token = push_token(tokens, TokenKind::TAM, start, m_pos);
    token.lexeme = std::move(lexeme);
    auto data = make_rc<TokenData>();
    data->integer = std::move(value);
    token.data = std::move(data);
}

bool Lexer::check_number_suffix(size_t start) {
    if (m_pos >= m_end || !is_alphabet_letter(m_chars[m_pos])) return false;
    size_t word_start = m_pos;
    m_pos = scan_word(m_pos);
    std::string word = chars_to_string(word_start, m_pos);
    m_diagnostics.push_error("SRV-L006", "Yanlış ədəd literalı", span(start, m_pos),
                             "ədədlə identifikator birləşib",
                             {"ədəd ilə ad arasında boşluq və ya operator lazımdır",
                              "'" + word + "' hissəsi gözlənilmirdi"});
    return true;
}

void Lexer::report_integer_overflow(const BigInt& value, size_t start) {
    // No sign is seen here, so the limit is 2^63 and not 2^63 - 1: 9_223_372_036_854_775_808
    // passes, being the magnitude of the smallest signed 64-bit integer. One more is reported, and
    // the callers still push the token with its full value.
    static const BigInt kLimit = bigint_from_u64(uint64_t{1} << 63);
    if (value <= kLimit) return;
    m_diagnostics.push_error("SRV-L007", "Ədəd diapazondan kənardır", span(start, m_pos),
                             bigint_to_string(value) + " — 64 bit `tam` tipinə sığmır",
                             {"maksimum: 9_223_372_036_854_775_807"});
}

}  // namespace sirav
