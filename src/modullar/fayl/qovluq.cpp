// The `qovluq` builtins: directories made, removed, listed and searched,
// and the current, home and temporary directories.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "modullar/fayl/fayl.h"
#include "modullar/fayl/qovluq.h"
#include "modullar/fayl/yol.h"
#include "modullar/kit/modul_qurma.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// Implements directory operations over the POSIX calls, with failures returned as runtime errors
// built from `errno`. Deep removal recurses through `remove_tree`, relative to open directories.
// Searching hands the start to `GlobWalk`, whose `enter` and `walk` call each other down the tree
// and test names with `glob_match`; the matches are sorted before they become script values. The
// functions keep no state between calls, but they depend on the process's current directory and
// environment. The table near the end binds script names to functions for `build_qovluq_module`.
bool is_directory(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// File names on disk may be any bytes, while script texts hold UTF-8. Where bytes had to be
// replaced, the result no longer names the file.
std::string lossy_text(std::string_view bytes) {
    std::string out;
    utf8::append_lossy(out, bytes);
    return out;
}

// The path of a `qovluq` builtin as a C string, or the NUL error.
Result<std::string> path_arg(const Value& value, std::string_view name) {
    TextRef path = TRY(expect_text_arg(value, name));
    std::optional<std::string> c_path = os_path(path->view());
    if (!c_path) return io_error_text(kNulInPath);
    return std::move(*c_path);
}

Flow qovluq_yarat(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    std::string path = TRY(path_arg(args[0], "yarat"));
    if (mkdir(path.c_str(), 0777) == 0) return Flow::ok();
    // Saved before `is_directory`, whose `stat` may overwrite `errno`. EEXIST alone is not enough
    // for success, since a file may hold the name.
    int error = errno;
    if (error == EEXIST && is_directory(path.c_str())) return Flow::ok();
    return io_error_to_runtime_error(error, path);
}

// Every prefix that ends before a "/", then the whole path, made in turn;
// one that exists as a directory already is no failure.
Flow qovluq_yarat_derin(Interpreter&, const NativeFunction&, std::span<Value> args,
                        std::span<NamedArg>) {
    std::string path = TRY(path_arg(args[0], "yaratDərin"));
    // For "/a//b" the prefixes made are "/a" and "/a//b". The leading slash and the second of two
    // slashes are skipped, as they would end an empty or repeated prefix. An empty path makes
    // nothing and succeeds.
    for (size_t end = 0; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        if (end == 0 || path[end - 1] == '/') continue;
        std::string prefix = path.substr(0, end);
        if (mkdir(prefix.c_str(), 0777) == 0) continue;
        int error = errno;
        if (error == EEXIST && is_directory(prefix.c_str())) continue;
        // The error shows the whole path asked for, not the failing prefix. Directories made
        // before it stay.
        return io_error_to_runtime_error(error, path);
    }
    return Flow::ok();
}

Flow qovluq_sil(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    std::string path = TRY(path_arg(args[0], "sil"));
    // `rmdir` takes only an empty directory; one with entries is reported as an error.
    if (rmdir(path.c_str()) != 0) return io_error_to_runtime_error(errno, path);
    return Flow::ok();
}

// Removes the entry `name` of the directory `parent` and, when it is a
// directory, everything inside it first. Every step is relative to an
// open directory and never follows a link, even one swapped in during the
// walk. The first failure is kept in `first_error`.
void remove_tree(int parent, const char* name, int& first_error) {
    auto note = [&](int error) {
        // An entry that has vanished is already in the wanted state, so ENOENT is not kept.
        if (first_error == 0 && error != ENOENT) first_error = error;
    };
    // The open doubles as the type test: with these flags a file or a link fails with ENOTDIR or
    // ELOOP and is then unlinked as itself, its target untouched.
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            if (unlinkat(parent, name, 0) != 0) note(errno);
        } else {
            note(errno);
        }
        return;
    }
    // On success `dir` owns `fd` and `closedir` closes it; on failure it must be closed here,
    // after `errno` is noted, since `close` may change it.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        note(errno);
        close(fd);
        return;
    }
    // Each level keeps its directory open during the recursion, so descriptors in use grow with
    // depth. `entry` stays valid meanwhile, because the deeper call reads from a stream of its
    // own.
    while (dirent* entry = readdir(dir)) {
        std::string_view entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..") continue;
        // Some file systems do not report a type. Such an entry goes through `remove_tree` too,
        // which also copes with plain files.
        if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
            remove_tree(dirfd(dir), entry->d_name, first_error);
        } else if (unlinkat(dirfd(dir), entry->d_name, 0) != 0) {
            note(errno);
        }
    }
    closedir(dir);
    // Comes last, as the directory must be empty. It is tried even after a failed child; the "not
    // empty" error that follows does not replace the first one.
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0) note(errno);
}

Flow qovluq_sil_derin(Interpreter&, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    TextRef text = TRY(expect_text_arg(args[0], "silDərin"));
    std::optional<std::string> path = os_path(text->view());
    if (!path) return Flow::ok();
    struct stat st {};
    // A path that cannot be queried counts as nothing to remove, and the call succeeds.
    if (lstat(path->c_str(), &st) != 0) return Flow::ok();
    int first_error = 0;
    // A link given as the path is removed itself and what it points to stays. An entry that is
    // neither link nor directory is left in place without an error.
    if (S_ISLNK(st.st_mode)) {
        if (unlink(path->c_str()) != 0) first_error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        remove_tree(AT_FDCWD, path->c_str(), first_error);
    }
    if (first_error != 0) return io_error_to_runtime_error(first_error, text->view());
    return Flow::ok();
}

Flow qovluq_vardir(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    TextRef text = TRY(expect_text_arg(args[0], "vardır"));
    std::optional<std::string> path = os_path(text->view());
    return Value::from_bool(path && is_directory(path->c_str()));
}

Flow qovluq_siyahi(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    std::string path = args.empty() ? "." : TRY(path_arg(args[0], "siyahı"));
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return io_error_to_runtime_error(errno, path);
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(lossy_text(name));
    }
    closedir(dir);
    // `readdir` promises no order, so the names are sorted by bytes to give a stable list.
    std::sort(names.begin(), names.end());
    return list_value_new(collect_text_values(names));
}

// The walk of `axtar`: depth first, every entry whose name matches, every
// directory (links followed) searched, except one already on the way down
// from the start, so a link back to an ancestor ends the descent.
class GlobWalk {
public:
    explicit GlobWalk(std::u32string pattern) : m_pattern(std::move(pattern)) {}

    // Takes over `fd`: `closedir` closes it, or the failure branch does. A directory that cannot
    // be read is passed over without an error.
    void walk(const std::string& path, int fd) {
        DIR* dir = fdopendir(fd);
        if (dir == nullptr) {
            close(fd);
            return;
        }
        while (dirent* entry = readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string entry_path = path;
            // A start that ends in a slash gets no second one: "/" and "b" give "/b". This path
            // serves only as the result; the descent itself goes by `dirfd` and the entry name.
            if (!entry_path.empty() && entry_path.back() != '/') entry_path += '/';
            entry_path += name;
            // The pattern is held against the entry name alone, not the path, and directories can
            // match as well as files.
            if (matches(name)) m_found.push_back(entry_path);
            unsigned char type = entry->d_type;
            // Spares the status query for types that cannot lead to a directory. Links and unknown
            // types go on, and `fstatat` with no flags resolves links.
            if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) continue;
            struct stat st {};
            if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
            enter(entry_path, openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                  st);
        }
        closedir(dir);
    }

    void enter(const std::string& path, int fd, const struct stat& st) {
        if (fd < 0) return;
        std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        // Only ancestors are compared. A link inside d back to d can itself be a match but is not
        // entered, while a directory reachable by two separate links is searched under both paths.
        if (std::find(m_descent.begin(), m_descent.end(), id) != m_descent.end()) {
            close(fd);
            return;
        }
        m_descent.push_back(id);
        walk(path, fd);
        // Must pair with the push above, or a directory already left would count as an ancestor
        // and be skipped elsewhere.
        m_descent.pop_back();
    }

    std::vector<std::string> take_found() { return std::move(m_found); }

private:
    bool matches(std::string_view name) {
        // The buffer is a member so that its storage can be reused from name to name. Decoding
        // lets "?" stand for one character, not one byte.
        m_name.clear();
        if (utf8::valid(name)) {
            for (size_t i = 0; i < name.size();)
                m_name += utf8::decode(name, i);
        } else {
            m_name = utf8::decode_all(lossy_text(name));
        }
        return glob_match(m_name, m_pattern);
    }

    std::u32string m_pattern;
    std::u32string m_name;
    std::vector<std::pair<dev_t, ino_t>> m_descent;
    std::vector<std::string> m_found;
};

Flow qovluq_axtar(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    TextRef start = TRY(expect_text_arg(args[0], "axtar"));
    TextRef pattern = TRY(expect_text_arg(args[1], "axtar"));
    std::optional<std::string> path = os_path(start->view());
    if (!path) return list_value_new();
    GlobWalk walk(utf8::decode_all(pattern->view()));
    struct stat st {};
    // The start goes through `enter` like any other directory, so links back to it are caught too.
    // If it is missing or not a directory, the result is an empty list.
    if (stat(path->c_str(), &st) == 0)
        walk.enter(*path, open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), st);
    std::vector<std::string> found = walk.take_found();
    // Sorted on the raw bytes, before the lossy conversion for the script.
    std::sort(found.begin(), found.end());
    std::vector<Value> texts;
    texts.reserve(found.size());
    for (const std::string& p : found)
        texts.push_back(text_value_from_string(lossy_text(p)));
    return list_value_new(std::move(texts));
}

Flow qovluq_cari(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_string(current_directory_text());
}

Flow qovluq_deyis(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    std::string path = TRY(path_arg(args[0], "dəyiş"));
    // Changes the directory of the whole process, so every relative path used later resolves from
    // the new place.
    if (chdir(path.c_str()) != 0) return io_error_to_runtime_error(errno, path);
    return Flow::ok();
}

Flow qovluq_ev(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    const char* home = getenv("HOME");
    if (home == nullptr || !utf8::valid(home)) return text_value_from_str("");
    return text_value_from_str(home);
}

Flow qovluq_muveqqeti(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    const char* tmp = getenv("TMPDIR");
    std::string dir = tmp ? lossy_text(tmp) : "/tmp";
    // "/tmp/" becomes "/tmp", so a script can append "/" and a name without doubling the slash.
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    return text_value_from_string(std::move(dir));
}

constexpr NativeEntry kQovluq[] = {
    {"yarat", 1, 1, &qovluq_yarat},
    {"yaratDərin", 1, 1, &qovluq_yarat_derin},
    {"sil", 1, 1, &qovluq_sil},
    {"silDərin", 1, 1, &qovluq_sil_derin},
    {"vardır", 1, 1, &qovluq_vardir},
    {"siyahı", 0, 1, &qovluq_siyahi},
    {"axtar", 2, 2, &qovluq_axtar},
    {"cari", 0, 0, &qovluq_cari},
    {"dəyiş", 1, 1, &qovluq_deyis},
    {"ev", 0, 0, &qovluq_ev},
    {"müvəqqəti", 0, 0, &qovluq_muveqqeti},
};

}  // namespace

bool glob_match(std::u32string_view name, std::u32string_view pattern) {
    size_t n = 0;
    size_t p = 0;
    // The last "*" seen and the name position its run currently ends at:
    // on a mismatch the run grows by one character and the rest is retried.
    size_t star = std::u32string_view::npos;
    // For the name "a.c.c" and the pattern "*.c", the first ".c" matches but leaves name
    // characters over. The run then grows from "a" to "a.c", and the second ".c" ends both.
    size_t star_end = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            star_end = n;
        } else if (star != std::u32string_view::npos) {
            // Only the latest star is retried: the earlier ones took the shortest run that worked,
            // which leaves the most name for the rest. This avoids recursion and bounds the work
            // by the product of the two lengths.
            p = star + 1;
            n = ++star_end;
        } else {
            return false;
        }
    }
    // Stars left at the end stand for nothing, so "a" matches "a**"; any other leftover pattern
    // character means no match.
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

Value build_qovluq_module(Interpreter&) {
    return module_from_table("qovluq", kQovluq);
}

}  // namespace sirav
