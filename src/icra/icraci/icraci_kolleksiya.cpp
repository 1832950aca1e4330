// The expressions that build a value out of many parts: interpolated
// texts, list, dictionary, set and tuple literals, and comprehensions.
// Parts are evaluated left to right (a dictionary entry's value before its
// key); the first failure ends the expression and drops what was built.
#include "deyer/deyerler.h"
#include "emeliyyat/dilim.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/format.h"
#include "emeliyyat/metn_qurma.h"
#include "icra/asinxron/generator.h"
#include "icra/icraci/cerceve_tutucu.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/iterasiya.h"
#include "icra/icraci/menimsetme.h"
#include "icra/icraci/muherrik_ortaq.h"

namespace sirav {

namespace {

// A key refusal without a span takes the literal's.
Flow key_error(Flow error, Yer span) {
    // Only an error without a span is touched: a refusal that already names a place keeps its own,
    // and a flow that is no error passes through unchanged.
    if (error.is_error() && !error.error().span) error.error().span = span;
    return error;
}

// The pieces are measured before they are joined: a text past the longest
// a script may hold is refused before it is built, as the machine does.
Flow eval_template(Interpreter& interp, const Expression::Şablon& e, Environment& scope) {
    std::vector<Value> pieces;
    pieces.reserve(e.parçalar.size());
    FrameHeld held(interp, pieces);
    uint64_t length = 0;
    for (const TemplatePart& part : e.parçalar) {
        if (part.kind == TemplatePart::Mətn) {
            if (!part.mətn) continue;
            pieces.push_back(Value::from_text(part.mətn));
        } else {
            Value v = TRY(eval_expression(interp, *part.ifadə, scope));
            FrameHeld held_piece(interp, v);
            // A plain value without a format is kept as it is and joined directly. With a format,
            // or when the value is not plain, format_entry makes the text; a missing format is
            // passed as no spec, which is not the same as an empty one.
            if (part.format || !is_plain_piece(v)) {
                std::optional<std::string_view> spec;
                if (part.format) spec = part.format->view();
                v = text_value_from_string(TRY(format_entry(interp, v, spec)));
            }
            pieces.push_back(std::move(v));
        }
        // Adding after each piece means a template that has grown too long stops here, before the
        // expressions of later parts run. A total of exactly kMaxTextBytes still passes.
        length += plain_piece_size(pieces.back());
        if (length > kMaxTextBytes) return text_too_large(e.yer);
    }
    std::optional<Value> joined = join_plain_pieces(pieces);
    if (!joined) return text_too_large(e.yer);
    return std::move(*joined);
}

Flow eval_list(Interpreter& interp, const Expression::Siyahı& e, Environment& scope) {
    std::vector<Value> items;
    items.reserve(e.elementlər.size());
    FrameHeld held(interp, items);
    for (size_t i = 0; i < e.elementlər.size(); ++i) {
        Value v = TRY(eval_expression(interp, *e.elementlər[i], scope));
        FrameHeld held_item(interp, v);
        // The spread flags may be fewer than the elements, and an element past their end counts as
        // a plain one. With elements a, b and flags 0, 1, where b gives 2 and 3, the list is a's
        // value, 2, 3.
        if (i < e.yaymalar.size() && e.yaymalar[i])
            TRY(append_spread(interp, v, e.yer, items));
        else
            items.push_back(std::move(v));
    }
    return list_value_new(std::move(items));
}

void note_dict(const void* where, HeldSnapshot& snapshot);

Flow eval_dict(Interpreter& interp, const Expression::Lüğət& e, Environment& scope) {
    DictRecord dict;
    // The hold gets the record's address and a function that lists its entries, so entries added
    // later are seen too. It is declared after the record and so goes away first; the record must
    // stay in place meanwhile.
    FrameHeldBy held(interp, &dict, &note_dict);
    size_t n = std::min(e.açarlar.size(), e.dəyərlər.size());
    for (size_t i = 0; i < n; ++i) {
        Value v = TRY(eval_expression(interp, *e.dəyərlər[i], scope));
        FrameHeld held_value(interp, v);
        // A null key marks a spread: v is then the dictionary to merge, handled after this branch.
        if (e.açarlar[i]) {
            Value key = TRY(eval_expression(interp, *e.açarlar[i], scope));
            Flow checked = check_dict_key(key);
            if (!checked.is_ok()) return key_error(std::move(checked), e.yer);
            dict.set(std::move(key), std::move(v));
            continue;
        }
        TRY(merge_dict_spread(dict, v, e.yer));
    }
    return dict_value_new(std::move(dict));
}

// What a dictionary under construction holds.
void note_dict(const void* where, HeldSnapshot& snapshot) {
    const_cast<DictRecord*>(static_cast<const DictRecord*>(where))
        ->for_each([&](const Value& key, const Value& value) {
            snapshot.value(key);
            snapshot.value(value);
        });
}

Flow eval_set(Interpreter& interp, const Expression::Dəst& e, Environment& scope) {
    SetRecord set;
    for (const ExprRef& element : e.elementlər) {
        Value v = TRY(eval_expression(interp, *element, scope));
        // Elements obey the same rule as dictionary keys, and each is checked before it is added,
        // so a refused element stops the later ones from being evaluated.
        Flow checked = check_dict_key(v);
        if (!checked.is_ok()) return key_error(std::move(checked), e.yer);
        set.add(std::move(v));
    }
    return set_value_new(std::move(set));
}

Flow eval_tuple(Interpreter& interp, const Expression::Kortej& e, Environment& scope) {
    std::vector<Value> items;
    items.reserve(e.elementlər.size());
    for (const ExprRef& element : e.elementlər)
        items.push_back(TRY(eval_expression(interp, *element, scope)));
    return tuple_value_new(std::move(items));
}

// The source is evaluated once in the outer scope, then its items are bound, filtered and
// evaluated in turn. Dictionary results go straight into dict; the other kinds share collected and
// get their final form after the loop.
Flow eval_comprehension(Interpreter& interp, const Expression::Qurma& e, Environment& scope) {
    std::string_view kind = e.növ ? e.növ->view() : "siyahı";
    bool dict_kind = kind == "lüğət";
    Value source = TRY(eval_expression(interp, *e.mənbə, scope));
    ValueIterator it = TRY(iterate_value(interp, source, e.yer));
    std::vector<Value> collected;
    DictRecord dict;
    for (;;) {
        Value item = TRY(iterator_next(it, interp, e.yer));
        if (item.is_empty()) break;
        // Only one of the two containers is ever filled, so the sum is the size of the result so
        // far. For a set it counts the collected values, equal ones included.
        if (collected.size() + dict.size() >= static_cast<uint64_t>(kMaxCollectionLength))
            return list_too_large(e.yer);
        // A fresh child scope per item keeps the names bound for one item from reaching the next
        // one or the surrounding scope.
        EnvRef item_scope = env_new_child(EnvRef(&scope));
        TRY(bind_names(interp, e.bağlama, std::move(item), *item_scope, true, false));
        if (e.şərt) {
            Value keep = TRY(eval_bool_expression(interp, *e.şərt, *item_scope));
            if (!keep.as_bool()) continue;
        }
        if (dict_kind) {
            Value key = TRY(eval_expression(interp, *e.ifadə, *item_scope));
            // require_key_value takes the key over and hands it back inside the flow, so the key
            // must be released from checked, not read from key.
            Flow checked = require_key_value(std::move(key));
            if (!checked.is_ok()) return key_error(std::move(checked), e.yer);
            Value value;
            // Without a value expression the entry is stored with a default-made Value.
            if (e.dəyər_ifadəsi)
                value = TRY(eval_expression(interp, *e.dəyər_ifadəsi, *item_scope));
            dict.set(std::move(checked).release_value(), std::move(value));
        } else {
            collected.push_back(TRY(eval_expression(interp, *e.ifadə, *item_scope)));
        }
    }
    if (dict_kind) return dict_value_new(std::move(dict));
    if (kind == "dəst") {
        SetRecord set;
        for (Value& v : collected) {
            Flow checked = require_key_value(std::move(v));
            if (!checked.is_ok()) return key_error(std::move(checked), e.yer);
            set.add(std::move(checked).release_value());
        }
        return set_value_new(std::move(set));
    }
    // The generator is given values that are already computed: the source is walked and the
    // expressions run when the comprehension is evaluated, not when the generator is resumed.
    if (kind == "generator") {
        GeneratorSource source;
        source.kind = GeneratorSource::List;
        source.values = std::move(collected);
        return Value::from(generator_new(std::move(source)));
    }
    return list_value_new(std::move(collected));
}

}  // namespace

Flow append_spread(Interpreter& interp, const Value& source, Yer span, std::vector<Value>& out) {
    if (source.is(Value::List)) {
        const std::vector<Value>& items = source.as_list().items;
        out.insert(out.end(), items.begin(), items.end());
        return Flow::ok();
    }
    // Collected first: a range too big to hold fails before it is walked.
    ValueIterator it = TRY(iterate_value(interp, source, span));
    std::vector<Value> items = TRY(iterator_collect(it, interp, span));
    out.insert(out.end(), std::make_move_iterator(items.begin()),
               std::make_move_iterator(items.end()));
    return Flow::ok();
}

Flow merge_dict_spread(DictRecord& dict, const Value& source, Yer span) {
    // Only a dictionary may be spread into a dictionary; the check comes before the first entry is
    // set, so a refused source leaves dict as it was.
    if (!source.is(Value::Dict))
        return runtime_error_str_with_span("TipXətası", "`...` lüğətdə lüğət gözləyir", span,
                                           "SRV-T001");
    for (auto& [key, value] : source.as_dict().items())
        dict.set(std::move(key), std::move(value));
    return Flow::ok();
}

Flow eval_collection_expression(Interpreter& interp, const Expression& e, Environment& scope) {
    switch (e.kind) {
        case ExprKind::Şablon:
            return eval_template(interp, e.as<Expression::Şablon>(), scope);
        case ExprKind::Siyahı:
            return eval_list(interp, e.as<Expression::Siyahı>(), scope);
        case ExprKind::Lüğət:
            return eval_dict(interp, e.as<Expression::Lüğət>(), scope);
        case ExprKind::Dəst:
            return eval_set(interp, e.as<Expression::Dəst>(), scope);
        case ExprKind::Kortej:
            return eval_tuple(interp, e.as<Expression::Kortej>(), scope);
        case ExprKind::Qurma:
            return eval_comprehension(interp, e.as<Expression::Qurma>(), scope);
        // Other kinds go back to eval_expression, so a kind routed here from there needs a case of
        // its own, or the two would call each other without end.
        default:
            return eval_expression(interp, e, scope);
    }
}

}  // namespace sirav
