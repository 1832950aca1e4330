#include "icra/icraci/sorgu.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "deyer/deyerler.h"
#include "deyer/hash.h"
#include "emeliyyat/gosterim.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/iterasiya.h"
#include "icra/icraci/menimsetme.h"
#include "icra/icraci/sorgu_setirleri.h"

namespace sirav {

namespace {

using Rows = std::vector<QueryRow>;

Flow with_clause_span(Flow flow, const SorğuBəndi& clause) {
    if (flow.is_error() && !flow.error().span) flow.error().span = clause.yer;
    return flow;
}

// How many elements walking the value will give, when that is known
// without walking; bounded, as it only sizes a reservation.
size_t expected_length(const Value& source) {
    constexpr int64_t kMostReserved = int64_t(1) << 20;
    int64_t n = 0;
    if (source.is(Value::List))
        n = static_cast<int64_t>(source.as_list().items.size());
    else if (source.is(Value::Tuple))
        n = static_cast<int64_t>(source.as_tuple().items.size());
    else if (source.is(Value::Range))
        n = range_length(source.as_range());
    return static_cast<size_t>(std::min(n, kMostReserved));
}

// `hər`: each row's collection, walked, gives one new row per element,
// whose scope binds the element; an empty collection gives none.
Flow for_each_clause(Interpreter& interp, const SorğuBəndi& clause, Rows& rows) {
    Rows next;
    for (QueryRow& row : rows) {
        Value source = TRY(eval_expression(interp, *clause.ifadə, *row.scope));
        ValueIterator it = TRY(iterate_value(interp, source, clause.yer));
        // Grown geometrically: many rows with short collections would
        // otherwise move every row gathered so far once per row.
        size_t wanted = next.size() + expected_length(source);
        if (wanted > next.capacity()) next.reserve(std::max(wanted, 2 * next.capacity()));
        for (;;) {
            Value element = TRY(iterator_next(it, interp, clause.yer));
            if (element.is_empty()) break;
            EnvRef element_scope = env_new_child(row.scope);
            if (clause.bağlama)
                TRY(bind_names(interp, *clause.bağlama, element, *element_scope, true, false));
            next.push_back(QueryRow{std::move(element_scope), std::move(element)});
        }
    }
    rows = std::move(next);
    return Flow::ok();
}

// The kept rows move up in place.
Flow where_clause(Interpreter& interp, const SorğuBəndi& clause, Rows& rows) {
    size_t kept = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!TRY(eval_bool_expression(interp, *clause.ifadə, *rows[i].scope)).as_bool()) continue;
        if (kept != i) rows[kept] = std::move(rows[i]);
        ++kept;
    }
    rows.erase(rows.begin() + static_cast<ptrdiff_t>(kept), rows.end());
    return Flow::ok();
}

// `dəyişən`: the value is computed in the row's scope and bound in a new
// one below it.
Flow let_clause(Interpreter& interp, const SorğuBəndi& clause, Rows& rows) {
    for (QueryRow& row : rows) {
        Value value = TRY(eval_expression(interp, *clause.ifadə, *row.scope));
        EnvRef bound = env_new_child(row.scope);
        if (clause.bağlama)
            TRY(bind_names(interp, *clause.bağlama, std::move(value), *bound, true, false));
        row.scope = std::move(bound);
    }
    return Flow::ok();
}

// Each key is evaluated once per row, before the sort.
Flow order_clause(Interpreter& interp, const SorğuBəndi& clause, Rows& rows) {
    std::vector<bool> descending;
    for (const auto& key : clause.açarlar)
        descending.push_back(key.second);
    std::vector<KeyedQueryRow> keyed;
    keyed.reserve(rows.size());
    for (QueryRow& row : rows) {
        KeyedQueryRow entry{std::move(row), {}};
        entry.keys.reserve(clause.açarlar.size());
        for (const auto& key : clause.açarlar)
            entry.keys.push_back(TRY(eval_expression(interp, *key.first, *entry.row.scope)));
        keyed.push_back(std::move(entry));
    }
    rows = TRY(strip_sort_keys(std::move(keyed), descending, clause.yer));
    return Flow::ok();
}

// `qrupla`: groups in the order their keys first appear, each a new row
// below the query's own scope holding (key, the group's values).
Flow group_clause(Interpreter& interp, const SorğuBəndi& clause, Rows& rows,
                  Environment& query_scope) {
    DictRecord positions;  // key → index into `groups`
    std::vector<std::pair<Value, std::vector<Value>>> groups;
    for (QueryRow& row : rows) {
        Value key = TRY(eval_expression(interp, *clause.ifadə, *row.scope));
        TRY(with_clause_span(check_dict_key(key), clause));
        if (const Value* position = positions.find(key)) {
            groups[static_cast<size_t>(position->as_int())].second.push_back(std::move(row.value));
            continue;
        }
        positions.set(key, Value::from_int(static_cast<int64_t>(groups.size())));
        groups.push_back({std::move(key), {}});
        groups.back().second.push_back(std::move(row.value));
    }
    Rows next;
    next.reserve(groups.size());
    for (auto& [key, values] : groups) {
        Value group = tuple_value_new({std::move(key), list_value_new(std::move(values))});
        EnvRef group_scope = env_new_child(EnvRef(&query_scope));
        if (clause.bağlama)
            TRY(bind_names(interp, *clause.bağlama, group, *group_scope, true, false));
        next.push_back(QueryRow{std::move(group_scope), std::move(group)});
    }
    rows = std::move(next);
    return Flow::ok();
}

// `seç [fərqli]`: the rows stay; the values replace any earlier selection.
Flow select_clause(Interpreter& interp, const SorğuBəndi& clause, const Rows& rows,
                   std::optional<std::vector<Value>>& selected) {
    std::vector<Value> values;
    values.reserve(rows.size());
    SetRecord seen;
    for (const QueryRow& row : rows) {
        Value value = TRY(eval_expression(interp, *clause.ifadə, *row.scope));
        if (clause.fərqli) {
            TRY(with_clause_span(check_dict_key(value), clause));
            if (!seen.add(value)) continue;
        }
        values.push_back(std::move(value));
    }
    selected = std::move(values);
    return Flow::ok();
}

// `ilk` and `atla`: the count is evaluated once, in the query's own scope,
// and cuts the selection when there is one, else the rows.
Flow cut_clause(Interpreter& interp, const SorğuBəndi& clause, bool keep_first, Rows& rows,
                std::optional<std::vector<Value>>& selected, Environment& query_scope) {
    Value count = TRY(eval_expression(interp, *clause.ifadə, query_scope));
    if (!count.is_int() || count.as_int() < 0) {
        std::string shown = TRY(value_to_text(interp, count));
        return runtime_error_with_span(
            "TipXətası",
            format_message("`{}` mənfi olmayan tam ədəd gözləyir, `{}` gəlib",
                           {clause.növ->view(), shown}),
            clause.yer, "SRV-T083");
    }
    uint64_t n = static_cast<uint64_t>(count.as_int());
    if (selected)
        selected = take_row_range(std::move(*selected), n, keep_first);
    else
        rows = take_row_range(std::move(rows), n, keep_first);
    return Flow::ok();
}

}  // namespace

Flow eval_query_clauses(Interpreter& interp, const std::vector<SorğuBəndi>& clauses,
                        Environment& scope) {
    Rows rows;
    rows.push_back(QueryRow{EnvRef(&scope), Value()});
    std::optional<std::vector<Value>> selected;
    for (const SorğuBəndi& clause : clauses) {
        std::string_view word = clause.növ->view();
        if (word == "hər")
            TRY(for_each_clause(interp, clause, rows));
        else if (word == "harada")
            TRY(where_clause(interp, clause, rows));
        else if (word == "dəyişən")
            TRY(let_clause(interp, clause, rows));
        else if (word == "sırala")
            TRY(order_clause(interp, clause, rows));
        else if (word == "qrupla")
            TRY(group_clause(interp, clause, rows, scope));
        else if (word == "seç")
            TRY(select_clause(interp, clause, rows, selected));
        else if (word == "ilk" || word == "atla")
            TRY(cut_clause(interp, clause, word == "ilk", rows, selected, scope));
        else
            return runtime_error_with_span(
                "DaxiliXəta", format_message("naməlum sorğu bəndi `{}`", {word}), clause.yer, "");
    }
    if (selected) return list_value_new(std::move(*selected));
    return list_value_new(row_values(std::move(rows)));
}

}  // namespace sirav
