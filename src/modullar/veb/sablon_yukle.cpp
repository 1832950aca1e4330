// Template files: finding one by name, reading and compiling it, and the
// per-thread cache that keeps each compiled file until its modification
// time changes.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "modullar/kit/kit.h"
#include "modullar/veb/sablon.h"

namespace sirav {

namespace {

namespace fs = std::filesystem;

// Loads a template by name: it resolves a path, looks in the thread's cache under the canonical
// path and modification time, and reads and compiles the file only on a miss. Cache and compile
// counter are both thread-local, so no locking is needed, and each thread compiles its own copy.
struct ModifiedTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    friend bool operator==(const ModifiedTime&, const ModifiedTime&) = default;
};

struct CacheEntry {
    ModifiedTime modified;
    TemplateRef tmpl;
};

// Compiled templates live as long as the thread; they hold no script values.
std::unordered_map<std::string, CacheEntry>& template_cache() {
    thread_local std::unordered_map<std::string, CacheEntry> cache;
    return cache;
}

thread_local uint64_t t_compile_count = 0;

TemplateRef template_cache_get(const std::string& key, const ModifiedTime& modified) {
    auto& cache = template_cache();
    auto found = cache.find(key);
    // A stale entry is reported as a miss but stays in place until a successful compile overwrites
    // it.
    if (found == cache.end() || !(found->second.modified == modified)) return nullptr;
    return found->second.tmpl;
}

void template_cache_insert(std::string key, const ModifiedTime& modified, TemplateRef tmpl) {
    template_cache().insert_or_assign(std::move(key), CacheEntry{modified, std::move(tmpl)});
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symlink counts as existing and
    // load_template_file does not go on to the folder.
    fs::file_status status = fs::symlink_status(path, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

// The epoch when the system gives no time or an impossible one.
ModifiedTime modified_time_of(const fs::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return {};
    if (info.st_mtim.tv_nsec < 0 || info.st_mtim.tv_nsec >= 1'000'000'000) return {};
    return {static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

TemplateError loader_error(std::string_view pattern, std::string_view name) {
    return TemplateError{format_message(pattern, {name}), {}, 0};
}

}  // namespace

// The name is tried as given first, and under the folder only if nothing is there.
TemplateLoad load_template_file(std::string_view name, const std::optional<std::string>& folder) {
    // A NUL byte would cut the path short on its way to the system.
    bool has_nul = name.find('\0') != std::string_view::npos ||
                   (folder && folder->find('\0') != std::string::npos);
    fs::path path{std::string(name)};
    if (!has_nul && !entry_exists(path) && folder) path = fs::path(*folder) / path;
    if (has_nul || !entry_exists(path)) return loader_error("\"{}\" şablonu tapılmadı", name);

    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    // The canonical path lets different spellings of one file share an entry; if it cannot be
    // computed, the path as found serves as key.
    std::string key = ec ? path.string() : canonical.string();
    // Taken before the read: if the file changes in between, the entry carries the older time and
    // the next load compiles again.
    ModifiedTime modified = modified_time_of(path);
    if (TemplateRef cached = template_cache_get(key, modified)) return cached;

    Result<std::string> bytes = library_read_file(path.string(), {});
    if (!bytes.is_ok() || !utf8::valid(bytes.value())) return loader_error("\"{}\" oxunmadı", name);

    std::string source_name;
    fs::path last = path.filename();
    if (!last.empty() && last != "." && last != "..")
        utf8::append_lossy(source_name, last.string());
    std::optional<std::string> template_folder = folder;
    // Without a given folder, the file's own directory is used: "veb/ana.html" gives "veb", and a
    // bare "ana.html" gives an empty text.
    if (!template_folder && path.has_relative_path()) template_folder = path.parent_path().string();

    // Counts failed compiles too, but not cache hits or unreadable files.
    ++t_compile_count;
    TemplateLoad compiled =
        compile_template_source(bytes.value(), source_name, std::move(template_folder));
    // Errors are not cached, so a broken template is read and compiled again on each load.
    if (auto* tmpl = std::get_if<TemplateRef>(&compiled))
        template_cache_insert(std::move(key), modified, *tmpl);
    return compiled;
}

uint64_t template_file_compile_count() noexcept {
    return t_compile_count;
}

}  // namespace sirav
