// Statements of the `verilənlər` module: the road from a script's SQL and
// parameter values to SQLite and back, the batch runner of `skript` and the
// migrations, the error texts, and the identifier check.
#include <sqlite3.h>

#include <climits>

#include "modullar/kit/kit.h"
#include "modullar/verilenler/verilenler.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

// Runs script SQL against an SQLite connection and turns the outcome into interpreter values or
// errors. A single statement enters at `run_statement`, which converts the parameters, and
// `execute_sql` then rewrites placeholders, refuses a second statement, prepares, binds, steps and
// collects the rows. Multi-statement text takes the separate path of `run_sql_script`, with no
// parameters and no rows returned. Helpers report failure by returning false and filling an
// `EngineFailure`, which only becomes a script error at the outer layer. Both paths need an open
// `handle`, but only `run_statement` tests for a closed one.
constexpr std::string_view kOneStatement = "You can only execute one statement at a time.";

// Finalises its statement however the scope is left.
struct StatementGuard {
    // `sqlite3_prepare_v3` writes here directly. It stays null when preparation fails or the text
    // holds no statement, and finalising null does nothing, so the destructor needs no test.
    sqlite3_stmt* stmt = nullptr;
    StatementGuard() = default;
    // Copying is barred because two guards over one statement would finalise it twice.
    StatementGuard(const StatementGuard&) = delete;
    StatementGuard& operator=(const StatementGuard&) = delete;
    ~StatementGuard() { sqlite3_finalize(stmt); }
};

// The false result lets a caller fill the failure and leave in one `return`.
bool fail_with(EngineFailure& failure, int code, std::string message) {
    // The low byte is the primary result code, so extended codes are recognised too: 2067 (a
    // UNIQUE violation) & 0xff is 19, which is SQLITE_CONSTRAINT.
    failure.is_constraint = (code & 0xff) == SQLITE_CONSTRAINT;
    failure.message = std::move(message);
    return false;
}

// SQLite's own message for the connection, taken right after the call.
bool fail_engine(EngineFailure& failure, sqlite3* db, int code) {
    return fail_with(failure, code, sqlite3_errmsg(db));
}

// A failure SQLite reports with no message of its own.
bool fail_code(EngineFailure& failure, int code) {
    // Used for size limits tested before SQLite is called, when the connection's last message
    // would belong to some other call. SQLITE_TOOBIG gives "Error code 18: string or blob too
    // big".
    return fail_with(failure, code,
                     "Error code " + std::to_string(code) + ": " + sqlite3_errstr(code));
}

// For refusals decided here rather than by SQLite, so they never count as constraint violations.
bool fail_plain(EngineFailure& failure, std::string message) {
    failure.is_constraint = false;
    failure.message = std::move(message);
    return false;
}

// The end of a quoted run opened at `open` (the same character closes it,
// a doubled one does not); the text's end when it never closes.
size_t skip_quoted(std::string_view text, size_t open) {
    char quote = text[open];
    size_t i = open + 1;
    while (i < text.size()) {
        if (text[i] == quote) {
            // In `'a''b' c` opened at 0, the pair at 2 and 3 is stepped over as content, the quote
            // at 5 closes the run, and 6 is returned.
            if (i + 1 < text.size() && text[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return text.size();
}

// Matches the letters anywhere, even inside a longer word, a string or a comment. A needless match
// only skips the early check, because `execute_sql` still looks at what follows the first prepared
// statement.
bool contains_trigger(std::string_view text) {
    static constexpr std::string_view kWord = "trigger";
    if (text.size() < kWord.size()) return false;
    for (size_t i = 0; i + kWord.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < kWord.size() &&
               (static_cast<unsigned char>(text[i + k]) | 0x20) == static_cast<unsigned char>(kWord[k]))
            ++k;
        if (k == kWord.size()) return true;
    }
    return false;
}

// True when nothing but blanks, comments and ";" follow `position`.
bool only_blanks_after(std::string_view text, size_t position) {
    position = skip_sql_blanks_and_comments(text, position);
    // Repeated semicolons are accepted, so `SELECT 1; ; -- end` still counts as one statement.
    while (position < text.size() && text[position] == ';')
        position = skip_sql_blanks_and_comments(text, position + 1);
    return position >= text.size();
}

// Refuses a second statement after the first ";" outside quotes, brackets
// and comments. A text naming "trigger" is let through: a trigger body
// holds ";" itself.
bool check_single_statement(std::string_view text) {
    if (contains_trigger(text)) return true;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\'' || c == '"' || c == '`') {
            i = skip_quoted(text, i);
        } else if (c == '[') {
            size_t close = text.find(']', i + 1);
            // With no closing bracket there is no reliable place to look for ";", so the text goes
            // on to `sqlite3_prepare_v3`, which judges it.
            if (close == std::string_view::npos) return true;
            i = close + 1;
        } else if (c == '-' || c == '/') {
            size_t after = skip_sql_blanks_and_comments(text, i);
            // A minus or division sign starts no comment and leaves `after` equal to `i`. The
            // extra step of one keeps the loop moving, as in `5-3`.
            i = after > i ? after : i + 1;
        } else if (c == ';') {
            return only_blanks_after(text, i + 1);
        } else {
            ++i;
        }
    }
    return true;
}

// Only `text` is folded, so `word` must be given in lower-case ASCII letters: 'I' (0x49) | 0x20 is
// 'i' (0x69).
bool starts_with_ascii_nocase(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) | 0x20) != static_cast<unsigned char>(word[i]))
            return false;
    return true;
}

// Looks only at how the statement begins once surrounding white space is trimmed. The answer
// decides whether `execute_sql` reports a change count.
bool is_changing_statement(std::string_view sql) {
    std::string_view start = trim_white_space(sql);
    for (std::string_view word : {"insert", "update", "delete", "replace"})
        if (starts_with_ascii_nocase(start, word)) return true;
    return false;
}

// SQLite does not check that stored text is valid UTF-8, so invalid bytes are repaired here
// instead of reaching a text value. A null pointer is read as empty text.
Value text_from_sqlite(const unsigned char* data, int length) {
    std::string_view bytes(reinterpret_cast<const char*>(data), data ? length : 0);
    if (utf8::valid(bytes)) return text_value_from_str(bytes);
    std::string fixed;
    utf8::append_lossy(fixed, bytes);
    return text_value_from_string(std::move(fixed));
}

Value value_from_sql_column(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return Value::from_int(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return Value::from_float(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
        // The text is fetched before its byte count, in a statement of its own: the count must
        // describe the UTF-8 form this call yields, and argument evaluation order would not
        // guarantee that.
        const unsigned char* data = sqlite3_column_text(stmt, column);
        return text_from_sqlite(data, sqlite3_column_bytes(stmt, column));
    }
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(stmt, column);
        int length = sqlite3_column_bytes(stmt, column);
        // SQLite returns a null pointer for a zero-length blob, and a string must not be built
        // from it.
        return bytes_value_new(data ? std::string(static_cast<const char*>(data), length)
                                    : std::string());
    }
    default: return Value();
    }
}

// `index` counts from 1, as SQLite numbers parameters.
bool bind_param(sqlite3_stmt* stmt, int index, const SqlParam& param, sqlite3* db,
                EngineFailure& failure) {
    int rc = SQLITE_OK;
    switch (param.kind) {
    case SqlParam::Null: rc = sqlite3_bind_null(stmt, index); break;
    case SqlParam::Integer: rc = sqlite3_bind_int64(stmt, index, param.integer); break;
    case SqlParam::Real: rc = sqlite3_bind_double(stmt, index, param.real); break;
    case SqlParam::Text:
    case SqlParam::Blob: {
        // SQLite takes the length as an int, so the size is tested before the cast below could
        // change it.
        if (param.bytes.size() > static_cast<size_t>(INT_MAX) - 1)
            return fail_code(failure, SQLITE_TOOBIG);
        int length = static_cast<int>(param.bytes.size());
        // Empty values are bound separately so that they arrive as empty text or an empty blob,
        // not as NULL, which is what SQLite binds for a null pointer. SQLITE_TRANSIENT makes
        // SQLite take its own copy of the other bytes.
        if (param.kind == SqlParam::Text)
            rc = length == 0 ? sqlite3_bind_text(stmt, index, "", 0, SQLITE_STATIC)
                             : sqlite3_bind_text(stmt, index, param.bytes.data(), length,
                                                 SQLITE_TRANSIENT);
        else
            rc = length == 0 ? sqlite3_bind_zeroblob(stmt, index, 0)
                             : sqlite3_bind_blob(stmt, index, param.bytes.data(), length,
                                                 SQLITE_TRANSIENT);
        break;
    }
    }
    return rc == SQLITE_OK || fail_engine(failure, db, rc);
}

}  // namespace

DbConnection::~DbConnection() {
    close();
}

void DbConnection::close() noexcept {
    if (handle) sqlite3_close(handle);
    // A null handle marks the connection as closed: `run_statement` tests it, and a second close,
    // including the destructor's, does nothing.
    handle = nullptr;
}

Flow database_error(std::string message) {
    return runtime_error_new("VerilənlərXətası", std::move(message), "SRV-R013");
}

Flow closed_connection_error() {
    return database_error("bağlantı bağlanıb");
}

// Constraint violations get an error kind of their own, so a script can tell them from other
// database errors.
Flow engine_failure_error(const EngineFailure& failure) {
    if (failure.is_constraint)
        return runtime_error_new("MəhdudiyyətXətası", "məhdudiyyət pozuldu: " + failure.message,
                                 "SRV-R013");
    return database_error(failure.message);
}

size_t skip_sql_blanks_and_comments(std::string_view text, size_t position) {
    while (position < text.size()) {
        // The last byte is handled apart because the comment tests below read `position + 1`. A
        // lone "-" or "/" here cannot open a comment, so only white space moves the result to the
        // end.
        if (position + 1 == text.size()) {
            size_t probe = position;
            char32_t c = utf8::decode(text, probe);
            return is_white_space(c) ? text.size() : position;
        }
        size_t next = position;
        char32_t c = utf8::decode(text, next);
        if (is_white_space(c)) {
            position = next;
        } else if (c == '-' && text[position + 1] == '-') {
            size_t line_end = text.find('\n', position + 2);
            // Stops on the newline itself, which the next pass skips as white space. In `--
            // x\nSELECT` the position goes 0, 4, 5.
            position = line_end == std::string_view::npos ? text.size() : line_end;
        } else if (c == '/' && text[position + 1] == '*') {
            size_t close = text.find("*/", position + 2);
            // An unclosed block comment runs to the end of the text.
            position = close == std::string_view::npos ? text.size() : close + 2;
        } else {
            return position;
        }
    }
    return text.size();
}

// Turns `$1` into SQLite's numbered form `?1`. Only the dollar sign is replaced, and the digits
// are copied by the following passes. Single- and double-quoted runs are copied whole, so `'$1'`
// keeps its dollar sign.
std::string rewrite_dollar_placeholders(std::string_view sql) {
    std::string out;
    out.reserve(sql.size());
    size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            size_t end = skip_quoted(sql, i);
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '$' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
            out += '?';
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Maps a script value to one of the kinds `bind_param` can bind. Booleans become the integers 1
// and 0, and text and bytes are copied into the parameter.
Result<SqlParam> sql_param_from_value(const Value& value) {
    SqlParam param;
    switch (value.tag()) {
    case Value::Null: return param;
    case Value::Bool:
        param.kind = SqlParam::Integer;
        param.integer = value.as_bool() ? 1 : 0;
        return param;
    case Value::Int:
        param.kind = SqlParam::Integer;
        param.integer = value.as_int();
        return param;
    // SQLite integers hold 64 bits, so a big integer is refused rather than rounded or stored as
    // text.
    case Value::BigInt:
        return runtime_error_from_str("DaşmaXətası",
                                      "Python int too large to convert to SQLite INTEGER",
                                      "SRV-R001");
    case Value::Float:
        param.kind = SqlParam::Real;
        param.real = value.as_float();
        return param;
    case Value::Text:
        param.kind = SqlParam::Text;
        param.bytes = std::string(value.text_view());
        return param;
    case Value::Bytes:
        param.kind = SqlParam::Blob;
        param.bytes = value.as_bytes().bytes;
        return param;
    default:
        return database_error(format_message(
            "`{}` bazaya yazıla bilmir — mətn, ədəd, məntiq, bayt və ya boş olmalıdır",
            {value_type_text(value)}));
    }
}

bool execute_sql(DbConnection& db, std::string_view sql, const std::vector<SqlParam>& params,
                 StatementResult& out, EngineFailure& failure) {
    std::string text = rewrite_dollar_placeholders(sql);
    if (!check_single_statement(text)) return fail_plain(failure, std::string(kOneStatement));
    // The length is passed to `sqlite3_prepare_v3` as an int.
    if (text.size() >= static_cast<size_t>(INT_MAX)) return fail_code(failure, SQLITE_TOOBIG);

    StatementGuard guard;
    // Points into `text`, the rewritten copy, so offsets must be taken from that string and not
    // from `sql`.
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db.handle, text.data(), static_cast<int>(text.size()), 0,
                                &guard.stmt, &tail);
    if (rc != SQLITE_OK) return fail_engine(failure, db.handle, rc);
    // A second statement the trigger exception let through is refused here
    // rather than left silently unrun.
    if (tail && !only_blanks_after(text, static_cast<size_t>(tail - text.data())))
        return fail_plain(failure, std::string(kOneStatement));
    // Drops whatever the caller's result held before; the failures above leave it untouched.
    out = StatementResult();
    if (!guard.stmt) {
        // Blanks, comments or ";" alone: nothing to run.
        if (!params.empty())
            return fail_plain(failure, format_message("Incorrect number of bindings supplied. The "
                                                      "current statement uses {}, and there are {} "
                                                      "supplied.",
                                                      {"0", std::to_string(params.size())}));
        return true;
    }
    sqlite3_stmt* stmt = guard.stmt;

    // SQLite reports the highest parameter number, not the number of uses: `VALUES ($1, $1)` wants
    // one value, while `$3` alone wants three.
    int wanted = sqlite3_bind_parameter_count(stmt);
    if (static_cast<size_t>(wanted) != params.size())
        return fail_plain(failure,
                          format_message("Incorrect number of bindings supplied. The current "
                                         "statement uses {}, and there are {} supplied.",
                                         {std::to_string(wanted), std::to_string(params.size())}));

    int columns = sqlite3_column_count(stmt);
    out.column_names.reserve(columns);
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        out.column_names.emplace_back(name ? name : "");
    }
    for (size_t i = 0; i < params.size(); ++i)
        if (!bind_param(stmt, static_cast<int>(i) + 1, params[i], db.handle, failure)) return false;

    while (true) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            std::vector<Value> row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row.push_back(value_from_sql_column(stmt, c));
            out.rows.push_back(std::move(row));
            continue;
        }
        if (rc == SQLITE_DONE) {
            // Ends the statement's run before the counters are read, and brings out an error that
            // surfaces only at reset.
            rc = sqlite3_reset(stmt);
            if (rc != SQLITE_OK) return fail_engine(failure, db.handle, rc);
            break;
        }
        // The message is copied before the reset, since later calls on the connection may replace
        // it.
        fail_engine(failure, db.handle, rc);
        sqlite3_reset(stmt);
        // Rows read before the failure are dropped, so no partial result gets out.
        out.rows.clear();
        return false;
    }
    // SQLite keeps the count of the last changing statement, so after a SELECT it would be a stale
    // number; -1 stands for no count.
    out.changes = is_changing_statement(sql) ? sqlite3_changes64(db.handle) : -1;
    // SQLite keeps this value per connection, so it may come from an earlier insert. Zero means
    // there has been none, and the field is then left unset.
    if (int64_t rowid = sqlite3_last_insert_rowid(db.handle)) out.last_insert_rowid = rowid;
    return true;
}

Result<StatementResult> run_statement(DbConnection& db, const Value& sql,
                                      std::span<const Value> params) {
    if (!db.handle) return closed_connection_error();
    if (!sql.is_text()) return runtime_error_from_str("TipXətası", "SQL mətn olmalıdır", "SRV-T001");
    std::vector<SqlParam> converted;
    converted.reserve(params.size());
    // Every parameter is converted before SQLite is touched, so an unsupported value fails without
    // running anything.
    for (const Value& value : params)
        converted.push_back(TRY(sql_param_from_value(value)));
    StatementResult result;
    EngineFailure failure;
    std::string_view text = sql.text_view();
    if (!execute_sql(db, text, converted, result, failure)) {
        // A constraint error goes out without the SQL text; other failures carry an excerpt of it
        // to help find the statement.
        if (failure.is_constraint) return engine_failure_error(failure);
        std::string_view excerpt = text.substr(0, utf8::byte_offset(text, 200));
        return database_error(failure.message + " — SQL: " + std::string(excerpt));
    }
    if (result.last_insert_rowid) db.last_insert_rowid = result.last_insert_rowid;
    return result;
}

Result<StatementResult> run_statement_text(DbConnection& db, std::string_view sql,
                                           std::span<const Value> params) {
    return run_statement(db, text_value_from_str(sql), params);
}

// Each statement of the text prepared, stepped once and finalised.
static bool run_sql_batch(sqlite3* db, std::string_view sql, EngineFailure& failure) {
    if (sql.size() >= static_cast<size_t>(INT_MAX)) return fail_code(failure, SQLITE_TOOBIG);
    const char* rest = sql.data();
    const char* end = sql.data() + sql.size();
    while (rest < end) {
        // Declared inside the loop so that each statement is finalised before the next one is
        // prepared.
        StatementGuard guard;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v3(db, rest, static_cast<int>(end - rest), 0, &guard.stmt, &tail);
        if (rc != SQLITE_OK) return fail_engine(failure, db, rc);
        if (guard.stmt) {
            rc = sqlite3_step(guard.stmt);
            // A row counts as success. The statement is not stepped again, so a query's remaining
            // rows are never read.
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail_engine(failure, db, rc);
        }
        // Stops when SQLite has consumed everything or made no progress, which would otherwise
        // loop forever.
        if (!tail || tail <= rest || tail >= end) break;
        rest = tail;
    }
    return true;
}

bool run_sql_script(DbConnection& db, std::string_view sql, EngineFailure& failure) {
    // Autocommit is off while a transaction is open. It is committed first, so that a BEGIN in the
    // script does not meet an open one, and the outcome of that commit is not reported.
    if (sqlite3_get_autocommit(db.handle) == 0) {
        EngineFailure ignored;
        run_sql_batch(db.handle, "COMMIT", ignored);
    }
    return run_sql_batch(db.handle, sql, failure);
}

// Moves the cells out of `result`, so its rows must not be used afterwards. The key values are
// built once and used for every row.
Value rows_to_dicts(StatementResult& result) {
    std::vector<Value> keys;
    keys.reserve(result.column_names.size());
    for (const std::string& name : result.column_names)
        keys.push_back(text_value_from_str(name));
    std::vector<Value> dicts;
    dicts.reserve(result.rows.size());
    for (std::vector<Value>& row : result.rows) {
        DictRecord dict;
        size_t n = std::min(row.size(), keys.size());
        dict.reserve(n);
        for (size_t c = 0; c < n; ++c)
            dict.set(keys[c], std::move(row[c]));
        dicts.push_back(dict_value_new(std::move(dict)));
    }
    return list_value_new(std::move(dicts));
}

// Checks a table or column name that must be spliced into SQL, since names cannot be bound as
// parameters, and returns it quoted: `main.users` becomes `"main"."users"`. `kind` only words the
// error.
Result<std::string> check_sql_identifier(const Value& value, std::string_view kind) {
    auto refuse = [&]() -> Result<std::string> {
        return database_error(format_message("yanlış {} adı: {}", {kind, value_repr(value)}));
    };
    if (!value.is_text()) return refuse();
    std::string_view text = value.text_view();
    std::string quoted;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string_view part =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Refuses the empty name as well as `.a`, `a.` and `a..b`.
        if (part.empty()) return refuse();
        size_t pos = 0;
        bool first = true;
        while (pos < part.size()) {
            char32_t c = utf8::decode(part, pos);
            // Numbers are allowed after the first character, so `a1` passes and `1a` does not. No
            // quote character gets through, so the parts can be quoted below without doubling.
            bool ok = c == '_' || unicode_is_alphabetic(c) || (!first && unicode_is_number(c));
            if (!ok) return refuse();
            first = false;
        }
        if (!quoted.empty()) quoted += '.';
        quoted += '"';
        quoted += part;
        quoted += '"';
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return quoted;
}

}  // namespace sirav
