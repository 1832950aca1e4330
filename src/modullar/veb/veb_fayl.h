// The file side of the web module that needs no application: the content
// type of a static file (`static_content_type`, from the table of
// http/http_mime.h that the HTTP client's uploads share), the path on disk
// of a path a script gave to the web module (`resolve_web_file_path`), and
// the opening of one file for a response (`open_web_file`, `read_web_file`),
// whose bytes stay in the file until they are sent and which is served by
// the descriptor that was checked, never by its path opened again.
//
// Only the opening fails: unknown names give no type. The table is
// constant; nothing here keeps state or caches a file's bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/icra.h"
#include "modullar/http/http_mime.h"
#include "modullar/veb/veb_govde.h"

namespace sirav {

// The content type of a file served from a static folder: the table's type
// or the default, with "; charset=utf-8" after text types, JSON and
// JavaScript.
std::string static_content_type(std::string_view path);

// The path on disk of a path given to the web module: an absolute path as
// it is; with a script read from standard input, as it is; otherwise the
// path joined onto the script's folder when that exists, else the path
// relative to the working directory when that exists, else the joined path.
std::string resolve_web_file_path(const Interpreter& interp, std::string_view path);

// Whether an open that failed with `error` may be tried once more: it
// failed for want of file descriptors, and the server has closed one of
// its connections to free one (`http_free_descriptor`), as an accept would.
bool descriptor_freed_for(int error) noexcept;

// One file opened for a response: its body and its content type (the
// table's type or the default, without a charset).
struct WebFile {
    HttpBody body;
    std::string content_type;
};

// The file at `resolve_web_file_path` of `path`, its type checked on a
// descriptor that only marks its place and then opened for reading through
// that descriptor, so a device or a FIFO there is never opened. A path
// that is missing or not a regular file (links followed) fails with
// `FaylTapılmadıXətası` "\"{}\" faylı tapılmadı" (SRV-R009) naming `path` as
// given; a failed open with `GirişÇıxışXətası` (SRV-R009) and the system's
// words.
Result<WebFile> read_web_file(const Interpreter& interp, std::string_view path);

// The value of "Content-Disposition" that offers a download under `name`:
// "attachment; filename=\"{}\"", with `"`, `\`, CR and LF left out of the
// name so that it cannot end the quoted text or the header line.
std::string attachment_disposition(std::string_view name);

// The download name of `veb.yüklə`: `name` when it is not empty, else the
// last component of `path` when that is an ordinary name (as lossy UTF-8);
// none otherwise.
std::optional<std::string> download_name(std::string_view path, std::string_view name);

}  // namespace sirav
