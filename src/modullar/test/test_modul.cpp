// The `test` module: twelve assertions. One that holds returns (`boş`, the
// caught error for `atır`, the function's result for `atmır`); one that
// does not fails with `İddiaXətası` (SRV-R007), which a `tut` naming `Xəta`
// does not catch. The module keeps no state and prints nothing.
//
// Each assertion is decided first; only a failing one builds its message,
// from the message argument (the last parameter; an empty text counts as
// absent) or else from the display texts of its values, so a passing
// assertion never runs an object's `mətnƏt`.
#include <cmath>

#include "api/icra.h"
#include "modullar/kit/modul_qurma.h"
#include "modullar/naxis/naxis.h"
#include "modullar/test/test_modul.h"

namespace sirav {

namespace {

Flow assertion_failed(std::string message) {
    return runtime_error_new("İddiaXətası", std::move(message), "SRV-R007");
}

// The message argument at `index` when given and not empty.
Result<std::optional<std::string>> message_arg(Interpreter& interp, std::span<Value> args,
                                               size_t index) {
    if (args.size() <= index) return std::optional<std::string>();
    std::string text = TRY(value_to_text(interp, args[index]));
    if (text.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
}

// The failure with the message argument, or the default `pattern` filled
// with the display texts of `values`.
Flow fail_with(Interpreter& interp, std::span<Value> args, size_t message_index,
               std::string_view pattern, std::initializer_list<const Value*> values) {
    if (auto message = TRY(message_arg(interp, args, message_index)))
        return assertion_failed(std::move(*message));
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const Value* value : values)
        texts.push_back(TRY(value_to_text(interp, *value)));
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.substr(i, 2) == "{}" && next < texts.size()) {
            out += texts[next++];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return assertion_failed(std::move(out));
}

Result<bool> equal(Interpreter& interp, const Value& a, const Value& b) {
    Value result = TRY(values_equal(interp, a, b));
    return result.is_bool() && result.as_bool();
}

Flow test_beraber(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg>) {
    if (TRY(equal(interp, args[0], args[1]))) return Value::null();
    return fail_with(interp, args, 2, "gözlənilən: {}\n      alınan:     {}", {&args[1], &args[0]});
}

Flow test_beraber_deyil(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                        std::span<NamedArg>) {
    if (!TRY(equal(interp, args[0], args[1]))) return Value::null();
    return fail_with(interp, args, 2, "{} gözlənilməyən dəyərdir", {&args[0]});
}

template <bool Expected>
Flow test_bool(Interpreter& interp, const NativeFunction&, std::span<Value> args,
               std::span<NamedArg>) {
    if (args[0].is_bool() && args[0].as_bool() == Expected) return Value::null();
    return fail_with(
        interp, args, 1,
        Expected ? "doğru gözlənilirdi, alınan: {}" : "yanlış gözlənilirdi, alınan: {}",
        {&args[0]});
}

Flow test_bos(Interpreter& interp, const NativeFunction&, std::span<Value> args,
              std::span<NamedArg>) {
    if (args[0].is_null()) return Value::null();
    return fail_with(interp, args, 1, "boş gözlənilirdi, alınan: {}", {&args[0]});
}

Flow test_bos_deyil(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    if (!args[0].is_null()) return Value::null();
    return fail_with(interp, args, 1, "dəyər boşdur", {});
}

// A failing membership test (an item that is no text against a text) is
// the assertion's own failure, not the test's error.
Flow test_ehtiva(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                 std::span<NamedArg>) {
    Flow found = eval_membership(interp, args[1], args[0], std::nullopt);
    if (found.is_ok() && found.value().is_bool() && found.value().as_bool()) return Value::null();
    return fail_with(interp, args, 2, "{} içində {} yoxdur", {&args[0], &args[1]});
}

// The name of an expected error kind: a text as it is, an error kind's or a
// class's name.
Result<std::string> expect_error_kind_arg(const Value& value) {
    if (value.is_text() || value.is(Value::ErrorKind)) return std::string(value.text_view());
    if (value.is(Value::Class)) return value.as<ClassDef>().name->str();
    return runtime_error_from_str("ArqumentXətası",
                                  "xəta tipi gözlənilirdi (məs. `ArqumentXətası`)", "SRV-R013");
}

// Whether `kind` is `expected` or descends from it in the table of kinds; a
// kind that is not in the table matches only itself.
bool kind_matches(std::string_view kind, std::string_view expected) {
    for (std::string_view current = kind;;) {
        if (current == expected) return true;
        const ErrorKindRow* row = error_kind_row(current);
        if (!row || row->parent.empty()) return false;
        current = row->parent;
    }
}

Flow call_without_arguments(Interpreter& interp, const Value& function) {
    return call_value(interp, function, {}, {}, std::nullopt);
}

Flow test_atir(Interpreter& interp, const NativeFunction&, std::span<Value> args,
               std::span<NamedArg>) {
    const Value* expected = args.size() > 1 && !args[1].is_null() ? &args[1] : nullptr;
    Flow outcome = call_without_arguments(interp, args[0]);
    if (outcome.is_ok()) {
        if (auto message = TRY(message_arg(interp, args, 2)))
            return assertion_failed(std::move(*message));
        if (!expected) return assertion_failed("xəta gözlənilirdi, atılmadı");
        std::string name = TRY(expect_error_kind_arg(*expected));
        return assertion_failed(name + " gözlənilirdi, atılmadı");
    }
    if (!outcome.is_error()) return outcome;
    const RuntimeError& raised = outcome.error();
    if (!expected) return error_to_value(raised);
    std::string name = TRY(expect_error_kind_arg(*expected));
    if (kind_matches(raised.kind->view(), name)) return error_to_value(raised);
    if (auto message = TRY(message_arg(interp, args, 2)))
        return assertion_failed(std::move(*message));
    return assertion_failed(format_message("{} gözlənilirdi, {} atıldı: {}",
                                           {name, raised.kind->view(), raised.message}));
}

Flow test_atmir(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                std::span<NamedArg>) {
    Flow outcome = call_without_arguments(interp, args[0]);
    if (!outcome.is_error()) return outcome;
    if (auto message = TRY(message_arg(interp, args, 1)))
        return assertion_failed(std::move(*message));
    const RuntimeError& raised = outcome.error();
    return assertion_failed(
        format_message("xəta gözlənilmirdi: {}: {}", {raised.kind->view(), raised.message}));
}

constexpr double kDefaultTolerance = 1e-9;

Flow test_texminen(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    Value tolerance = args.size() > 2 ? args[2] : Value::from_float(kDefaultTolerance);
    Value difference = TRY(binary_operation(interp, Operator::Sub, args[0], args[1], std::nullopt));
    double distance = std::fabs(value_to_float(difference).value_or(0.0));
    double limit = value_to_float(tolerance).value_or(kDefaultTolerance);
    // NaN is never greater, so a difference that is not a number passes.
    if (!(distance > limit)) return Value::null();
    return fail_with(interp, args, 3, "{} ≉ {} (dəqiqlik {})", {&args[0], &args[1], &tolerance});
}

Flow test_uygun(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                std::span<NamedArg>) {
    std::string text = TRY(value_to_text(interp, args[0]));
    std::string pattern = TRY(value_to_text(interp, args[1]));
    Rc<CompiledPattern> compiled = TRY(compile_pattern(pattern, {}));
    if (TRY(regex_search(*compiled, text))) return Value::null();
    if (auto message = TRY(message_arg(interp, args, 2)))
        return assertion_failed(std::move(*message));
    return assertion_failed(
        format_message("{} `{}` naxışına uyğun deyil", {text_repr(text), pattern}));
}

Flow test_ugursuz(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg>) {
    if (args.empty()) return assertion_failed("sınaq uğursuz oldu");
    return assertion_failed(TRY(value_to_text(interp, args[0])));
}

constexpr NativeEntry kTest[] = {
    {"bərabər", 2, 3, &test_beraber},  {"bərabərDeyil", 2, 3, &test_beraber_deyil},
    {"doğru", 1, 2, &test_bool<true>}, {"yanlış", 1, 2, &test_bool<false>},
    {"boş", 1, 2, &test_bos},          {"boşDeyil", 1, 2, &test_bos_deyil},
    {"ehtiva", 2, 3, &test_ehtiva},    {"atır", 1, 3, &test_atir},
    {"atmır", 1, 2, &test_atmir},      {"təxminən", 2, 4, &test_texminen},
    {"uyğun", 2, 3, &test_uygun},      {"uğursuz", 0, 1, &test_ugursuz},
};

}  // namespace

Value register_test_module(Interpreter&) {
    return module_from_table("test", kTest);
}

}  // namespace sirav
