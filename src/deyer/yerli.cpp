/*
 * Builds the records behind builtin functions, native objects and modules, and keeps a per-thread
 * list of built modules. Function and module names are interned as the records are made. Methods
 * of a native object share its state, which points back to the object without owning it. A module
 * can also start as a named shell that is filled in place later.
 */
#include "deyer/yerli.h"

#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "ortaq/interner.h"

namespace sirav {

Value NativeState::owner_value() const noexcept {
    if (!owner) return Value();
    // The back pointer holds no reference, so a counted one is made here for the returned value.
    return Value::from(Rc<NativeObject>(owner));
}

Value native_function_new(std::string_view name, uint32_t min_args,
                          std::optional<uint32_t> max_args, NativeFn fn, Rc<NativeState> state) {
    auto f = make_rc<NativeFunction>();
    f->name = intern_text(name);
    f->min_args = min_args;
    // A missing maximum becomes the largest uint32_t, so the upper test in `accepts` needs no
    // separate case for it.
    f->max_args = max_args ? *max_args : NativeFunction::kNoMax;
    f->fn = fn;
    f->state = std::move(state);
    return Value::from(std::move(f));
}

Value native_function_from_entry(const NativeEntry& entry, Rc<NativeState> state) {
    auto f = make_rc<NativeFunction>();
    f->name = intern_text(entry.name);
    f->min_args = entry.min_args;
    f->max_args = entry.max_args;
    f->fn = entry.fn;
    f->state = std::move(state);
    return Value::from(std::move(f));
}

Rc<NativeObject> native_object_new(std::string_view type_name, Rc<NativeState> state) {
    return make_rc<NativeObject>(type_name, std::move(state));
}

Rc<NativeObject> native_object_with_methods(std::string_view type_name, const Rc<NativeState>& state,
                                            std::span<const NativeEntry> methods) {
    // Constructing the object sets `state->owner`; the methods made below reach the object through
    // that pointer and hold only the state.
    Rc<NativeObject> object = native_object_new(type_name, state);
    object->methods.reserve(methods.size());
    for (const NativeEntry& entry : methods) {
        Value method = native_function_from_entry(entry, state);
        object->methods.set(method.as<NativeFunction>().name, std::move(method));
    }
    return object;
}

Rc<ModuleRecord> module_value_new(std::string_view name, std::vector<ModuleEntry> entries) {
    auto m = make_rc<ModuleRecord>();
    m->name = intern_text(name);
    m->members.reserve(entries.size());
    for (ModuleEntry& e : entries)
        m->members.set(intern_text(e.name), std::move(e.value));
    return m;
}

Value pending_module_value(std::string_view name, Value (*build)(Interpreter& interp)) {
    auto m = make_rc<ModuleRecord>();
    m->name = intern_text(name);
    m->pending_build = build;
    return module_value(std::move(m));
}

void build_pending_module(Interpreter& interp, ModuleRecord& module) {
    // The builder pointer is cleared before the call, so a use of this module during its own build
    // does not start a second build; it sees the members still empty.
    Value built = std::exchange(module.pending_build, nullptr)(interp);
    ModuleRecord& record = const_cast<ModuleRecord&>(built.as<ModuleRecord>());
    // The contents move into the existing record, so values already bound to it see them. The
    // built record is left without its members.
    module.members = std::move(record.members);
    module.callable = std::move(record.callable);
}

namespace {

struct CachedModule {
    // Compared by address only, and does not keep the interpreter alive.
    const Interpreter* interp;
    TextRef name;
    Rc<ModuleRecord> module;
};

// A handful of library modules at most: a vector searched in order.
std::vector<CachedModule>& module_cache() {
    thread_local std::vector<CachedModule> cache;
    return cache;
}

}  // namespace

Rc<ModuleRecord> module_cache_get(const Interpreter& interp, std::string_view name) {
    for (const CachedModule& c : module_cache())
        if (c.interp == &interp && c.name->view() == name) return c.module;
    return {};
}

void module_cache_put(const Interpreter& interp, std::string_view name, Rc<ModuleRecord> module) {
    for (CachedModule& c : module_cache()) {
        if (c.interp == &interp && c.name->view() == name) {
            // The replaced record is held until return, so its release comes after the entry
            // already holds the new one.
            Rc<ModuleRecord> old = std::move(c.module);
            c.module = std::move(module);
            return;
        }
    }
    module_cache().push_back(CachedModule{&interp, intern_text(name), std::move(module)});
}

Rc<DictRecord> dict_rc_or_new(const Value& value) {
    if (value.is(Value::Dict)) return value.share<DictRecord>();
    return make_rc<DictRecord>();
}

std::vector<Value> list_items_or_empty(const Value& value) {
    if (value.is(Value::List)) return value.as_list().items;
    return {};
}

}  // namespace sirav
