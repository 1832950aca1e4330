// Archive sources (which files go into an archive, under which names, in
// which order) and the path checks of extraction.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>

#include "modullar/fayl/fayl.h"
#include "modullar/kit/kit.h"
#include "modullar/sixma/sixma_daxili.h"

namespace sirav {

namespace {

// The components of a path: "/" for the root, "." only as the first, the
// names and ".." otherwise; empty pieces dropped.
std::vector<std::string_view> path_components(std::string_view path) {
    // The pieces are views into `path`, so the caller must keep that string alive and unchanged
    // while it uses them.
    std::vector<std::string_view> parts;
    if (path.starts_with('/')) parts.push_back("/");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view piece = path.substr(start, end - start);
        // A "." counts only at the very start: "./a" gives "." and "a", while "a/./b" gives "a"
        // and "b".
        if (!piece.empty() && (piece != "." || (parts.empty() && start == 0)))
            parts.push_back(piece);
        start = end + 1;
    }
    return parts;
}

// No names means the root itself; otherwise each name gets its own leading slash, so the result is
// absolute.
std::string join_names(const std::vector<std::string>& names) {
    if (names.empty()) return "/";
    std::string out;
    for (const std::string& name : names) {
        out.push_back('/');
        out += name;
    }
    return out;
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.ends_with('/')) out.push_back('/');
    out += name;
    return out;
}

// `lstat` looks at the entry itself, not at what it points to; a failed lookup counts as no link.
bool is_symlink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Appends every entry below the folder, folders and links included; the caller filters them. A
// folder that cannot be opened adds nothing and raises no error.
void walk_directory_files(const std::string& folder, std::vector<std::string>& paths) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = join_path(folder, name);
        paths.push_back(path);
        struct stat info;
        // A link to a folder is listed but not entered, so a link back to a parent cannot make the
        // recursion endless.
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && !is_symlink(path))
            walk_directory_files(path, paths);
    }
    closedir(dir);
}

// The inputs of one directory source: its regular files, sorted.
void collect_directory(const std::string& folder, std::vector<ArchiveInput>& inputs) {
    const std::string resolved_folder = resolve_target_path(folder);
    std::vector<std::string_view> base = path_components(resolved_folder);
    // For the folder "/home/u/data" the base becomes "/", "home", "u", so the file
    // "/home/u/data/x/a.txt" is named "data/x/a.txt". A resolved path has at least "/", so there
    // is always a piece to drop.
    base.pop_back();  // the parent: the folder's own name stays in every member name
    std::vector<std::string> paths;
    walk_directory_files(folder, paths);
    // `readdir` promises no order; sorting makes the member order depend on the names alone.
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return path_component_less(a, b);
    });
    for (std::string& path : paths) {
        struct stat info;
        if (is_symlink(path) || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        std::string resolved = resolve_target_path(path);
        std::vector<std::string_view> parts = path_components(resolved);
        std::string name;
        if (parts.size() > base.size() && std::equal(base.begin(), base.end(), parts.begin())) {
            for (size_t i = base.size(); i < parts.size(); ++i) {
                // The name already ends in a slash only when the source is the root: the base is
                // then empty and "/" is the first piece copied.
                if (i > base.size() && !name.ends_with('/')) name.push_back('/');
                name += parts[i];
            }
        } else {
            name = resolved;
        }
        std::string lossy;
        utf8::append_lossy(lossy, name);
        // Replacing single bytes is sound here, as no byte of a multi-byte UTF-8 character equals
        // a backslash.
        std::replace(lossy.begin(), lossy.end(), '\\', '/');
        inputs.push_back({std::move(path), std::move(lossy)});
    }
}

}  // namespace

// Differs from a plain string comparison: "a/b" sorts before "a-b" because "a" is less than "a-b",
// although the byte "-" is less than "/".
bool path_component_less(std::string_view a, std::string_view b) {
    std::vector<std::string_view> left = path_components(a), right = path_components(b);
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// `pending` holds the pieces still to be walked and `kept` the resolved path so far. If "/w/l" is
// a link to "../d", then "/w/l/x" keeps "w", swaps "l" for "..", "d", drops "w" at the ".." and
// ends as "/d/x".
std::string resolve_target_path(std::string_view path) {
    std::deque<std::string> pending;
    std::string start;
    if (!path.starts_with('/')) {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) start = cwd;
    }
    start.push_back('/');
    start += path;
    for (std::string_view piece : path_components(start))
        if (piece != "/") pending.emplace_back(piece);
    std::vector<std::string> kept;
    int links = 0;
    while (!pending.empty()) {
        std::string piece = std::move(pending.front());
        pending.pop_front();
        // Only a link target such as "./x" can bring a "." this far.
        if (piece == ".") continue;
        if (piece == "..") {
            // Links in `kept` were already replaced by their targets, so dropping the last name
            // gives the real parent, as the system would. At the root, ".." changes nothing.
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(piece));
        std::string so_far = join_names(kept);
        struct stat info;
        // A name that does not exist or is no link stays as it is. The cap of 40 followed links
        // ends a cycle, such as a link to itself.
        if (links >= 40 || lstat(so_far.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
        // A link: its target takes its place, relative to the link's folder.
        std::string target(PATH_MAX, '\0');
        ssize_t length = readlink(so_far.c_str(), target.data(), target.size());
        // `readlink` cuts a long target silently, so a completely filled buffer may hold only part
        // of it and is not used.
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) continue;
        target.resize(static_cast<size_t>(length));
        ++links;
        kept.pop_back();
        if (target.starts_with('/')) kept.clear();
        std::vector<std::string_view> parts = path_components(target);
        // Pushed in reverse, so that the target's first piece is the next one taken, ahead of what
        // was still pending.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            if (*it != "/") pending.emplace_front(*it);
    }
    return join_names(kept);
}

Result<std::vector<ArchiveInput>> collect_archive_inputs(const Value& source) {
    std::vector<Value> single;
    std::span<const Value> sources;
    if (source.is(Value::List)) {
        sources = source.as_list().items;
    } else {
        // `single` is declared outside the branch because `sources` only points at its element.
        single.push_back(source);
        sources = single;
    }
    std::vector<ArchiveInput> inputs;
    for (const Value& item : sources) {
        std::string path = library_value_text(item);
        std::optional<std::string> c_path = os_path(path);
        struct stat info;
        // `stat` follows links, so a source that is itself a link to a file is accepted, unlike
        // links found inside a folder.
        if (!c_path || stat(c_path->c_str(), &info) != 0) return not_found_error(path);
        if (S_ISDIR(info.st_mode)) {
            collect_directory(*c_path, inputs);
            continue;
        }
        // A FIFO would block the writer and a device has no end.
        if (!S_ISREG(info.st_mode)) return not_found_error(path);
        std::vector<std::string_view> parts = path_components(path);
        std::string name;
        // Only the last component names a single file: "/x/a.txt" becomes "a.txt". It is copied
        // before `path` is moved, since `parts` points into `path`.
        if (!parts.empty() && parts.back() != "/" && parts.back() != "." && parts.back() != "..")
            name = parts.back();
        inputs.push_back({std::move(path), std::move(name)});
    }
    return inputs;
}

std::string extraction_target(const Value* value) {
    if (!value || value->is(Value::Null)) return resolve_target_path(".");
    return resolve_target_path(library_value_text(*value));
}

// `target` must already be resolved, as `extraction_target` returns it, because its components are
// compared with those of a resolved output.
Result<std::string> check_extract_path(const std::string& target, std::string_view name) {
    // The colon test catches drive forms such as "C:x", and with them any name whose second byte
    // is a colon.
    if (!name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')))
        return sixma_error(format_message("arxivdə mütləq yol var: {}", {text_repr(name)}));
    std::string output = resolve_target_path(join_path(target, name));
    std::vector<std::string_view> base = path_components(target), parts = path_components(output);
    // Comparing whole components matters: with the target "/out", the member "../outer/x" resolves
    // to "/outer/x", which a string prefix test would let through.
    if (parts.size() < base.size() || !std::equal(base.begin(), base.end(), parts.begin()))
        return sixma_error(
            format_message("arxivdəki yol qovluqdan kənara çıxır: {}", {text_repr(name)}));
    return output;
}

int create_folder_all(const std::string& path) {
    // For "/a/b/c" this tries "/a" and "/a/b". Failures are ignored, since these mostly exist
    // already; a real obstacle shows up in the last `mkdir`.
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
    if (mkdir(path.c_str(), 0777) == 0) return 0;
    // Saved at once, because the `stat` below may overwrite `errno`.
    int error = errno;
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
    return error;
}

Result<std::vector<std::string>> check_members(const std::string& target,
                                               std::span<const ExtractMember> members) {
    std::vector<std::string> outputs;
    outputs.reserve(members.size());
    for (const ExtractMember& member : members) {
        // One output for each member, folders and skipped ones too: `extract_members` uses the
        // same index for both lists.
        outputs.push_back(TRY(check_extract_path(target, member.name)));
        if (!member.refusal.empty()) return sixma_error(member.refusal);
    }
    // Reached only after every member passed, so a refused archive does not even leave an empty
    // target folder behind.
    if (int error = create_folder_all(target)) return library_io_error(error);
    return outputs;
}

}  // namespace sirav
