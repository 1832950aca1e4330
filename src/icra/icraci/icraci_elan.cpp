// The statement kinds that `exec_statement` hands on
// (`exec_statement_rest`): the declarations (functions, classes,
// interfaces, enums, mixins, extensions, type aliases, modules, imports,
// `global`), the contract statements and the postconditions, `ver`,
// `gecikdir`, resource blocks, increments and the statements that do
// nothing at run time. `at` and `cəhd` … `tut` … `nəhayət` go on to
// cehd.cpp.
#include "deyer/deyerler.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "icra/asinxron/generator.h"
#include "icra/icraci/agac_cercevesi.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/cagiris_komekci.h"
#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/idxal.h"
#include "icra/icraci/menimsetme.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/icraci/proses.h"
#include "icra/sinif/sinifler.h"

namespace sirav {

namespace {

// The function is bound under its name before any decorator runs. While `interp.hoisting` is set
// it stops there, so the name can be used early but is still undecorated. Running the declaration
// again with the flag clear builds a new function object, defines the name again and then
// decorates it.
Flow exec_function_declaration(Interpreter& interp, const Statement& s, Environment& scope) {
    const Funksiya& f = *s.as<Statement::Funksiya>().funksiya;
    // The closure refers to the live scope rather than a copy, so the body sees names that are
    // defined in that scope later on.
    Rc<UserFunction> function =
        make_user_function(f.ad, f.gövdə, f.parametrlər, EnvRef(&scope), f.asinxron, f.generator,
                           {}, declaration_flags(f));
    env_define(scope, f.ad, Value::from(std::move(function)), false);
    if (interp.hoisting) return Flow::ok();
    return apply_declaration_decorators(interp, s, scope);
}

// The body runs in its own child scope, hoisting pass first and main pass second, and what that
// scope then holds becomes the module value. The outer name is defined only after both passes
// succeed, so a failing body binds nothing here, and the body cannot reach the module through this
// binding while it runs.
Flow exec_module(Interpreter& interp, const Statement::Modul& s, Environment& scope) {
    EnvRef module_scope = env_new_child(EnvRef(&scope));
    // Gives `body` an object with static lifetime to refer to when the module has no body; both
    // passes then run over nothing and the module is built from an empty scope.
    static const std::vector<StmtRef> kNone;
    const std::vector<StmtRef>& body = s.gövdə ? s.gövdə->items : kNone;
    TRY(hoist_program(interp, body, *module_scope));
    TRY(exec_main_pass(interp, body, *module_scope));
    env_define(scope, s.ad, module_from_scope(s.ad->view(), *module_scope), false);
    return Flow::ok();
}

// Shared by assertions and preconditions, which differ only in default text, error kind and code.
// The user's message expression is evaluated only after the condition has failed, so its side
// effects never happen on success. If that expression itself fails, its error is returned in place
// of the assertion error.
Flow exec_assertion(Interpreter& interp, const Statement& s, const Expression& condition,
                    const ExprRef& message, std::string default_message, std::string_view kind,
                    std::string_view code, Environment& scope) {
    Value holds = TRY(eval_bool_expression(interp, condition, scope));
    if (holds.as_bool()) return Flow::ok();
    std::string text = std::move(default_message);
    if (message) {
        Value m = TRY(eval_expression(interp, *message, scope));
        text = TRY(value_to_text(interp, m));
    }
    return runtime_error_with_span(kind, std::move(text), s.yer, code);
}

Flow expectation_error(std::string message, Yer span) {
    return runtime_error_with_span("GözləntiXətası", std::move(message), span, "SRV-R023");
}

// Handles two forms. With `xəta` set, the expression must end in an error of a matching kind, and
// finishing normally is the failure. Otherwise the expression is a condition that must hold, and a
// comparison gets a message showing both operands.
Flow exec_expectation(Interpreter& interp, const Statement::Gözlənti& s, Environment& scope) {
    std::string_view source = s.mətn ? s.mətn->view() : "";
    if (s.xəta) {
        std::string expected = s.xəta_tipi ? s.xəta_tipi->str() : "Xəta";
        // The outcome is kept as a `Flow` instead of going through `TRY`, which would pass on the
        // very error this form is waiting for.
        Flow r = eval_expression(interp, *s.ifadə, scope);
        if (r.is_ok()) {
            std::string head = s.xəta_tipi
                                   ? format_message("`{}` gözlənilirdi, xəta atılmadı", {expected})
                                   : std::string("xəta gözlənilirdi, atılmadı");
            return expectation_error(format_message("{}\n  ifadə: {}", {head, source}), s.yer);
        }
        // An outcome that is neither a value nor an error, such as a cancel, goes on unchanged.
        // Only after this test may `r.error()` be read; `e` refers into `r`, so `r` must outlive
        // the message built from it.
        if (!r.is_error()) return r;
        const RuntimeError& e = r.error();
        if (error_kind_is_a(e.kind->view(), expected)) return Flow::ok();
        return expectation_error(format_message("`{}` gözlənilirdi, `{}` atıldı: {}\n  ifadə: {}",
                                                {expected, e.kind->view(), e.message, source}),
                                 s.yer);
    }
    // A comparison is taken apart so that its operands can be reported. For `x + 1 == 5` with `x`
    // at 3, the message gives 4 as `sol` and 5 as `sağ`. Each operand is evaluated once and the
    // same values serve both the test and the message, since evaluating them again could repeat
    // side effects or show different values.
    const Expression& e = *s.ifadə;
    if (e.kind == ExprKind::İkili) {
        const auto& b = e.as<Expression::İkili>();
        if (is_comparison(b.op_code)) {
            Value left = TRY(eval_expression(interp, *b.sol, scope));
            Value right = TRY(eval_expression(interp, *b.sağ, scope));
            Value result = TRY(binary_operation(interp, b.op_code, left, right, b.yer));
            // Only a real bool that is true passes; a comparison that yields some other type of
            // value counts as unmet.
            if (result.is_bool() && result.as_bool()) return Flow::ok();
            std::string l = TRY(value_quoted_text(interp, left));
            std::string r = TRY(value_quoted_text(interp, right));
            return expectation_error(
                format_message("gözlənti ödənmədi: {}\n  sol: {}\n  sağ: {}", {source, l, r}),
                s.yer);
        }
    }
    Value holds = TRY(eval_bool_expression(interp, e, scope));
    if (holds.as_bool()) return Flow::ok();
    return expectation_error(format_message("gözlənti ödənmədi: {}", {source}), s.yer);
}

// Inside a frame the expression is queued unevaluated together with its scope, so it will see the
// values its variables have when it finally runs, and the stored reference keeps that scope
// available until then. With no frame to wait for, it is evaluated at once.
Flow exec_defer(Interpreter& interp, const Statement::Gecikdir& s, Environment& scope) {
    if (interp.defer_stack.has_frame()) {
        interp.defer_stack.append(DeferredExpr{s.ifadə, EnvRef(&scope)});
        return Flow::ok();
    }
    Flow r = eval_expression(interp, *s.ifadə, scope);
    // Errors and other non-ok outcomes pass through, while an ordinary result is dropped by
    // returning a plain ok.
    if (!r.is_ok()) return r;
    return Flow::ok();
}

// What release means depends on the value: a generator is ended, an instance has its `bağla`
// method called if its class has one, and anything else is left alone. The method's return value
// is ignored, but its failure is passed to the caller.
Flow release_resource(Interpreter& interp, const Value& resource, Yer span) {
    if (resource.is(Value::Generator)) {
        Generator& g = resource.as<Generator>();
        // The source is moved to a local so that it is destroyed only on return, after the
        // generator already has an empty source and is marked finished. Cleanup that reaches back
        // to this generator then finds it ended, not half torn down.
        GeneratorSource old = std::move(g.source);
        g.source = GeneratorSource{};
        g.finished = true;
        return Flow::ok();
    }
    if (resource.is(Value::Instance)) {
        const Instance& inst = resource.as<Instance>();
        if (!inst.class_def) return Flow::ok();
        if (Rc<UserFunction> close = class_find_method(*inst.class_def, *evaluator_names().bağla)) {
            Rc<UserFunction> bound = bind_method(*close, resource);
            Flow r = call_user_function(interp, *bound, {}, {}, span);
            if (!r.is_ok()) return r;
        }
    }
    return Flow::ok();
}

Flow exec_using(Interpreter& interp, const Statement::İstifadə& s, Environment& scope) {
    TreeFrame fresh(interp, env_new_child(EnvRef(&scope)));
    std::vector<Value> acquired;
    FrameHeld held(interp, acquired);
    Flow pending = Flow::ok();
    // Each name is defined before the next expression is evaluated, so a later resource can use an
    // earlier one. A failure skips the body but not the release: if the third of three fails,
    // `acquired` holds two and both are still released.
    for (const auto& [name, expression] : s.resurslar) {
        Flow r = eval_expression(interp, *expression, *fresh);
        if (!r.is_ok()) {
            pending = std::move(r);
            break;
        }
        // The value is read for the binding before `release_value` moves it out of `r`; swapping
        // these two lines would bind a moved-from value.
        env_define(*fresh, name, r.value(), false);
        acquired.push_back(std::move(r).release_value());
    }
    // The body's outcome is held in `pending` rather than returned through `TRY`, because an early
    // exit here would skip the release loop below.
    if (pending.is_ok() && s.gövdə) pending = exec_block(interp, *s.gövdə, *fresh);
    // A generator body being dropped releases nothing by script (axin.h):
    // the resources go as their values do.
    if (pending.is_cancel()) return pending;
    // Every resource is released, last first, even when one release fails;
    // the first failure then replaces the result.
    Flow first_failure = Flow::ok();
    // The index is tested before it is decremented, which suits an unsigned counter: with two
    // resources the loop visits 1 then 0, and with none it does not run.
    for (size_t i = acquired.size(); i-- > 0;) {
        Flow r = release_resource(interp, acquired[i], s.yer);
        if (!r.is_ok() && first_failure.is_ok()) first_failure = std::move(r);
    }
    if (!first_failure.is_ok()) return first_failure;
    return pending;
}

// The target's object and index are evaluated once: the element read is the
// element written.
Flow exec_increment(Interpreter& interp, const Statement::Artırma& s, Environment& scope) {
    Place place = TRY(resolve_place(interp, *s.hədəf, scope));
    Value current = TRY(read_place(interp, place, scope));
    // Checked before the operator is applied, so that adding 1 to a non-number is refused here and
    // never reaches whatever meaning `+` has for that type.
    if (!current.is_number()) {
        std::string_view op = s.op ? s.op->view() : "++";
        return runtime_error_with_span(
            "TipXətası",
            format_message("`{}` ədəd gözləyir, `{}` gəlib", {op, value_type_text(current)}), s.yer,
            "SRV-T008");
    }
    // The operator's text decides when it is present, otherwise the operator code does. Anything
    // but an increment counts as a decrement: `i--` with `i` at 5 computes 5 - 1 and writes 4
    // back.
    bool up = s.op ? s.op->view() == "++" : s.op_code == Operator::Increment;
    Value one = Value::from_int(1);
    Value next =
        TRY(binary_operation(interp, up ? Operator::Add : Operator::Sub, current, one, s.yer));
    return write_place(interp, place, std::move(next), scope);
}

// The module is loaded first, then bound in one of three ways: all of its members, the module
// itself under one name, or a chosen list of members.
Flow exec_import(Interpreter& interp, const Statement::İdxal& s, Environment& scope) {
    std::string reference;
    if (s.mətn_yolu) {
        reference = s.mətn_yolu->str();
    } else {
        // Dots go only between parts, so the parts `a`, `b`, `c` give `a.b.c`.
        for (size_t i = 0; i < s.yol.size(); ++i) {
            if (i) reference += '.';
            reference += s.yol[i]->view();
        }
    }
    Value module_value = TRY(import_module(interp, reference, s.yer));
    const ModuleRecord& module = ready_module(interp, module_value);
    if (s.hamısı) {
        for (const auto& entry : module.members)
            env_define(scope, entry.name, entry.value, false);
        return Flow::ok();
    }
    if (s.elementlər.empty()) {
        // The alias wins, then the last path part, then the module's own name, so `a.b.c` without
        // an alias binds `c`. The name is worked out before `module_value` is moved into the scope
        // on the next line.
        TextRef name = s.ləqəb ? s.ləqəb : !s.yol.empty() ? s.yol.back() : module_name(module);
        env_define(scope, std::move(name), std::move(module_value), false);
        return Flow::ok();
    }
    // Members are bound one at a time, so when a later one is missing, those before it in the list
    // stay defined even though the statement fails.
    for (const İdxalElementi& element : s.elementlər) {
        const Value* member = module.members.find(*element.ad);
        if (!member)
            return runtime_error_with_span("ArqumentXətası",
                                           format_message("`{}` modulunda `{}` ixracı yoxdur",
                                                          {reference, element.ad->view()}),
                                           s.yer, "SRV-M002");
        env_define(scope, element.ləqəb ? element.ləqəb : element.ad, *member, false);
    }
    return Flow::ok();
}

Flow member_outside_class(std::string_view what, Yer span) {
    return runtime_error_with_span("DaxiliXəta",
                                   format_message("icra olunmayan qovşaq: {}", {what}), span, "");
}

}  // namespace

// Only the contract statements that open the body count: preconditions are skipped, postconditions
// are tested, and the first statement of another kind ends the walk. In a body of `Tələb`,
// `Zəmanət`, an assignment and another `Zəmanət`, just the first `Zəmanət` is checked.
Flow check_postconditions(Interpreter& interp, const StatementList& body, const Value& result,
                          Environment& frame) {
    EnvRef post_scope;
    for (const StmtRef& statement : body.items) {
        if (statement->kind == StmtKind::Tələb) continue;
        if (statement->kind != StmtKind::Zəmanət) return Flow::ok();
        const auto& z = statement->as<Statement::Zəmanət>();
        // The scope is made at the first postcondition and shared by those that follow, so a body
        // without any pays nothing. Binding the result in a child scope keeps it from overwriting
        // a variable of the same name in the function's frame.
        if (!post_scope) {
            post_scope = env_new_child(EnvRef(&frame));
            env_define(*post_scope, evaluator_names().nəticə, result, false);
        }
        Value holds = TRY(eval_bool_expression(interp, *z.şərt, *post_scope));
        if (holds.as_bool()) continue;
        std::string message;
        if (z.mesaj) {
            // Evaluated in the same scope as the condition, so a custom message can also mention
            // the result.
            Value m = TRY(eval_expression(interp, *z.mesaj, *post_scope));
            message = TRY(value_to_text(interp, m));
        } else {
            std::string shown = TRY(value_quoted_text(interp, result));
            message = format_message("son şərt pozuldu: {}\n  nəticə: {}",
                                     {z.mətn ? z.mətn->view() : "", shown});
        }
        return runtime_error_with_span("SonŞərtXətası", std::move(message), z.yer, "SRV-R025");
    }
    return Flow::ok();
}

Flow exec_yield(Interpreter& interp, const Statement::Ver& v, Environment& scope) {
    Value value;
    if (v.dəyər) value = TRY(eval_expression(interp, *v.dəyər, scope));
    // Without an active yielder the value travels up as a yield outcome for the callers to handle;
    // with one, it is handed to `generator_yield` directly. A bare `ver` yields a
    // default-constructed value.
    if (!interp.current_yielder) return Flow::yield_value(std::move(value));
    return generator_yield(interp, std::move(value));
}

Flow exec_statement_rest(Interpreter& interp, const Statement& s, Environment& scope) {
    switch (s.kind) {
        case StmtKind::Funksiya:
            return exec_function_declaration(interp, s, scope);
        case StmtKind::Metod:
            return member_outside_class("MetodElanı", s.yer);
        case StmtKind::Xassə:
            return member_outside_class("XassəElanı", s.yer);
        case StmtKind::Qurucu:
            return member_outside_class("QurucuElanı", s.yer);
        case StmtKind::Dağıdıcı:
            return member_outside_class("DağıdıcıElanı", s.yer);
        case StmtKind::Sinif:
            return declare_class(interp, *s.as<Statement::Sinif>().sinif, scope);
        case StmtKind::İnterfeys: {
            const auto& i = s.as<Statement::İnterfeys>();
            return declare_interface(interp, i.ad, i.üzvlər, scope);
        }
        case StmtKind::Sadalama:
            return declare_enum(interp, s.as<Statement::Sadalama>(), scope);
        case StmtKind::Qarışıq: {
            const auto& q = s.as<Statement::Qarışıq>();
            return declare_mixin(interp, q.ad, q.üzvlər, scope);
        }
        case StmtKind::Genişlətmə: {
            const auto& g = s.as<Statement::Genişlətmə>();
            return declare_extension(interp, g.tip, g.üzvlər, scope);
        }
        case StmtKind::TipAliası: {
            const auto& a = s.as<Statement::TipAliası>();
            auto record = make_rc<TypeValueRecord>();
            record->name = intern_text(a.ad);
            auto type = make_rc<SharedTypeAnnotation>();
            // The record gets its own copy of the annotation, so the type value does not share it
            // with the syntax tree.
            type->type = clone_type_annotation(a.tip);
            record->type = std::move(type);
            env_define(scope, a.ad, Value::from(std::move(record)), false);
            return Flow::ok();
        }
        case StmtKind::Modul:
            return exec_module(interp, s.as<Statement::Modul>(), scope);
        case StmtKind::Ver:
            return exec_yield(interp, s.as<Statement::Ver>(), scope);
        case StmtKind::At:
            return exec_throw(interp, s.as<Statement::At>(), scope);
        case StmtKind::Cəhd:
            return exec_try(interp, s.as<Statement::Cəhd>(), scope);
        case StmtKind::İddia: {
            const auto& a = s.as<Statement::İddia>();
            return exec_assertion(interp, s, *a.şərt, a.mesaj, "iddia pozuldu", "İddiaXətası",
                                  "SRV-R007", scope);
        }
        case StmtKind::Tələb: {
            // The default text is an argument, so it is formatted before the condition is tested,
            // even when the precondition holds.
            const auto& t = s.as<Statement::Tələb>();
            return exec_assertion(
                interp, s, *t.şərt, t.mesaj,
                format_message("ön şərt pozuldu: {}", {t.mətn ? t.mətn->view() : ""}),
                "ÖnŞərtXətası", "SRV-R024", scope);
        }
        case StmtKind::Gözlənti:
            return exec_expectation(interp, s.as<Statement::Gözlənti>(), scope);
        case StmtKind::Təmin: {
            const auto& t = s.as<Statement::Təmin>();
            Value holds = TRY(eval_bool_expression(interp, *t.şərt, scope));
            // The body runs only when the condition is false, and its outcome is returned, so a
            // return or an error inside it takes effect. If it ends normally, execution simply
            // carries on after the statement.
            if (holds.as_bool() || !t.gövdə) return Flow::ok();
            return exec_scoped_block(interp, *t.gövdə, scope);
        }
        case StmtKind::Gecikdir:
            return exec_defer(interp, s.as<Statement::Gecikdir>(), scope);
        case StmtKind::İstifadə:
            return exec_using(interp, s.as<Statement::İstifadə>(), scope);
        case StmtKind::DayanNöqtəsi:
            write_output_line(interp, "⏸ dayanNöqtəsi — sazlayıcı hələ qoşulmayıb");
            return Flow::ok();
        case StmtKind::Global:
            for (const TextRef& name : s.as<Statement::Global>().adlar)
                scope.global_names.push_back(intern_text(name));
            return Flow::ok();
        case StmtKind::İdxal: {
            const auto& i = s.as<Statement::İdxal>();
            // Refused before any module lookup is attempted.
            if (i.python)
                return runtime_error_str_with_span(
                    "ArqumentXətası",
                    "başqa dil üçün yazılmış kitabxanalar bu icraçıda idxal edilə bilməz", s.yer,
                    "SRV-M015");
            return exec_import(interp, i, scope);
        }
        case StmtKind::Başlanğıc: {
            const auto& b = s.as<Statement::Başlanğıc>();
            if (!b.gövdə) return Flow::ok();
            return exec_scoped_block(interp, *b.gövdə, scope);
        }
        case StmtKind::Artırma:
            return exec_increment(interp, s.as<Statement::Artırma>(), scope);
        // A postcondition does nothing when execution reaches it, because `check_postconditions`
        // evaluates it against the result.
        case StmtKind::Zəmanət:
        case StmtKind::Sınaq:
        case StmtKind::Keç:
        case StmtKind::İxracSiyahısı:
        case StmtKind::Bitiş:
            return Flow::ok();
        // Kinds not listed go back to `exec_statement`, so every kind must be handled in one of
        // the two switches; one that both hand on would bounce between them without end.
        default:
            return exec_statement(interp, s, scope);
    }
}

}  // namespace sirav
