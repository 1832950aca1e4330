// The global builtins over collections: length (`uzunluq`, `boşdur`),
// building (`siyahı`, `kortej`, `dəst`, `lüğət`, `diapazon`), reshaping
// (`sırala`, `tərs`, `nömrələ`, `zip`) and the deep copy `klonla`. Each
// builds new values; the arguments are never changed.
#include <algorithm>

#include "deyer/deyerler.h"
#include "emeliyyat/arqument_oxuma.h"
#include "emeliyyat/dilim.h"
#include "icra/icraci/iterasiya.h"
#include "icra/icraci/siralama.h"
#include "icra/kitabxana/kitabxana.h"
#include "icra/kitabxana/kolleksiya_komekci.h"

namespace sirav {

namespace {

// Gathers the elements into a vector owned by the caller. That is why the builtins below may
// reverse it, or move elements out of it, without touching the argument.
Result<std::vector<Value>> collect(Interpreter& interp, const Value& value) {
    return collect_iterable(interp, value, std::nullopt);
}

}  // namespace

Flow builtin_uzunluq(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    return value_length(interp, args[0]);
}

Flow builtin_bosdur(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    // Null is answered here and never reaches `value_length`; a failure of `value_length` for
    // other values is passed on.
    if (args[0].is_null()) return Value::from_bool(true);
    Value length = TRY(value_length(interp, args[0]));
    // The length can come from an object's own `uzunluq` method, which may return something other
    // than an Int. Such a result counts as not empty.
    return Value::from_bool(length.is_int() && length.as_int() == 0);
}

// A missing argument and null both give a new empty list; `kortej` treats them the same way.
Flow builtin_siyahi(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    if (args.empty() || args[0].is_null()) return list_value_new();
    return list_value_new(TRY(collect(interp, args[0])));
}

Flow builtin_kortej(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    if (args.empty() || args[0].is_null()) return tuple_value_new();
    return tuple_value_new(TRY(collect(interp, args[0])));
}

// A single list, set, tuple or range is unpacked; in every other call the arguments themselves are
// the elements. So `dəst([1, 2])` and `dəst(1, 2)` both hold 1 and 2, while `dəst("ab")` holds the
// one text.
Flow builtin_dest(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg>) {
    std::vector<Value> collected;
    std::span<const Value> candidates = args;
    if (args.size() == 1 && (args[0].is(Value::List) || args[0].is(Value::Set) ||
                             args[0].is(Value::Tuple) || args[0].is(Value::Range))) {
        collected = TRY(collect(interp, args[0]));
        // `candidates` only views the elements, so `collected` is declared outside the branch to
        // stay alive through the loop below.
        candidates = collected;
    }
    SetRecord set;
    set.reserve(candidates.size());
    for (const Value& candidate : candidates) {
        // Each element must be usable as a dictionary key before it is added. The first one
        // refused ends the call, and the set built so far is dropped.
        TRY(check_dict_key(candidate));
        set.add(candidate);
    }
    return set_value_new(std::move(set));
}

Flow builtin_lugat(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    if (args.empty() || args[0].is_null()) return dict_value_new();
    // A dictionary is handed over as a whole record; the pair checks below apply only to other
    // iterables.
    if (args[0].is(Value::Dict)) return dict_value_new(args[0].as_dict());
    std::vector<Value> pairs = TRY(collect(interp, args[0]));
    DictRecord dict;
    for (const Value& pair : pairs) {
        // Each element is itself collected, so a list of two serves as a pair just as a tuple
        // does. Any other number of parts is an error, and the entries already set are dropped
        // with `dict`.
        std::vector<Value> parts = TRY(collect(interp, pair));
        if (parts.size() != 2)
            return runtime_error_from_str("DəyərXətası", "lüğət elementi cüt olmalıdır",
                                          "SRV-R005");
        TRY(check_dict_key(parts[0]));
        dict.set(std::move(parts[0]), std::move(parts[1]));
    }
    return dict_value_new(std::move(dict));
}

Flow builtin_diapazon(Interpreter&, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    // `diapazon(5)` is built with the start 0 and the end 5, and only this form checks its
    // argument here. The other form reads `args[1]`, which relies on the builtin table allowing
    // one to three arguments.
    if (args.size() == 1) {
        Value end = TRY(expect_integer_arg(args[0], "diapazon"));
        return make_range(Value::from_int(0), end, nullptr, true);
    }
    return make_range(args[0], args[1], args.size() > 2 ? &args[2] : nullptr, true);
}

// The nested copying, with its handling of cycles and of depth, is done by `deep_clone_value`.
Flow builtin_klonla(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    return TRY(deep_clone_value(args[0]));
}

Flow builtin_sirala(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    std::vector<Value> items = TRY(collect(interp, args[0]));
    // A null second argument counts as absent, so the sort receives no key function in either
    // case.
    const Value* key_fn = args.size() > 1 && !args[1].is_null() ? &args[1] : nullptr;
    std::vector<Value> sorted = TRY(sort_values_by_key(interp, std::move(items), key_fn));
    return list_value_new(std::move(sorted));
}

// The result is a list whatever was passed in: the tuple (1, 2, 3) comes back as the list [3, 2,
// 1].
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

// Gathers every argument in full before pairing begins, so a failure in a later argument ends the
// call before a single row is built.
Flow builtin_zip(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                 std::span<NamedArg>) {
    std::vector<std::vector<Value>> collections;
    collections.reserve(args.size());
    for (const Value& arg : args)
        collections.push_back(TRY(collect(interp, arg)));
    return zip_collect(collections);
}

}  // namespace sirav
