// The query builder of `bağlantı.cədvəl`: the `sorğuQurucusu` object, its
// refining methods (each gives a new builder over a copy of the state) and
// the SELECT, COUNT, INSERT, UPDATE and DELETE texts it runs. Values go to
// SQLite only as "?" parameters; names only in their checked, quoted form.
#include <algorithm>

#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/verilenler/verilenler.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

// Collects the parts of a query in a `QueryBuilderState` and turns them into SQL when a method has
// to run it. Refining methods clone the state, change the clone and wrap it in a new object, so a
// builder can be reused as the base of several queries. Checks happen while the parts are added,
// which lets the text builders join stored strings without checking again. Text and parameters
// travel together as `SqlText`, whose markers and values must keep the same order, and `run_sql`
// passes both to the shared connection.
struct WhereCondition {
    std::string joiner;  // "AND" or "OR"; unused for the first
    std::string sql;
    std::vector<Value> values;
};

// `table`, `columns` and `order` hold SQL that is already checked and quoted, so nothing raw may
// be stored in them; script values belong in `conditions`.
struct QueryBuilderState : NativeState {
    Rc<DbConnection> connection;
    std::string table;
    std::string columns = "*";
    std::vector<WhereCondition> conditions;
    std::vector<std::string> order;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    // The values of the conditions; the connection holds none.
    void held_values(HeldValueVisitor& visit) override {
        for (WhereCondition& condition : conditions)
            for (Value& value : condition.values)
                visit(value);
    }

    // Each field is copied by hand, so a field added to the state must be added here too or
    // refined builders lose it. The connection is shared, not duplicated.
    Rc<QueryBuilderState> clone() const {
        Rc<QueryBuilderState> copy(new QueryBuilderState());
        copy->connection = connection;
        copy->table = table;
        copy->columns = columns;
        copy->conditions = conditions;
        copy->order = order;
        copy->limit = limit;
        copy->offset = offset;
        return copy;
    }
};

// The n-th "?" of `text` takes the n-th entry of `params`.
struct SqlText {
    std::string text;
    std::vector<Value> params;
};

QueryBuilderState& state_of(const NativeFunction& self) {
    return self.state_as<QueryBuilderState>();
}

Value query_builder_object_new(const Rc<QueryBuilderState>& state);

// --- SQL texts -----------------------------------------------------------------------

SqlText join_where_conditions(const QueryBuilderState& state) {
    // Conditions are joined without parentheses, so SQL precedence applies: a, then OR b, then AND
    // c reads as a OR (b AND c).
    SqlText where;
    for (size_t i = 0; i < state.conditions.size(); ++i) {
        const WhereCondition& condition = state.conditions[i];
        where.text += i == 0 ? " WHERE " : " " + condition.joiner + " ";
        where.text += condition.sql;
        where.params.insert(where.params.end(), condition.values.begin(), condition.values.end());
    }
    return where;
}

SqlText build_select_sql(const QueryBuilderState& state) {
    // Starts from the WHERE part so that its parameters come along; the rest of the SELECT adds
    // none of its own.
    SqlText select = join_where_conditions(state);
    select.text = "SELECT " + state.columns + " FROM " + state.table + select.text;
    for (size_t i = 0; i < state.order.size(); ++i)
        select.text += (i == 0 ? " ORDER BY " : ", ") + state.order[i];
    // SQLite accepts OFFSET only after LIMIT, and a negative limit means no limit, so an offset of
    // 20 alone gives " LIMIT -1 OFFSET 20".
    if (state.limit || state.offset)
        select.text += " LIMIT " + std::to_string(state.limit ? *state.limit : -1);
    if (state.offset) select.text += " OFFSET " + std::to_string(*state.offset);
    return select;
}

Result<StatementResult> run_sql(const QueryBuilderState& state, const SqlText& sql) {
    return run_statement_text(*state.connection, sql.text, sql.params);
}

Flow run_select_rows(const QueryBuilderState& state) {
    StatementResult result = TRY(run_sql(state, build_select_sql(state)));
    return rows_to_dicts(result);
}

Flow empty_dict_error(std::string_view method) {
    return database_error(format_message("`{}` boş olmayan lüğət gözləyir", {method}));
}

// The quoted keys and the values of a dictionary's entries.
Result<std::vector<std::string>> quoted_columns(const std::vector<std::pair<Value, Value>>& entries) {
    // The order of the entries is kept, so `columns[i]` belongs to the value of `entries[i]`. The
    // first bad name ends the work with its error.
    std::vector<std::string> columns;
    columns.reserve(entries.size());
    for (const auto& entry : entries)
        columns.push_back(TRY(check_sql_identifier(entry.first, "sütun")));
    return columns;
}

// Declared early because it and `insert_list_rows` call each other.
Flow build_insert_sql(const QueryBuilderState& state, const Value& value);

// Inserts the items as one unit: a failure at any of them undoes those before it. The result is
// that of the last item. An item that is itself a list opens a nested savepoint.
Flow insert_list_rows(const QueryBuilderState& state, std::vector<Value> items) {
    return run_in_savepoint(*state.connection, [&]() -> Flow {
        Value last;
        for (const Value& item : items)
            last = TRY(build_insert_sql(state, item));
        return last;
    });
}

Flow build_insert_sql(const QueryBuilderState& state, const Value& value) {
    if (value.is(Value::List)) {
        // Works on a copy of the list's items, and an empty list returns null without starting a
        // transaction.
        std::vector<Value> items = value.as_list().items;
        if (items.empty()) return Value();
        return insert_list_rows(state, std::move(items));
    }
    auto entries = dict_or_object_entries(value);
    if (!entries || entries->empty()) return empty_dict_error("əlavəEt");
    std::vector<std::string> columns = TRY(quoted_columns(*entries));
    SqlText insert;
    insert.text = "INSERT INTO " + state.table + " (";
    std::string marks;
    // For {"ad": "Ali", "say": 5} on "users" the text is INSERT INTO "users" ("ad", "say") VALUES
    // (?, ?), with "Ali" and 5 as parameters in that order.
    for (size_t i = 0; i < columns.size(); ++i) {
        insert.text += (i ? ", " : "") + columns[i];
        marks += i ? ", ?" : "?";
        insert.params.push_back((*entries)[i].second);
    }
    insert.text += ") VALUES (" + marks + ")";
    StatementResult result = TRY(run_sql(state, insert));
    return result.last_insert_rowid ? Value::from_int(*result.last_insert_rowid) : Value();
}

// --- Conditions ----------------------------------------------------------------------

constexpr std::string_view kOperators[] = {"=",    "!=",       "<>", "<",      ">",  "<=", ">=",
                                           "LIKE", "NOT LIKE", "IN", "NOT IN", "IS", "IS NOT"};

// The items an IN test compares with; a value that is not a list, tuple or set counts as a single
// item.
std::vector<Value> in_items(const Value& value) {
    if (value.is(Value::List)) return value.as_list().items;
    if (value.is(Value::Tuple)) return value.as_tuple().items;
    if (value.is(Value::Set)) return set_items_for_display(value.as_set());
    return {value};
}

Flow build_where_clause(const QueryBuilderState& state, const Value& column, const Value& op_value,
                        const Value& value, std::string_view joiner) {
    Rc<QueryBuilderState> copy = state.clone();
    std::string op = library_value_text(op_value);
    // Case folding covers plain ASCII operators, so "not in" becomes "NOT IN". The Azerbaijani
    // words are matched as written below, in all capitals or all small letters.
    if (utf8::is_ascii(op))
        for (char& c : op)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (op == "BƏNZƏR" || op == "bənzər") op = "LIKE";
    if (op == "İÇİNDƏ" || op == "içində") op = "IN";
    if (std::find(std::begin(kOperators), std::end(kOperators), op) == std::end(kOperators))
        return database_error(
            format_message("operator tanınmır: {} — =, !=, <, <=, >, >=, LIKE, IN, IS",
                           {value_repr(op_value)}));
    std::string name = TRY(check_sql_identifier(column, "sütun"));
    WhereCondition condition;
    condition.joiner = std::string(joiner);
    if (op == "IN" || op == "NOT IN") {
        condition.values = in_items(value);
        // An empty set needs no parameters: nothing is in it, so IN becomes a false condition and
        // NOT IN a true one.
        if (condition.values.empty()) {
            condition.sql = op == "IN" ? "0 = 1" : "1 = 1";
        } else {
            // Three items on the column "id" give "id" IN (?, ?, ?), with one value for each
            // marker.
            condition.sql = name + " " + op + " (";
            for (size_t i = 0; i < condition.values.size(); ++i)
                condition.sql += i ? ", ?" : "?";
            condition.sql += ")";
        }
    } else if (value.is_null() && (op == "=" || op == "IS")) {
        // In SQL a comparison with NULL by "=" or "!=" is not true for any row, so a null value is
        // turned into the IS forms.
        condition.sql = name + " IS NULL";
    } else if (value.is_null() && (op == "!=" || op == "<>" || op == "IS NOT")) {
        condition.sql = name + " IS NOT NULL";
    } else {
        // A column "say" with ">=" and 18 gives "say" >= ? and the single value 18.
        condition.sql = name + " " + op + " ?";
        condition.values.push_back(value);
    }
    // The converted parameters are thrown away; the call is there to report a value that cannot be
    // bound at this step instead of when the query runs.
    for (const Value& v : condition.values)
        TRY(sql_param_from_value(v));
    copy->conditions.push_back(std::move(condition));
    return query_builder_object_new(copy);
}

// --- The methods ---------------------------------------------------------------------

Flow method_sec(Interpreter&, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg>) {
    Rc<QueryBuilderState> copy = state_of(self).clone();
    std::string columns;
    // The list is built afresh, so a second call replaces the earlier selection, and a call
    // without arguments goes back to "*".
    for (const Value& arg : args) {
        if (!columns.empty()) columns += ", ";
        columns += TRY(check_sql_identifier(arg, "sütun"));
    }
    copy->columns = columns.empty() ? "*" : columns;
    return query_builder_object_new(copy);
}

template <bool Or>
Flow method_harada(Interpreter&, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    // A missing third argument becomes null, so a column with just "=" means IS NULL.
    return build_where_clause(state_of(self), args[0], args[1],
                              args.size() > 2 ? args[2] : Value(), Or ? "OR" : "AND");
}

Flow method_sirala(Interpreter&, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    Rc<QueryBuilderState> copy = state_of(self).clone();
    // Without a second argument the order is ascending; lowering lets "DESC" or "AZALAN" pass too.
    std::string direction =
        args.size() > 1 ? unicode_lowercase(library_value_text(args[1])) : "artan";
    std::string_view word;
    if (direction == "asc" || direction == "artan") word = "ASC";
    else if (direction == "desc" || direction == "azalan") word = "DESC";
    else return database_error("istiqamət `artan` və ya `azalan` olmalıdır");
    // Each call adds one more key, so the first call sorts first and later ones break its ties.
    copy->order.push_back(TRY(check_sql_identifier(args[0], "sütun")) + " " + std::string(word));
    return query_builder_object_new(copy);
}

template <bool Offset>
Flow method_limit(Interpreter&, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg>) {
    // The template argument picks both the name shown in a conversion error and the field to set.
    // A later call replaces the earlier number.
    int64_t n = TRY(arg_to_int(args[0], Offset ? "atla" : "limit"));
    Rc<QueryBuilderState> copy = state_of(self).clone();
    (Offset ? copy->offset : copy->limit) = n;
    return query_builder_object_new(copy);
}

Flow method_al(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return run_select_rows(state_of(self));
}

Flow method_ilk(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    Rc<QueryBuilderState> copy = state_of(self).clone();
    // Set on a copy, in place of a limit chosen before; the conditions, order and offset still
    // decide which row comes first.
    copy->limit = 1;
    Value rows = TRY(run_select_rows(*copy));
    const std::vector<Value>& items = rows.as_list().items;
    return items.empty() ? Value() : items.front();
}

Flow method_say(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    const QueryBuilderState& state = state_of(self);
    // Takes just the table and the conditions, so limit and offset do not matter: a builder
    // limited to 10 rows still counts all 50 that match.
    SqlText count = join_where_conditions(state);
    count.text = "SELECT COUNT(*) FROM " + state.table + count.text;
    StatementResult result = TRY(run_sql(state, count));
    if (result.rows.empty() || result.rows.front().empty()) return Value();
    return result.rows.front().front();
}

Flow method_elave_et(Interpreter&, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg>) {
    return build_insert_sql(state_of(self), args[0]);
}

Flow method_yenile(Interpreter&, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    const QueryBuilderState& state = state_of(self);
    // Accepts a dictionary alone, while an insert also takes objects; the entries read below
    // therefore exist and are not empty.
    if (!args[0].is(Value::Dict) || args[0].as_dict().empty()) return empty_dict_error("yenilə");
    // Refuses to run without a condition, since the statement would change every row of the table.
    if (state.conditions.empty())
        return database_error(
            "`yenilə` şərtsiz bütün sətirləri dəyişərdi — `harada(…)` əlavə edin");
    auto entries = dict_or_object_entries(args[0]);
    std::vector<std::string> columns = TRY(quoted_columns(*entries));
    // Built apart because its markers come after those of SET. For {"ad": "Ali"} where "id" = 7
    // the text is UPDATE "users" SET "ad" = ? WHERE "id" = ?, and the parameters must be "Ali",
    // then 7.
    SqlText where = join_where_conditions(state);
    SqlText update;
    update.text = "UPDATE " + state.table + " SET ";
    for (size_t i = 0; i < columns.size(); ++i) {
        update.text += (i ? ", " : "") + columns[i] + " = ?";
        update.params.push_back((*entries)[i].second);
    }
    update.text += where.text;
    update.params.insert(update.params.end(), where.params.begin(), where.params.end());
    return Value::from_int(TRY(run_sql(state, update)).changes);
}

Flow method_sil(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    const QueryBuilderState& state = state_of(self);
    // The same guard as for an update. Order, limit and offset are not part of the DELETE text.
    if (state.conditions.empty())
        return database_error("`sil` şərtsiz bütün cədvəli silərdi — `harada(…)` əlavə edin");
    SqlText remove = join_where_conditions(state);
    remove.text = "DELETE FROM " + state.table + remove.text;
    return Value::from_int(TRY(run_sql(state, remove)).changes);
}

Flow method_sql(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    // Returns the SELECT with its "?" markers unfilled; nothing is run and the values are not
    // shown.
    return text_result(build_select_sql(state_of(self)).text);
}

// `harada` and `vəHarada` share one function, since the joiner of the first condition is not used.
// The limits of 2 and 3 arguments are what makes the value optional.
constexpr NativeEntry kBuilderMethods[] = {
    {"seç", 0, NativeFunction::kNoMax, &method_sec},
    {"harada", 2, 3, &method_harada<false>},
    {"vəHarada", 2, 3, &method_harada<false>},
    {"yaHarada", 2, 3, &method_harada<true>},
    {"sırala", 1, 2, &method_sirala},
    {"limit", 1, 1, &method_limit<false>},
    {"atla", 1, 1, &method_limit<true>},
    {"al", 0, 0, &method_al},
    {"ilk", 0, 0, &method_ilk},
    {"say", 0, 0, &method_say},
    {"əlavəEt", 1, 1, &method_elave_et},
    {"yenilə", 1, 1, &method_yenile},
    {"sil", 0, 0, &method_sil},
    {"sql", 0, 0, &method_sql},
};

Value query_builder_object_new(const Rc<QueryBuilderState>& state) {
    Rc<NativeObject> object = native_object_with_methods("sorğuQurucusu", state, kBuilderMethods);
    // The display closure holds its own copy of the table name, so it does not depend on the
    // state.
    std::string table = state->table;
    object->describe = [table] { return "<sorğuQurucusu " + table + ">"; };
    return Value::from(std::move(object));
}

}  // namespace

Flow query_builder_new(const Rc<DbConnection>& db, const Value& table) {
    Rc<QueryBuilderState> state(new QueryBuilderState());
    state->connection = db;
    // Checked once here; later texts insert the quoted name as it is.
    state->table = TRY(check_sql_identifier(table, "cədvəl"));
    return query_builder_object_new(state);
}

}  // namespace sirav
