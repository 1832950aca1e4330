// Statement execution: the dispatch, blocks and block scopes, variable
// declarations, `əgər`, `varsa`, `yoxdursa`, `seç`, the five loops with
// their labels, `dayan`, `davam et` and `qaytar`. Every other kind goes to
// `exec_statement_rest` (icraci_elan.cpp).
#include <new>

#include "deyer/deyerler.h"
#include "emeliyyat/dilim.h"
#include "emeliyyat/durma.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/indeks.h"
#include "emeliyyat/muqayise.h"
#include "icra/asinxron/gorev.h"
#include "icra/icraci/agac_cercevesi.h"
#include "icra/icraci/cagiris_komekci.h"
#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/iterasiya.h"
#include "icra/icraci/menimsetme.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/icraci/numune.h"
#include "icra/icraci/proses.h"
#include "muhit/yigici.h"

namespace sirav {

// Builds the error for a declaration with several names and several values whose counts differ.
// The name count fills the first slot and the value count the second, so 3 names with 2 values
// read "3 ad, 2 dəyər — saylar uyğun gəlmir". It stands outside the anonymous namespace, so other
// source files can raise the same error.
Flow declaration_count_error(size_t names, size_t values, std::optional<Yer> span) {
    return runtime_error_with_span("ArqumentXətası",
                                   format_message("{} ad, {} dəyər — saylar uyğun gəlmir",
                                                  {std::to_string(names), std::to_string(values)}),
                                   span, "SRV-T001");
}

namespace {

// Whether a loop signal's label addresses this loop: none always does; a
// set label only the loop with the same label.
bool label_matches(const Flow& signal, const TextRef& loop_label) {
    // An unlabelled signal belongs to the innermost loop, and that is the first loop to ask,
    // because signals travel outward from the statement that raised them.
    if (!signal.has_label()) return true;
    // A labelled signal passes through a loop that has no label and goes on to the loops around
    // it.
    if (!loop_label) return false;
    return text_equal(*signal.label(), *loop_label);
}

// One iteration of a loop body. A non-Ok result is passed outward; `stop`
// is set when a break addressed to this loop ends the loop.
Flow exec_loop_body(Interpreter& interp, const StatementList& body, Environment& scope,
                    const TextRef& label, bool& stop) {
    // Called once per turn before the first statement, so a loop whose body is empty still reaches
    // it.
    attend_if_pending(interp);
    for (const StmtRef& s : body.items) {
        // The flow is kept and inspected instead of going through TRY: a break or continue is also
        // a flow that is not Ok, and some of them end here.
        Flow r = exec_statement(interp, *s, scope);
        if (r.is_ok()) [[likely]]
            continue;
        // A break for this loop becomes Ok plus the flag. Callers wrap this function in TRY, so
        // handing the signal itself back would make them leave the loop with it and break the
        // enclosing loop as well. The flag is only ever set here, so the caller must start it at
        // false.
        if (r.kind() == Flow::Break && label_matches(r, label)) {
            stop = true;
            return Flow::ok();
        }
        // Continue skips the rest of this turn only; `stop` stays false, so the loop goes on to
        // its condition or its next element.
        if (r.kind() == Flow::Continue && label_matches(r, label)) return Flow::ok();
        // What remains is a return, an error, or a signal labelled for an outer loop.
        return r;
    }
    return Flow::ok();
}

// The test shared by `varsa` and `yoxdursa`: null and the boolean false count as absent. Any other
// value is present, the number 0 included.
bool is_absent(const Value& v) {
    return v.is_null() || (v.is_bool() && !v.as_bool());
}

// Chooses by the counts of names and values. No values: defaults. One name: the value itself, or a
// list of several. Several names with one value: the value is taken apart. Equal counts: bound
// pairwise.
[[gnu::noinline]] Flow exec_declaration(Interpreter& interp, const Statement::DəyişənElanı& s,
                                        Environment& scope) {
    std::string_view kind = s.növ ? s.növ->view() : "";
    bool constant = kind == "dəyişməz" || kind == "sabit";
    size_t names = s.bağlamalar.size();
    size_t values = s.dəyərlər.size();
    // Without values each name gets the default of its annotated type; a name without an
    // annotation passes a null type. The constant flag still applies.
    if (values == 0) {
        for (const Bağlama& b : s.bağlamalar)
            TRY(bind_names(interp, b, default_value_for_type(b.tip ? &*b.tip : nullptr), scope,
                           true, constant));
        return Flow::ok();
    }
    // Checked before anything is evaluated, so a mismatch leaves no side effects. A count of one
    // on either side is no mismatch: those cases are handled below.
    if (names > 1 && values > 1 && names != values)
        return declaration_count_error(names, values, s.yer);
    if (names == 1) {
        if (values == 1) {
            Value v = TRY(eval_expression(interp, *s.dəyərlər[0], scope));
            return bind_names(interp, s.bağlamalar[0], std::move(v), scope, true, constant);
        }
        // One name with several values collects them: the values 1, 2, 3 bind the name to a list
        // of three elements.
        std::vector<Value> list;
        list.reserve(values);
        for (const ExprRef& e : s.dəyərlər)
            list.push_back(TRY(eval_expression(interp, *e, scope)));
        return bind_names(interp, s.bağlamalar[0], list_value_new(std::move(list)), scope, true,
                          constant);
    }
    // Several names share a single value: it is evaluated once and its parts are spread over the
    // names.
    if (values == 1) {
        Value v = TRY(eval_expression(interp, *s.dəyərlər[0], scope));
        return assign_destructure(interp, s.bağlamalar, std::move(v), scope, true, constant, s.yer);
    }
    // All values are evaluated before any name is bound. The right side therefore sees the scope
    // as it was before the declaration, and a failing expression leaves none of the names bound.
    std::vector<Value> evaluated;
    evaluated.reserve(values);
    for (const ExprRef& e : s.dəyərlər)
        evaluated.push_back(TRY(eval_expression(interp, *e, scope)));
    for (size_t i = 0; i < names; ++i)
        TRY(bind_names(interp, s.bağlamalar[i], std::move(evaluated[i]), scope, true, constant));
    return Flow::ok();
}

// A branch in its block scope; one that declares nothing runs right here.
[[gnu::always_inline]] inline Flow exec_branch(Interpreter& interp, const StatementList& block,
                                               Environment& scope) {
    // A child scope is made only when the block declares names; otherwise the statements run in
    // the surrounding scope and no environment is allocated.
    if (block_declares(block)) [[unlikely]]
        return exec_scoped_block(interp, block, scope);
    for (const StmtRef& statement : block.items) {
        Flow r = exec_statement(interp, *statement, scope);
        if (!r.is_ok()) return r;
    }
    return Flow::ok();
}

// Tests the branches in source order and runs at most one of them; conditions after the first true
// one are not evaluated.
[[gnu::noinline]] Flow exec_if(Interpreter& interp, const Statement::Şərt& s, Environment& scope) {
    for (const auto& [condition, branch] : s.budaqlar) {
        if (TRY_CONDITION(*condition, scope)) {
            // A true condition without a body still settles the statement, so the else block must
            // not run.
            if (!branch) return Flow::ok();
            return exec_branch(interp, *branch, scope);
        }
    }
    if (s.yoxsa) return exec_branch(interp, *s.yoxsa, scope);
    return Flow::ok();
}

[[gnu::noinline]] Flow exec_if_present(Interpreter& interp, const Statement::Varsa& s,
                                       Environment& scope) {
    // One child scope serves all the pairs and the body, so a later expression can use the names
    // bound by earlier pairs.
    TreeFrame fresh(interp, env_new_child(EnvRef(&scope)));
    for (const ŞərtBağlaması& pair : s.bağlamalar) {
        Value v = TRY(eval_expression(interp, *pair.ifadə, *fresh));
        // The first absent value ends the tests, and later expressions are not evaluated. The else
        // block runs under `scope`, not `fresh`, so it cannot see names that earlier pairs already
        // bound.
        if (is_absent(v)) {
            if (!s.yoxsa) return Flow::ok();
            return exec_scoped_block(interp, *s.yoxsa, scope);
        }
        // A pair without a binding only tests its value.
        if (pair.bağlama) TRY(bind_names(interp, *pair.bağlama, std::move(v), *fresh, true, false));
    }
    if (!s.gövdə) return Flow::ok();
    // The body runs directly in `fresh`; its own declarations share that scope with the names
    // bound above.
    return exec_block(interp, *s.gövdə, *fresh);
}

// The reverse of `exec_if_present`, written as a guard: names are bound in the surrounding scope
// itself, so they stay visible to the statements that follow. The body runs when a value is
// absent.
[[gnu::noinline]] Flow exec_unless_present(Interpreter& interp, const Statement::Yoxdursa& s,
                                           Environment& scope) {
    for (const ŞərtBağlaması& pair : s.bağlamalar) {
        Value v = TRY(eval_expression(interp, *pair.ifadə, scope));
        // The first absent value runs the body and finishes the statement: the remaining pairs are
        // neither evaluated nor bound. If the body ends normally, execution continues after the
        // statement.
        if (is_absent(v)) {
            if (!s.gövdə) return Flow::ok();
            return exec_scoped_block(interp, *s.gövdə, scope);
        }
        if (pair.bağlama) TRY(bind_names(interp, *pair.bağlama, std::move(v), scope, true, false));
    }
    return Flow::ok();
}

// Works in two passes: the first finds the matching arm, the second runs arms from there on for as
// long as they fall through.
[[gnu::noinline]] Flow exec_match(Interpreter& interp, const Statement::Seç& s,
                                  Environment& scope) {
    // Without a subject expression the arms are conditions of their own, and `subject` stays a
    // default value.
    bool condition_arms = !s.ifadə;
    Value subject;
    if (!condition_arms) subject = TRY(eval_expression(interp, *s.ifadə, scope));
    // Arm tests and bodies may suspend a generator body, so the subject is registered as held for
    // the whole statement.
    FrameHeld held(interp, subject);
    // Starting at the arm count means "no match": the second loop is then skipped and control
    // reaches the `digər` block.
    size_t matched = s.hallar.size();
    for (size_t j = 0; j < s.hallar.size(); ++j) {
        // Each test gets a scope of its own, thrown away afterwards, so names bound by a pattern
        // that fails do not leak into the next arm.
        TreeFrame test_scope(interp, env_new_child(EnvRef(&scope)));
        Value answer =
            TRY(match_case_arm(interp, s.hallar[j], condition_arms, subject, *test_scope, s.yer));
        if (answer.is_bool() && answer.as_bool()) {
            matched = j;
            break;
        }
    }
    // The arm is matched again, this time to bind its names in the scope its body runs in. The
    // answer is ignored, so an arm reached by falling through runs whether or not it matches. With
    // arms 0, 1, 2, a match at 1 and `keç` set on 1, arms 1 and 2 run.
    for (size_t j = matched; j < s.hallar.size(); ++j) {
        const Hal& arm = s.hallar[j];
        TreeFrame arm_scope(interp, env_new_child(EnvRef(&scope)));
        TRY(match_case_arm(interp, arm, condition_arms, subject, *arm_scope, s.yer));
        if (arm.gövdə) TRY(exec_block(interp, *arm.gövdə, *arm_scope));
        if (!arm.keç) return Flow::ok();
    }
    // Reached when no arm matched, or when the last arm that ran also fell through.
    if (s.digər) return exec_scoped_block(interp, *s.digər, scope);
    return Flow::ok();
}

[[gnu::noinline]] Flow exec_while(Interpreter& interp, const Statement::NəQədərKi& s,
                                  Environment& scope) {
    // Without a body `exec_loop_body` is not called, so the pending check it makes each turn is
    // made here instead.
    if (!s.gövdə) {
        while (TRY_CONDITION(*s.şərt, scope))
            attend_if_pending(interp);
        return Flow::ok();
    }
    const StatementList& body = *s.gövdə;
    bool stop = false;
    if (!block_declares(body)) {
        // `stop` is tested first, so the condition is not evaluated again after a break.
        while (!stop && TRY_CONDITION(*s.şərt, scope))
            TRY(exec_loop_body(interp, body, scope, s.etiket, stop));
        return Flow::ok();
    }
    // A body that declares names gets a new scope each turn, so closures created in different
    // turns do not share variables. The condition is evaluated in the outer scope and cannot see
    // the body's names.
    while (!stop && TRY_CONDITION(*s.şərt, scope)) {
        TreeFrame iteration(interp, env_new_child(EnvRef(&scope)));
        TRY(exec_loop_body(interp, body, *iteration, s.etiket, stop));
    }
    return Flow::ok();
}

// `həmişə` and `təkrarla … nə qədər ki`: the body first, then `again`, when
// there is one, decides whether it runs once more.
[[gnu::always_inline]] inline Flow exec_body_first_loop(Interpreter& interp, const Block& block,
                                                        const TextRef& label,
                                                        const Expression* again,
                                                        Environment& scope) {
    // An empty list stands in for a missing body, so each turn still goes through `exec_loop_body`
    // and its pending check.
    static const StatementList kEmpty;
    const StatementList& body = block ? *block : kEmpty;
    bool declares = block_declares(body);
    for (;;) {
        bool stop = false;
        if (declares) {
            TreeFrame iteration(interp, env_new_child(EnvRef(&scope)));
            TRY(exec_loop_body(interp, body, *iteration, label, stop));
        } else {
            TRY(exec_loop_body(interp, body, scope, label, stop));
        }
        if (stop) break;
        // Evaluated in the outer scope, after the turn's own scope is gone. A continue in the body
        // also arrives here, so it cannot skip the test.
        if (again && !TRY_CONDITION(*again, scope)) break;
    }
    return Flow::ok();
}

[[gnu::noinline]] Flow exec_forever(Interpreter& interp, const Statement::Həmişə& s,
                                    Environment& scope) {
    // With no condition, only a break or another flow that leaves the body ends this loop.
    return exec_body_first_loop(interp, s.gövdə, s.etiket, nullptr, scope);
}

[[gnu::noinline]] Flow exec_repeat_until(Interpreter& interp, const Statement::TəkrarlaNəQədər& s,
                                         Environment& scope) {
    return exec_body_first_loop(interp, s.gövdə, s.etiket, s.şərt.get(), scope);
}

// Runs the body a fixed number of times. The count is evaluated once, before the first turn, so
// changes the body makes to its variables have no effect on it.
[[gnu::noinline]] Flow exec_repeat(Interpreter& interp, const Statement::Təkrarla& s,
                                   Environment& scope) {
    Value count = TRY(eval_expression(interp, *s.say, scope));
    int64_t n;
    if (count.is_int()) {
        n = count.as_int();
    } else if (count.is(Value::BigInt)) {
        // A big integer is clamped by its sign: a positive one becomes the largest 64-bit count, a
        // negative one becomes 0 and runs nothing.
        n = count.as_bigint() > 0 ? INT64_MAX : 0;
    } else {
        return runtime_error_with_span(
            "TipXətası",
            format_message("`təkrarla` tam ədəd gözləyir, `{}` gəlib", {value_type_text(count)}),
            s.yer, "SRV-T001");
    }
    // Zero and negative counts are no error; they run no turn.
    if (n < 1 || !s.gövdə) return Flow::ok();
    const StatementList& body = *s.gövdə;
    bool declares = block_declares(body);
    // Turns are numbered from 1: a count of 3 gives the counter the values 1, 2, 3.
    for (int64_t j = 1; j <= n; ++j) {
        bool stop = false;
        // The counter needs a fresh scope every turn, and the body's declarations use that same
        // scope, so `declares` matters only without a counter. Assigning to the counter in the
        // body does not change `j`.
        if (s.sayğac) {
            TreeFrame iteration(interp, env_new_child(EnvRef(&scope)));
            env_define(*iteration, s.sayğac, Value::from_int(j), false);
            TRY(exec_loop_body(interp, body, *iteration, s.etiket, stop));
        } else if (declares) {
            TreeFrame iteration(interp, env_new_child(EnvRef(&scope)));
            TRY(exec_loop_body(interp, body, *iteration, s.etiket, stop));
        } else {
            TRY(exec_loop_body(interp, body, scope, s.etiket, stop));
        }
        // Leaves before `++j` could overflow: with n at INT64_MAX the test `j <= n` would hold for
        // every j, and signed overflow is undefined.
        if (stop || j == INT64_MAX) break;
    }
    return Flow::ok();
}

// A bare name without a type annotation, which `exec_for_each` can define directly; a pattern or a
// typed name must go through `bind_names`.
bool is_plain_name(const Bağlama& b) {
    return b.növ.kind == BindingPattern::Ad && !b.tip;
}

// Walks the source and gives each element a scope of its own, in which the names are bound, the
// filter is tested and the body runs. The source is evaluated once, in the outer scope.
[[gnu::noinline]] Flow exec_for_each(Interpreter& interp, const Statement::Hər& s,
                                     Environment& scope) {
    Value source;
    if (!eval_leaf(*s.mənbə, scope, source)) source = TRY(eval_expression(interp, *s.mənbə, scope));
    // The step applies to ranges only; for any other source its expression is not evaluated. The
    // range is rebuilt from its bounds and exclusivity with the new step. `r` points into
    // `source`, so it must not be used after the assignment.
    if (s.addım && source.is(Value::Range)) {
        Value step = TRY(eval_expression(interp, *s.addım, scope));
        const RangeRecord& r = source.as_range();
        source =
            TRY(make_range(Value::from_int(r.start), Value::from_int(r.end), &step, r.exclusive));
    }
    ValueIterator it = TRY(iterate_value(interp, source, s.yer));
    // Inside a generator body the loop's value and walk are held across
    // its turns.
    FrameHeld held(interp, source, it);
    static const StatementList kEmpty;
    const StatementList& body = s.gövdə ? *s.gövdə : kEmpty;
    size_t binding_count = s.bağlamalar.size();
    bool plain = binding_count == 1 && is_plain_name(s.bağlamalar[0]);
    bool over_dict = source.is(Value::Dict);
    // `i` counts the elements taken from the iterator, including those the filter rejects: if the
    // second of three elements is filtered out, the body sees the indices 0 and 2.
    for (int64_t i = 0;; ++i) {
        Value element = TRY(iterator_next(it, interp, s.yer));
        // The empty value marks the end of the walk and is distinct from null, so a null element
        // does not end the loop.
        if (element.is_empty()) {
            // The else block runs whenever the walk reaches its end, even after turns that ran; a
            // break returns below and skips it.
            if (s.yoxsa) return exec_scoped_block(interp, *s.yoxsa, scope);
            return Flow::ok();
        }
        // The asynchronous form awaits each element before it is bound, so the names and the
        // filter see the result.
        if (s.asinxron) element = TRY(await_value(interp, std::move(element), s.yer));
        TreeFrame element_scope(interp, env_new_child(EnvRef(&scope)));
        if (plain) {
            // The turn's scope is new: its one name goes in without a search.
            element_scope->define_new(s.bağlamalar[0].növ.ad, copy_struct_value(std::move(element)),
                                      false);
        } else if (binding_count == 1) {
            TRY(bind_names(interp, s.bağlamalar[0], std::move(element), *element_scope, true,
                           false));
        } else if (over_dict) {
            // Several names over a dictionary take apart the pair made for the entry, so here the
            // first name is not a running index.
            Value pair = TRY(dict_entry_pair(interp, source, std::move(element), s.yer));
            TRY(assign_destructure(interp, s.bağlamalar, std::move(pair), *element_scope, true,
                                   false, s.yer));
        } else {
            // With several names over any other source, the first receives the index, counted from
            // 0, and the rest receive the element.
            TRY(bind_names(interp, s.bağlamalar[0], Value::from_int(i), *element_scope, true,
                           false));
            // Two names take index and whole element; with three or more, the element is taken
            // apart over the remaining ones. For the names i, a, b and a first element holding 10
            // and 20, the turn binds i = 0, a = 10, b = 20.
            if (binding_count == 2) {
                TRY(bind_names(interp, s.bağlamalar[1], std::move(element), *element_scope, true,
                               false));
            } else {
                TRY(assign_destructure(interp, std::span(s.bağlamalar).subspan(1),
                                       std::move(element), *element_scope, true, false, s.yer));
            }
        }
        // The filter runs after binding, in the element's scope, so it can use the loop's names. A
        // false answer moves on to the next element without running the body.
        if (s.şərt && !TRY_CONDITION(*s.şərt, *element_scope)) continue;
        bool stop = false;
        TRY(exec_loop_body(interp, body, *element_scope, s.etiket, stop));
        if (stop) return Flow::ok();
    }
}

// The dispatcher below only jumps on, so this case has its own function;
// assignments, the commonest statements, go from there to
// `exec_assignment` directly.
[[gnu::noinline]] Flow exec_expression_statement(Interpreter& interp, const Expression& e,
                                                 Environment& scope) {
    Flow r = eval_expression(interp, e, scope);
    // An Ok flow may carry the expression's value; a plain Ok is returned below so that the value
    // is dropped and does not travel out as the statement's result.
    if (!r.is_ok()) return r;
    return Flow::ok();
}

// Only creates the signal. `exec_loop_body` of the loop it addresses consumes it, and the blocks
// in between pass it on because it is not Ok.
[[gnu::noinline]] Flow exec_jump(const Statement& s) {
    if (s.kind == StmtKind::Dayan) return Flow::break_loop(s.as<Statement::Dayan>().etiket);
    return Flow::continue_loop(s.as<Statement::DavamEt>().etiket);
}

[[gnu::noinline]] Flow exec_return(Interpreter& interp, const Statement::Qaytar& s,
                                   Environment& scope) {
    // No value returns the default value, one value is returned as it is, and several are
    // evaluated left to right and packed into a tuple.
    switch (s.dəyərlər.size()) {
        case 0:
            return Flow::return_value(Value());
        case 1: {
            Value v;
            // `eval_leaf` handles simple expressions without the general evaluator; when it
            // answers false, the full evaluation runs.
            if (!eval_leaf(*s.dəyərlər[0], scope, v))
                v = TRY(eval_expression(interp, *s.dəyərlər[0], scope));
            return Flow::return_value(std::move(v));
        }
        default: {
            std::vector<Value> values;
            values.reserve(s.dəyərlər.size());
            for (const ExprRef& e : s.dəyərlər)
                values.push_back(TRY(eval_expression(interp, *e, scope)));
            return Flow::return_value(tuple_value_new(std::move(values)));
        }
    }
}

[[gnu::noinline, gnu::cold]] Flow exec_on_fresh_stack(Interpreter& interp, const Statement& s,
                                                      Environment& scope) {
    // Enters through `exec_statement` again, so running out of memory on the new stack is caught
    // there and comes back as an ordinary flow.
    return flow_on_fresh_stack(interp, s.yer, [&] { return exec_statement(interp, s, scope); });
}

// The kinds that hold statements check the stack first: their statements
// nest as deep as the parser allows, and past the stack's reserve (a
// generator body's small slot holds only a few levels) the statement runs
// on a fresh stack. The kinds that hold expressions only (an expression, a
// declaration, a jump, a return) leave it to the expressions.
template <bool kChecked>
[[gnu::always_inline]] inline Flow dispatch_statement(Interpreter& interp, const Statement& s,
                                                      Environment& scope) {
    // `kChecked` is a compile-time constant: with false the stack tests disappear from the
    // instantiation, with true they run before the handler's frame is entered.
    switch (s.kind) {
        case StmtKind::İfadə: {
            const Expression& e = *s.as<Statement::İfadə>().ifadə;
            if (e.kind == ExprKind::Mənimsətmə)
                return exec_assignment(interp, e.as<Expression::Mənimsətmə>(), scope);
            return exec_expression_statement(interp, e, scope);
        }
        case StmtKind::DəyişənElanı:
            return exec_declaration(interp, s.as<Statement::DəyişənElanı>(), scope);
        case StmtKind::Şərt:
            if (kChecked && past_stack_reserve()) [[unlikely]]
                return exec_on_fresh_stack(interp, s, scope);
            return exec_if(interp, s.as<Statement::Şərt>(), scope);
        case StmtKind::Varsa:
            if (kChecked && past_stack_reserve()) [[unlikely]]
                return exec_on_fresh_stack(interp, s, scope);
            return exec_if_present(interp, s.as<Statement::Varsa>(), scope);
        case StmtKind::Yoxdursa:
            if (kChecked && past_stack_reserve()) [[unlikely]]
                return exec_on_fresh_stack(interp, s, scope);
            return exec_unless_present(interp, s.as<Statement::Yoxdursa>(), scope);
        case StmtKind::Seç:
            if (kChecked && past_stack_reserve()) [[unlikely]]
                return exec_on_fresh_stack(interp, s, scope);
            return exec_match(interp, s.as<Statement::Seç>(), scope);
        case StmtKind::NəQədərKi:
            if (kChecked && past_stack_reserve()) [[unlikely]]
                return exec_on_fresh_stack(interp, s, scope);
            return exec_while(interp, s.as<Statement::NəQədərKi>(), scope);
        case StmtKind::Həmişə:
            if (kChecked && past_stack_reserve()) [[unlikely]]
                return exec_on_fresh_stack(interp, s, scope);
            return exec_forever(interp, s.as<Statement::Həmişə>(), scope);
        case StmtKind::Təkrarla:
            if (kChecked && past_stack_reserve()) [[unlikely]]
                return exec_on_fresh_stack(interp, s, scope);
            return exec_repeat(interp, s.as<Statement::Təkrarla>(), scope);
        case StmtKind::TəkrarlaNəQədər:
            if (kChecked && past_stack_reserve()) [[unlikely]]
                return exec_on_fresh_stack(interp, s, scope);
            return exec_repeat_until(interp, s.as<Statement::TəkrarlaNəQədər>(), scope);
        case StmtKind::Hər:
            if (kChecked && past_stack_reserve()) [[unlikely]]
                return exec_on_fresh_stack(interp, s, scope);
            return exec_for_each(interp, s.as<Statement::Hər>(), scope);
        case StmtKind::Dayan:
        case StmtKind::DavamEt:
            return exec_jump(s);
        case StmtKind::Qaytar:
            return exec_return(interp, s.as<Statement::Qaytar>(), scope);
        case StmtKind::Ver:
            if (kChecked && past_stack_reserve()) [[unlikely]]
                return exec_on_fresh_stack(interp, s, scope);
            return exec_yield(interp, s.as<Statement::Ver>(), scope);
        default:
            if (kChecked && past_stack_reserve()) [[unlikely]]
                return exec_on_fresh_stack(interp, s, scope);
            return exec_statement_rest(interp, s, scope);
    }
}

}  // namespace

Flow exec_statement(Interpreter& interp, const Statement& s, Environment& scope) {
    // Memory that runs out anywhere inside becomes this statement's error;
    // what was built for it is released on the way out.
    try {
        return dispatch_statement<true>(interp, s, scope);
    } catch (const std::bad_alloc&) {
        return memory_error(s.yer);
    }
}

Flow exec_body_statement(Interpreter& interp, const Statement& s, Environment& scope) {
    try {
        // Skips the check for this statement only: statements nested inside it run through
        // `exec_statement` and are checked again.
        return dispatch_statement<false>(interp, s, scope);
    } catch (const std::bad_alloc&) {
        return memory_error(s.yer);
    }
}

// Stops at the first flow that is not Ok and passes it on unexamined, breaks and continues
// included. It makes no scope, so declarations land in `scope` itself; callers that need a block
// scope use `exec_scoped_block`.
Flow exec_block(Interpreter& interp, const std::vector<StmtRef>& statements, Environment& scope) {
    for (const StmtRef& s : statements) {
        Flow r = exec_statement(interp, *s, scope);
        if (!r.is_ok()) return r;
    }
    return Flow::ok();
}

Flow exec_block(Interpreter& interp, const StatementList& statements, Environment& scope) {
    return exec_block(interp, statements.items, scope);
}

Flow exec_scoped_block(Interpreter& interp, const StatementList& statements, Environment& scope) {
    if (!block_declares(statements)) return exec_block(interp, statements.items, scope);
    // The guard keeps the child scope for as long as the statements run, and covers every way out
    // of the block, errors and jumps included.
    TreeFrame block_scope(interp, env_new_child(EnvRef(&scope)));
    return exec_block(interp, statements.items, *block_scope);
}

}  // namespace sirav
