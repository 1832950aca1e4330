// `riyaziyyat`: the float functions (the unary family over libm, roots,
// logarithms, the two-argument arc tangent), rounding to integers and to
// decimal places, absolute value and sign, minimum, maximum and clamping.
#include <cmath>

#include "modullar/riyaziyyat/riyaziyyat.h"

namespace sirav {

namespace {

// What a builtin of the unary family captures: the float function.
struct UnaryMathState : NativeState {
    explicit UnaryMathState(double (*f)(double)) : fn(f) {}
    double (*fn)(double);
};

Flow unary_math_builtin(Interpreter&, const NativeFunction& self, std::span<Value> args,
                        std::span<NamedArg>) {
    double x = TRY(expect_number_arg(args[0], self.name->view()));
    double y = self.state_as<UnaryMathState>().fn(x);
    if (std::isnan(y) && !std::isnan(x)) return math_domain_error();
    return Value::from_float(y);
}

// Both integer tags, which rounding returns unchanged.
bool is_integer(const Value& value) {
    return value.is_int() || value.is(Value::BigInt);
}

// x rounded to an exact integer by `round` (floor, ceiling or truncation):
// an integer argument comes back unchanged.
Flow round_to_integer(const Value& value, std::string_view name, double (*round)(double)) {
    if (is_integer(value)) return value;
    double x = TRY(expect_number_arg(value, name));
    return float_to_int_value(round(x));
}

// ln x after the domain test of x (which comes before any base is read).
Result<double> positive_log_argument(const Value& value, std::string_view name) {
    double x = TRY(expect_number_arg(value, name));
    if (x <= 0) return math_domain_error();
    return x;
}

}  // namespace

Flow math_domain_error() {
    return runtime_error_from_str("RiyaziXəta", "riyazi tətbiq sahəsindən kənar dəyər", "SRV-R001");
}

Value make_unary_math_builtin(std::string_view name, double (*fn)(double)) {
    return native_function_new(name, 1, 1, &unary_math_builtin,
                               Rc<NativeState>(new UnaryMathState(fn)));
}

Flow riyaziyyat_mutleq(Interpreter&, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    const Value& value = args[0];
    if (value.is_int()) {
        int64_t n = value.as_int();
        if (n == INT64_MIN) return int_value_from_bigint(-bigint_from_i64(n));
        return Value::from_int(n < 0 ? -n : n);
    }
    if (value.is(Value::BigInt)) return int_value_from_bigint(abs(value.as_bigint()));
    if (value.is_bool()) return Value::from_int(value.as_bool() ? 1 : 0);
    double x = TRY(expect_number_arg(value, "mütləq"));
    return Value::from_float(std::fabs(x));
}

Flow riyaziyyat_isare(Interpreter&, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    const Value& value = args[0];
    // Anything that is not a number counts as zero.
    if (!value.is_number() && !value.is_bool()) return Value::from_int(0);
    switch (compare_numbers(value, Value::from_int(0))) {
        case Ordering::Less:
            return Value::from_int(-1);
        case Ordering::Greater:
            return Value::from_int(1);
        default:
            return Value::from_int(0);
    }
}

Flow riyaziyyat_kok(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    double x = TRY(expect_number_arg(args[0], "kök"));
    return Value::from_float(std::sqrt(x));
}

// A power with the double nearest to one third, not an exact cube root
// (64 gives 3.9999999999999996): the language has always answered so.
Flow riyaziyyat_kub_kok(Interpreter&, const NativeFunction&, std::span<Value> args,
                        std::span<NamedArg>) {
    double x = TRY(expect_number_arg(args[0], "kubKök"));
    return Value::from_float(std::copysign(std::pow(std::fabs(x), 0.3333333333333333), x));
}

Flow riyaziyyat_quvvet(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    return binary_operation(interp, Operator::Pow, args[0], args[1], std::nullopt);
}

// A base is not range-tested: 1 gives an infinity, a negative base NaN.
Flow riyaziyyat_loq(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    double x = TRY(positive_log_argument(args[0], "loq"));
    if (args.size() == 1) return Value::from_float(std::log(x));
    double base = TRY(expect_number_arg(args[1], "loq"));
    return Value::from_float(std::log(x) / std::log(base));
}

Flow riyaziyyat_loq10(Interpreter&, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    double x = TRY(positive_log_argument(args[0], "loq10"));
    return Value::from_float(std::log10(x));
}

Flow riyaziyyat_loq2(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    double x = TRY(positive_log_argument(args[0], "loq2"));
    return Value::from_float(std::log2(x));
}

Flow riyaziyyat_loq_esas(Interpreter&, const NativeFunction&, std::span<Value> args,
                         std::span<NamedArg>) {
    double x = TRY(expect_number_arg(args[0], "loqƏsas"));
    double base = TRY(expect_number_arg(args[1], "loqƏsas"));
    if (x <= 0 || base <= 0) return math_domain_error();
    return Value::from_float(std::log(x) / std::log(base));
}

Flow riyaziyyat_yuvarlaqlasdir(Interpreter&, const NativeFunction&, std::span<Value> args,
                               std::span<NamedArg>) {
    // Places come from an integer or a boolean only; any other value, and
    // 0, round to an integer.
    int64_t places = 0;
    if (args.size() == 2) {
        if (args[1].is_int())
            places = args[1].as_int();
        else if (args[1].is_bool())
            places = args[1].as_bool() ? 1 : 0;
    }
    if (is_integer(args[0])) return args[0];
    double x = TRY(expect_number_arg(args[0], "yuvarlaqlaşdır"));
    return float_round(x, places != 0, places);
}

Flow riyaziyyat_asagi_yuvarlaq(Interpreter&, const NativeFunction&, std::span<Value> args,
                               std::span<NamedArg>) {
    return round_to_integer(args[0], "aşağıYuvarlaq", [](double x) { return std::floor(x); });
}

Flow riyaziyyat_yuxari_yuvarlaq(Interpreter&, const NativeFunction&, std::span<Value> args,
                                std::span<NamedArg>) {
    return round_to_integer(args[0], "yuxarıYuvarlaq", [](double x) { return std::ceil(x); });
}

Flow riyaziyyat_kes(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    return round_to_integer(args[0], "kəs", [](double x) { return std::trunc(x); });
}

Flow riyaziyyat_min(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    return select_extreme_value(args, false);
}

Flow riyaziyyat_maks(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    return select_extreme_value(args, true);
}

// Always one of the three arguments: no type test, and bounds in the
// wrong order give the lower one.
Flow riyaziyyat_mehdudla(Interpreter&, const NativeFunction&, std::span<Value> args,
                         std::span<NamedArg>) {
    const Value& x = args[0];
    const Value& lower = args[1];
    const Value& upper = args[2];
    const Value& below_upper = compare_for_sort(x, upper) == Ordering::Less ? x : upper;
    return compare_for_sort(below_upper, lower) == Ordering::Greater ? below_upper : lower;
}

Flow riyaziyyat_arktan2(Interpreter&, const NativeFunction&, std::span<Value> args,
                        std::span<NamedArg>) {
    double y = TRY(expect_number_arg(args[0], "arktan2"));
    double x = TRY(expect_number_arg(args[1], "arktan2"));
    return Value::from_float(std::atan2(y, x));
}

}  // namespace sirav
