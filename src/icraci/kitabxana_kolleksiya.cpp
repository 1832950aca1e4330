// The global builtins over collections: length (`uzunluq`, `boşdur`),
// building (`siyahı`, `kortej`, `dəst`, `lüğət`, `diapazon`), reshaping
// (`sırala`, `tərs`, `nömrələ`, `zip`) and the deep copy `klonla`. Each
// builds new values; the arguments are never changed.
#include <algorithm>

#include "icraci/iterasiya.h"
#include "icraci/kitabxana.h"
#include "icraci/kolleksiya_komekci.h"
#include "icraci/siralama.h"

namespace sirav {

namespace {

Result<std::vector<Value>> collect(Interpreter& interp, const Value& value) {
    return collect_iterable(interp, value, std::nullopt);
}

}  // namespace

Flow builtin_sirala(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    std::vector<Value> items = TRY(collect(interp, args[0]));
    const Value* key_fn = args.size() > 1 && !args[1].is_null() ? &args[1] : nullptr;
    std::vector<Value> sorted = TRY(sort_values_by_key(interp, std::move(items), key_fn));
    return list_value_new(std::move(sorted));
}

Flow builtin_ters(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg>) {
    std::vector<Value> items = TRY(collect(interp, args[0]));
    std::reverse(items.begin(), items.end());
    return list_value_new(std::move(items));
}

Flow builtin_nomrele(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    std::vector<Value> items = TRY(collect(interp, args[0]));
    return list_value_new(collect_enumerated(std::move(items)));
}

Flow builtin_zip(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                 std::span<NamedArg>) {
    std::vector<std::vector<Value>> collections;
    collections.reserve(args.size());
    for (const Value& arg : args)
        collections.push_back(TRY(collect(interp, arg)));
    return zip_collect(collections);
}

}  // namespace sirav
