// What the host gives to scripts: builtin functions (`NativeFunction`),
// objects made by builtins (`NativeObject` with its `NativeState`), module
// values (`ModuleRecord`), and the per-thread cache of library modules.
//
// Every builtin has one signature (`NativeFn`). Most are plain functions
// registered from `constexpr` tables of `NativeEntry`; builtins that need
// captured state get it through `NativeFunction::state`, or are built from a
// closure by the `native_function_new` template. The caller checks the
// argument count against `min_args`/`max_args` before the call, so a
// builtin never sees a count outside its range.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "deyer/ad_cedveli.h"
#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/deyer_saxlayan.h"
#include "deyer/izlenen_novler.h"
#include "ortaq/metn.h"
#include "ortaq/rc.h"

namespace sirav {

struct NativeFunction;
struct NativeObject;
class DictRecord;

// A named argument of a call: the interned name and the value.
struct NamedArg {
    TextRef name;
    Value value;
};

// The state captured by a builtin or held by a native object. Its dynamic
// type is its identity: `native_downcast` compares it. A state that holds
// script values that may refer back to it (a function it calls, a value it
// wraps, a queue) shows them (`held_values`, deyer/deyer_saxlayan.h), and
// the collector may then find a cycle through it and empty the values; what
// a state does not show looks held from outside and stays.
struct NativeState : ValueHolder {
    // The object whose `state` this is, without owning it (so an object and
    // its method closures do not keep each other alive); null before the
    // object is built and after it is gone.
    NativeObject* owner = nullptr;
    // The owning object as a value, or `boş` once it is gone.
    Value owner_value() const noexcept;
};

// The one signature of builtins. The argument spans belong to the caller;
// the builtin may move values out of them.
using NativeFn = Flow (*)(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                          std::span<NamedArg> named);

// The record behind `Value::NativeFunction`; never changed once built.
struct NativeFunction : Tracked<TrackedKind::NativeFunction> {
    static constexpr uint32_t kNoMax = UINT32_MAX;

    TextRef name;  // interned bare name, such as "göndər"
    uint32_t min_args = 0;
    uint32_t max_args = kNoMax;  // kNoMax: no upper bound
    NativeFn fn = nullptr;
    Rc<NativeState> state;  // captured state, or null

    std::optional<uint32_t> max() const noexcept {
        return max_args == kNoMax ? std::nullopt : std::optional<uint32_t>(max_args);
    }
    bool accepts(size_t count) const noexcept { return count >= min_args && count <= max_args; }
    Flow call(Interpreter& interp, std::span<Value> args, std::span<NamedArg> named) const {
        return fn(interp, *this, args, named);
    }
    template <typename S>
    S& state_as() const noexcept {
        return static_cast<S&>(*state);
    }
};

// One row of a builtin table.
struct NativeEntry {
    std::string_view name;
    uint32_t min_args;
    uint32_t max_args;  // NativeFunction::kNoMax for no bound
    NativeFn fn;
};

Value native_function_new(std::string_view name, uint32_t min_args,
                          std::optional<uint32_t> max_args, NativeFn fn,
                          Rc<NativeState> state = {});
Value native_function_from_entry(const NativeEntry& entry, Rc<NativeState> state = {});

// A builtin over a closure `Flow(Interpreter&, std::span<Value>,
// std::span<NamedArg>)`; the closure is moved into the record's state. What
// a closure captures is not shown to the collector: a builtin that holds
// script values has a state type of its own that shows them.
template <typename F>
struct NativeClosure : NativeState {
    explicit NativeClosure(F f) : closure(std::move(f)) {}
    F closure;

    static Flow call(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg> named) {
        return static_cast<NativeClosure&>(*self.state).closure(interp, args, named);
    }
};

template <typename F>
requires std::is_invocable_r_v<Flow, F&, Interpreter&, std::span<Value>, std::span<NamedArg>> Value
native_function_new(std::string_view name, uint32_t min_args, std::optional<uint32_t> max_args,
                    F closure) {
    using Box = NativeClosure<std::decay_t<F>>;
    return native_function_new(name, min_args, max_args, &Box::call,
                               Rc<NativeState>(new Box(std::move(closure))));
}

// The record behind `Value::NativeObject`. Built in two steps: make it with
// its state (which then knows its owner), build the method values over the
// state, then fill `methods` and `describe`.
struct NativeObject : Tracked<TrackedKind::NativeObject> {
    NativeObject(std::string_view type, Rc<NativeState> s) : type_name(type), state(std::move(s)) {
        if (state) state->owner = this;
    }
    ~NativeObject() {
        if (state && state->owner == this) state->owner = nullptr;
    }
    NativeObject(const NativeObject&) = delete;
    NativeObject& operator=(const NativeObject&) = delete;

    std::string_view type_name;  // static text: the type text of the object
    NameTable<Value> methods;
    std::function<std::string()> describe;  // the display text; empty: "<{} obyekti>"
    Rc<NativeState> state;
};

Rc<NativeObject> native_object_new(std::string_view type_name, Rc<NativeState> state = {});
// A native object whose methods are the table's entries, each over `state`.
Rc<NativeObject> native_object_with_methods(std::string_view type_name, const Rc<NativeState>& state,
                                            std::span<const NativeEntry> methods);

// The object's state when its dynamic type is exactly `T`; null otherwise
// (and for any value that is not a native object).
template <typename T>
Rc<T> native_downcast(const Value& value) noexcept {
    if (!value.is(Value::NativeObject)) return {};
    const Rc<NativeState>& state = value.as<NativeObject>().state;
    if (!state || typeid(*state) != typeid(T)) return {};
    return Rc<T>(static_cast<T*>(state.get()));
}

// The record behind `Value::Module`. A module bound at start-up is built
// on its first use: until then it holds its name and `pending_build`, and
// its members and callable are empty. Whatever reads them asks
// `ready_module` first.
struct ModuleRecord : Tracked<TrackedKind::Module> {
    Value callable = Value::empty();  // present only on callable modules
    TextRef name;                     // interned
    NameTable<Value> members;         // registration order
    Value (*pending_build)(Interpreter& interp) = nullptr;
};

// The record of a module value with its members and callable built.
void build_pending_module(Interpreter& interp, ModuleRecord& module);
inline ModuleRecord& ready_module(Interpreter& interp, const Value& module) {
    auto& record = const_cast<ModuleRecord&>(module.as<ModuleRecord>());
    if (record.pending_build) [[unlikely]]
        build_pending_module(interp, record);
    return record;
}
// A module value bound before it is built: `build` gives the module named
// `name` on its first use.
Value pending_module_value(std::string_view name, Value (*build)(Interpreter& interp));

struct ModuleEntry {
    std::string_view name;
    Value value;
};

// Names and keys interned; a repeated key replaces the earlier value, which
// keeps its first position. No callable.
Rc<ModuleRecord> module_value_new(std::string_view name, std::vector<ModuleEntry> entries);
inline Value module_value(Rc<ModuleRecord> module) {
    return Value::from(std::move(module));
}
inline TextRef module_name(const ModuleRecord& module) {
    return module.name;
}

// The library modules built on first import, per thread and interpreter.
Rc<ModuleRecord> module_cache_get(const Interpreter& interp, std::string_view name);
void module_cache_put(const Interpreter& interp, std::string_view name, Rc<ModuleRecord> module);

// The dictionary itself (shared) for a `Value::Dict`; a new empty one for
// any other value.
Rc<DictRecord> dict_rc_or_new(const Value& value);
// Copies of a list's elements; empty for any other value (tuples too).
std::vector<Value> list_items_or_empty(const Value& value);

}  // namespace sirav
