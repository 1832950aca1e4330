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

    // Strip ordinary names from the end until a prefix resolves, then put
    // them back behind its canonical form.
    std::string prefix = normalised;
    std::vector<std::string> rest;
    while (true) {
        if (std::optional<std::string> resolved = system_canonical(prefix)) {
            std::string out = std::move(*resolved);
            for (auto name = rest.rbegin(); name != rest.rend(); ++name) {
                if (!out.ends_with('/')) out += '/';
                out += *name;
            }
            return out;
        }
        size_t slash = prefix.rfind('/');
        std::string_view last = slash == std::string::npos
                                    ? std::string_view(prefix)
                                    : std::string_view(prefix).substr(slash + 1);
        if (last.empty() || last == "." || last == "..") break;
        rest.emplace_back(last);
        if (slash == std::string::npos) break;
        prefix.resize(slash == 0 ? 1 : slash);
    }
    return normalised;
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
