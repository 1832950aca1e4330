// The methods of booleans, integers (both tags) and floats.
#include "icra/metodlar/eded_metodlari.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "deyer/deyerler.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "icra/metodlar/aileler.h"
#include "icra/metodlar/metod_komekci.h"
#include "ortaq/eded_gosterimi.h"

namespace sirav {

namespace {

using enum MethodName;

// --- Rounding ----------------------------------------------------------------------

// Decimals beyond this change no double: 10^-400 is below the smallest
// subnormal, and the widest double has fewer than 310 integer digits.
constexpr int64_t kMaxRoundDigits = 400;

// `x` in fixed-point notation with `decimals` digits after the point, as
// the C library writes it: from the exact binary value, ties to even.
std::string fixed_point_text(double x, int decimals) {
    char small[64];
    int n = std::snprintf(small, sizeof small, "%.*f", decimals, x);
    if (n < static_cast<int>(sizeof small)) return std::string(small, n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%.*f", decimals, x);
    out.resize(static_cast<size_t>(n));
    return out;
}

double round_to_decimals(double x, int decimals) {
    return std::strtod(fixed_point_text(x, decimals).c_str(), nullptr);
}

}  // namespace

Flow float_round(double x, bool has_digits, int64_t digits) {
    if (!has_digits) {
        // `nearbyint` rounds the exact value half to even, as "%.0f" does;
        // doubles of 2^53 and beyond are whole, so the conversion is exact.
        if (!std::isfinite(x)) return float_to_int_value(x);
        double r = std::nearbyint(x);
        return float_to_int_value(r == 0.0 ? 0.0 : r);
    }
    if (!std::isfinite(x)) return Value::from_float(x);
    if (digits > 0)
        return Value::from_float(
            round_to_decimals(x, static_cast<int>(std::min(digits, kMaxRoundDigits))));
    // Rounding to a power of ten. The count is clamped before it is negated,
    // and a power beyond the float range rounds everything to zero (the
    // product below would be infinity times zero).
    int64_t power = digits < -kMaxRoundDigits ? kMaxRoundDigits : -digits;
    double scale = __builtin_powi(10.0, static_cast<int>(power));
    if (!std::isfinite(scale)) return Value::from_float(std::copysign(0.0, x));
    return Value::from_float(scale * round_to_decimals(x / scale, 0));
}

// --- Number words --------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 10> kUnitWords = {
    "", "bir", "iki", "üç", "dörd", "beş", "altı", "yeddi", "səkkiz", "doqquz"};
constexpr std::array<std::string_view, 10> kTenWords = {
    "", "on", "iyirmi", "otuz", "qırx", "əlli", "altmış", "yetmiş", "səksən", "doxsan"};
constexpr std::array<std::string_view, 10> kOrdinalWords = {
    "",        "birinci", "ikinci",   "üçüncü",     "dördüncü",
    "beşinci", "altıncı", "yeddinci", "səkkizinci", "doqquzuncu"};

void append_word(std::string& out, std::string_view word) {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
}

// The words of 1 to 999.
void append_below_thousand(std::string& out, int n) {
    int hundreds = n / 100;
    if (hundreds >= 2) append_word(out, kUnitWords[hundreds]);
    if (hundreds >= 1) append_word(out, "yüz");
    n %= 100;
    append_word(out, kTenWords[n / 10]);
    append_word(out, kUnitWords[n % 10]);
}

}  // namespace

std::string integer_to_words(const BigInt& x) {
    if (x == 0) return "sıfır";
    std::string out;
    if (x < 0) out = "mənfi";
    // Thousands nest: the words of X div 1000, "min", the words of X mod
    // 1000, where a quotient of exactly 1 is "min" alone. Unrolled over the
    // groups of three digits, so a huge number costs no deep recursion.
    std::string digits = bigint_to_string(abs(x));
    size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    size_t groups = 1 + (digits.size() - first) / 3;
    size_t pos = 0;
    for (size_t g = 0; g < groups; ++g) {
        size_t width = g == 0 ? first : 3;
        int group = std::atoi(digits.substr(pos, width).c_str());
        pos += width;
        if (g > 0) append_word(out, "min");
        if (group == 0 || (g == 0 && group == 1 && groups > 1)) continue;
        append_below_thousand(out, group);
    }
    return out;
}

Result<std::string> integer_to_ordinal_word(Interpreter& interp, const Value& value) {
    int64_t k = value.is_int() ? value.as_int() : value.is_bool() ? value.as_bool() : 0;
    if (k >= 1 && k <= 9) return std::string(kOrdinalWords[k]);
    if (k == 10) return std::string("onuncu");
    std::string out = TRY(value_to_text(interp, value));
    out += "-ci";
    return out;
}

// --- Families --------------------------------------------------------------------------

namespace {

Value bool_value(bool b) {
    return Value::from_bool(b);
}

// Binary or hexadecimal digits of abs(x), with "-" in front when negative.
std::string radix_text(const Value& x, int radix) {
    if (x.is_int()) {
        int64_t v = x.as_int();
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        char buffer[66];
        char* end = buffer + sizeof buffer;
        char* p = end;
        do {
            *--p = "0123456789abcdef"[magnitude % radix];
            magnitude /= radix;
        } while (magnitude);
        if (v < 0) *--p = '-';
        return std::string(p, end);
    }
    return bigint_to_string(x.as_bigint(), radix);
}

Value integer_abs(const Value& x) {
    if (x.is_int() && x.as_int() != INT64_MIN) return Value::from_int(std::abs(x.as_int()));
    return int_value_from_bigint(abs(*value_to_bigint(x)));
}

Value integer_square(const Value& x) {
    int64_t out;
    if (x.is_int() && !__builtin_mul_overflow(x.as_int(), x.as_int(), &out))
        return Value::from_int(out);
    BigInt n = *value_to_bigint(x);
    return int_value_from_bigint(BigInt(n * n));
}

int integer_sign(const Value& x) {
    if (x.is_int()) return (x.as_int() > 0) - (x.as_int() < 0);
    return sgn(x.as_bigint());
}

bool integer_is_odd(const Value& x) {
    if (x.is_int()) return (x.as_int() & 1) != 0;
    return mpz_odd_p(x.as_bigint().get_mpz_t()) != 0;
}

Value integer_text(const Value& x) {
    return text_value_from_string(x.is_int() ? int_to_text(x.as_int())
                                             : bigint_to_text(x.as_bigint()));
}

}  // namespace

Flow call_bool_method(const Value& receiver, MethodName method) {
    bool b = receiver.as_bool();
    switch (method) {
        case mətnƏt:
            return text_value_from_str(b ? "doğru" : "yanlış");
        case tamƏt:
            return Value::from_int(b ? 1 : 0);
        default:
            return unknown_member_error(receiver, method_name_text(method));
    }
}

Flow call_integer_method(Interpreter& interp, const Value& receiver, MethodName method) {
    switch (method) {
        case mətnƏt:
            return integer_text(receiver);
        case mütləq:
            return integer_abs(receiver);
        case işarə:
            return Value::from_int(integer_sign(receiver));
        case cütdür:
            return bool_value(!integer_is_odd(receiver));
        case təkdir:
            return bool_value(integer_is_odd(receiver));
        case kvadrat:
            return integer_square(receiver);
        case onluğaÇevir:
            return Value::from_float(*value_to_float(receiver));
        case ikilik:
            return text_value_from_string(radix_text(receiver, 2));
        case onaltılıq:
            return text_value_from_string(radix_text(receiver, 16));
        case sıraSayı:
            return text_value_from_string(TRY(integer_to_ordinal_word(interp, receiver)));
        case yazıyla:
            return text_value_from_string(integer_to_words(*value_to_bigint(receiver)));
        default:
            return unknown_member_error(receiver, method_name_text(method));
    }
}

Flow call_float_method(Interpreter&, const Value& receiver, MethodName method,
                       std::span<const Value> args) {
    double x = receiver.as_float();
    switch (method) {
        case mətnƏt:
            return text_value_from_string(float_display_text(x));
        case mütləq:
            return Value::from_float(std::fabs(x));
        case yuvarlaqlaşdır: {
            // Anything but a non-zero Int or Bool asks for an integer.
            std::optional<int64_t> digits;
            if (!args.empty()) digits = value_as_integer_option(args[0]);
            bool has_digits = digits && *digits != 0;
            return float_round(x, has_digits, has_digits ? *digits : 0);
        }
        case aşağıYuvarlaq:
            return float_to_int_value(std::floor(x));
        case yuxarıYuvarlaq:
            return float_to_int_value(std::ceil(x));
        case kəs:
        case tamƏt:
            return float_to_int_value(x);
        case tamdır:
            return bool_value(std::isfinite(x) && x == std::trunc(x));
        case sonludur:
            return bool_value(std::isfinite(x));
        case ədəddir:
            return bool_value(!std::isnan(x));
        default:
            return unknown_member_error(receiver, method_name_text(method));
    }
}

}  // namespace sirav
