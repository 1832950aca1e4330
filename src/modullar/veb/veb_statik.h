// Static folders of a web application: the mount that `server.statik`
// appends (`StaticMount`, veb.h) and the static-mount step that request
// handling runs for GET and HEAD before the route table
// (`static_mount_step`, veb.h, over `serve_static_mounts`).
//
// The step resolves each path beneath its mount's folder, opened afresh
// for each request (veb_altinda.h), and serves the descriptor that was
// checked, never the path opened again (no cache; answers of the same
// unchanged file share its descriptor); it sends the file's bytes from the
// file, never copying them into memory. It never fails: a path that leaves
// its folder (through ".." or a symbolic link) is answered 403 at once; a
// missing file, a non-file (never opened for reading: opening a device may
// act), a name before "/" that is no folder (as the kernel has it) or a
// path through more than 40 links tries the next mount; a file that cannot
// be opened for want of file descriptors is tried once more after the
// server closes one of its connections for each descriptor it lacks
// (`http_free_descriptor`) and is then answered 503 (when something is
// there: it is the server that is short); and any other failed open hands
// the request to the routes. It runs no script code.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "modullar/veb/veb.h"
#include "modullar/veb/veb_tel.h"

namespace sirav {

// The mount `server.statik` makes: trailing "/" cut off the prefix, the
// folder passed through `resolve_web_file_path` (not checked).
StaticMount static_mount_new(const Interpreter& interp, std::string_view prefix,
                             std::string_view folder, std::string_view index);

inline constexpr std::string_view kStaticForbiddenBody = "403 Forbidden";
inline constexpr std::string_view kStaticForbiddenType = "text/plain; charset=utf-8";
inline constexpr std::string_view kStaticCacheControl = "public, max-age=3600";
inline constexpr std::string_view kStaticUnavailableBody = "503 Service Unavailable";

// What the step answers: a file (status 200, served with "Cache-Control"
// `kStaticCacheControl`), the refusal of a path outside its folder
// (status 403, `kStaticForbiddenBody`) or a file the server has no
// descriptor left to open (status 503, `kStaticUnavailableBody`, served
// with "Retry-After" `kHttpRetryAfterSeconds`); the last two as
// `kStaticForbiddenType`.
struct StaticAnswer {
    int status = 200;
    HttpBody body;
    std::string content_type;
};

// The static-mount step for the decoded request `path` of a GET or HEAD
// request: the first mount whose prefix matches and which holds the file
// answers; none when no mount serves the path.
std::optional<StaticAnswer> serve_static_mounts(std::span<const StaticMount> mounts,
                                                std::string_view path);

}  // namespace sirav
