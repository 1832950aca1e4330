// The dispatch loop: the opcodes that run most (constants, slots, cached
// names, every binary operator with its fused forms, conditions and jumps,
// returns and calls) run inline here; the rest go to `vm_execute_other`.
// An outcome other than a normal result is unwound here through the code's
// regions, and through the frames of the calls this loop made. So is memory
// that runs out in any arm or in anything an arm calls (a builtin, a
// library function): the error of the statement at that instruction, which
// the try regions of this code and of its callers may catch.
//
// The hot state lives in locals: the instruction pointer, the frame's slots
// and the operand top. Before anything that may run script code (and so
// enter the machine again, which may move the value array) or allocate the
// top is saved; afterwards the pointers are reloaded. A failed allocation
// therefore always finds the saved top exact.
#include "vm/masin.h"

#include <cstring>
#include <new>

#include "deyer/lugat_axtaris.h"
#include "deyer/sinif_qeydleri.h"
#include "emeliyyat/durma.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/metn_qurma.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/iterasiya.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/icraci/proses.h"
#include "icra/metodlar/metodlar.h"
#include "icra/sinif/sinifler.h"
#include "muhit/yigici.h"
#include "vm/mod.h"

namespace sirav {

namespace {

constexpr int64_t kTwoTo53 = int64_t(1) << 53;
// The bits of an empty slot, copied into a new frame's slots.
const Value kEmptySlot = Value::empty();

// The integer rules of the operators (emeliyyat/tam_qayda.h), with `/` of
// two integers a float holds exactly beside them: the result, exactly as
// `binary_operation` gives it, or false where the general routine decides.
[[gnu::always_inline]] inline bool int_binary(Operator op, int64_t a, int64_t b, Value* out) {
    if (op == Operator::Div) {
        if (b == 0 || a <= -kTwoTo53 || a >= kTwoTo53 || b <= -kTwoTo53 || b >= kTwoTo53)
            return false;
        new (out) Value(Value::from_float(static_cast<double>(a) / static_cast<double>(b)));
        return true;
    }
    int64_t r;
    switch (int_rule(op, a, b, r)) {
        case IntRule::Integer:
            new (out) Value(Value::from_int(r));
            return true;
        case IntRule::Truth:
            new (out) Value(Value::from_bool(r != 0));
            return true;
        case IntRule::Decline:
            break;
    }
    return false;
}

// A float comparison where it is `binary_operation`'s without a decision:
// neither side NaN (NaN compares as equal there). Any code outside the
// comparisons is `Ne`.
[[gnu::always_inline]] inline bool float_compare(Operator op, double a, double b, bool& truth) {
    if (__builtin_isunordered(a, b)) return false;
    switch (op) {
        case Operator::Lt:
            truth = a < b;
            break;
        case Operator::Gt:
            truth = a > b;
            break;
        case Operator::Le:
            truth = a <= b;
            break;
        case Operator::Ge:
            truth = a >= b;
            break;
        case Operator::Eq:
            truth = a == b;
            break;
        default:
            truth = a != b;
            break;
    }
    return true;
}

// The float rules of the operators, where they are `binary_operation`'s
// without a decision: +, -, *, / by a non-zero divisor, and the comparisons
// above. False for every other case, which the general routine decides.
[[gnu::always_inline]] inline bool float_binary(Operator op, double a, double b, Value* out) {
    double r;
    switch (op) {
        case Operator::Add:
            r = a + b;
            break;
        case Operator::Sub:
            r = a - b;
            break;
        case Operator::Mul:
            r = a * b;
            break;
        case Operator::Div:
            if (b == 0.0) return false;
            r = a / b;
            break;
        case Operator::IntDiv:
        case Operator::Mod:
            return false;
        default: {
            bool truth;
            if (!float_compare(op, a, b, truth)) return false;
            new (out) Value(Value::from_bool(truth));
            return true;
        }
    }
    new (out) Value(Value::from_float(r));
    return true;
}

// The operands of a float operation: a float and a float or an integer. The
// general routine turns an integer into a float with the same cast; a
// comparison compares the exact values, so there the integer must be one a
// float holds exactly.
[[gnu::always_inline]] inline bool float_operands(Operator op, const Value& a, const Value& b,
                                                  double& x, double& y) {
    if (a.is_float() && b.is_float()) [[likely]] {
        x = a.as_float();
        y = b.as_float();
        return true;
    }
    const Value& other = a.is_float() ? b : a;
    if (!other.is_int() || !(a.is_float() || b.is_float())) return false;
    const int64_t i = other.as_int();
    if (is_comparison(op) && (i < -kTwoTo53 || i > kTwoTo53)) return false;
    x = a.is_float() ? a.as_float() : static_cast<double>(i);
    y = b.is_float() ? b.as_float() : static_cast<double>(i);
    return true;
}

// An integer beside a float: out of the arms, which keeps their registers
// for the common cases.
[[gnu::noinline]] bool mixed_binary(Operator op, const Value& a, const Value& b, Value* out) {
    double x, y;
    return float_operands(op, a, b, x, y) && float_binary(op, x, y, out);
}
[[gnu::noinline]] bool mixed_compare(Operator op, const Value& a, const Value& b, bool& truth) {
    double x, y;
    return float_operands(op, a, b, x, y) && float_compare(op, x, y, truth);
}

// Two numbers: the integer rules, else the float rules; false where the
// general routine decides.
[[gnu::always_inline]] inline bool number_binary(Operator op, const Value& a, const Value& b,
                                                 Value* out) {
    if (a.is_int() && b.is_int()) [[likely]]
        return int_binary(op, a.as_int(), b.as_int(), out);
    if (a.is_float() && b.is_float()) return float_binary(op, a.as_float(), b.as_float(), out);
    return mixed_binary(op, a, b, out);
}

// A number and a small integer constant (which a float holds exactly).
[[gnu::always_inline]] inline bool number_binary(Operator op, const Value& a, int32_t b,
                                                 Value* out) {
    if (a.is_int()) [[likely]]
        return int_binary(op, a.as_int(), b, out);
    return a.is_float() && float_binary(op, a.as_float(), b, out);
}

// A comparison of two numbers, or of a number and a small integer constant,
// into `truth`; false where the general routine decides.
[[gnu::always_inline]] inline bool number_compare(Operator op, const Value& a, const Value& b,
                                                  bool& truth) {
    if (a.is_int() && b.is_int()) [[likely]] {
        truth = int_comparison(op, a.as_int(), b.as_int());
        return true;
    }
    if (a.is_float() && b.is_float()) return float_compare(op, a.as_float(), b.as_float(), truth);
    return mixed_compare(op, a, b, truth);
}
[[gnu::always_inline]] inline bool number_compare(Operator op, const Value& a, int32_t b,
                                                  bool& truth) {
    if (a.is_int()) [[likely]] {
        truth = int_comparison(op, a.as_int(), b);
        return true;
    }
    return a.is_float() && float_compare(op, a.as_float(), b, truth);
}

// A slot a storing arm may overwrite in place: it holds null, a boolean or
// a number other than a big integer (nothing shared to release).
[[gnu::always_inline]] inline bool plain_store_target(Value::Tag tag) {
    return tag <= Value::Float && tag != Value::BigInt;
}

// `target = copy + right` for two texts, `copy` on the stack. Where `copy`
// is the slot's own value, read before `right` was computed, it is dropped
// first, so that a text only the slot holds grows in place (and is put back
// when the sum fails, for the general road to report).
[[gnu::always_inline]] inline bool sum_stacked_texts(Value& copy, const Value& right,
                                                     Value& target) noexcept {
    if (!same_payload(copy, target)) return concatenate_texts_into(copy, right, target);
    copy = Value();
    if (append_text_into(target, right)) return true;
    copy = target;
    return false;
}

// `name = name + right` for two texts where the sum is stored into a name
// next (`AdQoy`, taking its fast road: a binding of the top scope, not
// constant): when that binding still holds the left operand `copy`, the
// copy is dropped, the binding's text grows in place (if only the binding
// holds it) and `copy` becomes the sum, which the store then puts back.
// False, everything unchanged, where the general sum must decide.
[[gnu::noinline]] bool append_for_name_store(const VmFrame& f, const Instruction& store,
                                             Value& copy, const Value& right) noexcept {
    Environment& env = f.current_env();
    if (env.parent) return false;
    const NameCacheEntry& cache = f.code->name_caches[store.b];
    if (cache.scope != &env || cache.position >= env.slots.size()) return false;
    EnvSlot& bound = env.slots[cache.position];
    if (!name_equal(*bound.name, *f.code->names[store.a]) || bound.is_const ||
        !same_payload(bound.value, copy))
        return false;
    copy = Value();
    bool done = append_text_into(bound.value, right);
    copy = bound.value;
    return done;
}

// A popped operand: the empty marker counts as `boş`.
inline Value take(Value* place) {
    Value v = std::move(*place);
    if (v.is_empty()) return Value();
    return v;
}

// The field of `object` where the member site last found it: the object an
// instance of the site's class, holding the slot the site found (a slot
// names one field for the class's whole life, so the name needs no look),
// or in the table form with the name still at the place the site found;
// null where the general road decides. Actors are in the table form and
// never cached.
[[gnu::always_inline]] inline Value* cached_field(const CompiledCode& code, const Instruction& in,
                                                  const Value& object) {
    if (!object.is(Value::Instance)) return nullptr;
    Instance& instance = object.as<Instance>();
    const MemberCache& cache = code.member_caches[in.b];
    if (cache.class_def != instance.class_def->serial.value()) return nullptr;
    if (cache.field < instance.slots_used()) [[likely]]
        return instance.slots() + cache.field;
    return vm_cached_table_field(cache, *code.names[in.a], instance);
}

// How `store_cached_field` went: the value stored, or the general road to
// take.
enum class FieldStore : uint8_t { Stored, General };

// `ÜzvQoy` on the common roads: `value` (the empty marker stored as `boş`)
// moves into the field where the site last found it, or is added in the
// slot where the site last added it (a constructor filling a new object)
// when the object has the fields before it and room for it, as the general
// road would. Nothing is done where that road decides.
[[gnu::always_inline]] inline FieldStore store_cached_field(const CompiledCode& code,
                                                            const Instruction& in,
                                                            const Value& object, Value& value) {
    if (!object.is(Value::Instance)) return FieldStore::General;
    Instance& instance = object.as<Instance>();
    const MemberCache& cache = code.member_caches[in.b];
    if (cache.class_def != instance.class_def->serial.value()) return FieldStore::General;
    Value* field;
    if (cache.field < instance.slots_used()) [[likely]] {
        field = instance.slots() + cache.field;
    } else {
        if (value.is_empty()) value = Value();
        if (instance.add_slot(cache.field, std::move(value))) return FieldStore::Stored;
        field = vm_cached_table_field(cache, *code.names[in.a], instance);
        if (!field) return FieldStore::General;
    }
    // The old value goes after the field holds the new one.
    Value old = std::move(*field);
    *field = take(&value);
    return FieldStore::Stored;
}

// The value of a name read in a nested scope (a block's, a generator
// body's in its call's scope) where its cache says it was found however
// far out (`vm_name_further_out`): a name of the closure or a global; null
// where the general search must find it. Out of the loop: inline, it
// changes how the loop's other arms keep their registers.
[[gnu::noinline]] const Value* name_in_scopes(const VmFrame& f, const Instruction& in) noexcept {
    const Environment& env = f.current_env();
    if (!env.parent) return nullptr;
    const CompiledCode& code = *f.code;
    return vm_name_further_out(env, code.name_caches[in.b], *code.names[in.a]);
}

// Enters a direct call: the `argc` values on top (below `sp`) become the
// first slots of a frame for `target`, which becomes the running frame
// (`slots` and `sp` are its); the method's receiver, when given, lies below
// the call's other operands. The caller has checked the call depth. Memory
// that runs out on the way finds the caller still running, at the call,
// with its top saved.
[[gnu::always_inline]] inline VmFrame* enter_direct_call(VmFrame* f, const Instruction* ip,
                                                         Value*& slots, Value*& sp,
                                                         const UserFunction& function,
                                                         const CompiledCode& target,
                                                         uint32_t argc, bool plain,
                                                         const Value* receiver) {
    VmStack& st = *f->stack;
    f->call = ip;
    Value* args = sp - argc;
    const auto base = static_cast<uint32_t>(args - st.values.data());
    st.values.set_size(base + argc);
    if (base + target.frame_size > st.values.capacity()) [[unlikely]] {
        Value* const old = st.values.data();
        st.values.reserve(base + target.frame_size);
        const ptrdiff_t moved = st.values.data() - old;
        args += moved;
        sp += moved;
        if (receiver) receiver += moved;
    }
    // Every flag of a frame not in use is false: only a flag the call
    // needs is set.
    VmFrame& frame = st.frames.above(f);
    Environment* closure = function_closure(function);
    frame.code = &target;
    frame.instructions = target.instructions.data();
    frame.base = base;
    frame.base_env = closure;
    frame.env = closure;
    for (Value* arg = args; arg < sp; ++arg)
        if (is_struct_instance(*arg)) [[unlikely]]
            *arg = instance_copy(arg->as<Instance>());
    Value* const end = args + target.slot_count;
    for (; sp < end; ++sp)
        std::memcpy(static_cast<void*>(sp), &kEmptySlot, sizeof(Value));
    if (!plain && !vm_enter_function_in_slots(target, args, function, receiver)) [[unlikely]] {
        st.values.set_size(static_cast<uint32_t>(end - st.values.data()));
        vm_enter_function(frame, args, function, receiver);
    }
    st.frames.enter(frame);
    Interpreter& interp = *st.interp;
    ++interp.call_depth;
    if (target.defers) [[unlikely]] {
        frame.flags.defer_frame = true;
        interp.defer_stack.push_frame();
    }
    count_vm_call();
    slots = args;
    return &frame;
}

}  // namespace

// clang-format off

// The forms specialised to each operator, in dispatch-code order: every
// operator (those that compute, then the comparisons), those that compute,
// the four arithmetic ones, or the comparisons.
#define SIRAV_VM_OPERATORS(X, form) SIRAV_VM_COMPUTING(X, form) SIRAV_VM_COMPARISONS(X, form)
#define SIRAV_VM_COMPUTING(X, form) \
    X(form, Add) X(form, Sub) X(form, Mul) X(form, Div) X(form, IntDiv) X(form, Mod)
#define SIRAV_VM_ARITHMETIC(X, form) X(form, Add) X(form, Sub) X(form, Mul) X(form, Div)
#define SIRAV_VM_COMPARISONS(X, form) \
    X(form, Lt) X(form, Gt) X(form, Le) X(form, Ge) X(form, Eq) X(form, Ne)
#define SIRAV_VM_SPECIALISED(X) \
    SIRAV_VM_OPERATORS(X, İkili) \
    SIRAV_VM_OPERATORS(X, İkiliYT) \
    SIRAV_VM_OPERATORS(X, İkiliYY) \
    SIRAV_VM_OPERATORS(X, İkiliT) \
    SIRAV_VM_COMPUTING(X, İkiliQ) \
    SIRAV_VM_COMPUTING(X, İkiliTQ) \
    SIRAV_VM_COMPUTING(X, İkiliYTQ) \
    SIRAV_VM_COMPUTING(X, İkiliYYQ) \
    SIRAV_VM_COMPARISONS(X, MüqAtla) \
    SIRAV_VM_COMPARISONS(X, ŞərtT) \
    SIRAV_VM_COMPARISONS(X, ŞərtYT) \
    SIRAV_VM_COMPARISONS(X, ŞərtYY) \
    SIRAV_VM_ARITHMETIC(X, İkiliY) \
    SIRAV_VM_ARITHMETIC(X, İkiliYQ)

// clang-format on

namespace {

// The codes of the methods `MetodÇağır` runs inline (kod.h).
constexpr uint8_t kFastAppend = fast_method_code(MethodName::əlavə);
constexpr uint8_t kFastLength = fast_method_code(MethodName::uzunluq);
constexpr uint8_t kFastContains = fast_method_code(MethodName::ehtiva);
static_assert(kFastAppend && kFastLength && kFastContains && kFastMethods.size() == 3,
              "the fast arms and the list name the same methods");

// The dispatch code of a specialised arm.
constexpr uint8_t special_code(Op form, Operator op) {
    for (uint8_t i = 0; i < kBinaryForms.size(); ++i)
        if (kBinaryForms[i] == form) return dispatch_code_of(i, op);
    for (uint8_t i = 0; i < kCompareForms.size(); ++i)
        if (kCompareForms[i] == form) return compare_dispatch_code_of(i, op);
    for (uint8_t i = 0; i < kArithmeticForms.size(); ++i)
        if (kArithmeticForms[i] == form) return arithmetic_dispatch_code_of(i, op);
    return 0;
}

#define SIRAV_VM_SPECIAL_CODE(form, op) special_code(Op::form, Operator::op),
constexpr uint8_t kSpecialOrder[] = {SIRAV_VM_SPECIALISED(SIRAV_VM_SPECIAL_CODE)};
#undef SIRAV_VM_SPECIAL_CODE
constexpr bool special_order_matches() {
    for (size_t i = 0; i < sizeof(kSpecialOrder); ++i)
        if (kSpecialOrder[i] != kOpCount + i) return false;
    return kOpCount + sizeof(kSpecialOrder) == kSlowBinaryCode;
}
static_assert(special_order_matches(), "the specialised arms must follow the dispatch codes");

}  // namespace

#if defined(__GNUC__) && !defined(SIRAV_VM_SWITCH)
#define SIRAV_VM_COMPUTED_GOTO 1
#endif

#ifdef SIRAV_VM_COMPUTED_GOTO
#define CASE(name) L_##name:
#define SPECIAL_CASE(form, op) L_##form##_##op:
#define CODE_CASE(label, code) L_##label:
#define DISPATCH() goto* kTable[ip->z]
#else
#define CASE(name) case static_cast<uint8_t>(Op::name):
#define SPECIAL_CASE(form, op) case special_code(Op::form, Operator::op):
#define CODE_CASE(label, code) case code:
#define DISPATCH() goto dispatch
#endif
#define NEXT()      \
    do {            \
        ++ip;       \
        DISPATCH(); \
    } while (0)
// Every loop turns back through a jump: a stop signal is seen there, and a
// due collection runs, both out of the way (`attend_at_jump`), so that
// the turn itself keeps one load and one branch.
#define JUMP(target)                                  \
    do {                                              \
        ip = f->instructions + (target);              \
        if (attention_pending()) [[unlikely]]         \
            goto attend_at_jump;                      \
        DISPATCH();                                   \
    } while (0)
#define PC() static_cast<uint32_t>(ip - f->instructions)
// The running code, reached through the frame: the hot state (the
// instruction pointer, the operand top, the slots and the frame) keeps the
// registers.
#define CODE (f->code)
#define PUSH(v) new (sp++) Value(v)
#define FLOOR() (slots + CODE->slot_count)
// The stack and the interpreter are reached through the frame, which keeps
// them out of the registers the hot state needs.
#define ST (*f->stack)
#define INTERP (*f->stack->interp)
// Before anything that may allocate, fail or run script code: the top, and
// the running frame's instruction (its `call`, which is the call in
// progress only while a callee runs).
#define SAVE()                                                            \
    do {                                                                  \
        f->call = ip;                                                     \
        ST.values.set_size(static_cast<uint32_t>(sp - ST.values.data())); \
    } while (0)
#define RELOAD()                                  \
    do {                                          \
        slots = ST.values.data() + f->base;       \
        sp = ST.values.data() + ST.values.size(); \
    } while (0)
// A slow road: the top saved before it, the pointers reloaded after; a
// failure unwinds.
#define SLOW(call)             \
    do {                       \
        SAVE();                \
        bool _ok = call;       \
        RELOAD();              \
        if (!_ok) goto unwind; \
    } while (0)

Flow vm_dispatch_loop(VmStack& entry_stack, uint32_t start_pc) {
#ifdef SIRAV_VM_COMPUTED_GOTO
    // The labels by dispatch code: each opcode's arm (its row in
    // opkodlar.inc says `loop`) or `L_other` (the secondary handler), the
    // specialised arms, the general road of the storing forms and the pairs.
    // clang-format off
#define SIRAV_VM_SPECIAL_LABEL(form, op) &&L_##form##_##op,
    static void* const kTable[kAllDispatchCodes] = {
#define SIRAV_OP_ROW_loop(name) &&L_##name,
#define SIRAV_OP_ROW_ikinci(name) &&L_other,
#define SIRAV_OP_ROW_cevir(name) &&L_other,
#define SIRAV_OP_ROW_dovr(name) &&L_other,
#define SIRAV_OP_ROW_cehd(name) &&L_other,
#define SIRAV_OP_ROW_uzv(name) &&L_other,
#include "vm/opkodlar.inc"
        SIRAV_VM_SPECIALISED(SIRAV_VM_SPECIAL_LABEL)
        &&L_slow_binary,
        &&L_QaytarYuva,
        &&L_QaytarİkiliDən,
        &&L_YuvaÜzv,
        &&L_YuvaKöçür,
        &&L_Sabitİkili,
        &&L_ÖtürAtla,
    };
#undef SIRAV_VM_SPECIAL_LABEL
    // clang-format on
#endif
    VmFrame* f = &entry_stack.frames.back();
    const Instruction* ip = f->instructions + start_pc;
    Value* slots;
    Value* sp;
    RELOAD();
    Flow outcome;
    // Memory ran out: the loop starts again to unwind that error.
    bool out_of_memory = false;
    // An outcome is being unwound or a frame left: memory that runs out
    // there ends the entry instead (`run_entry`).
    bool leaving = false;

resume:
    // No cost while nothing is thrown. The handler reads where the failure
    // happened from memory, as the last save left it, never from the hot
    // locals: their registers stay free for the arms.
    try {
        if (out_of_memory) [[unlikely]] {
            out_of_memory = false;
            RELOAD();
            goto unwind;
        }

#ifdef SIRAV_VM_COMPUTED_GOTO
    DISPATCH();
#else
dispatch:
    switch (ip->z) {
#endif

    CASE(Sabit)
plain_Sabit : {
        PUSH(CODE->constants[ip->a]);
        NEXT();
    }
    // `Sabit; İkiliY` on numbers: the constant is never pushed.
    CODE_CASE(Sabitİkili, kConstantBinaryCode) {
        if (number_binary(ip[1].binop(), CODE->constants[ip->a], slots[ip[1].a], sp)) [[likely]] {
            ++sp;
            ip += 2;
            DISPATCH();
        }
        goto plain_Sabit;
    }
    CASE(Tam) {
        PUSH(Value::from_int(ip->integer()));
        NEXT();
    }
    CASE(Boş) {
        PUSH(Value());
        NEXT();
    }
    CASE(Məntiq) {
        PUSH(Value::from_bool(ip->x));
        NEXT();
    }
    CASE(At) {
        if (sp > FLOOR()) (--sp)->~Value();
        NEXT();
    }
    CASE(Dup) {
        if (sp > FLOOR() && !sp[-1].is_empty()) {
            new (sp) Value(sp[-1]);
            ++sp;
        } else {
            PUSH(Value());
        }
        NEXT();
    }
    CASE(YuvaAl)
plain_YuvaAl : {
        const Value& slot = slots[ip->a];
        if (!slot.is_empty()) [[likely]] {
            PUSH(slot);
            NEXT();
        }
        SLOW(vm_slot_load_slow(*f, *ip, outcome));
        NEXT();
    }
    CASE(YuvaQoy) {
        Value& slot = slots[ip->a];
        if (slot.is_empty() || CODE->has_constants || is_struct_instance(sp[-1])) [[unlikely]] {
            Value v = take(--sp);
            SLOW(vm_slot_store(*f, ip->a, std::move(v), outcome));
            NEXT();
        }
        slot = take(--sp);
        NEXT();
    }
    // `YuvaAl; YuvaQoy` where the store needs none of its checks: the
    // value goes from slot to slot without the stack.
    CODE_CASE(YuvaKöçür, kSlotCopyCode) {
        const Value& from = slots[ip->a];
        Value& to = slots[ip[1].a];
        if (!from.is_empty() && !to.is_empty() && !CODE->has_constants && !is_struct_instance(from))
            [[likely]] {
            Value copy = from;
            to = std::move(copy);
            ip += 2;
            DISPATCH();
        }
        goto plain_YuvaAl;
    }
    CASE(YuvaElan) {
        slots[ip->a] = take(--sp);
        NEXT();
    }
    CASE(YuvaElanK) {
        if (is_struct_instance(sp[-1])) [[unlikely]]
            SAVE();
        slots[ip->a] = copy_struct_value(take(--sp));
        NEXT();
    }
    CASE(AdAl) {
        Environment& env = f->current_env();
        const NameCacheEntry& cache = CODE->name_caches[ip->b];
        if (!env.parent) {
            if (cache.scope == &env && cache.position < env.slots.size()) [[likely]] {
                const EnvSlot& bound = env.slots[cache.position];
                if (name_equal(*bound.name, *CODE->names[ip->a])) [[likely]] {
                    PUSH(bound.value);
                    NEXT();
                }
            }
        } else if (env_slot_holds(env, cache.position, *CODE->names[ip->a])) [[likely]] {
            // A closure's own variable, bound in the scope it runs in: the
            // first scope the search would try holds it where it was found
            // last.
            PUSH(env.slots[cache.position].value);
            NEXT();
        }
        if (const Value* v = name_in_scopes(*f, *ip)) {
            PUSH(*v);
            NEXT();
        }
        SLOW(vm_name_load_slow(*f, *ip, outcome));
        NEXT();
    }
    CASE(AdQoy) {
        Environment& env = f->current_env();
        if (!is_struct_instance(sp[-1])) {
            const NameCacheEntry& cache = CODE->name_caches[ip->b];
            if (!env.parent) {
                if (cache.scope == &env && cache.position < env.slots.size()) [[likely]] {
                    EnvSlot& bound = env.slots[cache.position];
                    if (name_equal(*bound.name, *CODE->names[ip->a]) && !bound.is_const)
                        [[likely]] {
                        bound.value = take(--sp);
                        NEXT();
                    }
                }
            } else if (env.global_names.empty() &&
                       env_slot_holds(env, cache.position, *CODE->names[ip->a])) [[likely]] {
                // As the load: the scope's own binding, as `env_assign` finds it.
                EnvSlot& bound = env.slots[cache.position];
                if (!bound.is_const) [[likely]] {
                    bound.value = take(--sp);
                    NEXT();
                }
            }
        }
        Value v = take(--sp);
        SLOW(vm_name_store_slow(*f, *ip, copy_struct_value(std::move(v)), outcome));
        NEXT();
    }
    CASE(Kopya) {
        if (is_struct_instance(sp[-1])) {
            SAVE();
            sp[-1] = instance_copy(sp[-1].as<Instance>());
        }
        NEXT();
    }

    // --- Binary operators: two integers here, anything else the slow road -----------

    // Each body takes its operator as `OP`: the generic arms read it from the
    // instruction; the specialised arms, one per form and operator, have it
    // as a constant, so the integer rules reduce to one operation.
    // `text + text` is joined here too (`out` may be an operand); anything
    // else, a result too long or no memory for it take the general road,
    // which gives the error.
#define TEXT_SUM(OP, a, b, out)                                          \
    (OP == Operator::Add && (a).is_text() && (b).is_text() && \
     concatenate_texts_into(a, b, out))
#define BODY_İkili(OP)                                                              \
    if (number_binary(OP, sp[-2], sp[-1], &sp[-2])) [[likely]] {                    \
        --sp;                                                                       \
        NEXT();                                                                     \
    }                                                                               \
    if (OP == Operator::Add && ip[1].op == Op::AdQoy && sp[-2].is_text() && \
        sp[-1].is_text() && append_for_name_store(*f, ip[1], sp[-2], sp[-1])) {     \
        (--sp)->~Value();                                                           \
        NEXT();                                                                     \
    }                                                                               \
    if (TEXT_SUM(OP, sp[-2], sp[-1], sp[-2])) {                                     \
        (--sp)->~Value();                                                           \
        NEXT();                                                                     \
    }                                                                               \
    SLOW(vm_binary_slow(*f, *ip, outcome));                                         \
    NEXT();
#define BODY_İkiliYT(OP)                                                          \
    {                                                                             \
        const Value& a = slots[ip->a];                                            \
        if (number_binary(OP, a, ip->imm(), sp)) [[likely]] {                    \
            ++sp;                                                                 \
            NEXT();                                                               \
        }                                                                         \
        SLOW(vm_binary_slow(*f, *ip, outcome));                                   \
        NEXT();                                                                   \
    }
#define BODY_İkiliYY(OP)                                                                         \
    {                                                                                            \
        const Value& a = slots[ip->a];                                                           \
        const Value& b = slots[ip->b];                                                           \
        if (number_binary(OP, a, b, sp)) [[likely]] {                                            \
            ++sp;                                                                                \
            NEXT();                                                                              \
        }                                                                                        \
        if (OP == Operator::Add && a.is_text() && b.is_text()) {                         \
            new (sp) Value();                                                                    \
            if (concatenate_texts_into(a, b, *sp)) {                                             \
                ++sp;                                                                            \
                NEXT();                                                                          \
            }                                                                                    \
        }                                                                                        \
        SLOW(vm_binary_slow(*f, *ip, outcome));                                                  \
        NEXT();                                                                                  \
    }
#define BODY_İkiliT(OP)                                                                    \
    if (number_binary(OP, sp[-1], ip->imm(), &sp[-1])) [[likely]]                          \
        NEXT();                                                                            \
    SLOW(vm_binary_slow(*f, *ip, outcome));                                                \
    NEXT();
    // The storing forms write a number straight into a target that holds no
    // shared value: a slot that holds null, a boolean or a number, or an
    // empty one being declared. (A code with constant slots sends these
    // forms to the general road instead: `kSlowBinaryCode`.)
#define STORABLE(target) \
    (plain_store_target((target)->tag()) || ((target)->is_empty() && (ip->c & kDeclareMark)))
    // A sum of texts goes to a slot being declared or one that holds a value.
#define TEXT_SUM_STORED(OP, a, b, target) \
    (((ip->c & kDeclareMark) || !(target)->is_empty()) && TEXT_SUM(OP, a, b, *(target)))
    // The same with the left operand on the stack, maybe a copy of the target.
#define TEXT_SUM_STACKED(OP, a, b, target)                                               \
    (((ip->c & kDeclareMark) || !(target)->is_empty()) && OP == Operator::Add && \
     (a).is_text() && (b).is_text() && sum_stacked_texts(a, b, *(target)))
#define BODY_İkiliQ(OP)                                                                 \
    {                                                                                   \
        Value* target = &slots[ip->c & ~kDeclareMark];                                  \
        if (STORABLE(target) && number_binary(OP, sp[-2], sp[-1], target)) [[likely]] { \
            sp -= 2;                                                                    \
            NEXT();                                                                     \
        }                                                                               \
        if (TEXT_SUM_STACKED(OP, sp[-2], sp[-1], target)) {                             \
            (--sp)->~Value();                                                           \
            (--sp)->~Value();                                                           \
            NEXT();                                                                     \
        }                                                                               \
        SLOW(vm_binary_slow(*f, *ip, outcome));                                         \
        NEXT();                                                                         \
    }
#define BODY_İkiliTQ(OP)                                                     \
    {                                                                        \
        Value* target = &slots[ip->c & ~kDeclareMark];                       \
        if (STORABLE(target) && number_binary(OP, sp[-1], ip->imm(), target)) [[likely]] { \
            --sp;                                                            \
            NEXT();                                                          \
        }                                                                    \
        SLOW(vm_binary_slow(*f, *ip, outcome));                              \
        NEXT();                                                              \
    }
#define BODY_İkiliYTQ(OP)                                                                    \
    {                                                                                        \
        const Value& a = slots[ip->a];                                                       \
        Value* target = &slots[ip->c & ~kDeclareMark];                                       \
        if (STORABLE(target) && number_binary(OP, a, ip->imm(), target))                     \
            [[likely]]                                                                       \
            NEXT();                                                                          \
        SLOW(vm_binary_slow(*f, *ip, outcome));                                              \
        NEXT();                                                                              \
    }
#define BODY_İkiliYYQ(OP)                                                                \
    {                                                                                    \
        const Value& a = slots[ip->a];                                                   \
        const Value& b = slots[ip->b];                                                   \
        Value* target = &slots[ip->c & ~kDeclareMark];                                   \
        if (STORABLE(target) && number_binary(OP, a, b, target)) [[likely]]              \
            NEXT();                                                                      \
        if (&a == target && OP == Operator::Add && a.is_text() && b.is_text() && \
            append_text_into(*target, b))                                                \
            NEXT();                                                                      \
        if (TEXT_SUM_STORED(OP, a, b, target)) NEXT();                                   \
        SLOW(vm_binary_slow(*f, *ip, outcome));                                          \
        NEXT();                                                                          \
    }
#define COMPARE_SLOW()                                       \
    do {                                                     \
        SAVE();                                              \
        VmBranch branch = vm_compare_slow(*f, *ip, outcome); \
        RELOAD();                                            \
        if (branch == VmBranch::Fail) goto unwind;           \
        if (branch == VmBranch::Jump) JUMP(ip->c);           \
        NEXT();                                              \
    } while (0)
#define BODY_MüqAtla(OP)                                                \
    if (bool truth; number_compare(OP, sp[-2], sp[-1], truth)) [[likely]] { \
        sp -= 2;                                                        \
        if (truth == static_cast<bool>(ip->y)) JUMP(ip->c);             \
        NEXT();                                                         \
    }                                                                   \
    COMPARE_SLOW();
#define BODY_ŞərtT(OP)                                            \
    if (bool truth; number_compare(OP, sp[-1], ip->imm(), truth)) [[likely]] { \
        --sp;                                                     \
        if (truth == static_cast<bool>(ip->y)) JUMP(ip->c);       \
        NEXT();                                                   \
    }                                                             \
    COMPARE_SLOW();
#define BODY_ŞərtYT(OP)                                                                          \
    {                                                                                            \
        const Value& a = slots[ip->a];                                                           \
        if (bool truth; number_compare(OP, a, ip->imm(), truth)) [[likely]] {                 \
            if (truth == static_cast<bool>(ip->y)) JUMP(ip->c);                                  \
            NEXT();                                                                              \
        }                                                                                        \
        COMPARE_SLOW();                                                                          \
    }
#define BODY_ŞərtYY(OP)                                                                           \
    {                                                                                             \
        const Value& a = slots[ip->a];                                                            \
        const Value& b = slots[ip->b];                                                            \
        if (bool truth; number_compare(OP, a, b, truth)) [[likely]] {                            \
            if (truth == static_cast<bool>(ip->y)) JUMP(ip->c);                                   \
            NEXT();                                                                               \
        }                                                                                         \
        COMPARE_SLOW();                                                                           \
    }

#define BODY_İkiliY(OP)                                                   \
    if (number_binary(OP, sp[-1], slots[ip->a], &sp[-1])) [[likely]]     \
        NEXT();                                                           \
    if (TEXT_SUM(OP, sp[-1], slots[ip->a], sp[-1])) NEXT();               \
    SLOW(vm_binary_slow(*f, *ip, outcome));                               \
    NEXT();
#define BODY_İkiliYQ(OP)                                                                      \
    {                                                                                         \
        Value* target = &slots[ip->c & ~kDeclareMark];                                        \
        if (STORABLE(target) && number_binary(OP, sp[-1], slots[ip->a], target)) [[likely]] { \
            --sp;                                                                             \
            NEXT();                                                                           \
        }                                                                                     \
        if (TEXT_SUM_STACKED(OP, sp[-1], slots[ip->a], target)) {                             \
            (--sp)->~Value();                                                                 \
            NEXT();                                                                           \
        }                                                                                     \
        SLOW(vm_binary_slow(*f, *ip, outcome));                                               \
        NEXT();                                                                               \
    }
    CASE(İkili) plain_İkili : {BODY_İkili(ip->binop())} CASE(İkiliYT){BODY_İkiliYT(ip->binop())} CASE(İkiliYY){
        BODY_İkiliYY(ip->binop())} CASE(İkiliT){BODY_İkiliT(ip->binop())} CASE(İkiliQ){
        BODY_İkiliQ(ip->binop())} CASE(İkiliTQ){BODY_İkiliTQ(ip->binop())} CASE(İkiliYTQ){
        BODY_İkiliYTQ(ip->binop())} CASE(İkiliYYQ){BODY_İkiliYYQ(ip->binop())} CASE(MüqAtla){
        BODY_MüqAtla(ip->binop())} CASE(ŞərtT){BODY_ŞərtT(ip->binop())} CASE(ŞərtYT){
        BODY_ŞərtYT(ip->binop())} CASE(ŞərtYY){BODY_ŞərtYY(ip->binop())}
#define SPECIALISED_ARM(form, op)       \
    SPECIAL_CASE(form, op) {            \
        BODY_##form(Operator::op) \
    }
    SIRAV_VM_SPECIALISED(SPECIALISED_ARM)
#undef SPECIALISED_ARM

        // The forms with the left operand on the stack and the right one in a
        // slot or among the constants, for the operators without an arm of
        // their own.
        CASE(İkiliY) {
        BODY_İkiliY(ip->binop())
    }
    CASE(İkiliYQ) {
        BODY_İkiliYQ(ip->binop())
    }
    CASE(ŞərtS) {
        if (bool truth; number_compare(ip->binop(), sp[-1], CODE->constants[ip->a], truth))
            [[likely]] {
            --sp;
            if (truth == static_cast<bool>(ip->y)) JUMP(ip->c);
            NEXT();
        }
        COMPARE_SLOW();
    }

#ifdef SIRAV_VM_COMPUTED_GOTO
L_slow_binary:
#else
    case kSlowBinaryCode:
#endif
{
    SLOW(vm_binary_slow(*f, *ip, outcome));
    NEXT();
}

        // --- Conditions and jumps ---------------------------------------------------------

        CASE(MəntiqYoxla) {
        if (sp > FLOOR() && sp[-1].is_bool()) [[likely]]
            NEXT();
        SLOW(vm_condition_fail(*f, *ip, outcome));
        NEXT();
    }
    CASE(Deyil) {
        if (sp > FLOOR() && sp[-1].is_bool()) sp[-1] = Value::from_bool(!sp[-1].as_bool());
        NEXT();
    }
    CASE(Atla) {
        JUMP(ip->a);
    }
    CASE(YanlışsaAtla) {
        if (sp > FLOOR()) {
            Value v = take(--sp);
            if (v.is_bool() && !v.as_bool()) JUMP(ip->a);
        }
        NEXT();
    }
    CASE(ŞərtAtla) {
        if (sp > FLOOR() && sp[-1].is_bool()) [[likely]] {
            bool truth = (--sp)->as_bool();
            if (!truth) JUMP(ip->a);
            NEXT();
        }
        SLOW(vm_condition_fail(*f, *ip, outcome));
        NEXT();
    }
    CASE(DoğrusaAtla) {
        if (sp > FLOOR() && sp[-1].is_bool()) [[likely]] {
            bool truth = (--sp)->as_bool();
            if (truth) JUMP(ip->a);
            NEXT();
        }
        SLOW(vm_condition_fail(*f, *ip, outcome));
        NEXT();
    }
    CASE(Qaç) {
        Value* floor = FLOOR();
        while (sp > floor)
            (--sp)->~Value();
        f->cut_envs(ip->b);
        f->cut_iters(ip->c);
        JUMP(ip->a);
    }

    // --- Loop steps ------------------------------------------------------------------

    CASE(İterGeri) {
        // Lists and ranges step without a call and cannot fail.
        IteratorEntry& entry = f->iters.back();
        const ValueIterator::Kind kind = entry.it.kind;
        if (kind == ValueIterator::Range) {
            // An ascending range short of its end: the next integer, which
            // does not overflow (the shared step handles the rest).
            ValueIterator& it = entry.it;
            const int64_t n = it.next;
            int64_t after;
            if (it.step > 0 && n < it.end && !__builtin_add_overflow(n, it.step, &after))
                [[likely]] {
                it.next = after;
                ++entry.index;
                new (sp++) Value(Value::from_int(n));
                JUMP(ip->a);
            }
        }
        if (kind == ValueIterator::Range || kind == ValueIterator::List) [[likely]] {
            Flow element = iterator_next(entry.it, INTERP, std::nullopt);
            if (element.value().is_empty()) NEXT();
            ++entry.index;
            new (sp++) Value(std::move(element.value()));
            JUMP(ip->a);
        }
        SAVE();
        int got = vm_iter_advance(*f, *ip, outcome);
        RELOAD();
        if (got < 0) goto unwind;
        if (got) JUMP(ip->a);
        NEXT();
    }
    CASE(SayğacGeri) {
        // The counter stops at the limit, so it never wraps.
        Value& counter = slots[ip->a];
        const int64_t n = counter.as_int();
        if (n < slots[ip->b].as_int()) {
            counter = Value::from_int(n + 1);
            JUMP(ip->c);
        }
        NEXT();
    }

    // --- Returns and calls ------------------------------------------------------------

    // A call the loop made returns `returned` (a local) to its caller: the
    // callee's slots and operands go, then the call's own operands below
    // them; the result takes the callee's place. `PLAIN_RETURN` is for a
    // frame with no flag set (`VmFrame::plain`); `RETURN_TO_CALLER` also
    // for one that opened scopes or runs a constructor, not for an entry
    // frame or one with deferred expressions.
#define RETURN_OPERANDS(returned, place)                                        \
    do {                                                                        \
        if (ip->op != Op::Çağır) [[unlikely]]                                   \
            for (uint32_t live = vm_call_live_operands(*ip); --live > 0;)       \
                (--place)->~Value();                                            \
        new (place) Value(std::move(returned));                                 \
    } while (0)
#define PLAIN_RETURN(returned)                                                  \
    do {                                                                        \
        Value* const callee_base = slots;                                       \
        while (sp > callee_base)                                                \
            (--sp)->~Value();                                                   \
        VmStack& stack = ST;                                                    \
        --stack.interp->call_depth;                                             \
        f = stack.frames.pop_plain_call(f);                                     \
        ip = f->call;                                                           \
        slots = stack.values.data() + f->base;                                  \
        Value* place = callee_base - 1;                                         \
        place->~Value();                                                        \
        RETURN_OPERANDS(returned, place);                                       \
        sp = place + 1;                                                         \
        NEXT();                                                                 \
    } while (0)
#define RETURN_TO_CALLER(returned)                                                  \
    do {                                                                            \
        Value* const callee_base = slots;                                           \
        while (sp > callee_base)                                                    \
            (--sp)->~Value();                                                       \
        --INTERP.call_depth;                                                        \
        const bool constructed = f->flags.constructing;                             \
        f = ST.frames.pop_call();                                                   \
        ip = f->call;                                                               \
        slots = ST.values.data() + f->base;                                         \
        Value* place = callee_base - 1;                                             \
        if (constructed) [[unlikely]] {                                             \
            /* The object stays; whatever the constructor returned goes. */         \
            Value dropped = std::move(returned);                                    \
            vm_constructed(*place);                                                 \
        } else {                                                                    \
            place->~Value();                                                        \
            RETURN_OPERANDS(returned, place);                                       \
        }                                                                           \
        sp = place + 1;                                                             \
        NEXT();                                                                     \
    } while (0)
#define RETURNS_DIRECTLY() (!f->flags.entry && !f->flags.defer_frame)

    CASE(Qaytar) {
        if (f->plain()) [[likely]] {
            Value returned = sp > FLOOR() ? take(--sp) : Value();
            PLAIN_RETURN(returned);
        }
        if (RETURNS_DIRECTLY()) {
            Value returned = sp > FLOOR() ? take(--sp) : Value();
            RETURN_TO_CALLER(returned);
        }
        Value returned = sp > FLOOR() ? take(--sp) : Value();
        if (f->flags.entry) {
            SAVE();
            return Flow(std::move(returned));
        }
        // The frame of deferred expressions: they run as the call leaves.
        if (!INTERP.defer_stack.top_frame_empty()) [[unlikely]] {
            SAVE();
            outcome = Flow(std::move(returned));
            leaving = true;
            VmResume resume = vm_leave(f, outcome);
            leaving = false;
            if (!resume.frame) return outcome;
            f = resume.frame;
            RELOAD();
            JUMP(resume.pc);
        }
        INTERP.defer_stack.drop_empty_frame();
        f->flags.defer_frame = false;
        new (sp++) Value(std::move(returned));
        DISPATCH();
    }
    // `YuvaAl; Qaytar` from a frame with no flag set: the slot's value moves
    // out, as the slots go.
    CODE_CASE(QaytarYuva, kReturnSlotCode) {
        Value& slot = slots[ip->a];
        if (!slot.is_empty() && f->plain()) [[likely]] {
            Value returned = std::move(slot);
            PLAIN_RETURN(returned);
        }
        goto plain_YuvaAl;
    }
    // `İkili; Qaytar` on two integers, likewise.
    CODE_CASE(QaytarİkiliDən, kReturnBinaryCode) {
        if (sp[-2].is_int() && sp[-1].is_int() && f->plain()) [[likely]] {
            Value returned;
            const bool sum = ip->binop() == Operator::Add;
            if (sum ? int_binary(Operator::Add, sp[-2].as_int(), sp[-1].as_int(), &returned)
                    : int_binary(ip->binop(), sp[-2].as_int(), sp[-1].as_int(), &returned))
                [[likely]] {
                sp -= 2;
                PLAIN_RETURN(returned);
            }
        }
        goto plain_İkili;
    }
    CASE(Çağır) {
        const uint32_t argc = ip->a;
        const Value* const callee = sp - argc - 1;
        if (callee->is(Value::Function)) [[likely]] {
            // After a miss the site holds this function and how it runs.
            const CallSiteCache& site = CODE->call_sites[ip->b];
            const UserFunction& function = callee->as<UserFunction>();
            if (site.function != function.serial.value()) [[unlikely]] {
                SAVE();
                vm_direct_callee_miss(*CODE, ip->b, function, argc);
            }
            if (site.code) [[likely]] {
                if (INTERP.call_depth >= kMaxCallDepth || attention_pending()) [[unlikely]]
                    goto call_refused;
                // The callee value stays below the arguments and keeps the
                // function (and its closure) alive.
                const CompiledCode& target = *site.code;
                f = enter_direct_call(f, ip, slots, sp, function, target, argc, site.plain,
                                      nullptr);
                ip = target.body;
                DISPATCH();
            }
        }
        if (callee->is(Value::Class)) {
            // The site's last class again, whose objects start empty: a new
            // object replaces the class below the arguments and is the
            // constructor's receiver.
            const CallSiteCache& site = CODE->call_sites[ip->b];
            ClassDef& class_def = callee->as<ClassDef>();
            if (site.class_def == class_def.serial.value() && site.bare_class) [[likely]] {
                if (INTERP.call_depth >= kMaxCallDepth || attention_pending()) [[unlikely]]
                    goto call_refused;
                Value* const object = sp - argc - 1;
                SAVE();
                *object = Value::from(instance_state_new(Rc<ClassDef>(&class_def)));
                const CompiledCode& target = *site.code;
                f = enter_direct_call(f, ip, slots, sp, *site.constructor, target, argc, false,
                                      object);
                f->flags.constructing = true;
                ip = target.body;
                DISPATCH();
            }
            SAVE();
            const VmConstructorEntry entry = vm_constructor_entry(*f, *ip, outcome);
            RELOAD();
            if (entry.failed) goto unwind;
            if (entry.constructor) {
                if (INTERP.call_depth >= kMaxCallDepth || signal_pending()) [[unlikely]]
                    goto call_refused;
                // The new object lies where the class was, below the
                // arguments, and is the constructor's receiver.
                f = enter_direct_call(f, ip, slots, sp, *entry.constructor, *entry.code, argc,
                                      false, sp - argc - 1);
                f->flags.constructing = true;
                ip = entry.code->body;
                DISPATCH();
            }
        }
        SLOW(vm_call_slow(*f, *ip, outcome));
        NEXT();
    }

    // --- Members, elements and methods --------------------------------------------------

    CASE(MetodAl) {
        // A cached method of the object's class, or a built-in method of a
        // common data type; anything else takes the general road.
        const Value& receiver = sp[-1];
        const Text& name = *CODE->names[ip->a];
        if (receiver.is(Value::Instance)) {
            const Instance& object = receiver.as<Instance>();
            const MemberCache& cache = CODE->member_caches[ip->c];
            if (cache.class_def == object.class_def->serial.value() && cache.method &&
                !object.is_actor() && !object.has_field(name)) [[likely]] {
                new (sp) Value(Value::from(Rc<UserFunction>(cache.method)));
                new (sp + 1) Value(Value::from_int(kMethodUser));
                sp += 2;
                NEXT();
            }
        } else {
            // The site's built-in method, known for this type while no
            // extension has come since.
            BuiltinMethodCache& site = CODE->builtin_method_caches[ip->c];
            if (site.stamp == INTERP.extension_stamp && site.tag == receiver.tag()) [[likely]] {
                PUSH(Value());
                PUSH(Value::from_int(kMethodBuiltin));
                NEXT();
            }
            SAVE();
            if (direct_builtin_method(INTERP, receiver, name) != MethodName::None) {
                site.stamp = INTERP.extension_stamp;
                site.tag = receiver.tag();
                PUSH(Value());
                PUSH(Value::from_int(kMethodBuiltin));
                NEXT();
            }
        }
        SAVE();
        VmBranch branch = vm_method_load(*f, *ip, outcome);
        RELOAD();
        if (branch == VmBranch::Fail) goto unwind;
        if (branch == VmBranch::Jump) JUMP(ip->b);
        NEXT();
    }
    CASE(MetodÇağır) {
        const uint32_t argc = ip->b;
        Value* const marker = sp - argc - 1;
        Value& x = marker[-2];
        if (marker->is_int() && marker->as_int() == kMethodUser && marker[-1].is(Value::Function)) {
            const UserFunction& method = marker[-1].as<UserFunction>();
            const CallSiteCache& site = CODE->call_sites[ip->c];
            const CompiledCode* target = site.code;
            if (site.function != method.serial.value()) [[unlikely]] {
                SAVE();
                target = vm_direct_callee_miss(*CODE, ip->c, method, argc);
            }
            if (target) {
                if (INTERP.call_depth >= kMaxCallDepth || attention_pending()) [[unlikely]]
                    goto call_refused;
                // The receiver and the method stay below the arguments.
                f = enter_direct_call(f, ip, slots, sp, method, *target, argc, false, &x);
                ip = target->body;
                DISPATCH();
            }
        } else if (ip->x == kFastAppend && argc >= 1 && x.is(Value::List) && marker->is_int() &&
                   marker->as_int() == kMethodBuiltin &&
                   x.as_list().items.size() < x.as_list().items.capacity()) {
            // `əlavə`: the first argument appended, the rest dropped. Each
            // built-in arm leaves its result in the receiver's place: the
            // null and the marker above the receiver need no dropping. A
            // full list grows on the general road.
            x.as_list().items.push_back(take(marker + 1));
            while (sp > marker + 2)
                (--sp)->~Value();
            x = Value();
            sp = marker - 1;
            NEXT();
        } else if (ip->x == kFastLength && argc == 0 &&
                   (x.is(Value::List) || x.is(Value::Dict) || x.is(Value::Text)) &&
                   marker->is_int() && marker->as_int() == kMethodBuiltin) {
            const size_t size = x.is(Value::List)   ? x.as_list().items.size()
                                : x.is(Value::Dict) ? x.as_dict().size()
                                                    : x.as_text().char_count();
            x = Value::from_int(static_cast<int64_t>(size));
            sp = marker - 1;
            NEXT();
        } else if (ip->x == kFastContains && argc == 1 && (x.is(Value::Dict) || x.is(Value::Set)) &&
                   (marker[1].is_int() || marker[1].is_text()) && marker->is_int() &&
                   marker->as_int() == kMethodBuiltin) {
            // `ehtiva` with a key that is always usable.
            const bool found = x.is(Value::Dict) ? x.as_dict().find_inline(marker[1]) != nullptr
                                                 : x.as_set().contains(marker[1]);
            marker[1].~Value();
            x = Value::from_bool(found);
            sp = marker - 1;
            NEXT();
        }
        SLOW(vm_method_call_slow(*f, *ip, outcome));
        NEXT();
    }
    CASE(ÜzvAl) {
        // A field found where this site last found it.
        if (const Value* field = cached_field(*CODE, *ip, sp[-1])) [[likely]] {
            sp[-1] = Value(*field);
            NEXT();
        }
        SLOW(vm_member_load(*f, *ip, outcome));
        NEXT();
    }
    CASE(ÜzvQoy) {
        if (store_cached_field(*CODE, *ip, sp[-1], sp[-2]) == FieldStore::Stored) [[likely]] {
            sp[-1].~Value();
            sp[-2].~Value();
            sp -= 2;
            NEXT();
        }
        SLOW(vm_member_store(*f, *ip, outcome));
        NEXT();
    }
    // `YuvaAl; ÜzvAl` and `YuvaAl; ÜzvQoy` on the object in the slot, which
    // stays off the stack.
    CODE_CASE(YuvaÜzv, kSlotMemberCode) {
        if (ip[1].op == Op::ÜzvAl) {
            if (const Value* field = cached_field(*CODE, ip[1], slots[ip->a])) [[likely]] {
                PUSH(*field);
                ip += 2;
                DISPATCH();
            }
        } else {
            if (store_cached_field(*CODE, ip[1], slots[ip->a], sp[-1]) == FieldStore::Stored)
                [[likely]] {
                (--sp)->~Value();
                ip += 2;
                DISPATCH();
            }
        }
        goto plain_YuvaAl;
    }
    CASE(İndeksAl) {
        const Value& object = sp[-2];
        const Value& index = sp[-1];
        if (object.is(Value::List) && index.is_int()) {
            const std::vector<Value>& items = object.as_list().items;
            const auto length = static_cast<int64_t>(items.size());
            int64_t position = index.as_int();
            if (position < 0) position += length;
            if (position >= 0 && position < length) [[likely]] {
                {
                    Value element = items[static_cast<size_t>(position)];
                    (--sp)->~Value();
                    sp[-1] = std::move(element);
                }
                NEXT();
            }
        }
        if (object.is(Value::Dict) && (index.is_int() || index.is_text())) {
            if (const Value* found = object.as_dict().find_inline(index)) [[likely]] {
                {
                    Value element = *found;
                    (--sp)->~Value();
                    sp[-1] = std::move(element);
                }
                NEXT();
            }
        }
        SLOW(vm_index_load(*f, *ip, outcome));
        NEXT();
    }
    CASE(İndeksQoy) {
        const Value& object = sp[-2];
        const Value& index = sp[-1];
        if (object.is(Value::List) && index.is_int()) {
            ItemStore& items = object.as_list().items;
            const auto length = static_cast<int64_t>(items.size());
            int64_t position = index.as_int();
            if (position < 0) position += length;
            if (position >= 0 && position < length) [[likely]] {
                {
                    Value old = std::move(items[static_cast<size_t>(position)]);
                    items[static_cast<size_t>(position)] = take(sp - 3);
                    sp[-1].~Value();
                    sp[-2].~Value();
                    sp -= 3;
                }
                NEXT();
            }
        }
        if (object.is(Value::Dict) && (index.is_int() || index.is_text())) {
            SAVE();
            object.as_dict().set(take(sp - 1), take(sp - 3));
            sp[-2].~Value();
            sp -= 3;
            NEXT();
        }
        SLOW(vm_index_store(*f, *ip, outcome));
        NEXT();
    }

    // --- Texts ---------------------------------------------------------------------------

    CASE(Formatla) {
        // A plain piece with no format spec waits unshown: `Birləşdir`
        // writes its display straight into the joined text.
        if (ip->a == kNone && is_plain_piece(sp[-1])) [[likely]]
            NEXT();
        SLOW(vm_format_slow(*f, *ip, outcome));
        NEXT();
    }
    CASE(Birləşdir) {
        if (fill_text_template(CODE->templates[ip->b], sp - ip->a, ip->a)) [[likely]] {
            sp = sp - ip->a + 1;
            NEXT();
        }
        SLOW(vm_join_slow(*f, *ip, outcome));
        NEXT();
    }

    // A generator body's own `ver` whose value is compiled (kod.h): on to
    // the value's code, which hands it out through the secondary handler.
    CODE_CASE(ÖtürAtla, kHandOutJumpCode) {
        JUMP(CODE->statements[ip->a].value_start);
    }

#ifdef SIRAV_VM_COMPUTED_GOTO
L_other :
#else
        default:
#endif
{
    SAVE();
    uint32_t next = vm_execute_other(*f, *ip, outcome);
    RELOAD();
    if (next == kNone) goto unwind;
    JUMP(next);
}

#ifndef SIRAV_VM_COMPUTED_GOTO
}
#endif

// A jump found a stop signal or a due collection; `ip` is its target.
attend_at_jump:
    SAVE();
    attend(INTERP);
    RELOAD();
    DISPATCH();

// A direct call refused at `ip`: a stop signal ends the run, a due
// collection runs, else the calls are too deep.
call_refused:
    SAVE();
    stop_if_signalled(INTERP);
    if (INTERP.call_depth < kMaxCallDepth) {
        // Only a collection was due: it runs, and the call is made again
        // from its start, which nothing before the check has changed (the
        // constructor's entry, which has, asks for a stop alone).
        collect_due();
        RELOAD();
        DISPATCH();
    }
    outcome = call_depth_error(CODE->positions[PC()]);
    goto unwind;

unwind : {
    SAVE();
    leaving = true;
    VmResume resume = vm_unwind(f, PC(), outcome);
    leaving = false;
    if (!resume.frame) return outcome;
    f = resume.frame;
    RELOAD();
    JUMP(resume.pc);
}
}
catch (const std::bad_alloc&) {
    if (leaving) throw;
    // The running frame is the top, at the instruction its last save
    // left, with the top of its values exact; a call being entered is
    // not begun. The error is that instruction's, unwound through its
    // regions and frames; what the arm held in locals is released.
    entry_stack.frames.clear_above();
    f = &entry_stack.frames.back();
    ip = f->call;
    outcome = memory_error(statement_span_at(*f->code, PC()));
    out_of_memory = true;
    goto resume;
}
}

}  // namespace sirav
