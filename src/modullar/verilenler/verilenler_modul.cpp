// The `verilənlər` module: connection texts, opening SQLite databases, the
// `bağlantı` object with its twelve methods, and transaction units.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "modullar/kit/kit.h"
#include "modullar/kit/modul_qurma.h"
#include "modullar/verilenler/verilenler.h"

namespace sirav {

namespace {

// Turns a connection text into an opened SQLite handle and exposes it to scripts as an object
// whose methods share one `DbConnection`. `open_database_url` picks the form of the text and hands
// a path to `open_sqlite_connection`, which wraps the handle through `connection_object_new`. Each
// method then reaches the state through its own function object, and closing it affects every
// holder of that state. Texts shown in errors or in the object's display pass through
// `mask_connection_text` first. `run_in_savepoint` relies on `savepoint_depth` to tell an outer
// transaction from a nested one.
DbConnection& db_of(const NativeFunction& self) {
    return self.state_as<DbConnection>();
}

// A further owning handle, for work that must keep the connection alive, such as a query builder
// or a running transaction.
Rc<DbConnection> shared_db_of(const NativeFunction& self) {
    return Rc<DbConnection>(&db_of(self));
}

// --- Connection texts ----------------------------------------------------------------

// The authority of "scheme://authority/path?query#fragment": the part of
// the rest before the first "/", "?" or "#"; empty without "://".
std::string_view url_authority(std::string_view url) {
    size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme_end + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // An empty pattern matches at every position, so the loop would not end.
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Moving past the replacement keeps it from being searched again, even if it contains the
        // pattern.
        pos += to.size();
    }
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Where the text goes on past its authority: 0 without "://".
size_t after_authority(std::string_view text) {
    size_t scheme_end = text.find("://");
    return scheme_end == std::string_view::npos ? 0 : scheme_end + 3 + url_authority(text).size();
}

// The fragment of the text: the first "#" past the authority and what
// follows; its start is the text's size when there is none.
size_t fragment_start(std::string_view text) {
    // `find` gives `npos`, the largest `size_t`, when there is no "#", so `min` turns it into the
    // text's size.
    return std::min(text.find('#', after_authority(text)), text.size());
}

// The query of the text: after the first "?" past the authority, up to the
// fragment; `npos` for its start when there is none.
std::pair<size_t, size_t> query_span(std::string_view text) {
    // The fragment's start is found first so that a "?" after the "#" is not taken for the start
    // of a query.
    size_t end = fragment_start(text);
    size_t start = text.substr(0, end).find('?', after_authority(text));
    return {start == std::string_view::npos ? start : start + 1, end};
}

// The value of one hexadecimal digit in either case, or -1, which callers test for before doing
// arithmetic with it.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A parameter name as a driver reads it: "%XX" and "+" decoded, ASCII
// letters in lower case.
std::string parameter_name(std::string_view name) {
    std::string plain;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // A "%" without two hexadecimal digits after it stays as it is; the bound check keeps both
        // reads inside the name.
        if (c == '%' && i + 2 < name.size() && hex_digit(name[i + 1]) >= 0 &&
            hex_digit(name[i + 2]) >= 0) {
            // "%6B" gives 6 * 16 + 11 = 107, the letter "k", so "%6Bey" is recognised as "key".
            c = static_cast<char>(hex_digit(name[i + 1]) * 16 + hex_digit(name[i + 2]));
            i += 2;
        } else if (c == '+') {
            c = ' ';
        }
        // Lowering comes after decoding because an escape may itself produce a capital: "%4B" is
        // "K" and must end up as "k".
        plain.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
    return plain;
}

// Whether a parameter name, as a driver reads it, names a secret: it holds
// one of the words drivers use for passwords, keys and tokens
// ("sslpassword", "passwd", "api_key", "access_token" …).
bool names_secret(std::string_view name) {
    static constexpr std::string_view kSecretWords[] = {"pass", "pwd", "secret", "token", "key"};
    // A match anywhere in the name is enough, so harmless names such as "monkey" are masked as
    // well. The name must already be decoded and in lower case.
    return std::any_of(std::begin(kSecretWords), std::end(kSecretWords),
                       [&](std::string_view word) { return name.find(word) != name.npos; });
}

// The text with the value of every query parameter that names a secret
// shown as "***", and a fragment (which drivers may read parameters from)
// shown as "***" whole.
std::string mask_secret_parameters(std::string_view text) {
    auto [start, end] = query_span(text);
    // Without a query `start` is `npos`, so `min` picks `end` and everything before the fragment
    // is copied unchanged.
    std::string out(text.substr(0, std::min(start, end)));
    std::string_view query =
        start == std::string_view::npos ? std::string_view() : text.substr(start, end - start);
    // `start` does not change in the loop: the condition skips texts without a query, and the
    // `break` after the last parameter ends the work.
    while (start != std::string_view::npos) {
        size_t stop = query.find_first_of("&;");
        std::string_view parameter = query.substr(0, stop);
        size_t equals = parameter.find('=');
        // A parameter without "=" has no value to hide and is copied as it stands.
        bool secret = equals != std::string_view::npos &&
                      names_secret(parameter_name(parameter.substr(0, equals)));
        out += secret ? std::string(parameter.substr(0, equals + 1)) + "***" : parameter;
        if (stop == std::string_view::npos) break;
        // The separator found is copied back, so "&" and ";" keep their places in the shown text.
        out += query[stop];
        query.remove_prefix(stop + 1);
    }
    // "#" and the fragment, an empty one as it stands.
    out += end + 1 < text.size() ? std::string_view("#***") : text.substr(end);
    return out;
}

// `url` and `why` are shown masked.
Flow open_failure(std::string_view url, std::string_view why) {
    // The reason is masked too, because it may repeat the path, query parameters included.
    return database_error(format_message("{}: bağlantı alınmadı — {}",
                                         {mask_connection_text(url), mask_connection_text(why)}));
}

Value connection_object_new(const Rc<DbConnection>& db);

Flow open_sqlite_connection(std::string_view url, std::string_view path) {
    // The path is passed on as a C string, which would end at the first NUL and open a different
    // file from the one named.
    if (size_t nul = path.find('\0'); nul != std::string_view::npos)
        return open_failure(url,
                            "nul byte found in provided data at position: " + std::to_string(nul));
    std::string c_path(path);
    sqlite3* handle = nullptr;
    // With `SQLITE_OPEN_NOMUTEX` SQLite does not lock the connection itself, so it must not be
    // used by two threads at once. `SQLITE_OPEN_EXRESCODE` makes calls return extended result
    // codes.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                SQLITE_OPEN_EXRESCODE;
    int rc = sqlite3_open_v2(c_path.c_str(), &handle, flags, nullptr);
    // A locked database is retried for up to 5000 milliseconds before a statement gives up as
    // busy.
    if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(handle, 5000);
    if (rc != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before the close below. The handle
        // can be null when SQLite could not allocate it; the path then stands in for the message.
        std::string why = handle ? sqlite3_errmsg(handle) : c_path;
        // The low byte of an extended code is its primary code: 526, "is a directory", gives 526 &
        // 255 = 14, which is `SQLITE_CANTOPEN`.
        if (handle && (rc & 0xff) == SQLITE_CANTOPEN) why += ": " + c_path;
        // A failed open usually still yields a handle that has to be released; closing null does
        // nothing.
        sqlite3_close(handle);
        return open_failure(url, why);
    }
    Rc<DbConnection> db(new DbConnection());
    db->url = std::string(url);
    db->handle = handle;
    EngineFailure ignored;
    // SQLite keeps foreign key enforcement as a setting of each connection, so it has to be
    // requested at every open. A failure here does not stop the opening.
    run_sql_script(*db, "PRAGMA foreign_keys = ON", ignored);
    return connection_object_new(db);
}

Flow open_database_url(const Value& value) {
    if (!value.is_text())
        return runtime_error_from_str("TipXətası", "bağlantı ünvanı mətn olmalıdır", "SRV-T001");
    std::string_view text = value.text_view();
    if (text == ":yaddaş:" || text == "sqlite::memory:" || text == "sqlite::yaddaş:")
        return open_sqlite_connection(text, ":memory:");
    if (text.starts_with("sqlite://")) {
        std::string_view path = text.substr(9);
        if (path.empty()) return database_error("sqlite yolu boşdur: sqlite://./ad.db");
        std::filesystem::path parent = std::filesystem::path(std::string(path)).parent_path();
        if (!parent.empty()) {
            // SQLite creates a missing file but not its folders. An error here is left for the
            // open that follows, which fails and reports it.
            std::error_code ignored;
            std::filesystem::create_directories(parent, ignored);
        }
        return open_sqlite_connection(text, path);
    }
    // A bare path is accepted by its ending, in lower case, so "ad.db" opens while "ad.txt" falls
    // through to the unrecognised error.
    bool has_scheme = text.find("://") != std::string_view::npos;
    if (!has_scheme && text.size() >= 3 &&
        (ends_with(text, ".db") || ends_with(text, ".sqlite") || ends_with(text, ".sqlite3")))
        return open_sqlite_connection(text, text);
    // Known server schemes get an error about the absent driver; other schemes reach the general
    // message below.
    if (has_scheme) {
        std::string_view scheme = text.substr(0, text.find("://"));
        if (scheme == "mysql" || scheme == "mariadb" || scheme == "postgres" ||
            scheme == "postgresql")
            return runtime_error_new("BağlantıXətası",
                                     format_message("{}: {} sürücüsü bu interpretatorda yoxdur",
                                                    {mask_connection_text(text), scheme}),
                                     "SRV-R013");
    }
    return database_error(
        format_message("bağlantı ünvanı tanınmadı: {} (sqlite://yol.db, postgres://…, mysql://…)",
                       {text_repr(mask_connection_text(text))}));
}

// --- The statement methods -----------------------------------------------------------

enum class StatementShape { Rows, FirstRow, FirstValue, Changes };

// One body serves four methods, with the shape chosen at compile time. The first argument is the
// SQL and the rest are its parameters; the method table guarantees at least one argument.
template <StatementShape Shape>
Flow method_statement(Interpreter&, const NativeFunction& self, std::span<Value> args,
                      std::span<NamedArg>) {
    StatementResult result = TRY(run_statement(db_of(self), args[0], args.subspan(1)));
    if constexpr (Shape == StatementShape::Changes) {
        return Value::from_int(result.changes);
    } else if constexpr (Shape == StatementShape::FirstValue) {
        // No row gives null, so a caller cannot tell it from a stored NULL in the first column.
        if (result.rows.empty() || result.rows.front().empty()) return Value();
        return result.rows.front().front();
    } else {
        Value rows = rows_to_dicts(result);
        if constexpr (Shape == StatementShape::Rows) {
            return rows;
        } else {
            // The whole result has been read and converted by now; this shape just picks the first
            // dictionary, or null when there is none.
            const ItemStore& items = rows.as_list().items;
            return items.empty() ? Value() : items.front();
        }
    }
}

Flow method_skript(Interpreter&, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    DbConnection& db = db_of(self);
    // `run_sql_script` needs an open handle, so the closed state is reported here first.
    if (!db.handle) return closed_connection_error();
    EngineFailure failure;
    if (!run_sql_script(db, library_value_text(args[0]), failure))
        return engine_failure_error(failure);
    return Value();
}

Flow method_son_id(Interpreter&, const NativeFunction& self, std::span<Value>,
                   std::span<NamedArg>) {
    // The value is kept on the connection, so it is shared by everything that uses this state; it
    // is null until an insert id has been recorded.
    const std::optional<int64_t>& rowid = db_of(self).last_insert_rowid;
    return rowid ? Value::from_int(*rowid) : Value();
}

Flow method_tranzaksiya(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                        std::span<NamedArg>) {
    // The connection, its object and the function are held in locals for as long as the callback
    // runs.
    Rc<DbConnection> db = shared_db_of(self);
    Value object = connection_object_for(db);
    Value function = args[0];
    return run_in_savepoint(*db, [&]() -> Flow {
        Value argument[] = {object};
        Value result = TRY(call_value(interp, function, argument, {}, std::nullopt));
        // An asynchronous function returns a task, so it is awaited inside the unit; otherwise
        // COMMIT would run before its work was done. The loop handles a task that yields another
        // task. An error leaves through `TRY` and makes the unit roll back.
        while (result.is(Value::Task))
            result = TRY(await_value(interp, std::move(result), std::nullopt));
        return result;
    });
}

Flow method_cedvel(Interpreter&, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    return query_builder_new(shared_db_of(self), args[0]);
}

Flow method_cedveller(Interpreter&, const NativeFunction& self, std::span<Value>,
                      std::span<NamedArg>) {
    // In LIKE a bare "_" matches any character, so it is escaped; otherwise a table called
    // "sqliteXa" would be hidden too. The table that records migrations does appear in the list.
    StatementResult result = TRY(
        run_statement_text(db_of(self),
                           "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                           "'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
    std::vector<Value> names;
    names.reserve(result.rows.size());
    for (std::vector<Value>& row : result.rows)
        if (!row.empty()) names.push_back(std::move(row.front()));
    return list_value_new(std::move(names));
}

Flow method_sutunlar(Interpreter&, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg>) {
    std::string table = TRY(check_sql_identifier(args[0], "cədvəl"));
    StatementResult result =
        TRY(run_statement_text(db_of(self), "PRAGMA table_info(" + table + ")"));
    Value rows = rows_to_dicts(result);
    std::vector<Value> columns;
    for (const Value& row : rows.as_list().items) {
        DictRecord& dict = row.as_dict();
        auto field = [&](std::string_view key) {
            const Value* found = dict.find_text(key);
            return found ? *found : Value();
        };
        Value not_null = field("notnull");
        // "pk" is 0 outside the primary key and otherwise the column's position in it, so the
        // second column of a composite key has 2 and still counts as true.
        Value key = field("pk");
        columns.push_back(dict_value_from_entries({
            {"ad", field("name")},
            {"tip", field("type")},
            {"boşOlaBilər", Value::from_bool(!arg_is_truthy(not_null))},
            {"açar", Value::from_bool(arg_is_truthy(key))},
        }));
    }
    return list_value_new(std::move(columns));
}

Flow method_miqrasiya_et(Interpreter&, const NativeFunction& self, std::span<Value> args,
                         std::span<NamedArg>) {
    return run_migrations(db_of(self), args[0]);
}

Flow method_bagla(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    // The object and its query builders remain usable as values, but their statements then report
    // a closed connection.
    db_of(self).close();
    return Value();
}

// Each entry holds the name, the least and greatest argument counts, and the function. The methods
// index `args` without checks of their own, so the least count must cover each index they read
// unconditionally.
constexpr NativeEntry kConnectionMethods[] = {
    {"sorğu", 1, NativeFunction::kNoMax, &method_statement<StatementShape::Rows>},
    {"birSətir", 1, NativeFunction::kNoMax, &method_statement<StatementShape::FirstRow>},
    {"birDəyər", 1, NativeFunction::kNoMax, &method_statement<StatementShape::FirstValue>},
    {"icra", 1, NativeFunction::kNoMax, &method_statement<StatementShape::Changes>},
    {"skript", 1, 1, &method_skript},
    {"sonId", 0, 0, &method_son_id},
    {"tranzaksiya", 1, 1, &method_tranzaksiya},
    {"cədvəl", 1, 1, &method_cedvel},
    {"cədvəllər", 0, 0, &method_cedveller},
    {"sütunlar", 1, 1, &method_sutunlar},
    {"miqrasiyaEt", 1, 1, &method_miqrasiya_et},
    {"bağla", 0, 0, &method_bagla},
};

Value connection_object_new(const Rc<DbConnection>& db) {
    Rc<NativeObject> object = native_object_with_methods("bağlantı", db, kConnectionMethods);
    // The object owns the connection, so the display closure may point at it.
    const DbConnection* raw = db.get();
    object->describe = [raw] { return "<bağlantı " + mask_connection_text(raw->url) + ">"; };
    return Value::from(std::move(object));
}

// --- The module ----------------------------------------------------------------------

Flow verilenler_baglan(Interpreter&, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    return open_database_url(args[0]);
}

Flow verilenler_model(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return runtime_error_from_str(
        "ArqumentXətası",
        "`verilənlər.Model` (obyekt-relyasiya modeli) bu interpretatorda mövcud deyil", "SRV-M002");
}

// `Model` accepts any number of arguments so that a call reaches its explanatory error instead of
// one about the argument count.
constexpr NativeEntry kVerilenler[] = {
    {"bağlan", 1, 1, &verilenler_baglan},
    {"Model", 0, NativeFunction::kNoMax, &verilenler_model},
};

}  // namespace

std::string mask_connection_text(std::string_view url) {
    std::string text(url);
    std::string_view authority = url_authority(url);
    // The last "@" ends the user part and the first ":" starts the password, so a password
    // containing either character is covered whole.
    size_t at = authority.rfind('@');
    size_t colon = at == std::string_view::npos ? at : authority.substr(0, at).find(':');
    if (colon != std::string_view::npos) {
        std::string password(authority.substr(colon + 1, at - colon - 1));
        std::string masked(authority);
        replace_all(masked, ":" + password + "@", ":***@");
        replace_all(text, authority, masked);
    }
    return mask_secret_parameters(text);
}

Value connection_object_for(const Rc<DbConnection>& db) {
    // Reusing the living object gives scripts the same object for the same connection; a new one
    // is made once the earlier one is gone.
    Value living = db->owner_value();
    return living.is_null() ? connection_object_new(db) : living;
}

Flow run_in_savepoint(DbConnection& db, const std::function<Flow()>& body) {
    // The depth before entry names the unit: the outer one, at 0, uses BEGIN, and one inside it,
    // at 1, uses "SAVEPOINT sirav_1".
    uint64_t depth = db.savepoint_depth;
    std::string name = "sirav_" + std::to_string(depth);
    TRY(run_statement_text(db, depth == 0 ? "BEGIN" : "SAVEPOINT " + name));
    // Counted after the start succeeded, so a failed BEGIN or SAVEPOINT leaves the depth as it
    // was. The matching decrement comes before either ending.
    ++db.savepoint_depth;
    Flow outcome = body();
    --db.savepoint_depth;
    if (!outcome.is_ok()) {
        (void)run_statement_text(db, depth == 0 ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT " + name);
        // ROLLBACK TO undoes the work but leaves the savepoint on SQLite's stack, so it must be
        // released as well. The results of both are dropped so that the body's own error is what
        // the caller sees.
        if (depth > 0) (void)run_statement_text(db, "RELEASE SAVEPOINT " + name);
        return outcome;
    }
    Result<StatementResult> finished =
        run_statement_text(db, depth == 0 ? "COMMIT" : "RELEASE SAVEPOINT " + name);
    if (!finished.is_ok()) {
        // SQLite keeps a transaction open after a failed COMMIT; left so,
        // its work would be lost at close and the next BEGIN would fail.
        if (depth == 0 && db.handle && sqlite3_get_autocommit(db.handle) == 0)
            (void)run_statement_text(db, "ROLLBACK");
        // The failure to finish replaces the body's value, because the work was not kept.
        return std::move(finished).propagate();
    }
    return outcome;
}

Value register_verilenler_module(Interpreter&) {
    return module_from_table("verilənlər", kVerilenler);
}

}  // namespace sirav
