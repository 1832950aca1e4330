#include "modullar/veb/veb_statik.h"

#include <sys/stat.h>

#include "modullar/kit/kit.h"
#include "modullar/veb/veb_fayl.h"
#include "modullar/veb/veb_server.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// The path below the mount's prefix, or none when the prefix does not
// match ("/static" matches "/static" and "/static/x", not "/staticx").
std::optional<std::string_view> remainder_below(std::string_view prefix, std::string_view path) {
    if (prefix.empty()) return path;
    if (!path.starts_with(prefix)) return std::nullopt;
    std::string_view rest = path.substr(prefix.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    return rest;
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    if (!joined.empty() && !joined.ends_with('/')) joined += '/';
    joined += name;
    return joined;
}

std::optional<struct stat> file_status(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

StaticAnswer forbidden() {
    return StaticAnswer{403, std::string(kStaticForbiddenBody), std::string(kStaticForbiddenType)};
}

StaticAnswer unavailable() {
    return StaticAnswer{503, std::string(kStaticUnavailableBody),
                        std::string(kStaticForbiddenType)};
}

}  // namespace

StaticMount static_mount_new(const Interpreter& interp, std::string_view prefix,
                             std::string_view folder, std::string_view index) {
    while (!prefix.empty() && prefix.back() == '/')
        prefix.remove_suffix(1);
    return StaticMount{std::string(prefix), resolve_web_file_path(interp, folder),
                       std::string(index)};
}

std::optional<StaticAnswer> serve_static_mounts(std::span<const StaticMount> mounts,
                                                std::string_view path) {
    for (const StaticMount& mount : mounts) {
        std::optional<std::string_view> rest = remainder_below(mount.prefix, path);
        if (!rest) continue;
        while (!rest->empty() && rest->front() == '/')
            rest->remove_prefix(1);
        if (rest->empty()) {
            if (mount.index.empty()) continue;
            rest = mount.index;
        }

        std::string root = canonical_path(mount.folder);
        std::string candidate = canonical_path(join_path(mount.folder, *rest));
        if (!path_within(root, candidate)) return forbidden();

        std::optional<struct stat> status = file_status(candidate);
        if (status && S_ISDIR(status->st_mode) && !mount.index.empty()) {
            // The index file of a folder passes the same check: a link in
            // its place must not lead out of the mount either.
            candidate = canonical_path(join_path(candidate, mount.index));
            if (!path_within(root, candidate)) return forbidden();
            status = file_status(candidate);
        }
        if (!status || !S_ISREG(status->st_mode)) continue;

        std::string text;
        utf8::append_lossy(text, candidate);
        StaticAnswer answer{200, {}, static_content_type(text)};
        int error = open_web_file_body(candidate, *status, answer.body);
        if (out_of_descriptors(error)) return unavailable();
        // Not a file once opened (something was put in its place since the
        // stat): as a non-file found by the stat.
        if (error == HttpBody::kNotARegularFile) continue;
        if (error != 0) return std::nullopt;
        return answer;
    }
    return std::nullopt;
}

Rc<WebResponse> static_mount_step(Interpreter&, WebApp& app, const WebRequest& request) {
    if (app.static_mounts.empty() || (request.method != "GET" && request.method != "HEAD"))
        return {};
    std::optional<StaticAnswer> answer = serve_static_mounts(app.static_mounts, request.path);
    if (!answer) return {};
    Rc<WebResponse> response = web_response_new({}, answer->status, answer->content_type);
    response->body = std::move(answer->body);
    if (answer->status == 200)
        response->headers.emplace_back("Cache-Control", std::string(kStaticCacheControl));
    else if (answer->status == 503)
        response->headers.emplace_back("Retry-After", std::string(kHttpRetryAfterSeconds));
    return response;
}

Flow server_statik(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg> named) {
    static constexpr std::string_view kParameters[] = {"p", "q", "indeks"};
    ArgSlots slots = TRY(bind_named_args("statik", args, named, kParameters));
    const Value* index = slot_given(slots, 2);
    WebApp& app = self.state_as<WebApp>();
    app.static_mounts.push_back(static_mount_new(interp, key_text(slots[0]), key_text(slots[1]),
                                                 index ? key_text(*index) : std::string()));
    return self.state->owner_value();
}

}  // namespace sirav
