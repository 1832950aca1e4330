#include "modullar/veb/veb_altinda.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

namespace sirav {

namespace {

// How a regular file is opened for reading: without taking a terminal,
// and without waiting, should the name have come to stand for something
// else (only the by-name road of a system without /proc can meet that).
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// How a name is opened to learn what it is: as a place only, which opens
// nothing and reads nothing, whatever kind of entry it is.
constexpr int kPlaceFlags = O_PATH | O_CLOEXEC;

// Whether the kernel has `openat2`: cleared at the first call that finds
// it missing, after which every path is walked.
std::atomic<bool> g_kernel_resolves{true};

BeneathOpen with(BeneathOpen::Outcome outcome, int error = 0) {
    BeneathOpen result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

// What a failed open means for the path: the entry is not there (or is no
// folder where one is needed, or the links are too many), or the open
// failed otherwise.
BeneathOpen failure(int error) {
    if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG)
        return with(BeneathOpen::Outcome::Missing);
    return with(BeneathOpen::Outcome::Failed, error);
}

// The status of an opened place: 0, or the error of a failed `fstat`, with
// the place closed.
int status_or_close(int fd, struct stat& status) {
    if (::fstat(fd, &status) == 0) return 0;
    int error = errno;
    ::close(fd);
    return error;
}

// The last name of a path, as the walk would open it last: trailing "/"
// and "." left off; none when it ends in "..", which names a folder the
// path went through.
std::string last_name(std::string_view path) {
    while (true) {
        if (path.ends_with('/')) {
            path.remove_suffix(1);
        } else if (path == "." || path.ends_with("/.")) {
            path.remove_suffix(1);
        } else {
            break;
        }
    }
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name == ".." ? std::string() : std::string(name);
}

// The entry of the descriptor `fd` in /proc/self/fd.
struct DescriptorLink {
    explicit DescriptorLink(int fd) noexcept {
        constexpr std::string_view kFolder = "/proc/self/fd/";
        kFolder.copy(text, kFolder.size());
        char* end = std::to_chars(text + kFolder.size(), text + sizeof text - 1, fd).ptr;
        *end = '\0';
    }
    char text[32];
};

// The path an open descriptor stands for now, as the kernel tells it.
std::optional<std::string> descriptor_path(int fd) {
    char target[PATH_MAX];
    ssize_t length = ::readlink(DescriptorLink(fd).text, target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
    return std::string(target, static_cast<size_t>(length));
}

// The target of the link that `link_fd` marks the place of; none when it
// does not fit the kernel's bound.
std::optional<std::string> link_target(int link_fd) {
    char target[PATH_MAX];
    ssize_t length = ::readlinkat(link_fd, "", target, sizeof target);
    if (length < 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
    return std::string(target, static_cast<size_t>(length));
}

// The regular file that `place_fd` marks the place of (its status is
// `status`), opened for reading through the descriptor's own entry in
// /proc/self/fd: that very file, whatever became of its name since its
// type was checked. Without /proc, `by_name` opens the name again, and
// what that opened is kept only when it is the same file (a name that has
// come to stand for another is missing). -1 with errno set when it cannot
// be opened.
template <typename ByName>
int open_for_reading(int place_fd, const struct stat& status, ByName by_name) {
    int fd = ::open(DescriptorLink(place_fd).text, kReadFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = by_name();
    if (fd < 0) return fd;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_dev == status.st_dev && now.st_ino == status.st_ino)
        return fd;
    ::close(fd);
    errno = ENOENT;
    return -1;
}

// What `place_fd` (which this takes) marks, as an open's result named
// `name`: a folder as it is, a regular file opened for reading (`by_name`
// as for `open_for_reading`), anything else missing and never opened.
template <typename ByName>
BeneathOpen opened(int place_fd, const struct stat& status, std::string& name, ByName by_name) {
    int fd = place_fd;
    if (S_ISREG(status.st_mode)) {
        fd = open_for_reading(place_fd, status, by_name);
        int error = errno;
        ::close(place_fd);
        if (fd < 0) return failure(error);
    } else if (!S_ISDIR(status.st_mode)) {
        ::close(place_fd);
        return with(BeneathOpen::Outcome::Missing);
    }
    BeneathOpen result = with(BeneathOpen::Outcome::Opened);
    result.fd = fd;
    result.status = status;
    result.name = std::move(name);
    return result;
}

// One name of a path and whether a "/" follows it in its text: such a
// name must be a folder, as the kernel resolves it.
struct Name {
    std::string text;
    bool before_slash = false;
};

// The walk by names. Each name is opened as a place beneath the folder the
// walk stands in, refusing links; a link's target is read and its names
// resolved in front of those that followed it. It holds the descriptor of
// the folder it stands in (none while that is the first) and, for a step,
// the next one's.
class Walk {
public:
    explicit Walk(int folder_fd) noexcept : m_folder(folder_fd) {}
    ~Walk() { stand_in_first(); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    BeneathOpen run(std::string_view path) {
        m_texts.push_back(Text{std::string(path), 0});
        int links = 0;
        Name name;
        while (next_name(name)) {
            if (name.text == "..") {
                if (m_depth == 0) return with(BeneathOpen::Outcome::Outside);
                if (int error = step_up(); error != 0) return failure(error);
                continue;
            }
            bool final = !more_names();
            if (!final) {
                // The usual step: into a folder, the only kind a name
                // with more after it may be.
                int fd =
                    ::openat(current(), name.text.c_str(), kPlaceFlags | O_DIRECTORY | O_NOFOLLOW);
                if (fd >= 0) {
                    step_into(fd);
                    continue;
                }
                // A link refused by O_NOFOLLOW shows as ENOTDIR where a
                // folder is asked for; so does a file there.
                if (errno != ENOTDIR && errno != ELOOP) return failure(errno);
            }
            int fd = ::openat(current(), name.text.c_str(), kPlaceFlags | O_NOFOLLOW);
            if (fd < 0) return failure(errno);
            struct stat status {};
            if (int error = status_or_close(fd, status)) return failure(error);
            if (S_ISLNK(status.st_mode)) {
                std::optional<std::string> target = link_target(fd);
                ::close(fd);
                if (!target || ++links > kBeneathMostLinks || target->empty())
                    return with(BeneathOpen::Outcome::Missing);
                if (target->front() == '/') {
                    // An absolute target is followed from the folder itself,
                    // when it names a place beneath it.
                    std::optional<std::string> folder = folder_path();
                    if (!folder || !path_within(*folder, *target))
                        return with(BeneathOpen::Outcome::Outside);
                    target->erase(0, folder->size());
                    stand_in_first();
                }
                // What a "/" after the link asks of it, its target's last
                // name must be.
                if (name.before_slash) *target += '/';
                m_texts.push_back(Text{std::move(*target), 0});
                continue;
            }
            if (S_ISDIR(status.st_mode) && !final) {
                // A folder that took a link's place since the first try.
                step_into(fd);
                continue;
            }
            if (!final || (name.before_slash && !S_ISDIR(status.st_mode))) {
                ::close(fd);
                return with(BeneathOpen::Outcome::Missing);
            }
            return checked(fd, status, name.text);
        }
        // The path names a folder: it was empty, or ended in "." or "..",
        // or in a link to one of those.
        int fd = m_here >= 0 ? std::exchange(m_here, -1)
                             : ::openat(m_folder, ".", kPlaceFlags | O_DIRECTORY);
        if (fd < 0) return failure(errno);
        struct stat status {};
        if (int error = status_or_close(fd, status)) return failure(error);
        std::string none;
        return checked(fd, status, none);
    }

private:
    // A text whose names are still to be resolved, from `at` on.
    struct Text {
        std::string text;
        size_t at;
    };

    int current() const noexcept { return m_here >= 0 ? m_here : m_folder; }

    void step_into(int fd) noexcept {
        if (m_here >= 0) ::close(m_here);
        m_here = fd;
        ++m_depth;
    }

    // Up to the folder the walk stood in before the one it stands in: its
    // parent, or the first folder's own descriptor. 0, or the error.
    int step_up() noexcept {
        int parent = -1;
        if (m_depth > 1) {
            parent = ::openat(m_here, "..", kPlaceFlags | O_DIRECTORY);
            if (parent < 0) return errno;
        }
        ::close(m_here);
        m_here = parent;
        --m_depth;
        return 0;
    }

    void stand_in_first() noexcept {
        if (m_here >= 0) ::close(m_here);
        m_here = -1;
        m_depth = 0;
    }

    // Moves the topmost text past what names nothing ("/", "."), dropping
    // the texts it finishes; false when none is left.
    bool skip_to_name() {
        while (!m_texts.empty()) {
            Text& top = m_texts.back();
            while (top.at < top.text.size()) {
                size_t end = top.text.find('/', top.at);
                if (end == std::string::npos) end = top.text.size();
                std::string_view name = std::string_view(top.text).substr(top.at, end - top.at);
                if (!name.empty() && name != ".") return true;
                top.at = end == top.text.size() ? end : end + 1;
            }
            m_texts.pop_back();
        }
        return false;
    }

    bool next_name(Name& name) {
        if (!skip_to_name()) return false;
        Text& top = m_texts.back();
        size_t end = top.text.find('/', top.at);
        if (end == std::string::npos) end = top.text.size();
        name.text.assign(top.text, top.at, end - top.at);
        name.before_slash = end < top.text.size();
        top.at = end;
        return true;
    }

    bool more_names() { return skip_to_name(); }

    // The folder's own path, read once; none without /proc.
    const std::optional<std::string>& folder_path() {
        if (!m_folder_path_read) {
            m_folder_path = descriptor_path(m_folder);
            m_folder_path_read = true;
        }
        return m_folder_path;
    }

    // What the walk found last (`fd`, a place, which this takes), checked by
    // its own path before anything is opened for reading: a folder the walk
    // stood in may have been moved out from under the folder meanwhile.
    BeneathOpen checked(int fd, const struct stat& status, std::string& name) {
        const std::optional<std::string>& folder = folder_path();
        std::optional<std::string> found = folder ? descriptor_path(fd) : std::nullopt;
        if (found && !path_within(*folder, *found)) {
            ::close(fd);
            return with(BeneathOpen::Outcome::Outside);
        }
        return opened(fd, status, name, [this, &name] {
            return ::openat(current(), name.c_str(), kReadFlags | O_NOFOLLOW);
        });
    }

    int m_folder;
    // The folder the walk stands in below the first; -1 in the first.
    int m_here = -1;
    // How many folders below the first that one is.
    int m_depth = 0;
    // The texts being resolved: the path, and in front of its rest the
    // target of each link met (the next name is in the last one).
    std::vector<Text> m_texts;
    std::optional<std::string> m_folder_path;
    bool m_folder_path_read = false;
};

}  // namespace

BeneathOpen open_beneath_by_walk(int folder_fd, std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return with(BeneathOpen::Outcome::Missing);
    Walk walk(folder_fd);
    return walk.run(path);
}

BeneathOpen open_beneath(int folder_fd, std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return with(BeneathOpen::Outcome::Missing);
    while (path.starts_with('/'))
        path.remove_prefix(1);
#ifdef SYS_openat2
    // A path with no link in it is the common case: the kernel resolves it
    // beneath the folder in one call, refusing every link on the way.
    if (!path.empty() && g_kernel_resolves.load(std::memory_order_relaxed)) {
        std::string text(path);
        open_how how{};
        how.flags = kPlaceFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = ::syscall(SYS_openat2, folder_fd, text.c_str(), &how, sizeof how);
        if (fd >= 0) {
            struct stat status {};
            if (int error = status_or_close(static_cast<int>(fd), status)) return failure(error);
            std::string name = last_name(path);
            return opened(static_cast<int>(fd), status, name, [&] {
                open_how again = how;
                again.flags = kReadFlags;
                return static_cast<int>(
                    ::syscall(SYS_openat2, folder_fd, text.c_str(), &again, sizeof again));
            });
        }
        switch (errno) {
            case EXDEV:
                // ".." above the folder.
                return with(BeneathOpen::Outcome::Outside);
            case ENOSYS:
                g_kernel_resolves.store(false, std::memory_order_relaxed);
                break;
            case ELOOP:         // a link on the way: the walk follows it
            case EAGAIN:        // a rename raced a "..": the walk checks what it finds
            case ENAMETOOLONG:  // longer than the kernel takes at once
            case EPERM:         // refused by a filter
                break;
            default:
                return failure(errno);
        }
    }
#endif
    return open_beneath_by_walk(folder_fd, path);
}

int open_regular_file(const char* path, int& fd, struct stat& status) {
    int place = ::open(path, kPlaceFlags);
    if (place < 0) return errno;
    if (int error = status_or_close(place, status)) return error;
    if (!S_ISREG(status.st_mode)) {
        ::close(place);
        return kNotRegularFile;
    }
    fd = open_for_reading(place, status, [path] { return ::open(path, kReadFlags); });
    int error = errno;
    ::close(place);
    return fd < 0 ? error : 0;
}

bool path_within(std::string_view root, std::string_view path) noexcept {
    if (!path.starts_with(root)) return false;
    if (path.size() == root.size()) return true;
    return root.ends_with('/') || path[root.size()] == '/';
}

}  // namespace sirav
