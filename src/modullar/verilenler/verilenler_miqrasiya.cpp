// Migrations of `bağlantı.miqrasiyaEt`: every "*.sql" file of a folder not
// yet named in `_sirav_miqrasiyalar` runs, in byte order of the names, in a
// transaction of its own together with the row that records it.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "modullar/kit/kit.h"
#include "modullar/verilenler/verilenler.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

// Runs the pending migrations of a folder and returns a list of the names applied by this call.
// `run_migrations` reads the recorded names once, lists the "*.sql" entries in sorted order, skips
// the recorded ones and wraps each remaining text in one script that also records it. Migrations
// committed before a failing one stay applied, so a later call resumes at the one that failed.
bool is_migration_file_name(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "sql";
}

// Letters and digits of any script, "_", "." and "-": nothing that could
// close the quoted name in the recording INSERT.
bool is_safe_migration_name(std::string_view name) {
    if (name.empty()) return false;
    size_t pos = 0;
    while (pos < name.size()) {
        char32_t c = utf8::decode(name, pos);
        // The name goes into the script as literal text, so a quote, a space or a slash is
        // refused. The replacement character left by a lossy conversion is neither letter nor
        // digit, so names with invalid UTF-8 fail here too.
        if (c != '_' && c != '.' && c != '-' && !unicode_is_alphabetic(c) && !unicode_is_number(c))
            return false;
    }
    return true;
}

std::vector<std::string> list_migration_files(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list, not an error.
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (is_migration_file_name(name)) names.emplace_back(name);
    }
    closedir(dir);
    // `readdir` promises no order, so the sort decides it. It compares bytes, not numbers:
    // "10.sql" runs before "2.sql", while "02.sql" runs before "10.sql".
    std::stable_sort(names.begin(), names.end());
    return names;
}

std::string_view trim_trailing_semicolons(std::string_view text) {
    // White space goes first so that a semicolon before a final newline is found; the caller adds
    // its own ";".
    text = trim_white_space(text);
    while (!text.empty() && text.back() == ';')
        text.remove_suffix(1);
    return text;
}

}  // namespace

Flow run_migrations(DbConnection& db, const Value& folder_value) {
    std::string folder = library_value_text(folder_value);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return runtime_error_new("FaylTapılmadıXətası",
                                 format_message("\"{}\" qovluğu tapılmadı", {folder}), "SRV-R009");
    TRY(run_statement_text(db, "CREATE TABLE IF NOT EXISTS _sirav_miqrasiyalar (ad TEXT PRIMARY "
                               "KEY, vaxt TIMESTAMP DEFAULT CURRENT_TIMESTAMP)"));
    StatementResult applied_rows = TRY(run_statement_text(db, "SELECT ad FROM _sirav_miqrasiyalar"));
    std::vector<std::string> applied;
    for (const std::vector<Value>& row : applied_rows.rows)
        if (!row.empty()) applied.push_back(library_value_text(row.front()));

    std::vector<Value> done;
    for (const std::string& file : list_migration_files(folder)) {
        // `name` is the valid UTF-8 form that is compared, recorded and shown; `file` keeps the
        // raw bytes needed to open it.
        std::string name;
        utf8::append_lossy(name, file);
        if (std::find(applied.begin(), applied.end(), name) != applied.end()) continue;
        if (!is_safe_migration_name(name))
            return database_error(format_message("miqrasiya faylının adı yanlışdır: {}", {name}));
        std::string content = TRY(library_read_file(folder + "/" + file, ""));
        if (!utf8::valid(content))
            return runtime_error_from_str("GirişÇıxışXətası", "stream did not contain valid UTF-8",
                                          "SRV-R009");
        // For "001.sql" holding "CREATE TABLE t(a);" the script is BEGIN, the CREATE, an INSERT of
        // '001.sql', then COMMIT, so the change and its record take effect together.
        std::string script = "BEGIN;\n" + std::string(trim_trailing_semicolons(content)) +
                             ";\nINSERT INTO _sirav_miqrasiyalar (ad) VALUES ('" + name +
                             "');\nCOMMIT;";
        if (!db.handle) return closed_connection_error();
        EngineFailure failure;
        if (!run_sql_script(db, script, failure)) {
            // The rollback's own result is dropped: it fails when no transaction is open, and the
            // caller needs the migration's message.
            StatementResult ignored;
            EngineFailure ignored_failure;
            (void)execute_sql(db, "ROLLBACK", {}, ignored, ignored_failure);
            return database_error(format_message("miqrasiya {}: {}", {name, failure.message}));
        }
        done.push_back(text_value_from_string(std::move(name)));
    }
    return list_value_new(std::move(done));
}

}  // namespace sirav
