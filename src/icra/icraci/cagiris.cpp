#include "icra/icraci/cagiris.h"

#include <algorithm>

#include "deyer/deyerler.h"
#include "emeliyyat/durma.h"
#include "emeliyyat/gosterim.h"
#include "icra/asinxron/generator.h"
#include "icra/asinxron/gorev.h"
#include "icra/icraci/agac_cercevesi.h"
#include "icra/icraci/cagiris_komekci.h"
#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/iterasiya.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/icraci/proses.h"
#include "icra/metodlar/metodlar.h"
#include "icra/sinif/sinifler.h"
#include "muhit/cerceve_sonu.h"
#include "muhit/masin_acari.h"
#include "muhit/yigici.h"
#include "ortaq/korutin.h"
#include "ortaq/yigin.h"

namespace sirav {

// --- Builtins ----------------------------------------------------------------------

std::string arity_text(uint32_t min_args, uint32_t max_args) {
    if (max_args == min_args) return std::to_string(min_args);
    std::string out = std::to_string(min_args);
    out += "–";
    out += max_args == NativeFunction::kNoMax ? std::string("∞") : std::to_string(max_args);
    return out;
}

namespace {

// A builtin's or a bound method's error without a span takes the call's.
inline Flow with_call_span(Flow result, const std::optional<Yer>& span) {
    if (result.is_error() && span && !result.error().span) result.error().span = span;
    return result;
}

Flow not_callable(const Value& callee, std::optional<Yer> span) {
    return runtime_error_with_span(
        "TipXətası", format_message("`{}` çağırıla bilməz", {value_type_text(callee)}), span,
        "SRV-T008");
}

// The value of a named argument still in the list, taken out.
std::optional<Value> take_named(std::span<NamedArg> named, const Text& name) {
    for (NamedArg& arg : named)
        if (arg.name && name_equal(*arg.name, name)) {
            arg.name.reset();
            return std::move(arg.value);
        }
    return std::nullopt;
}

Flow make_enum_member(const VariantCtor& ctor, std::span<Value> args, std::span<NamedArg> named) {
    auto member = make_rc<EnumMember>();
    for (size_t i = 0; i < ctor.param_names.size(); ++i) {
        const TextRef& name = ctor.param_names[i];
        Value field;
        if (i < args.size())
            field = std::move(args[i]);
        else if (std::optional<Value> v = take_named(named, *name))
            field = std::move(*v);
        member->fields.set(name, std::move(field));
    }
    member->enum_def = ctor.enum_def;
    member->variant = ctor.variant;
    member->ordinal = ctor.ordinal;
    return Value::from(std::move(member));
}

Flow make_error_object(Interpreter& interp, const Value& kind, std::span<Value> args,
                       std::span<NamedArg> named) {
    const EvaluatorNames& names = evaluator_names();
    auto class_def = make_rc<ClassDef>();
    class_def->name = kind.text_ref();
    class_def->kind = ClassKind::Sinif;
    Rc<Instance> inst = instance_state_new(std::move(class_def));
    std::string message;
    if (!args.empty()) message = TRY(value_to_text(interp, args[0]));
    inst->set_field(names.mesaj, text_value_from_string(std::move(message)));
    inst->set_field(names.tip, Value::from_text(kind.text_ref()));
    inst->set_field(names.kod, take_named(named, *names.kod).value_or(Value()));
    inst->set_field(names.səbəb, take_named(named, *names.səbəb).value_or(Value()));
    for (NamedArg& arg : named)
        if (arg.name && !inst->has_field(*arg.name))
            inst->set_field(intern_text(arg.name), std::move(arg.value));
    return Value::from(std::move(inst));
}

}  // namespace

namespace {

// A builtin moved to a full stack, and the result it gave there: every
// builtin a generator body calls from its small stack moves, so the move
// holds nothing but the call.
struct NativeMove {
    Interpreter& interp;
    const NativeFunction& function;
    std::span<Value> args;
    std::span<NamedArg> named;
    Flow result;
};

void run_native_move(void* raw) {
    auto& move = *static_cast<NativeMove*>(raw);
    move.result = move.function.call(move.interp, move.args, move.named);
}

[[gnu::noinline]] Flow call_native_on_fresh_stack(Interpreter& interp,
                                                  const NativeFunction& function,
                                                  std::span<Value> args, std::span<NamedArg> named,
                                                  const std::optional<Yer>& span) {
    NativeMove move{interp, function, args, named, Flow()};
    if (!run_on_fresh_stack(&run_native_move, &move, FreshStack::Native)) [[unlikely]]
        return fresh_stack_error(interp, span);
    return with_call_span(std::move(move.result), span);
}

}  // namespace

Flow call_native_function(Interpreter& interp, const NativeFunction& function,
                          std::span<Value> args, std::span<NamedArg> named,
                          const std::optional<Yer>& span) {
    // Whatever a script makes happen outside itself (output, files, the
    // network, its exit) goes through a builtin: after a stop signal none
    // runs, on either engine, even where the signal came while a builtin
    // that does not ask ran long and its caller went straight on.
    stop_if_signalled(interp);
    if (!function.accepts(args.size())) [[unlikely]]
        return runtime_error_with_span(
            "ArqumentXətası",
            format_message("`{}` {} arqument gözləyir, {} verilib",
                           {function.name->view(), arity_text(function.min_args, function.max_args),
                            std::to_string(args.size())}),
            span, "SRV-T003");
    // A builtin's frames are out of the stack check's sight: it runs with
    // the whole reserve below it, never on a generator body's small slot.
    if (stack_short_for_native()) [[unlikely]]
        return call_native_on_fresh_stack(interp, function, args, named, span);
    return with_call_span(function.call(interp, args, named), span);
}

Flow call_value(Interpreter& interp, const Value& callee, std::span<Value> args,
                std::span<NamedArg> named, const std::optional<Yer>& span) {
    switch (callee.tag()) {
        case Value::Function:
            return call_user_function(interp, callee.as<UserFunction>(), args, named, span);
        case Value::NativeFunction:
            return call_native_function(interp, callee.as<NativeFunction>(), args, named, span);
        case Value::BoundMethod: {
            const BoundMethodRecord& bound = callee.as<BoundMethodRecord>();
            if (!bound.function)
                return with_call_span(
                    call_builtin_method(interp, bound.receiver, *bound.name, args, named), span);
            return with_call_span(
                call_user_method(interp, *bound.function, bound.receiver, args, named, span), span);
        }
        case Value::Class:
            return instantiate_class(interp, callee.share<ClassDef>(), nullptr, args, named, span);
        case Value::ConstructorRef: {
            const ConstructorRefRecord& ref = callee.as<ConstructorRefRecord>();
            return instantiate_class(interp, ref.class_def, ref.name.get(), args, named, span);
        }
        case Value::Instance: {
            const Instance& inst = callee.as<Instance>();
            Rc<UserFunction> call =
                inst.class_def ? class_find_method(*inst.class_def, *evaluator_names().çağır)
                               : Rc<UserFunction>();
            if (!call) return not_callable(callee, span);
            Rc<UserFunction> bound = bind_method(*call, callee);
            FrameHeld held(interp, bound);
            return call_user_function(interp, *bound, args, named, span);
        }
        case Value::Super: {
            const SuperRecord& super = callee.as<SuperRecord>();
            if (!super.class_def || !super.class_def->base)
                return runtime_error_str_with_span(
                    "TipXətası", "`üst(...)` baza sinfi olmayan sinifdə işlənib", span, "SRV-P012");
            Rc<UserFunction> ctor =
                class_find_member_entry(*super.class_def->base, *evaluator_names().boş);
            if (!ctor) return Value();
            Rc<UserFunction> bound = bind_method(*ctor, super.receiver);
            FrameHeld held(interp, bound);
            return call_user_function(interp, *bound, args, named, span);
        }
        case Value::VariantConstructor:
            return make_enum_member(callee.as<VariantCtor>(), args, named);
        case Value::ErrorKind:
            return make_error_object(interp, callee, args, named);
        case Value::Module: {
            const ModuleRecord& module = ready_module(interp, callee);
            if (module.callable.is_empty()) return not_callable(callee, span);
            Value inner = module.callable;
            FrameHeld held(interp, inner);
            return call_value(interp, inner, args, named, span);
        }
        default:
            return not_callable(callee, span);
    }
}

// --- User functions ------------------------------------------------------------------

Value instance_copy(const Instance& object) {
    return Value::from(Instance::copy_of(object));
}

namespace {

struct DepthGuard {
    explicit DepthGuard(Interpreter& i) : interp(i) { ++interp.call_depth; }
    ~DepthGuard() { --interp.call_depth; }
    Interpreter& interp;
};

Flow arity_error(std::string message, std::string_view code, std::optional<Yer> span) {
    return runtime_error_with_span("ArqumentXətası", std::move(message), span, code);
}

// Binds the arguments to the parameters in the frame (steps 7 to 11).
Flow bind_arguments(Interpreter& interp, const UserFunction& f, const Value& self,
                    const ParameterList& params, std::span<Value> args,
                    const std::span<NamedArg>& named, const std::optional<Yer>& span,
                    Environment& frame) {
    size_t capacity = 0;
    bool has_variadic = false;
    for (const Parametr& p : params.items) {
        if (p.variadic)
            has_variadic = true;
        else if (!p.adlı_variadic && !p.yalnız_adlı)
            ++capacity;
    }
    if (!has_variadic && args.size() > capacity)
        return arity_error(
            format_message("`{}` ən çox {} mövqeli arqument qəbul edir, {} verilib",
                           {f.name->view(), std::to_string(capacity), std::to_string(args.size())}),
            "SRV-T003", span);
    size_t i = 0;
    for (const Parametr& p : params.items) {
        if (p.variadic || p.adlı_variadic || p.yalnız_adlı) continue;
        Value value;
        if (i < args.size()) {
            value = std::move(args[i]);
        } else if (std::optional<Value> v =
                       named.empty() ? std::nullopt : take_named(named, *p.ad)) {
            value = std::move(*v);
        } else if (p.standart) {
            value = TRY(eval_expression(interp, *p.standart, frame));
        } else {
            return arity_error(format_message("`{}` üçün `{}` arqumenti verilməyib",
                                              {f.name->view(), p.ad->view()}),
                               "SRV-T003", span);
        }
        if ((value.is_int() || value.is(Value::BigInt)) && is_single_type_name(p.tip, "onluq"))
            value = Value::from_float(*value_to_float(value));
        value = copy_struct_value(std::move(value));
        env_define(frame, p.ad, std::move(value), false);
        ++i;
    }
    for (const Parametr& p : params.items) {
        if (!p.yalnız_adlı) continue;
        Value value;
        if (std::optional<Value> v = take_named(named, *p.ad)) {
            value = std::move(*v);
        } else if (p.standart) {
            value = TRY(eval_expression(interp, *p.standart, frame));
        } else {
            return arity_error(format_message("`{}` üçün `{}` adlı arqumenti məcburidir",
                                              {f.name->view(), p.ad->view()}),
                               "SRV-T003", span);
        }
        env_define(frame, p.ad, std::move(value), false);
    }
    bool variadic_done = false, named_done = false;
    for (const Parametr& p : params.items) {
        if (p.variadic && !variadic_done) {
            variadic_done = true;
            std::vector<Value> rest;
            for (size_t k = capacity; k < args.size(); ++k)
                rest.push_back(std::move(args[k]));
            env_define(frame, p.ad, list_value_new(std::move(rest)), false);
        } else if (p.adlı_variadic && !named_done) {
            named_done = true;
            DictRecord dict;
            for (NamedArg& arg : named)
                if (arg.name) {
                    dict.set(Value::from_text(arg.name), std::move(arg.value));
                    arg.name.reset();
                }
            env_define(frame, p.ad, dict_value_new(std::move(dict)), false);
        }
    }
    std::vector<std::string_view> unknown;
    for (const NamedArg& arg : named)
        if (arg.name) unknown.push_back(arg.name->view());
    if (!unknown.empty())
        return unknown_named_arguments_error(f.name->view(), std::move(unknown), span);
    if (self.is(Value::Instance)) {
        Instance& inst = self.as<Instance>();
        for (const Parametr& p : params.items) {
            if (!p.xassə_görünüşü) continue;
            if (const Value* v = env_find_value(frame, *p.ad))
                inst.set_field(intern_text(p.ad), *v);
        }
    }
    return Flow::ok();
}

}  // namespace

Flow unknown_named_arguments_error(std::string_view function, std::vector<std::string_view> names,
                                   const std::optional<Yer>& span) {
    std::sort(names.begin(), names.end());
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) joined += ", ";
        joined += names[i];
    }
    return runtime_error_with_span(
        "ArqumentXətası", format_message("`{}` naməlum adlı arqument: {}", {function, joined}),
        span, "SRV-T004");
}

Flow run_deferred(Interpreter& interp, DeferFrame frame, Flow result) {
    // A generator body being dropped runs nothing more (axin.h).
    if (result.is_cancel()) return result;
    Flow first_error = Flow::ok();
    // Inside a generator body a deferred expression may wait at a `ver`
    // with the call's outcome and the rest in hand.
    FrameHeld held(interp, frame, result, first_error);
    for (size_t i = frame.size(); i-- > 0;) {
        Flow r = eval_expression(interp, *frame[i].expr, *frame[i].scope);
        if (r.is_ok()) continue;
        if (r.is_error()) {
            if (first_error.is_ok()) first_error = std::move(r);
            continue;
        }
        return r;
    }
    if (!first_error.is_ok() && !result.is_error()) return first_error;
    return result;
}

namespace {

// The job of an asynchronous call: the copy of the function that runs, with
// the arguments it was given.
struct AsyncCall final : TaskJob {
    AsyncCall(Rc<UserFunction> f, std::vector<Value> p, std::vector<NamedArg> n,
              std::optional<Yer> s)
        : function(std::move(f)), positional(std::move(p)), named(std::move(n)), span(s) {}
    Flow run(Interpreter& interp) override {
        return call_user_function(interp, *function, positional, named, span);
    }
    void held_values(HeldValueVisitor& visit) override {
        visit(function);
        for (Value& arg : positional)
            visit(arg);
        for (NamedArg& arg : named)
            visit(arg.value);
    }
    Rc<UserFunction> function;
    std::vector<Value> positional;
    std::vector<NamedArg> named;
    std::optional<Yer> span;
};

Flow async_task(const UserFunction& f, std::span<Value> args, std::span<NamedArg> named,
                const std::optional<Yer>& span) {
    Rc<UserFunction> copy = copy_user_function(f);
    copy->is_async = false;
    copy->is_generator = false;
    copy->forward_to = Value::empty();
    copy->memo.reset();
    std::vector<Value> positional(std::make_move_iterator(args.begin()),
                                  std::make_move_iterator(args.end()));
    std::vector<NamedArg> named_args(std::make_move_iterator(named.begin()),
                                     std::make_move_iterator(named.end()));
    return Value::from(
        task_new(f.name, std::make_unique<AsyncCall>(std::move(copy), std::move(positional),
                                                     std::move(named_args), span)));
}

// The statements of a function body in `frame`. The value of a last
// expression statement (not an assignment or a call) is the Ok value; it
// is evaluated once. A last `qaytar` of one value gives that value
// directly, as its return would.
[[gnu::always_inline]] inline Flow exec_function_body(Interpreter& interp,
                                                      const StatementList& body,
                                                      Environment& frame) {
    size_t n = body.items.size();
    if (n == 0) return Value();
    for (size_t i = 0; i + 1 < n; ++i) {
        Flow r = exec_body_statement(interp, *body.items[i], frame);
        if (!r.is_ok()) return r;
    }
    const Statement& last = *body.items[n - 1];
    if (last.kind == StmtKind::Qaytar) {
        const auto& values = last.as<Statement::Qaytar>().dəyərlər;
        if (values.size() == 1) return eval_inner(interp, *values[0], frame);
    } else if (last.kind == StmtKind::İfadə) {
        const Expression& e = *last.as<Statement::İfadə>().ifadə;
        if (e.kind != ExprKind::Mənimsətmə && e.kind != ExprKind::Çağırış)
            return eval_expression(interp, e, frame);
    }
    Flow r = exec_body_statement(interp, last, frame);
    if (!r.is_ok()) return r;
    return Value();
}

// A statement body with the deferred expressions of the call's frame and
// the postconditions. One flow, `result`, is returned on every road, so it
// is built in the caller's place and never moved.
[[gnu::always_inline]] inline Flow run_block_body(Interpreter& interp, const StatementList& body,
                                                  Environment& frame) {
    interp.defer_stack.push_frame();
    Flow result = exec_function_body(interp, body, frame);
    if (result.kind() == Flow::Return || result.kind() == Flow::Yield) [[likely]]
        result.settle_as_ok();
    close_defer_frame(interp, result);
    if (result.is_ok() && !body.items.empty() &&
        (body.items[0]->kind == StmtKind::Tələb || body.items[0]->kind == StmtKind::Zəmanət))
        [[unlikely]] {
        Flow post = check_postconditions(interp, body, result.value(), frame);
        if (!post.is_ok()) result = std::move(post);
    }
    return result;
}

// An expression body. Its one flow is built in the caller's place.
[[gnu::always_inline]] inline Flow run_expression_body(Interpreter& interp,
                                                       const Expression& expression,
                                                       Environment& frame) {
    Flow result = eval_expression(interp, expression, frame);
    if (result.kind() == Flow::Return) result.settle_as_ok();
    return result;
}

// The body of a tree-walked call in its bound frame.
[[gnu::always_inline]] inline Flow run_function_body(Interpreter& interp, const UserFunction& f,
                                                     Environment& frame) {
    if (f.is_generator) return create_coroutine(interp, f, EnvRef(&frame));
    if (const Expression* expression = function_expression(f))
        return run_expression_body(interp, *expression, frame);
    return run_block_body(interp, *function_block(f), frame);
}

Flow bind_frame(Interpreter& interp, const UserFunction& f, const Value& self,
                const ParameterList& params, std::span<Value> args,
                const std::span<NamedArg>& named, const std::optional<Yer>& span,
                Environment& frame);

}  // namespace

namespace {

Flow call_on_fresh_stack(Interpreter& interp, const UserFunction& f, std::span<Value> args,
                         const std::span<NamedArg>& named, const std::optional<Yer>& span);

// The frame, binding and body of a call on the tree walker, in its two
// forms: inside a generator body the frame registers its scope. `self` is
// the receiver bound as `özü`: the function's own, or the one a method
// call gives.
template <bool kInBody>
[[gnu::always_inline]] inline Flow call_in_tree_frame(Interpreter& interp, const UserFunction& f,
                                                      const Value& self, std::span<Value> args,
                                                      const std::span<NamedArg>& named,
                                                      const std::optional<Yer>& span) {
    const ParameterList& params = *function_params(f);
    BasicTreeFrame<kInBody> frame(interp, new Environment(EnvRef(function_closure(f))));
    if (f.plain_params && args.size() == params.items.size() && named.empty() && self.is_empty() &&
        !f.owner_class) [[likely]] {
        if (args.size() > EnvSlots::kInline) frame->slots.reserve(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            Value& arg = args[i];
            if (is_struct_instance(arg)) [[unlikely]]
                arg = instance_copy(arg.as<Instance>());
            frame->define_new(params.items[i].ad, std::move(arg), false);
        }
    } else {
        TRY(bind_frame(interp, f, self, params, args, named, span, *frame));
    }
    return run_function_body(interp, f, *frame);
}

// A call on the tree walker: depth limit, stack, frame, binding, body.
template <bool kInBody>
[[gnu::always_inline]] inline Flow call_in_tree_as(Interpreter& interp, const UserFunction& f,
                                                   std::span<Value> args,
                                                   const std::span<NamedArg>& named,
                                                   const std::optional<Yer>& span) {
    if (interp.call_depth + 1 > kMaxCallDepth || stack_nearly_exhausted() || attention_pending())
        [[unlikely]] {
        attend_if_pending(interp);
        if (interp.call_depth + 1 > kMaxCallDepth) return call_depth_error(span);
        if (stack_nearly_exhausted()) return call_on_fresh_stack(interp, f, args, named, span);
    }
    DepthGuard depth(interp);
    if (const Machine* machine = interp.machine)
        if (const CompiledCode* code = machine->compile_function(f))
            return machine->call_function(interp, f, *code, args, named, span);
    return call_in_tree_frame<kInBody>(interp, f, f.bound_self, args, named, span);
}

[[gnu::noinline]] Flow call_in_tree_outside_body(Interpreter& interp, const UserFunction& f,
                                                 std::span<Value> args,
                                                 const std::span<NamedArg>& named,
                                                 const std::optional<Yer>& span) {
    return call_in_tree_as<false>(interp, f, args, named, span);
}
[[gnu::noinline, gnu::cold]] Flow call_in_tree_in_body(Interpreter& interp, const UserFunction& f,
                                                       std::span<Value> args,
                                                       const std::span<NamedArg>& named,
                                                       const std::optional<Yer>& span) {
    return call_in_tree_as<true>(interp, f, args, named, span);
}

// The form is chosen in the caller's frame: a call inside a body, whose
// stack is kept while the body waits, takes one frame, not two.
[[gnu::always_inline]] inline Flow call_in_tree(Interpreter& interp, const UserFunction& f,
                                                std::span<Value> args,
                                                const std::span<NamedArg>& named,
                                                const std::optional<Yer>& span) {
    if (interp.current_yielder) [[unlikely]]
        return call_in_tree_in_body(interp, f, args, named, span);
    return call_in_tree_outside_body(interp, f, args, named, span);
}

// A method's call on the tree walker with its receiver beside it, in the
// caller's form; the caller has made sure the plain call applies.
template <bool kInBody>
[[gnu::noinline]] Flow call_method_in_tree(Interpreter& interp, const UserFunction& f,
                                           const Value& self, std::span<Value> args,
                                           const std::span<NamedArg>& named,
                                           const std::optional<Yer>& span) {
    DepthGuard depth(interp);
    return call_in_tree_frame<kInBody>(interp, f, self, args, named, span);
}

namespace {

// A call moved to a fresh stack, and the result it gave there.
struct FreshStackCall {
    Interpreter& interp;
    const UserFunction& function;
    std::span<Value> args;
    const std::span<NamedArg>& named;
    const std::optional<Yer>& span;
    Flow result;
};

void run_fresh_stack_call(void* raw) {
    auto& call = *static_cast<FreshStackCall*>(raw);
    call.result = call_in_tree(call.interp, call.function, call.args, call.named, call.span);
}

}  // namespace

// The stack is nearly used up, however deep the nesting of each function
// (the parser bounds it) and the native calls between them: the call runs
// on a fresh stack, as deep as the call-depth limit allows. Only when none
// can be had does the call fail, naming the cause.
[[gnu::noinline]] Flow call_on_fresh_stack(Interpreter& interp, const UserFunction& f,
                                           std::span<Value> args, const std::span<NamedArg>& named,
                                           const std::optional<Yer>& span) {
    FreshStackCall call{interp, f, args, named, span, Flow::ok()};
    if (!run_on_fresh_stack(&run_fresh_stack_call, &call, FreshStack::Deeper))
        return fresh_stack_error(interp, span);
    return std::move(call.result);
}

// The receiver, the class and the arguments of any call that the direct
// binding does not take.
[[gnu::noinline]] Flow bind_frame(Interpreter& interp, const UserFunction& f, const Value& self,
                                  const ParameterList& params, std::span<Value> args,
                                  const std::span<NamedArg>& named, const std::optional<Yer>& span,
                                  Environment& frame) {
    const EvaluatorNames& names = evaluator_names();
    frame.slots.reserve(static_cast<uint32_t>(params.items.size()) +
                        (self.is_empty() ? (f.owner_class ? 1 : 0) : 2));
    const Rc<ClassDef>* class_def = &f.owner_class;
    if (!self.is_empty()) {
        frame.define_new(names.özü, Value(self), false);
        if (!*class_def && self.is(Value::Instance)) class_def = &self.as<Instance>().class_def;
    }
    if (*class_def) frame.define_new(names.sinif, Value::from(*class_def), false);
    // A method's plain parameters go in after the two names, unless one of
    // them is named so (the argument then takes the name's place).
    if (f.plain_params && args.size() == params.items.size() && named.empty()) {
        for (size_t i = 0; i < args.size(); ++i) {
            const TextRef& name = params.items[i].ad;
            Value& arg = args[i];
            if (is_struct_instance(arg)) [[unlikely]]
                arg = instance_copy(arg.as<Instance>());
            if (name_equal(*name, *names.özü) || name_equal(*name, *names.sinif)) [[unlikely]]
                env_define(frame, name, std::move(arg), false);
            else
                frame.define_new(name, std::move(arg), false);
        }
        return Flow::ok();
    }
    return bind_arguments(interp, f, self, params, args, named, span, frame);
}

// Forwarding, async calls and memoized calls.
[[gnu::noinline]] Flow call_user_function_special(Interpreter& interp, const UserFunction& f,
                                                  std::span<Value> args,
                                                  const std::span<NamedArg>& named,
                                                  const std::optional<Yer>& span) {
    if (!f.forward_to.is_empty()) {
        std::vector<Value> positional;
        positional.reserve(args.size() + 1);
        if (!f.bound_self.is_empty()) positional.push_back(f.bound_self);
        for (Value& v : args)
            positional.push_back(std::move(v));
        Value target = f.forward_to;
        FrameHeld held(interp, target, positional);
        return call_value(interp, target, positional, named, span);
    }
    if (f.is_async && !f.is_generator) return async_task(f, args, named, span);

    MemoTable* memo = function_memo(f);
    if (!memo || !named.empty()) return call_in_tree(interp, f, args, named, span);
    MemoKey key = memo_key_from_args(args);
    // A bound method keys on its receiver too: one object never gets
    // another's cached result.
    if (!f.bound_self.is_empty()) key.insert(key.begin(), memo_key_part(f.bound_self));
    auto found = memo->entries.find(key);
    if (found != memo->entries.end()) return found->second;
    Flow result = call_in_tree(interp, f, args, named, span);
    if (result.is_ok()) memo->entries.insert_or_assign(std::move(key), result.value());
    return result;
}

}  // namespace

namespace {

// Forwarding, an asynchronous call or a memo table: steps that come before
// the tree walker's call.
inline bool needs_special_call(const UserFunction& f) noexcept {
    return !f.forward_to.is_empty() || (f.is_async && !f.is_generator) || function_memo(f);
}

}  // namespace

Flow call_user_function(Interpreter& interp, const UserFunction& f, std::span<Value> args,
                        std::span<NamedArg> named, const std::optional<Yer>& span) {
    if (needs_special_call(f)) [[unlikely]]
        return call_user_function_special(interp, f, args, named, span);
    return call_in_tree(interp, f, args, named, span);
}

Flow call_user_method(Interpreter& interp, const UserFunction& f, const Value& self,
                      std::span<Value> args, std::span<NamedArg> named,
                      const std::optional<Yer>& span) {
    // The plain case runs with the receiver beside the function; any other
    // (compiled code, a generator, forwarding, an asynchronous or memoized
    // method, a function already bound, the checks before a call) takes
    // the bound copy.
    if (interp.machine || !f.bound_self.is_empty() || f.is_generator || needs_special_call(f) ||
        interp.call_depth + 1 > kMaxCallDepth || stack_nearly_exhausted() || attention_pending())
        [[unlikely]] {
        Rc<UserFunction> bound = bind_method(f, self);
        FrameHeld held(interp, bound);
        return call_user_function(interp, *bound, args, named, span);
    }
    if (interp.current_yielder) [[unlikely]]
        return call_method_in_tree<true>(interp, f, self, args, named, span);
    return call_method_in_tree<false>(interp, f, self, args, named, span);
}

// --- Repeated calls ----------------------------------------------------------------------

RepeatedCall::RepeatedCall(Interpreter& interp, const Value& callee, uint32_t argc)
    : m_interp(interp), m_callee(callee), m_argc(argc) {
    if (!callee.is(Value::Function) || !interp.machine) return;
    m_direct = interp.machine->open_repeated_call(m_entry, callee.as<UserFunction>(), argc);
}

RepeatedCall::~RepeatedCall() {
    if (m_direct) m_interp.machine->close_repeated_call(m_entry);
}

Flow RepeatedCall::call(std::span<Value> args) {
    if (!m_direct || args.size() != m_argc) [[unlikely]]
        return call_value(m_interp, m_callee, args, {}, std::nullopt);
    // The checks of `call_in_tree`; where one fails, the general call
    // decides (the depth error, a fresh stack, the stop).
    if (m_interp.call_depth + 1 > kMaxCallDepth || stack_nearly_exhausted() || attention_pending())
        [[unlikely]]
        return call_value(m_interp, m_callee, args, {}, std::nullopt);
    DepthGuard depth(m_interp);
    return m_interp.machine->call_repeated(m_interp, m_entry, args);
}

// --- Call expressions ------------------------------------------------------------------

Flow eval_call_arguments(Interpreter& interp, const std::vector<Arqument>& arguments,
                         Environment& scope, std::optional<Yer> span, CallArguments& out) {
    out.positional.reserve(arguments.size());
    FrameHeld held(interp, out.positional, out.named);
    for (const Arqument& arg : arguments) {
        Value v = TRY(eval_expression(interp, *arg.dəyər, scope));
        FrameHeld held_value(interp, v);
        if (arg.yayma) {
            // Collected first: a range too big to hold fails before it is
            // walked.
            ValueIterator it = TRY(iterate_value(interp, v, span));
            std::vector<Value> items = TRY(iterator_collect(it, interp, span));
            out.positional.insert(out.positional.end(), std::make_move_iterator(items.begin()),
                                  std::make_move_iterator(items.end()));
        } else if (arg.adlı_yayma) {
            TRY(spread_named_dict(v, out.named, arg.dəyər->yer));
        } else if (!arg.ad) {
            out.positional.push_back(std::move(v));
        } else {
            set_named_value(out.named, arg.ad, std::move(v));
        }
    }
    return Flow::ok();
}

namespace {

constexpr size_t kInlineArgs = 6;

// Up to `kInlineArgs` values on the stack, constructed only as far as used.
class InlineArgs {
public:
    InlineArgs() = default;
    InlineArgs(const InlineArgs&) = delete;
    InlineArgs& operator=(const InlineArgs&) = delete;
    [[gnu::always_inline]] ~InlineArgs() {
        // Numbers, the common arguments, have nothing to let go.
        for (size_t i = 0; i < m_size; ++i)
            if (data()[i].is_heap()) data()[i].~Value();
    }
    void push(Value v) noexcept { new (&data()[m_size++]) Value(std::move(v)); }
    std::span<Value> span() noexcept { return {data(), m_size}; }
    // For `FrameHeldBy`: what the arguments hold.
    static void note(const void* where, HeldSnapshot& snapshot) {
        auto& args = *static_cast<InlineArgs*>(const_cast<void*>(where));
        for (const Value& v : args.span())
            snapshot.value(v);
    }

private:
    Value* data() noexcept { return reinterpret_cast<Value*>(m_storage); }
    alignas(Value) unsigned char m_storage[kInlineArgs * sizeof(Value)];
    size_t m_size = 0;
};

// Positional arguments without names or spreads go into a small array on
// the stack; anything else takes the general path.
inline bool plain_arguments(const Expression::Çağırış& call) {
    return call.yalnız_mövqeli && call.arqumentlər.size() <= kInlineArgs;
}

// Arguments with names or spreads. With `builtin` set, `callee` is the
// receiver of that built-in method; an object as `receiver` is the one an
// unbound method is called on.
[[gnu::noinline]] Flow call_with_general_arguments(Interpreter& interp, const Value& callee,
                                                   MethodName builtin,
                                                   const std::vector<Arqument>& arguments,
                                                   Environment& scope, Yer span,
                                                   const Value& receiver = Value()) {
    CallArguments evaluated;
    TRY(eval_call_arguments(interp, arguments, scope, span, evaluated));
    FrameHeld held(interp, evaluated.positional, evaluated.named);
    if (builtin != MethodName::None)
        return with_call_span(
            call_builtin_method(interp, callee, builtin, evaluated.positional, evaluated.named),
            span);
    if (receiver.is(Value::Instance))
        return call_user_method(interp, callee.as<UserFunction>(), receiver, evaluated.positional,
                                evaluated.named, span);
    return call_value(interp, callee, evaluated.positional, evaluated.named, span);
}

// The receivers whose built-in methods a call reaches without a bound
// method: the common data types.
constexpr uint32_t kDirectMethodTags = 1u << Value::Int | 1u << Value::Float | 1u << Value::Text |
                                       1u << Value::List | 1u << Value::Dict | 1u << Value::Set |
                                       1u << Value::Tuple | 1u << Value::Generator;

// The callee of `a.m(...)`: the member of the receiver. `boş` through `?.`
// sets `absent`, and the call is skipped. A built-in method of a common
// data type that no extension shadows sets `builtin` and gives the
// receiver itself. A native object's methods reach their object only
// through the state's owner link, so such a receiver is handed to
// `keep_alive` and lives until the call returns (`obj().m()`). An object's
// own method is given unbound, with the object in `keep_alive`: the call
// binds it.
[[gnu::noinline]] Flow member_callee(Interpreter& interp, const Expression::Üzv& member,
                                     Environment& scope, bool& absent, MethodName& builtin,
                                     Value& keep_alive) {
    Value receiver;
    if (!eval_leaf(*member.obyekt, scope, receiver))
        receiver = TRY(eval_expression(interp, *member.obyekt, scope));
    if (receiver.is_null() && member.təhlükəsiz) {
        absent = true;
        return Value();
    }
    MethodName method = direct_builtin_method(interp, receiver, *member.ad);
    if (method != MethodName::None) {
        builtin = method;
        return receiver;
    }
    if (receiver.is(Value::Instance))
        if (const Rc<UserFunction>* method = instance_plain_method(receiver, *member.ad)) {
            keep_alive = std::move(receiver);
            return Value::from(*method);
        }
    Flow callee = Value();
    if (interp.current_yielder) [[unlikely]] {
        // A getter may run a `ver`.
        FrameHeld held(interp, receiver);
        callee = read_member(interp, receiver, *member.ad, false, member.yer);
    } else {
        callee = read_member(interp, receiver, *member.ad, false, member.yer);
    }
    if (receiver.is(Value::NativeObject)) keep_alive = std::move(receiver);
    return callee;
}

}  // namespace

namespace {

// `a.m(...)` of an object's own method `method`, which the call binds to
// the object.
template <bool kInBody>
[[gnu::noinline]] Flow call_object_method(Interpreter& interp, const Expression::Çağırış& call,
                                          const Value& method, const Value& object,
                                          Environment& scope) {
    const std::vector<Arqument>& arguments = call.arqumentlər;
    FrameHeldIn<kInBody, 2> held(interp, method, object);
    if (!plain_arguments(call)) [[unlikely]]
        return call_with_general_arguments(interp, method, MethodName::None, arguments, scope,
                                           call.yer, object);
    InlineArgs args;
    FrameHeldByIn<kInBody> held_args(interp, &args, &InlineArgs::note);
    for (const Arqument& arg : arguments) {
        Flow v = eval_expression(interp, *arg.dəyər, scope);
        if (!v.is_ok()) return v;
        args.push(std::move(v.value()));
    }
    return call_user_method(interp, method.as<UserFunction>(), object, args.span(), {}, call.yer);
}

// The plain arguments of `call` (`plain_arguments`) into `args`; false with
// the error in `failed` when one fails (left empty otherwise, so that a
// call that goes well has no flow of its own to let go).
[[gnu::always_inline]] inline bool eval_plain_arguments(Interpreter& interp,
                                                        const Expression::Çağırış& call,
                                                        Environment& scope, InlineArgs& args,
                                                        std::optional<Flow>& failed) {
    for (const Arqument& arg : call.arqumentlər) {
        const Expression& argument = *arg.dəyər;
        if (argument.kind == ExprKind::İkili) {
            int64_t integer;
            if (int_expression(argument.as<Expression::İkili>(), scope, integer)) {
                args.push(Value::from_int(integer));
                continue;
            }
        } else {
            Value leaf;
            if (eval_leaf(argument, scope, leaf)) {
                args.push(std::move(leaf));
                continue;
            }
        }
        // Calls nested in arguments are evaluated before any of them is
        // made: past the stack's reserve the argument goes on on a fresh
        // stack.
        Flow v = argument.kind == ExprKind::Çağırış && past_stack_reserve()
                     ? eval_expression(interp, argument, scope)
                     : eval_inner(interp, argument, scope);
        if (!v.is_ok()) [[unlikely]] {
            failed.emplace(std::move(v));
            return false;
        }
        args.push(std::move(v.value()));
    }
    return true;
}

// One reference to a called function, for the call's length: taken and let
// go in the caller's code, where a `Value` would cost two calls.
class HeldFunction {
public:
    explicit HeldFunction(const UserFunction& f) noexcept : m_function(&f) { f.rc_increment(); }
    HeldFunction(const HeldFunction&) = delete;
    HeldFunction& operator=(const HeldFunction&) = delete;
    ~HeldFunction() {
        if (m_function->rc_decrement()) [[unlikely]]
            drop(m_function);
    }

private:
    // The last reference went here: the record goes as a value's would.
    [[gnu::cold, gnu::noinline]] static void drop(const UserFunction* f) noexcept {
        Value::from(Rc<UserFunction>(const_cast<UserFunction*>(f)));
    }
    const UserFunction* m_function;
};

// A call expression, in its two forms: inside a generator body the callee,
// the receiver kept alive and the arguments evaluated so far are held
// across what evaluates the rest and across the call. `bound` is the value
// of a callee that is a bound name, or null.
template <bool kInBody>
[[gnu::always_inline]] inline Flow eval_call_general(Interpreter& interp,
                                                     const Expression::Çağırış& call,
                                                     Environment& scope, const Value* bound) {
    const Expression& callee_expression = *call.funksiya;
    Value callee;
    // Set when `callee` is the receiver of this built-in method.
    MethodName builtin = MethodName::None;
    Value receiver;
    if (bound) {
        callee = *bound;
    } else if (!eval_leaf(callee_expression, scope, callee)) {
        if (callee_expression.kind == ExprKind::Üzv) {
            bool absent = false;
            callee = TRY(member_callee(interp, callee_expression.as<Expression::Üzv>(), scope,
                                       absent, builtin, receiver));
            if (absent) return Value();
            if (receiver.is(Value::Instance))
                return call_object_method<kInBody>(interp, call, callee, receiver, scope);
        } else {
            callee = TRY(eval_expression(interp, callee_expression, scope));
        }
    }
    const std::vector<Arqument>& arguments = call.arqumentlər;
    FrameHeldIn<kInBody, 2> held(interp, callee, receiver);
    if (!plain_arguments(call)) [[unlikely]]
        return call_with_general_arguments(interp, callee, builtin, arguments, scope, call.yer);
    InlineArgs args;
    FrameHeldByIn<kInBody> held_args(interp, &args, &InlineArgs::note);
    std::optional<Flow> failed;
    if (!eval_plain_arguments(interp, call, scope, args, failed)) return std::move(*failed);
    if (builtin != MethodName::None)
        return with_call_span(call_builtin_method(interp, callee, builtin, args.span(), {}),
                              call.yer);
    if (callee.is(Value::Function)) {
        // `call_user_function` without its extra frame.
        const UserFunction& f = callee.as<UserFunction>();
        const std::optional<Yer> span = call.yer;
        if (needs_special_call(f)) [[unlikely]]
            return call_user_function_special(interp, f, args.span(), {}, span);
        return call_in_tree(interp, f, args.span(), {}, span);
    }
    return call_value(interp, callee, args.span(), {}, call.yer);
}

// The commonest call: a name bound to the script function `f`, with
// positional arguments, outside a generator body.
[[gnu::always_inline]] inline Flow eval_call_named_function(Interpreter& interp,
                                                            const Expression::Çağırış& call,
                                                            Environment& scope,
                                                            const UserFunction& f) {
    // Held across the arguments, which may bind the name anew, and the call.
    HeldFunction held(f);
    InlineArgs args;
    std::optional<Flow> failed;
    if (!eval_plain_arguments(interp, call, scope, args, failed)) return std::move(*failed);
    const std::optional<Yer> span = call.yer;
    if (needs_special_call(f)) [[unlikely]]
        return call_user_function_special(interp, f, args.span(), {}, span);
    return call_in_tree(interp, f, args.span(), {}, span);
}

// A call whose callee is the name bound to `bound`, not the commonest.
[[gnu::noinline]] Flow eval_call_bound_name(Interpreter& interp, const Expression::Çağırış& call,
                                            Environment& scope, const Value* bound) {
    return eval_call_general<false>(interp, call, scope, bound);
}

}  // namespace

// The commonest call, a name bound to a script function with positional
// arguments, is made in place; the rest go the general way.
Flow eval_call_outside_body(Interpreter& interp, const Expression::Çağırış& call,
                            Environment& scope) {
    const Expression& callee_expression = *call.funksiya;
    if (callee_expression.kind != ExprKind::Ad)
        return eval_call_bound_name(interp, call, scope, nullptr);
    const auto& name = callee_expression.as<Expression::Ad>();
    const Value* bound = env_find_value(scope, *name.ad, name.slot_hint);
    if (bound && bound->is(Value::Function) && plain_arguments(call)) [[likely]]
        return eval_call_named_function(interp, call, scope, bound->as<UserFunction>());
    return eval_call_bound_name(interp, call, scope, bound);
}
Flow eval_call_other_outside_body(Interpreter& interp, const Expression::Çağırış& call,
                                  Environment& scope) {
    return eval_call_general<false>(interp, call, scope, nullptr);
}
[[gnu::cold]] Flow eval_call_in_body(Interpreter& interp, const Expression::Çağırış& call,
                                     Environment& scope) {
    return eval_call_general<true>(interp, call, scope, nullptr);
}

MethodName direct_builtin_method(const Interpreter& interp, const Value& receiver,
                                 const Text& name) {
    if (receiver.tag() >= 32 || !(kDirectMethodTags >> receiver.tag() & 1)) return MethodName::None;
    MethodName method = builtin_method_id(name);
    if (!type_has_method(receiver.tag(), method) ||
        find_extension_member(interp, receiver, name.view()))
        return MethodName::None;
    return method;
}

bool find_extension_member(const Interpreter& interp, const Value& receiver,
                           std::string_view name) {
    if (interp.extensions.empty()) return false;
    auto it = interp.extensions.find(value_type_name(receiver));
    if (it == interp.extensions.end()) return false;
    return it->second.contains(name);
}

}  // namespace sirav
