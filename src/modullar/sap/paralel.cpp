// The `paralel` module: awaiting collections of tasks and values. Each
// builtin starts every pending task of its collection, in order, before it
// reads any outcome (`start_pending`), so the first to finish is always the
// first in the collection.
#include <optional>
#include <vector>

#include "modullar/kit/modul_qurma.h"
#include "modullar/sap/sap.h"

namespace sirav {

namespace {

void start_pending(Interpreter& interp, const std::vector<Value>& items) {
    for (const Value& item : items)
        if (item.is(Value::Task)) run_pending_task(interp, item.as<Task>());
}

// Every pending task started, then each element awaited in order; the
// first outcome that is not a value is handed on and the rest dropped.
Result<std::vector<Value>> await_all(Interpreter& interp, std::vector<Value> items) {
    start_pending(interp, items);
    for (Value& item : items)
        item = TRY(await_value(interp, std::move(item), std::nullopt));
    return items;
}

Result<std::vector<Value>> await_all_of(Interpreter& interp, const Value& collection) {
    return await_all(interp, TRY(collect_iterable(interp, collection, std::nullopt)));
}

Flow paralel_call(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg>) {
    std::vector<Value> items(std::make_move_iterator(args.begin()),
                             std::make_move_iterator(args.end()));
    return tuple_value_new(TRY(await_all(interp, std::move(items))));
}

Flow paralel_hamisi(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    return list_value_new(TRY(await_all_of(interp, args[0])));
}

// The limit is accepted and not examined.
Flow paralel_mehdud(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    return list_value_new(TRY(await_all_of(interp, args[1])));
}

Flow paralel_cevir(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    std::vector<Value> results = TRY(call_on_each(interp, args[1], args[0]));
    return list_value_new(TRY(await_all(interp, std::move(results))));
}

// (doğru, value) or (yanlış, message) per element; a signal other than an
// error ends the call.
Flow paralel_hamisi_netice(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                           std::span<NamedArg>) {
    std::vector<Value> items = TRY(collect_iterable(interp, args[0], std::nullopt));
    start_pending(interp, items);
    for (Value& item : items) {
        Flow outcome = await_value(interp, std::move(item), std::nullopt);
        if (outcome.is_ok())
            item = tuple_value_new({Value::from_bool(true), std::move(outcome).release_value()});
        else if (outcome.is_error())
            item = tuple_value_new(
                {Value::from_bool(false), text_value_from_str(outcome.error().message)});
        else
            return outcome;
    }
    return list_value_new(std::move(items));
}

// The first element awaited; the others have run but are not awaited.
Flow paralel_ilk_biten(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    std::vector<Value> items = TRY(collect_iterable(interp, args[0], std::nullopt));
    start_pending(interp, items);
    if (items.empty()) return Value();
    return await_value(interp, std::move(items.front()), std::nullopt);
}

// The first success; when there is none, the last error again.
Flow paralel_ilk_ugurlu(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                        std::span<NamedArg>) {
    std::vector<Value> items = TRY(collect_iterable(interp, args[0], std::nullopt));
    start_pending(interp, items);
    std::optional<Flow> last_error;
    for (Value& item : items) {
        Flow outcome = await_value(interp, std::move(item), std::nullopt);
        if (!outcome.is_error()) return outcome;
        last_error = std::move(outcome);
    }
    if (last_error) return std::move(*last_error);
    return runtime_error_from_str("Xəta", "heç bir əməliyyat uğurlu olmadı", "SRV-R021");
}

constexpr NativeEntry kParalel[] = {
    {"hamısı", 1, 1, &paralel_hamisi},      {"hamısıNəticə", 1, 1, &paralel_hamisi_netice},
    {"ilkBitən", 1, 1, &paralel_ilk_biten}, {"ilkUğurlu", 1, 1, &paralel_ilk_ugurlu},
    {"məhdud", 2, 2, &paralel_mehdud},      {"çevir", 2, 2, &paralel_cevir},
};

}  // namespace

Value build_paralel_module(Interpreter&) {
    std::vector<ModuleEntry> members;
    for (const NativeEntry& entry : kParalel)
        members.push_back({entry.name, native_function_from_entry(entry)});
    Rc<ModuleRecord> module = module_value_new("paralel", std::move(members));
    module->callable = make_builtin_function("paralel", 1, std::nullopt, &paralel_call);
    return module_value(std::move(module));
}

}  // namespace sirav
