#include "icra/icraci/funksiya_qeydi.h"

#include <algorithm>

#include "deyer/yerli.h"
#include "emeliyyat/dilim.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/cagiris_komekci.h"
#include "ortaq/fx_hash.h"
#include "ortaq/interner.h"

namespace sirav {

namespace {

bool has_word(std::span<const TextRef> names, std::string_view word) {
    for (const TextRef& n : names)
        if (n && n->view() == word) return true;
    return false;
}

bool parameters_plain(const ParameterList& params) {
    for (size_t i = 0; i < params.items.size(); ++i) {
        const Parametr& p = params.items[i];
        if (p.variadic || p.adlı_variadic || p.yalnız_adlı || p.xassə_görünüşü || p.tip)
            return false;
        for (size_t j = 0; j < i; ++j)
            if (name_equal(*p.ad, *params.items[j].ad)) return false;
    }
    return true;
}

// A function's name is interned, as a parse's names already are.
TextRef own_name(TextRef name) {
    if (name->interned()) return name;
    return intern_text(name->view());
}

}  // namespace

FunctionFlags method_attribute_flags(std::span<const TextRef> annotations,
                                     std::span<const TextRef> decorator_names) {
    FunctionFlags flags;
    flags.memoize = has_word(annotations, "yaddaşla") || has_word(decorator_names, "yaddaşla");
    flags.lazy = has_word(annotations, "tənbəl") || has_word(decorator_names, "tənbəl");
    flags.is_static = has_word(annotations, "statik") || has_word(decorator_names, "statik");
    return flags;
}

FunctionFlags declaration_flags(const Funksiya& declaration) {
    std::vector<TextRef> decorators;
    decorators.reserve(declaration.bəzəyicilər.size());
    for (const Annotasiya& a : declaration.bəzəyicilər)
        decorators.push_back(a.ad);
    return method_attribute_flags(declaration.annotasiyalar, decorators);
}

Rc<UserFunction> make_user_function(TextRef name, Block body, Params params,
                                    EnvRef closure, bool is_async, bool is_generator,
                                    Rc<ClassDef> owner_class, FunctionFlags flags) {
    auto f = make_rc<UserFunction>();
    f->body_kind = UserFunction::Blok;
    f->body = body ? std::move(body) : make_rc<StatementList>();
    f->name = own_name(std::move(name));
    f->params = params ? std::move(params) : make_rc<ParameterList>();
    f->plain_params = parameters_plain(*function_params(*f));
    if (closure) closure->mark_captured();
    f->closure = std::move(closure);
    f->owner_class = std::move(owner_class);
    if (flags.memoize) f->memo = make_rc<MemoTable>();
    f->is_async = is_async;
    f->is_generator = is_generator;
    f->memoize = flags.memoize;
    f->lazy = flags.lazy;
    f->is_static = flags.is_static;
    return f;
}

Rc<UserFunction> make_expression_function(TextRef name, ExprRef body, Params params,
                                          EnvRef closure, bool is_async, bool is_generator) {
    auto f = make_rc<UserFunction>();
    f->body_kind = UserFunction::İfadə;
    f->body = std::move(body);
    f->name = own_name(std::move(name));
    f->params = params ? std::move(params) : make_rc<ParameterList>();
    f->plain_params = parameters_plain(*function_params(*f));
    if (closure) closure->mark_captured();
    f->closure = std::move(closure);
    f->is_async = is_async;
    f->is_generator = is_generator;
    return f;
}

Rc<UserFunction> copy_user_function(const UserFunction& function) {
    auto f = make_rc<UserFunction>();
    f->body_kind = function.body_kind;
    f->body = function.body;
    f->bound_self = function.bound_self;
    f->forward_to = function.forward_to;
    f->name = function.name;
    f->params = function.params;
    f->plain_params = function.plain_params;
    f->closure = function.closure;
    f->owner_class = function.owner_class;
    f->memo = function.memo;
    f->is_async = function.is_async;
    f->is_generator = function.is_generator;
    f->memoize = function.memoize;
    f->lazy = function.lazy;
    f->is_static = function.is_static;
    return f;
}

Rc<UserFunction> bind_method(const UserFunction& function, Value receiver) {
    Rc<UserFunction> bound = copy_user_function(function);
    bound->bound_self = std::move(receiver);
    return bound;
}

Rc<UserFunction> class_find_method(const ClassDef& class_def, const Text& name) {
    for (const ClassDef* c = &class_def; c; c = c->base.get())
        if (const Rc<UserFunction>* m = c->methods.find(name)) return *m;
    return {};
}

Rc<UserFunction> class_find_method(const ClassDef& class_def, std::string_view name) {
    for (const ClassDef* c = &class_def; c; c = c->base.get())
        if (const Rc<UserFunction>* m = c->methods.find(name)) return *m;
    return {};
}

std::vector<TextRef> collect_abstract_method_names(std::span<const TextRef> inherited,
                                                   const ClassDef& class_def) {
    std::vector<TextRef> missing;
    for (const TextRef& name : inherited)
        if (!class_find_method(class_def, *name)) missing.push_back(name);
    return missing;
}

std::vector<std::string> annotation_type_names(const std::vector<TypeAnnotation>& annotations) {
    std::vector<std::string> out;
    for (const TypeAnnotation& a : annotations)
        if (a.kind == TypeAnnotation::Ad) out.push_back(type_annotation_name(a));
    return out;
}

std::vector<TextRef> names_with_prefix(std::span<const TextRef> names, std::string_view prefix,
                                       size_t limit) {
    std::vector<TextRef> out;
    for (const TextRef& n : names) {
        if (out.size() >= limit) break;
        if (n->view().substr(0, prefix.size()) == prefix) out.push_back(n);
    }
    return out;
}

std::vector<const ParameterList*> constructor_parameters(const std::vector<StmtRef>& members) {
    std::vector<const ParameterList*> out;
    for (const StmtRef& m : members)
        if (m->kind == StmtKind::Qurucu) {
            const auto& q = m->as<Statement::Qurucu>();
            if (q.qurucu) out.push_back(q.qurucu->parametrlər.get());
        }
    return out;
}

std::vector<TextRef> parameter_names(const std::vector<Parametr>& parameters) {
    std::vector<TextRef> out;
    out.reserve(parameters.size());
    for (const Parametr& p : parameters)
        out.push_back(intern_text(p.ad));
    return out;
}

uint64_t class_system_hash(std::string_view name) noexcept {
    return fx_hash_text(name);
}

namespace {

struct UnboundMethod : NativeState {
    explicit UnboundMethod(Rc<UserFunction> m) : method(Value::from(std::move(m))) {}
    Value method;  // the function

    void held_values(HeldValueVisitor& visit) override { visit(method); }
};

Flow call_unbound_method(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                         std::span<NamedArg> named) {
    const UserFunction& method = self.state_as<UnboundMethod>().method.as<UserFunction>();
    if (args.empty())
        return runtime_error_new(
            "ArqumentXətası",
            format_message("`{}` metodu `özü` arqumenti olmadan çağırıldı", {method.name->view()}),
            "SRV-R022");
    Rc<UserFunction> bound = bind_method(method, std::move(args[0]));
    return call_user_function(interp, *bound, args.subspan(1), named, std::nullopt);
}

}  // namespace

Value unbound_method_value(Rc<UserFunction> method) {
    std::string_view name = method->name->view();
    return native_function_new(name, 0, std::nullopt, &call_unbound_method,
                               make_rc<UnboundMethod>(std::move(method)));
}

}  // namespace sirav
