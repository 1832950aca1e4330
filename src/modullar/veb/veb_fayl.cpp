/*
 * Turns a path given by a script into an open response body with a content type, and builds the
 * name and header value for a download. read_web_file resolves the path, opens the result as a
 * regular file and passes the descriptor to HttpBody::adopt_file. The content type is looked up
 * from the path's text, not from the file's bytes.
 */
#include "modullar/veb/veb_fayl.h"

#include <sys/stat.h>

#include "modullar/fayl/fayl.h"
#include "modullar/fayl/yol.h"
#include "modullar/kit/kit.h"
#include "modullar/veb/veb_altinda.h"
#include "modullar/veb/veb_server.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

bool path_exists(const std::string& path) {
    // stat reads a C string, so without this test a path such as "a", NUL, "b" would be looked up
    // as "a" and could be reported as existing.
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

std::string resolve_web_file_path(const Interpreter& interp, std::string_view path) {
    if (path.starts_with('/')) return std::string(path);
    const std::optional<std::string>& folder = script_directory(interp);
    if (!folder) return std::string(path);
    // With the folder "/srv/app" and the path "img/a.png", "/srv/app/img/a.png" is tried first,
    // then "img/a.png" from the working directory.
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
    auto not_found = [&] {
        return runtime_error_new("FaylTapılmadıXətası",
                                 format_message("\"{}\" faylı tapılmadı", {path}), "SRV-R009");
    };
    if (resolved.find('\0') != std::string::npos) return not_found();
    WebFile file;
    int fd = -1;
    struct stat status {};
    int error = open_regular_file(resolved.c_str(), fd, status);
    // Tried once more for each of the two descriptors it may lack.
    for (int freed = 0; freed < 2 && descriptor_freed_for(error); ++freed)
        error = open_regular_file(resolved.c_str(), fd, status);
    if (error == kNotRegularFile) return not_found();
    // adopt_file takes over fd even when it fails, so nothing below may close it. Passing the
    // status already taken spares a second query.
    if (error == 0) error = HttpBody::adopt_file(fd, file.body, &status);
    if (error != 0) {
        // A path the status query cannot reach is missing; one it reaches
        // failed to open (a file without the right to read it, say).
        struct stat st {};
        if (stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return not_found();
        return library_io_error(error);
    }
    // The type lookup gets lossy UTF-8, while the open above used the path's raw bytes.
    std::string text;
    utf8::append_lossy(text, resolved);
    file.content_type = std::string(mime_type_for_extension(text).value_or(kDefaultContentType));
    return file;
}

bool descriptor_freed_for(int error) noexcept {
    // The order matters: http_free_descriptor gives up a connection, so it is called only once the
    // error is known to be a lack of descriptors.
    return out_of_descriptors(error) && http_free_descriptor();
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

}  // namespace sirav
