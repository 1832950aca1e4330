/*
 * Checks and fetches the arguments of a method call, and does the small collection work that
 * methods share. The fetching functions build on one another: presence is tested first, then the
 * value goes to the type check, and a failure travels back as the result instead of a value. Only
 * summing and calling back need the interpreter, since they run operations or functions. No state
 * is kept here between calls.
 */
#include "icra/metodlar/metod_komekci.h"

#include <algorithm>

#include "deyer/deyerler.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/muqayise.h"
#include "icra/icraci/icraci.h"

namespace sirav {

Flow missing_method_argument() {
    return runtime_error_from_str("ArqumentXətası", "metod üçün arqument çatmır", "SRV-T003");
}

Flow method_argument(std::span<const Value> args, size_t i) {
    if (i >= args.size()) return missing_method_argument();
    return args[i];
}

Result<int64_t> method_integer_argument(const Value& value, std::string_view method) {
    if (value.is_int()) return value.as_int();
    if (value.is_bool()) return int64_t{value.as_bool()};
    return runtime_error_new(
        "TipXətası",
        format_message("`{}` tam ədəd gözləyir, `{}` gəlib", {method, value_type_text(value)}),
        "SRV-T004");
}

// The pointer refers to the text held through the value, not to a copy, so the value must outlive
// its use.
Result<const Text*> method_text_argument(const Value& value) {
    if (value.is_text()) return &value.as_text();
    return runtime_error_new(
        "TipXətası", format_message("mətn gözlənilirdi, `{}` gəlib", {value_type_text(value)}),
        "SRV-T004");
}

Result<const Text*> required_text_argument(std::span<const Value> args, size_t i) {
    if (i >= args.size()) return missing_method_argument();
    return method_text_argument(args[i]);
}

Result<const Text*> optional_text_argument(std::span<const Value> args, size_t i) {
    const Value* arg = optional_method_argument(args, i);
    // Absence is a success holding a null pointer, so the caller must test the pointer even when
    // there is no error.
    if (!arg) return static_cast<const Text*>(nullptr);
    return method_text_argument(*arg);
}

Result<int64_t> required_integer_argument(std::span<const Value> args, size_t i,
                                          std::string_view method) {
    if (i >= args.size()) return missing_method_argument();
    return method_integer_argument(args[i], method);
}

Flow unknown_member_error(const Value& receiver, std::string_view name) {
    return runtime_error_new(
        "ArqumentXətası",
        format_message("`{}` tipində `{}` üzvü yoxdur", {value_type_text(receiver), name}),
        "SRV-T006");
}

// Adds left to right onto the start value, which comes back unchanged when there are no values;
// the first failing addition ends the sum.
Flow sum_values(Interpreter& interp, std::span<const Value> values, Value start) {
    Value total = std::move(start);
    for (const Value& v : values)
        total = TRY(binary_operation(interp, Operator::Add, total, v, std::nullopt));
    return total;
}

// Needs at least one value, as index 0 is read regardless. Only a strictly better value replaces
// the pick, so the first of equals wins: the maximum of 3, 7, 7 is index 1.
Value select_extreme_value(std::span<const Value> values, bool maximum) {
    const Ordering better = maximum ? Ordering::Greater : Ordering::Less;
    size_t pick = 0;
    for (size_t i = 1; i < values.size(); ++i)
        if (compare_for_sort(values[i], values[pick]) == better) pick = i;
    return values[pick];
}

Flow call_callback(Interpreter& interp, const Value& function, Value a) {
    Value args[1] = {std::move(a)};
    return call_value(interp, function, args, {}, std::nullopt);
}

size_t slice_bound(const Value* bound, size_t n, bool is_end) {
    std::optional<int64_t> v = bound ? value_as_integer_option(*bound) : std::nullopt;
    if (!v) return is_end ? n : 0;
    int64_t length = static_cast<int64_t>(n);
    // With n = 5, -2 gives 3, while -9 gives -4 and is raised to 0.
    if (*v < 0) return static_cast<size_t>(std::max<int64_t>(0, length + *v));
    return static_cast<size_t>(std::min(length, *v));
}

std::vector<Value> list_items_clone(const ListRecord& list) {
    return list.items;
}

Value list_item_at(const ListRecord& list, size_t index) {
    return list.items[index];
}

std::vector<Value> set_items_clone(const SetRecord& set) {
    return set_items_for_display(set);
}

bool set_contains(const SetRecord& set, const Value& value) {
    return set.contains(value);
}

}  // namespace sirav
