// The `verilənlər` module: SQLite databases behind `bağlantı` objects.
//
// - `DbConnection`, the state of one opened database, shared by the
//   object, each of its method values and every query builder over it;
// - statements (`run_statement`, `execute_sql`, `run_sql_script`): every
//   prepared statement is finalised by a guard on every path, values go to
//   SQLite only as bound parameters, and names only in the quoted form of
//   `check_sql_identifier`;
// - transaction units (`run_in_savepoint`), which nest as savepoints.
//
// Everything runs on the run thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/icra.h"
#include "api/yerli.h"

struct sqlite3;

namespace sirav {

struct DbConnection : NativeState {
    std::string url;            // as `bağlan` received it; shown masked
    sqlite3* handle = nullptr;  // null once closed
    uint64_t savepoint_depth = 0;
    std::optional<int64_t> last_insert_rowid;

    ~DbConnection() override;
    void close() noexcept;
};

// A value ready to bind.
struct SqlParam {
    enum Kind : uint8_t { Null, Integer, Real, Text, Blob };
    Kind kind = Null;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;  // Text or Blob
};

struct StatementResult {
    std::optional<int64_t> last_insert_rowid;
    std::vector<std::string> column_names;
    std::vector<std::vector<Value>> rows;
    int64_t changes = -1;
};

// What SQLite refused, with the words to show.
struct EngineFailure {
    bool is_constraint = false;
    std::string message;
};

// `VerilənlərXətası` (SRV-R013) with the message.
Flow database_error(std::string message);
// "bağlantı bağlanıb".
Flow closed_connection_error();
// `MəhdudiyyətXətası` "məhdudiyyət pozuldu: {}" or `VerilənlərXətası` with
// the message alone (the script and migration form, no SQL excerpt).
Flow engine_failure_error(const EngineFailure& failure);

Result<SqlParam> sql_param_from_value(const Value& value);

// One statement: closed check, SQL type, parameters, then `execute_sql`;
// engine failures become the module's errors with the SQL excerpt.
Result<StatementResult> run_statement(DbConnection& db, const Value& sql,
                                      std::span<const Value> params);
Result<StatementResult> run_statement_text(DbConnection& db, std::string_view sql,
                                           std::span<const Value> params = {});

// Needs an open connection. False with `failure` filled on an engine failure.
bool execute_sql(DbConnection& db, std::string_view sql, const std::vector<SqlParam>& params,
                 StatementResult& out, EngineFailure& failure);
// Commits an open transaction, then runs each statement of the text once.
bool run_sql_script(DbConnection& db, std::string_view sql, EngineFailure& failure);

// A list of dictionaries, one per row, keys the column names.
Value rows_to_dicts(StatementResult& result);

// The quoted name ("users", "main"."users") or "yanlış {kind} adı: {}".
Result<std::string> check_sql_identifier(const Value& value, std::string_view kind);

// The position of the first character at or after `position` that is
// neither Unicode white space nor inside a "--" or "/* */" comment.
size_t skip_sql_blanks_and_comments(std::string_view text, size_t position);

// The text with "$" + digits outside quoted literals turned into "?" + digits.
std::string rewrite_dollar_placeholders(std::string_view sql);

// The transaction unit: BEGIN / SAVEPOINT sirav_{depth}, the body, then
// COMMIT / RELEASE or the rollback.
Flow run_in_savepoint(DbConnection& db, const std::function<Flow()>& body);

// The connection text as it may be shown: the password of its authority,
// the value of every query parameter whose name holds "pass", "pwd",
// "secret", "token" or "key" (any letter case, "%XX" decoded) and a
// non-empty fragment as "***". Every place that shows a connection text
// (errors, the object's display) goes through it.
std::string mask_connection_text(std::string_view url);

// The `bağlantı` object for the state: the living one, or a new one.
Value connection_object_for(const Rc<DbConnection>& db);

// The `sorğuQurucusu` object of `bağlantı.cədvəl`.
Flow query_builder_new(const Rc<DbConnection>& db, const Value& table);
// `bağlantı.miqrasiyaEt`.
Flow run_migrations(DbConnection& db, const Value& folder);

Value register_verilenler_module(Interpreter& interp);

}  // namespace sirav
