// `riyaziyyat`: the number predicates and the statistics of a collection
// (mean, median, mode, population variance and standard deviation). Sums
// and means use the language's own `+` and `/`, so integer data add
// exactly and a float joins in as the operators say.
#include <cmath>

#include "modullar/riyaziyyat/riyaziyyat.h"

namespace sirav {

namespace {

// The numeric view with 0.0 for every value that is not a number.
double lenient_float(const Value& value) {
    return value_to_float(value).value_or(0.0);
}

// (0 + x1 + x2 + …) / n with the language's operators; n > 0.
Flow mean_of(Interpreter& interp, std::span<const Value> items) {
    Value sum = TRY(sum_values(interp, items, Value::from_int(0)));
    return binary_operation(interp, Operator::Div, sum,
                            Value::from_int(static_cast<int64_t>(items.size())), std::nullopt);
}

// The population variance: Σ (xᵢ − m)² / n with m the lenient float of the
// mean, the terms added in element order; 0.0 for no elements.
Result<double> variance_of(Interpreter& interp, const Value& collection) {
    std::vector<Value> items = TRY(collect_iterable(interp, collection, std::nullopt));
    if (items.empty()) return 0.0;
    double mean = lenient_float(TRY(mean_of(interp, items)));
    double total = 0.0;
    for (const Value& item : items) {
        double d = lenient_float(item) - mean;
        total += d * d;
    }
    return total / static_cast<double>(items.size());
}

Flow empty_collection(std::string_view message) {
    return runtime_error_from_str("BoşKolleksiyaXətası", message, "SRV-R014");
}

}  // namespace

Flow riyaziyyat_ededdirmi(Interpreter&, const NativeFunction&, std::span<Value> args,
                          std::span<NamedArg>) {
    return Value::from_bool(args[0].is_number());
}

Flow riyaziyyat_sonludur(Interpreter&, const NativeFunction&, std::span<Value> args,
                         std::span<NamedArg>) {
    double x = TRY(expect_number_arg(args[0], "sonludur"));
    return Value::from_bool(std::isfinite(x));
}

Flow riyaziyyat_tamdir(Interpreter&, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    double x = TRY(expect_number_arg(args[0], "tamdır"));
    return Value::from_bool(std::isfinite(x) && x == std::trunc(x));
}

Flow riyaziyyat_orta(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    std::vector<Value> items = TRY(collect_iterable(interp, args[0], std::nullopt));
    if (items.empty()) return Value::from_float(0.0);
    return mean_of(interp, items);
}

// Sorted by `compare_numbers` alone (anything that is not a number sorts as
// 0, a NaN is never less nor greater), with the tolerant stable sort: NaN
// makes the order inconsistent, which an introsort may not be given.
Flow riyaziyyat_median(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    std::vector<Value> items = TRY(collect_iterable(interp, args[0], std::nullopt));
    if (items.empty()) return empty_collection("boş kolleksiyanın medianı yoxdur");
    tolerant_stable_sort(items, [](const Value& a, const Value& b) {
        auto numeric = [](const Value& v) {
            return v.is_number() || v.is_bool() ? v : Value::from_int(0);
        };
        return compare_numbers(numeric(a), numeric(b)) == Ordering::Less;
    });
    size_t n = items.size();
    if (n % 2 == 1) return Value::from_float(lenient_float(items[n / 2]));
    Value pair = TRY(
        binary_operation(interp, Operator::Add, items[n / 2 - 1], items[n / 2], std::nullopt));
    return binary_operation(interp, Operator::Div, pair, Value::from_int(2), std::nullopt);
}

// The first occurrence of the most frequent element: counted in an
// insertion-ordered table under dictionary-key equality (1 and 1.0 are one
// entry), the first strictly greatest count wins.
Flow riyaziyyat_moda(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    std::vector<Value> items = TRY(collect_iterable(interp, args[0], std::nullopt));
    if (items.empty()) return empty_collection("boş kolleksiyanın modası yoxdur");
    DictRecord counts;
    for (Value& item : items) {
        TRY(check_dict_key(item));
        if (Value* count = counts.find(item)) *count = Value::from_int(count->as_int() + 1);
        else counts.set(std::move(item), Value::from_int(1));
    }
    Value best;
    int64_t best_count = 0;
    counts.for_each([&](const Value& key, const Value& count) {
        if (count.as_int() > best_count) {
            best_count = count.as_int();
            best = key;
        }
    });
    return best;
}

Flow riyaziyyat_dispersiya(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                           std::span<NamedArg>) {
    double variance = TRY(variance_of(interp, args[0]));
    return Value::from_float(variance);
}

Flow riyaziyyat_standart_kenarlasma(Interpreter& interp, const NativeFunction&,
                                    std::span<Value> args, std::span<NamedArg>) {
    double variance = TRY(variance_of(interp, args[0]));
    return Value::from_float(std::sqrt(variance));
}

}  // namespace sirav
