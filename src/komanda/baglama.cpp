/*
 * Fills the evaluator's shared hook table with the addresses of functions from the higher layers,
 * so that the evaluator can call them through the table. Most entries point straight at a layer's
 * own function; channel tests, channel receives and method-name lookup go through the small
 * adapters defined first. The assignments do not depend on each other's order, but they are plain
 * stores without a lock.
 */
#include "komanda/baglama.h"

#include "icra/asinxron/aktyor.h"
#include "icra/asinxron/generator.h"
#include "icra/asinxron/gorev.h"
#include "icra/asinxron/kanal.h"
#include "icra/icraci/yuxari_kancalar.h"
#include "icra/kitabxana/kitabxana.h"
#include "icra/metodlar/metodlar.h"
#include "icra/sinif/sinifler.h"
#include "icra/sinif/uzv_yazma.h"
#include "vm/mod.h"

namespace sirav {

namespace {

// A value counts as a channel exactly when `channel_state` yields a non-empty state for it.
bool is_channel(const Value& value) {
    return static_cast<bool>(channel_state(value));
}

// The state is looked up again and dereferenced without a test, so `is_channel` must already hold
// for `channel`. The `Flow` of `channel_receive` is passed on unchanged.
Flow receive_from_channel(const Value& channel) {
    return channel_receive(*channel_state(channel));
}

MethodName method_id(const Text& name) {
    return builtin_method_id(name);
}

}  // namespace

void connect_runtime() {
    // Bound by reference: filling a copy would leave the evaluator's table untouched.
    EvaluatorHooks& h = evaluator_hooks();
    h.generator_new = &generator_new;
    h.create_coroutine = &create_coroutine;
    h.generator_resume = &generator_resume;
    h.generator_yield = &generator_yield;
    h.task_new = &task_new;
    h.await_task = &await_task;
    h.await_value = &await_value;
    h.drain_actor_messages = &drain_actor_messages;
    h.is_channel = &is_channel;
    h.receive_from_channel = &receive_from_channel;

    h.declare_class = &declare_class;
    h.declare_interface = &declare_interface;
    h.declare_mixin = &declare_mixin;
    h.declare_extension = &declare_extension;
    h.declare_enum = &declare_enum;
    h.class_find_member_entry = &class_find_member_entry;
    h.instantiate_class = &instantiate_class;
    h.get_member = &get_member;
    h.read_member = &read_member;
    h.assign_member = &assign_member;
    h.resolve_type_path = &resolve_type_path;
    h.resolve_type_name = &resolve_type_name;

    h.builtin_method_id = &method_id;
    h.type_has_method = &type_has_method;
    // Both fields take the same function name; where it is overloaded, the field's pointer type
    // picks the overload.
    h.call_builtin_method_by_id = &call_builtin_method;
    h.call_builtin_method_by_name = &call_builtin_method;

    h.register_global_builtins = &register_global_builtins;

    // Set without asking `vm_enabled()`: the run command makes that choice separately, through the
    // machine pointer it gives `Interpreter::create`.
    h.compile_top_level = &compile_top_level;
    h.get_compiled_function = &get_compiled_function;
    h.get_compiled_generator = &get_compiled_generator;
    h.vm_run_top_level = &vm_run_top_level;
    h.vm_bind_call = &vm_bind_call;
    h.vm_run_generator_body = &vm_run_generator_body;
    h.print_vm_report = &print_vm_report;
    h.vm_direct_code = &vm_direct_code;
    h.vm_call_sealed = &vm_call_sealed;
    h.vm_call_repeated = &vm_call_repeated;
    h.vm_close_repeated = &vm_close_repeated;
}

}  // namespace sirav
