// Members, elements, method calls and collections on the machine: the slow
// roads of the loop's inline arms (`MetodAl`, `MetodÇağır`, `ÜzvAl`,
// `ÜzvQoy`, `İndeksAl`, `İndeksQoy`) and the arms of the secondary handler
// for slices, collection builders, ranges, `MetodÇağırArq`, `XassəQoy` and
// `ÜzvAlXam`.
//
// Every operation is the evaluator's own (member reading and writing,
// indexing, slicing, method dispatch, ranges, spreads); the machine only
// adds the member caches in front of them. Operands are taken off the
// stack before anything runs that may enter the machine again.
#include "deyer/deyerler.h"
#include "deyer/lugat.h"
#include "deyer/sinif_qeydleri.h"
#include "emeliyyat/dilim.h"
#include "emeliyyat/indeks.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/metodlar/metodlar.h"
#include "icra/sinif/sinifler.h"
#include "icra/sinif/uzv_yazma.h"
#include "vm/masin.h"

namespace sirav {

namespace {

// Finds the source position by the instruction's index, taken as its address minus the start of
// `f.instructions`. `in` must therefore be a reference into that array; a copied instruction would
// give a meaningless index.
std::optional<Yer> span_at(const VmFrame& f, const Instruction& in) {
    return f.code->positions[static_cast<size_t>(&in - f.instructions)];
}

// Stores the flow and returns false in one expression, so a slow road can fail with a single
// `return`. Callers that return a `VmBranch` ignore the false and return `Fail` themselves.
bool fail(Flow& outcome, Flow flow) {
    outcome = std::move(flow);
    return false;
}

// An object whose fields the caches may serve: not an actor's.
const Instance* cacheable_instance(const Value& v) {
    // Null also covers an object without a class, so callers may use `class_def` unchecked once
    // they have the pointer.
    if (!v.is(Value::Instance)) return nullptr;
    const Instance& instance = v.as<Instance>();
    if (instance.is_actor() || !instance.class_def) return nullptr;
    return &instance;
}

// Remembers where the object keeps the field, when it has one: its slot, or
// its place in the table of the table form.
void remember_field(MemberCache& cache, const Instance& instance, const Text& name) {
    // One number serves both storage forms: slot 3 is kept as 3, place 3 in a table as
    // `kTableFieldBit | 3`. `vm_cached_table_field` uses the bit to tell them apart.
    uint32_t field;
    if (const NameTable<Value>* table = instance.table()) {
        std::optional<size_t> position = table->position(name);
        // A position that reaches the marker bit could not be told from the bit itself, so such a
        // field stays uncached and keeps taking the slow road.
        if (!position || *position >= kTableFieldBit) return;
        field = kTableFieldBit | static_cast<uint32_t>(*position);
    } else {
        // The search is bounded by the slots this object uses, so a cached slot is one the object
        // really has.
        const int slot = instance.class_def->layout.find(name, instance.slots_used());
        if (slot < 0) return;
        field = static_cast<uint32_t>(slot);
    }
    // The class is remembered by serial number, and the entry is written only once a place has
    // been found; a miss leaves the previous content as it was.
    cache.class_def = instance.class_def->serial.value();
    cache.field = field;
    // Clearing the method makes the hit test in `vm_method_load`, which needs both the serial and
    // a non-null method, fail on an entry that describes a field.
    cache.method = nullptr;
}

}  // namespace

// Takes one operand and leaves one result. On failure the object is already gone and nothing is
// pushed. With `in.x` set, a null object yields null instead of an error.
bool vm_member_load(VmFrame& f, const Instruction& in, Flow& outcome) {
    ValueStack& values = f.stack->values;
    const Text& name = *f.code->names[in.a];
    const std::optional<Yer> span = span_at(f, in);
    Value object = values.pop(f.floor());
    if (object.is_null()) {
        if (!in.x) return fail(outcome, null_member_error(name, span));
        values.push(Value());
        return true;
    }
    // A getter may run a `ver`.
    FrameHeld held(f.interp(), object);
    Flow member = get_member(f.interp(), object, name, span);
    if (!member.is_ok()) return fail(outcome, std::move(member));
    // The cache is filled after a successful read, and `remember_field` writes nothing when the
    // object holds no field of that name.
    if (const Instance* instance = cacheable_instance(object))
        remember_field(f.code->member_caches[in.b], *instance, name);
    values.push(std::move(member.value()));
    return true;
}

bool vm_member_store(VmFrame& f, const Instruction& in, Flow& outcome) {
    ValueStack& values = f.stack->values;
    const TextRef& name = f.code->names[in.a];
    // The object lies above the value, so it comes off first; swapping these two pops would store
    // the object into the value.
    Value object = values.pop(f.floor());
    Value value = values.pop(f.floor());
    FrameHeld held(f.interp(), object, value);
    Flow stored = assign_member(f.interp(), object, name, std::move(value), span_at(f, in));
    if (!stored.is_ok()) return fail(outcome, std::move(stored));
    if (const Instance* instance = cacheable_instance(object)) {
        const ClassDef& class_def = *instance->class_def;
        // A name with a setter or getter is kept out of the cache, since a store straight into the
        // remembered place would go past the accessor.
        if (!class_find_setter(class_def, *name) && !class_find_getter(class_def, *name))
            remember_field(f.code->member_caches[in.b], *instance, *name);
    }
    return true;
}

// Gives the field's place in the object's table, or null when the cache does not fit and the slow
// road must be taken. The pointer leads into the table, so it should be used before anything can
// change that table.
Value* vm_cached_table_field(const MemberCache& cache, const Text& name,
                             Instance& instance) noexcept {
    NameTable<Value>* table = instance.table();
    // An entry without the table bit holds a slot number, which means nothing as a table position.
    if (!table || !(cache.field & kTableFieldBit) || instance.is_actor()) return nullptr;
    const uint32_t position = cache.field & ~kTableFieldBit;
    // Two tables may hold their names in different orders or sizes, so the remembered position is
    // a guess to be proved by name. The bound comes first: position 2 in a table of two entries
    // must not be read.
    if (position >= table->size() || !name_equal(*table->entries()[position].name, name))
        return nullptr;
    return &table->value_at(position);
}

bool vm_index_load(VmFrame& f, const Instruction& in, Flow& outcome) {
    ValueStack& values = f.stack->values;
    // The index was pushed last, so it is on top with the object beneath it.
    Value index = values.pop(f.floor());
    Value object = values.pop(f.floor());
    FrameHeld held(f.interp(), object, index);
    Flow element = eval_index(f.interp(), object, index, span_at(f, in));
    if (!element.is_ok()) return fail(outcome, std::move(element));
    values.push(std::move(element.value()));
    return true;
}

bool vm_index_store(VmFrame& f, const Instruction& in, Flow& outcome) {
    ValueStack& values = f.stack->values;
    // From the top down the operands are index, object, value.
    Value index = values.pop(f.floor());
    Value object = values.pop(f.floor());
    Value value = values.pop(f.floor());
    FrameHeld held(f.interp(), object, index, value);
    Flow stored =
        assign_index(f.interp(), object, std::move(index), std::move(value), span_at(f, in));
    if (!stored.is_ok()) return fail(outcome, std::move(stored));
    return true;
}

// Prepares a direct constructor call. An empty entry means the class does not qualify and the
// stack is untouched; `failed` means `outcome` holds an error; otherwise the new object has
// replaced the class beneath its arguments.
VmConstructorEntry vm_constructor_entry(VmFrame& f, const Instruction& in, Flow& outcome) {
    ValueStack& values = f.stack->values;
    const uint32_t argc = in.a;
    // The class lies just below its arguments: with ten values on the stack and two arguments, it
    // is at index 7 and the arguments are at 8 and 9.
    const uint32_t at = values.size() - argc - 1;
    // A reference of its own is needed, because the stack slot holding the class is overwritten
    // further down.
    Rc<ClassDef> class_def = values.data()[at].share<ClassDef>();
    // The class's table keeps the constructor alive, and the object keeps
    // the class. A class never changes once declared, so the site's last
    // class has the same constructor and code.
    CallSiteCache& site = f.code->call_sites[in.b];
    const UserFunction* constructor = site.constructor;
    const CompiledCode* code = site.code;
    if (site.class_def != class_def->serial.value()) {
        // Abstract and actor classes get no direct entry, and the empty result leaves them to the
        // caller.
        if (class_def->is_abstract || class_def->kind == ClassKind::Aktyor) return {};
        Rc<UserFunction> found = class_find_member_entry(*class_def, *evaluator_names().boş);
        if (!found) return {};
        code = vm_direct_callee(*f.code, in.b, *found, argc);
        if (!code) return {};
        // The serial is recorded after every check has passed, so a class refused above is
        // examined again on its next visit rather than taken for a hit.
        site.class_def = class_def->serial.value();
        site.bare_class = !class_declares_fields(*class_def);
        site.constructor = found.get();
        constructor = site.constructor;
    }
    // The object is made before the stack changes, so on failure the class and arguments are still
    // in place.
    Flow object = instance_prepare(f.interp(), class_def, span_at(f, in));
    if (!object.is_ok()) {
        outcome = std::move(object);
        return {.failed = true};
    }
    // The place is found again by index, so no pointer into the stack is held across the
    // preparation of the object.
    values.data()[at] = std::move(object.value());
    return {constructor, code};
}

// Finishes an object whose constructor frame ended well: `leave_frame` calls this with the value
// on top of the stack, which must be an instance. A constructor that failed does not get here.
void vm_constructed(const Value& object) {
    instance_constructed(object.as<Instance>());
}

// `MetodAl`: the receiver becomes the method-call triple (X, Y, marker).
VmBranch vm_method_load(VmFrame& f, const Instruction& in, Flow& outcome) {
    ValueStack& values = f.stack->values;
    const Text& name = *f.code->names[in.a];
    const std::optional<Yer> span = span_at(f, in);
    Value receiver = values.pop(f.floor());
    if (receiver.is_null()) {
        if (!in.x) {
            fail(outcome, null_member_error(name, span));
            return VmBranch::Fail;
        }
        // A tolerated null skips the triple altogether: the single null pushed here stands as the
        // result, and `Jump` tells the loop to branch instead of going on to the call.
        values.push(Value());
        return VmBranch::Jump;
    }
    if (const Instance* instance = cacheable_instance(receiver)) {
        // A field of that name (a function kept in the object) is called as
        // a value; a getter's result likewise.
        if (!instance->has_field(name)) {
            MemberCache& cache = f.code->member_caches[in.c];
            Rc<UserFunction> method;
            // The serial alone is not enough, because an entry filled for a field carries the same
            // serial with a null method.
            if (cache.class_def == instance->class_def->serial.value() && cache.method) {
                // The cache holds a plain pointer, so the stack gets an owning reference made from
                // it.
                method = Rc<UserFunction>(cache.method);
            } else if (!class_find_getter(*instance->class_def, name)) {
                // Reached when the class has no getter of that name. With a getter, `method` stays
                // null and control falls through to `get_member`, whose result is then called.
                method = class_find_method(*instance->class_def, name);
                if (method) {
                    cache.class_def = instance->class_def->serial.value();
                    cache.method = method.get();
                }
            }
            if (method) {
                // Receiver as X, function as Y. Binding the two is put off until `vm_call_method`,
                // after the arguments have been evaluated.
                values.push(std::move(receiver));
                values.push(Value::from(std::move(method)));
                values.push(Value::from_int(kMethodUser));
                return VmBranch::Next;
            }
        }
    } else if (direct_builtin_method(f.interp(), receiver, name) != MethodName::None) {
        // Y is null here because the built-in method is looked up again from the instruction's
        // name when the call is made.
        values.push(std::move(receiver));
        values.push(Value());
        values.push(Value::from_int(kMethodBuiltin));
        return VmBranch::Next;
    }
    // What remains is read as an ordinary member: fields, getters, and receivers with neither a
    // cacheable class nor a direct built-in method.
    Flow member = get_member(f.interp(), receiver, name, span);
    if (!member.is_ok()) {
        fail(outcome, std::move(member));
        return VmBranch::Fail;
    }
    // The order is turned round compared with the other two kinds: X is the value to call and Y is
    // the receiver.
    values.push(std::move(member.value()));
    values.push(std::move(receiver));
    values.push(Value::from_int(kMethodValue));
    return VmBranch::Next;
}

// The call a method-call triple describes, with the arguments given.
Flow vm_call_method(VmFrame& f, const Instruction& in, std::span<Value> args,
                    std::span<NamedArg> named) {
    ValueStack& values = f.stack->values;
    Interpreter& interp = f.interp();
    const std::optional<Yer> span = span_at(f, in);
    // The arguments must be off the stack by now, so that the marker is on top, followed by Y and
    // X.
    Value marker = values.pop(f.floor());
    Value y = values.pop(f.floor());
    Value x = values.pop(f.floor());
    FrameHeld held(interp, x, y);
    // A marker that is not an integer is treated as a plain value call.
    const int64_t kind = marker.is_int() ? marker.as_int() : kMethodValue;
    if (kind == kMethodBuiltin) {
        MethodName method = builtin_method_id(*f.code->names[in.a]);
        return vm_with_span(call_builtin_method(interp, x, method, args, named), span);
    }
    if (kind == kMethodUser && y.is(Value::Function)) {
        // The receiver moves into the bound function, which is then held in its turn for as long
        // as the call runs.
        Rc<UserFunction> bound = bind_method(y.as<UserFunction>(), std::move(x));
        FrameHeld held_bound(interp, bound);
        return call_user_function(interp, *bound, args, named, span);
    }
    // `y` (the receiver) lives until the call returns.
    return call_value(interp, x, args, named, span);
}

bool vm_method_call_slow(VmFrame& f, const Instruction& in, Flow& outcome) {
    ValueStack& values = f.stack->values;
    const uint32_t argc = in.b;
    // With nine values on the stack and two arguments, `first` is 7 and the triple sits at 4, 5
    // and 6.
    const uint32_t first = values.size() - argc;
    ArgBuffer args(argc);
    for (uint32_t k = 0; k < argc; ++k) {
        Value& v = values.data()[first + k];
        // An empty argument becomes null, so the callee does not meet the machine's mark for an
        // unset place.
        args.push(v.is_empty() ? Value() : std::move(v));
    }
    // Cutting the moved-out arguments brings the marker to the top, where `vm_call_method` expects
    // it.
    values.cut(first);
    FrameHeldBy held_args(f.interp(), &args, &vm_note_arguments);
    Flow result = vm_call_method(f, in, args.span(), {});
    if (!result.is_ok()) return fail(outcome, std::move(result));
    values.push(std::move(result.value()));
    return true;
}

namespace {

// The opcodes whose row names this file (`uzv`).
enum class UzvOp : uint8_t {
// Each enumerator takes the number of the `Op` of the same name, which is what lets `run` cast
// `in.op` straight to this type.
#define SIRAV_OP_ROW_uzv(name) name = static_cast<uint8_t>(Op::name),
#include "vm/opkodlar.inc"
};

// The secondary handler's arms of this family, each with the contract of
// `vm_execute_other`.
struct UzvArm : VmArm {
    using VmArm::VmArm;

    // The collection under construction, which stays on the stack.
    Value* top_of(Value::Tag tag) {
        // Null means there is nothing above the frame's floor or the top has another tag; the
        // builder arms then drop their operand and go on. Operands must be popped first, or the
        // top would be one of them.
        if (values.size() <= f.floor() || !values.top().is(tag)) return nullptr;
        return &values.top();
    }

    // `in.x` and `in.y` tell which bounds were pushed. With `in.x` set and `in.y` clear the stack
    // holds the object and the start, and the end is passed on as a null pointer.
    uint32_t slice() {
        Value end, start;
        if (in.y) end = pop();
        if (in.x) start = pop();
        Value object = pop();
        Result<int64_t> length = slice_length(object, span);
        if (!length.is_ok()) return fail(std::move(length).propagate());
        return push_result(eval_slice(interp, object, length.value(), in.x ? &start : nullptr,
                                      in.y ? &end : nullptr, in.a != 0, span));
    }

    // Looks at the top value without taking it, so the slice itself still finds it there. The
    // length is thrown away; what counts is the failure for a value that has none.
    uint32_t check_sliceable() {
        Value probe = values.size() > f.floor() ? values.top() : Value();
        if (probe.is_empty()) probe = Value();
        Result<int64_t> length = slice_length(probe, span);
        if (!length.is_ok()) return fail(std::move(length).propagate());
        return next;
    }

    uint32_t list_spread() {
        Value source = pop();
        Value* list = top_of(Value::List);
        if (!list) return next;
        // The list stays on the stack, so it lives while the walk runs.
        std::vector<Value> items;
        Flow added = append_spread(interp, source, *span, items);
        if (!added.is_ok()) return fail(std::move(added));
        // The list is fetched from the stack again instead of through `list`, since the walk may
        // enter the machine and the stack's storage may move.
        ListRecord& target = values.top().as_list();
        target.items.insert(target.items.end(), std::make_move_iterator(items.begin()),
                            std::make_move_iterator(items.end()));
        return next;
    }

    uint32_t dict_put() {
        // The key lies above the value.
        Value key = pop();
        Value value = pop();
        // The key is checked before it is moved into the dictionary, so a refused key leaves the
        // dictionary as it was.
        Flow checked = check_dict_key(key);
        if (!checked.is_ok()) return fail(vm_with_span(std::move(checked), span));
        if (Value* dict = top_of(Value::Dict))
            dict->as_dict().set(std::move(key), std::move(value));
        return next;
    }

    uint32_t dict_spread() {
        // Taking the source off first uncovers the dictionary that `top_of` looks for.
        Value source = pop();
        Value* dict = top_of(Value::Dict);
        if (!dict) return next;
        Flow merged = merge_dict_spread(dict->as_dict(), source, *span);
        if (!merged.is_ok()) return fail(std::move(merged));
        return next;
    }

    uint32_t set_add() {
        Value v = pop();
        // Set elements obey the same rule as dictionary keys.
        Flow checked = check_dict_key(v);
        if (!checked.is_ok()) return fail(vm_with_span(std::move(checked), span));
        if (Value* set = top_of(Value::Set)) set->as_set().add(std::move(v));
        return next;
    }

    uint32_t range() {
        // The step is pushed last and only when `in.x` is set; without it a null pointer tells
        // `range_from_parts` that none was given.
        Value step;
        if (in.x) step = pop();
        Value end = pop();
        Value start = pop();
        return push_result(range_from_parts(std::move(start), std::move(end),
                                            in.x ? &step : nullptr, in.y != 0, *span));
    }

    uint32_t call_with_list() {
        // The innermost argument list is moved out and its entry removed before the call, so the
        // arguments belong to this arm while it runs. They are not on the value stack, which
        // leaves the triple on top for `vm_call_method`.
        ArgList list = std::move(f.side->arg_lists.back());
        f.side->arg_lists.pop_back();
        return push_result(vm_call_method(f, in, list.positional, list.named));
    }

    // A property parameter becomes a field of the object being built.
    uint32_t property() {
        Value v = pop();
        // The object being built is the receiver bound to the running function. If that is not an
        // instance, the value is dropped.
        const Value& self = f.side->binding.function->bound_self;
        if (self.is(Value::Instance))
            self.as<Instance>().set_field(f.code->names[in.a], std::move(v));
        return next;
    }

    uint32_t run() {
        switch (static_cast<UzvOp>(in.op)) {
            case UzvOp::ÜzvAlXam: {
                Value object = pop();
                return push_result(read_member(interp, object, *f.code->names[in.a], false, span));
            }
            case UzvOp::Dilim:
                return slice();
            case UzvOp::DilimYoxla:
                return check_sliceable();
            case UzvOp::SiyahıYeni:
                return push(list_value_new({}));
            case UzvOp::SiyahıƏlavə: {
                Value v = pop();
                if (Value* list = top_of(Value::List)) {
                    list->as_list().items.push_back(std::move(v));
                }
                return next;
            }
            case UzvOp::SiyahıYay:
                return list_spread();
            case UzvOp::LüğətQoy:
                return dict_put();
            case UzvOp::LüğətYay:
                return dict_spread();
            case UzvOp::LüğətYeni:
                return push(dict_value_new());
            case UzvOp::DəstYeni:
                return push(set_value_new(SetRecord()));
            case UzvOp::DəstƏlavə:
                return set_add();
            case UzvOp::Diapazon:
                return range();
            case UzvOp::MetodÇağırArq:
                return call_with_list();
            case UzvOp::XassəQoy:
                return property();
        }
        // The switch has no default, so a compiler can warn about an opcode of this family left
        // without an arm. Control gets here when the instruction belongs to none of them.
        vm_internal_fault(in);
    }
};

}  // namespace

// The arm object lives for this one instruction and keeps no state between calls; what must last
// is in the frame, its stack and `outcome`.
uint32_t vm_execute_uzv_op(VmFrame& f, const Instruction& in, uint32_t pc, Flow& outcome) {
    return UzvArm(f, in, pc, outcome).run();
}

}  // namespace sirav
