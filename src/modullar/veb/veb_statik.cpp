#include "modullar/veb/veb_statik.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "modullar/kit/kit.h"
#include "modullar/veb/veb_altinda.h"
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

StaticAnswer forbidden() {
    return StaticAnswer{403, std::string(kStaticForbiddenBody), std::string(kStaticForbiddenType)};
}

StaticAnswer unavailable() {
    return StaticAnswer{503, std::string(kStaticUnavailableBody),
                        std::string(kStaticForbiddenType)};
}

// Whether something is at `rest` under `folder`, asked by its path alone:
// only when no descriptor is left to resolve it properly, to tell a file
// the server is too short to open (503) from one that is not there, never
// to serve it.
bool anything_at(const std::string& folder, std::string_view rest) {
    std::string path = folder + "/" + std::string(rest);
    struct stat status {};
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &status) == 0;
}

// The mount's folder opened to resolve beneath it (afresh for each
// request: a mount names a path, which may come to name another folder);
// -1 with errno set when it cannot be.
int open_folder(const std::string& folder) {
    if (folder.find('\0') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && descriptor_freed_for(errno))
        fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// What a mount holds at `rest`, opened beneath its folder. A folder gives
// its index file, resolved the same way from the mount's folder, so a link
// in the index's place cannot lead out either.
BeneathOpen find_in_mount(int folder, std::string_view index, std::string_view rest) {
    BeneathOpen found = open_beneath(folder, rest);
    // Tried once more for each descriptor it lacks, of those it holds at once.
    for (int freed = 0; found.outcome == BeneathOpen::Outcome::Failed &&
                        freed < kBeneathMostDescriptors && descriptor_freed_for(found.error);
         ++freed)
        found = open_beneath(folder, rest);
    if (found.outcome != BeneathOpen::Outcome::Opened || !S_ISDIR(found.status.st_mode) ||
        index.empty())
        return found;
    ::close(found.fd);
    std::string inside(rest);
    if (!inside.empty() && !inside.ends_with('/')) inside += '/';
    inside += index;
    return find_in_mount(folder, {}, inside);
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

        // A missing folder gives a mount that never serves.
        int folder = open_folder(mount.folder);
        int error = folder < 0 ? errno : 0;
        BeneathOpen found;
        if (folder >= 0) {
            found = find_in_mount(folder, mount.index, *rest);
            ::close(folder);
            error = found.error;
        }
        if (out_of_descriptors(error)) {
            if (anything_at(mount.folder, *rest)) return unavailable();
            continue;
        }
        if (folder < 0) continue;
        switch (found.outcome) {
            case BeneathOpen::Outcome::Outside:
                return forbidden();
            case BeneathOpen::Outcome::Missing:
                continue;
            case BeneathOpen::Outcome::Failed:
                return std::nullopt;
            case BeneathOpen::Outcome::Opened:
                break;
        }
        // The descriptor that was checked is the one served. Not a regular
        // file (a folder without an index): the next mount.
        StaticAnswer answer{200, {}, {}};
        error = HttpBody::adopt_file(found.fd, answer.body, &found.status);
        if (error == HttpBody::kNotARegularFile) continue;
        if (error != 0) return std::nullopt;
        std::string name;
        utf8::append_lossy(name, found.name);
        answer.content_type = static_content_type(name);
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
