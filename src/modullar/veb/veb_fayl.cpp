#include "modullar/veb/veb_fayl.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "modullar/fayl/fayl.h"
#include "modullar/fayl/yol.h"
#include "modullar/kit/kit.h"
#include "modullar/veb/veb_server.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// The system's canonical form of the whole path; none when it does not
// resolve (or holds NUL, which the system cannot be given).
std::optional<std::string> system_canonical(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::string working_directory() {
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    return cwd ? std::string(cwd.get()) : std::string();
}

bool path_exists(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string static_content_type(std::string_view path) {
    std::string type(mime_type_for_extension(path).value_or(kDefaultContentType));
    if (type.starts_with("text/") || type == "application/json" || type == "application/javascript")
        type += "; charset=utf-8";
    return type;
}

std::string canonical_path(std::string_view path) {
    std::string whole(path);
    if (std::optional<std::string> resolved = system_canonical(whole)) return std::move(*resolved);

    std::string absolute;
    if (!path.starts_with('/')) {
        absolute = working_directory();
        if (!absolute.empty()) absolute += '/';
    }
    absolute += path;
    std::string normalised = normalize_path(absolute);

    // The prefixes of whole components: `ends[k - 1]` is the length of the
    // prefix of k components. Leading ".." (of a relative path) are never
    // stripped.
    std::vector<size_t> ends;
    size_t leading = 0;
    for (size_t start = normalised.starts_with('/') ? 1 : 0; start < normalised.size();) {
        size_t slash = std::min(normalised.find('/', start), normalised.size());
        if (std::string_view(normalised).substr(start, slash - start) == ".." &&
            leading == ends.size())
            ++leading;
        ends.push_back(slash);
        start = slash + 1;
    }
    auto prefix_canonical = [&](size_t count) {
        return system_canonical(normalised.substr(0, ends[count - 1]));
    };
    // The longest prefix that resolves: a prefix resolves only when every
    // shorter one does, so it is searched for, galloping from the root and
    // then halving, instead of stripping a name at a time (which costs the
    // square of the length). The prefix that resolves is short in any path
    // a peer can send: its resolved form stays within PATH_MAX and at most
    // forty links, so the search costs about the reading of the path.
    size_t first = std::max<size_t>(leading, 1);
    size_t good = first - 1;
    size_t bad = ends.size() + 1;
    size_t step = 1;
    bool galloping = true;
    std::optional<std::string> best;
    while (bad - good > 1) {
        size_t count = galloping ? std::min(good + step, bad - 1) : good + (bad - good) / 2;
        if (std::optional<std::string> resolved = prefix_canonical(count)) {
            best = std::move(resolved);
            good = count;
            step *= 2;
        } else {
            bad = count;
            galloping = false;
        }
    }
    if (!best) return normalised;
    // Its canonical form, then the names that do not resolve.
    std::string out = std::move(*best);
    std::string_view rest = std::string_view(normalised).substr(ends[good - 1]);
    if (out.ends_with('/') && rest.starts_with('/')) rest.remove_prefix(1);
    out += rest;
    return out;
}

std::string resolve_web_file_path(const Interpreter& interp, std::string_view path) {
    if (path.starts_with('/')) return std::string(path);
    const std::optional<std::string>& folder = script_directory(interp);
    if (!folder) return std::string(path);
    std::string joined = *folder;
    if (!joined.ends_with('/')) joined += '/';
    joined += path;
    if (path_exists(joined)) return joined;
    std::string given(path);
    if (path_exists(given)) return given;
    return joined;
}

Result<WebFile> read_web_file(const Interpreter& interp, std::string_view path) {
    std::string resolved = resolve_web_file_path(interp, path);
    struct stat st {};
    auto not_found = [&] {
        return runtime_error_new("FaylTapılmadıXətası",
                                 format_message("\"{}\" faylı tapılmadı", {path}), "SRV-R009");
    };
    if (resolved.find('\0') != std::string::npos || stat(resolved.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return not_found();
    std::string text;
    utf8::append_lossy(text, resolved);
    WebFile file;
    file.content_type = std::string(mime_type_for_extension(text).value_or(kDefaultContentType));
    // What was opened is checked again: the path may name something else
    // since the stat.
    int error = open_web_file_body(resolved, st, file.body);
    if (error == HttpBody::kNotARegularFile) return not_found();
    if (error != 0) return library_io_error(error);
    return file;
}

int open_web_file_body(const std::string& path, const struct stat& seen, HttpBody& body) {
    int error = HttpBody::open_file(path.c_str(), seen, body);
    // Out of descriptors: the server gives one of its connections up, as
    // an accept would, and the open is tried once more.
    if (out_of_descriptors(error) && http_free_descriptor())
        error = HttpBody::open_file(path.c_str(), seen, body);
    return error;
}

std::string attachment_disposition(std::string_view name) {
    std::string value = "attachment; filename=\"";
    for (char c : name)
        if (c != '"' && c != '\\' && c != '\r' && c != '\n') value += c;
    value += '"';
    return value;
}

std::optional<std::string> download_name(std::string_view path, std::string_view name) {
    if (!name.empty()) return std::string(name);
    std::optional<std::string_view> last = ordinary_file_name(path);
    if (!last) return std::nullopt;
    std::string text;
    utf8::append_lossy(text, *last);
    return text;
}

bool path_within(std::string_view root, std::string_view path) noexcept {
    if (!path.starts_with(root)) return false;
    if (path.size() == root.size()) return true;
    return root.ends_with('/') || path[root.size()] == '/';
}

}  // namespace sirav
