/*
 * Reads unit texts into lists of table rows with exponents and computes with those lists.
 * `unit_parse` strips spaces, splits at the slash, and lets `parse_side` and `parse_term` append
 * raw terms, with denominator exponents already negated; the first fault fills the error and ends
 * the parse. `unit_terms_merge` then normalises the list, and scaling goes through it too.
 * Dimension, scale and display text are computed from a list without changing it. Units are
 * compared by row pointer, so equal symbols must point to the same row.
 */
#include "emeliyyat/vahid.h"

#include <algorithm>
#include <cmath>

#include "deyer/axin.h"

namespace sirav {

namespace {

// Goes through unsigned, where overflow wraps by definition; signed overflow would be undefined.
// INT32_MAX + 1 gives INT32_MIN.
int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapping_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The superscript characters an exponent may be written in, with the
// ASCII character each stands for.
struct Superscript {
    std::string_view utf8;
    char ascii;
};
// The order is relied on: each digit sits at the index of its value and the minus at 10, which is
// how `unit_term_text` looks them up.
constexpr Superscript kSuperscripts[] = {
    {"⁰", '0'}, {"¹", '1'}, {"²", '2'}, {"³", '3'}, {"⁴", '4'}, {"⁵", '5'},
    {"⁶", '6'}, {"⁷", '7'}, {"⁸", '8'}, {"⁹", '9'}, {"⁻", '-'},
};
constexpr std::string_view kMiddleDot = "·";

// The superscript at the end of `text`, if any.
const Superscript* trailing_superscript(std::string_view text) {
    for (const Superscript& s : kSuperscripts)
        if (text.ends_with(s.utf8)) return &s;
    return nullptr;
}

// An optional sign and decimal digits inside the 32-bit range.
std::optional<int32_t> parse_exponent(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Stops long inputs before `value` can overflow. 2147483648 itself still passes, because
        // with a minus it is INT32_MIN; without one the range test below refuses it.
        if (value > int64_t{1} << 31) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

// One term of a numerator or denominator, appended to `out` (negated for a
// denominator). False with `error` set on a fault.
bool parse_term(std::string_view term, bool denominator, UnitTerms& out, std::string& error) {
    std::string_view symbol = term;
    std::string exponent;
    while (const Superscript* s = trailing_superscript(symbol)) {
        // Characters come off the end, so each goes in front: `m⁻²` yields `2`, then `-2`, and
        // leaves `m`.
        exponent.insert(exponent.begin(), s->ascii);
        symbol.remove_suffix(s->utf8.size());
    }
    if (size_t caret = symbol.find('^'); caret != std::string_view::npos) {
        exponent = symbol.substr(caret + 1);
        symbol = symbol.substr(0, caret);
    }
    const UnitDef* unit = unit_lookup(symbol);
    if (!unit) {
        error = format_message("`{}` naməlum vahiddir", {symbol});
        return false;
    }
    int32_t power = 1;
    if (!exponent.empty()) {
        std::optional<int32_t> parsed = parse_exponent(exponent);
        if (!parsed) {
            error = format_message("`{}` — qüvvət tam ədəd olmalıdır", {term});
            return false;
        }
        power = *parsed;
    }
    // Multiplying by -1 with wrapping keeps INT32_MIN defined: it stays INT32_MIN.
    out.push_back(UnitTerm{unit, denominator ? wrapping_mul(power, -1) : power});
    return true;
}

// The terms of one side of the slash, split at "*" and "·".
bool parse_side(std::string_view side, bool denominator, UnitTerms& out, std::string& error) {
    size_t start = 0;
    for (;;) {
        size_t star = side.find('*', start);
        size_t dot = side.find(kMiddleDot, start);
        // `npos` is the largest `size_t`, so the minimum is the nearer separator, or `npos` when
        // neither is left; `substr` then clips the count to the rest of the text.
        size_t end = std::min(star, dot);
        if (!parse_term(side.substr(start, end - start), denominator, out, error)) return false;
        if (end == std::string_view::npos) return true;
        start = end + (end == star ? 1 : kMiddleDot.size());
    }
}

}  // namespace

ParsedUnit unit_parse(std::string_view text) {
    ParsedUnit result;
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != ' ') compact += c;
    if (compact.empty()) {
        result.error = "vahid boşdur";
        return result;
    }
    UnitTerms raw;
    std::string_view rest = compact;
    for (int side = 0;; ++side) {
        // A third round happens only after a second slash, as in `m/san/san`. Faults in the first
        // two parts are reported before this one.
        if (side == 2) {
            result.error = format_message("`{}` — yalnız bir `/` ola bilər", {text});
            return result;
        }
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        // "1/san": a numerator of exactly 1 stands for no terms.
        if (!(side == 0 && part == "1") && !parse_side(part, side == 1, raw, result.error))
            return result;
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    // Reached only on success, so a failed parse leaves `terms` empty. Merging makes `m*m` one
    // term with exponent 2 and lets `m/m` cancel to nothing.
    result.terms = unit_terms_merge(raw);
    return result;
}

UnitTerms unit_terms_merge(const UnitTerms& first, const UnitTerms& second) {
    UnitTerms out;
    out.reserve(first.size() + second.size());
    auto add = [&out](const UnitTerm& t) {
        for (UnitTerm& o : out) {
            if (o.unit == t.unit) {
                o.exponent = wrapping_add(o.exponent, t.exponent);
                return;
            }
        }
        out.push_back(t);
    };
    for (const UnitTerm& t : first)
        add(t);
    for (const UnitTerm& t : second)
        add(t);
    // Zeros go only at the end, so a symbol that cancels and comes back keeps its first place: m¹,
    // san¹, m⁻¹, m¹ gives m·san.
    std::erase_if(out, [](const UnitTerm& t) { return t.exponent == 0; });
    return out;
}

UnitTerms unit_terms_scale(const UnitTerms& terms, int32_t k) {
    UnitTerms scaled = terms;
    for (UnitTerm& t : scaled)
        t.exponent = wrapping_mul(t.exponent, k);
    return unit_terms_merge(scaled);
}

Dimension unit_dimension(const UnitTerms& terms) {
    Dimension d{};
    for (const UnitTerm& t : terms) {
        d[0] = wrapping_add(d[0], wrapping_mul(t.unit->length, t.exponent));
        d[1] = wrapping_add(d[1], wrapping_mul(t.unit->mass, t.exponent));
        d[2] = wrapping_add(d[2], wrapping_mul(t.unit->time, t.exponent));
        d[3] = wrapping_add(d[3], wrapping_mul(t.unit->data, t.exponent));
    }
    return d;
}

std::string unit_term_text(std::string_view symbol, int64_t exponent) {
    std::string out(symbol);
    if (exponent == 1) return out;
    std::string digits = std::to_string(exponent);
    for (char c : digits)
        out += c == '-' ? kSuperscripts[10].utf8 : kSuperscripts[c - '0'].utf8;
    return out;
}

std::string unit_text(const UnitTerms& terms) {
    std::string numerator, denominator;
    for (const UnitTerm& t : terms) {
        std::string& side = t.exponent > 0 ? numerator : denominator;
        if (!side.empty()) side += kMiddleDot;
        // Widened before negating, as -INT32_MIN does not fit 32 bits. The slash already says the
        // exponent is negative, so san⁻² alone shows as `1/san²`.
        side += unit_term_text(t.symbol(), t.exponent > 0 ? t.exponent : -int64_t{t.exponent});
    }
    if (denominator.empty()) return numerator;
    return (numerator.empty() ? std::string("1") : numerator) + "/" + denominator;
}

double unit_scale(const UnitTerms& terms) {
    double product = 1.0;
    // A negative exponent makes `pow` give a reciprocal, so denominators divide: factors 1000 and
    // 60 with exponents 1 and -1 give 1000/60.
    for (const UnitTerm& t : terms)
        product *= std::pow(t.unit->factor, static_cast<double>(t.exponent));
    return product;
}

bool unit_texts_equal(const UnitTerms& a, const UnitTerms& b) {
    // The text lists the positive terms, then the negative ones, each side
    // in list order: two lists read alike when both sides match in order.
    auto side_equal = [&](bool positive) {
        size_t i = 0, j = 0;
        for (;;) {
            while (i < a.size() && (a[i].exponent > 0) != positive)
                ++i;
            while (j < b.size() && (b[j].exponent > 0) != positive)
                ++j;
            if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
            if (a[i].unit != b[j].unit || a[i].exponent != b[j].exponent) return false;
            ++i;
            ++j;
        }
    };
    return a.size() == b.size() && side_equal(true) && side_equal(false);
}

std::optional<double> unit_conversion_factor(const UnitTerms& from, const UnitTerms& to) {
    // Order counts: kq·m and m·kq display differently, so they go on to a computed factor. With
    // scales 1000 and 1 the factor is 1000, and 2 becomes 2000.
    if (unit_texts_equal(from, to)) return std::nullopt;
    return unit_scale(from) / unit_scale(to);
}

}  // namespace sirav
