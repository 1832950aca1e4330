#include "modullar/veb/veb_altinda.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

namespace sirav {

namespace {

// How the last name of a path is opened: for reading, without waiting for
// a FIFO's writer or taking a terminal.
constexpr int kFinalFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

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

// The path an open descriptor stands for now, as the kernel tells it.
std::optional<std::string> descriptor_path(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
    return std::string(target, static_cast<size_t>(length));
}

// The target of the link `name` in the folder `folder_fd`; none when it is
// no link (or its target does not fit the kernel's bound).
std::optional<std::string> link_target(int folder_fd, const std::string& name) {
    char target[PATH_MAX];
    ssize_t length = ::readlinkat(folder_fd, name.c_str(), target, sizeof target);
    if (length < 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
    return std::string(target, static_cast<size_t>(length));
}

// The walk by names. Each name is opened beneath the folder the walk stands
// in, refusing links; a link's target is read and its names resolved in
// front of those that followed it.
class Walk {
public:
    explicit Walk(int folder_fd) noexcept : m_folder(folder_fd) {}
    ~Walk() { leave_all(); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    BeneathOpen run(std::string_view path) {
        m_texts.push_back(Text{std::string(path), 0});
        int links = 0;
        std::string name;
        while (next_name(name)) {
            if (name == "..") {
                if (m_entered.empty()) return with(BeneathOpen::Outcome::Outside);
                ::close(m_entered.back());
                m_entered.pop_back();
                continue;
            }
            bool final = !more_names();
            // Room first: a descriptor is never left without a place.
            m_entered.reserve(m_entered.size() + 1);
            int fd =
                ::openat(current(), name.c_str(),
                         O_NOFOLLOW | (final ? kFinalFlags : O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (fd >= 0) {
                if (final) return checked(fd, std::move(name));
                m_entered.push_back(fd);
                continue;
            }
            // A link refused by O_NOFOLLOW shows as ELOOP, or as ENOTDIR
            // where a folder is asked for; so does a file there.
            int error = errno;
            if (error != ELOOP && error != ENOTDIR) return failure(error);
            std::optional<std::string> target = link_target(current(), name);
            if (!target) return failure(error);
            if (++links > kBeneathMostLinks || target->empty())
                return with(BeneathOpen::Outcome::Missing);
            if (target->front() == '/') {
                // An absolute target is followed from the folder itself,
                // when it names a place beneath it.
                std::optional<std::string> folder = folder_path();
                if (!folder || !path_within(*folder, *target))
                    return with(BeneathOpen::Outcome::Outside);
                target->erase(0, folder->size());
                leave_all();
            }
            m_texts.push_back(Text{std::move(*target), 0});
        }
        // The path names a folder: it was empty, or ended in "." or "..",
        // or in a link to one of those.
        int fd = ::openat(current(), ".", kFinalFlags | O_DIRECTORY);
        if (fd < 0) return failure(errno);
        return checked(fd, std::string());
    }

private:
    // A text whose names are still to be resolved, from `at` on.
    struct Text {
        std::string text;
        size_t at;
    };

    int current() const noexcept { return m_entered.empty() ? m_folder : m_entered.back(); }

    void leave_all() noexcept {
        for (int fd : m_entered)
            ::close(fd);
        m_entered.clear();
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

    bool next_name(std::string& name) {
        if (!skip_to_name()) return false;
        Text& top = m_texts.back();
        size_t end = top.text.find('/', top.at);
        if (end == std::string::npos) end = top.text.size();
        name.assign(top.text, top.at, end - top.at);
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

    // What the walk opened, checked by its own path: a folder the walk
    // stood in may have been moved out from under the folder meanwhile.
    BeneathOpen checked(int fd, std::string name) {
        const std::optional<std::string>& folder = folder_path();
        std::optional<std::string> opened = folder ? descriptor_path(fd) : std::nullopt;
        if (opened && !path_within(*folder, *opened)) {
            ::close(fd);
            return with(BeneathOpen::Outcome::Outside);
        }
        BeneathOpen result = with(BeneathOpen::Outcome::Opened);
        result.fd = fd;
        result.name = std::move(name);
        return result;
    }

    int m_folder;
    // The folders entered below the first, the one the walk stands in last.
    std::vector<int> m_entered;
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
        how.flags = kFinalFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = ::syscall(SYS_openat2, folder_fd, text.c_str(), &how, sizeof how);
        if (fd >= 0) {
            BeneathOpen result = with(BeneathOpen::Outcome::Opened);
            result.fd = static_cast<int>(fd);
            result.name = last_name(path);
            return result;
        }
        switch (errno) {
            case EXDEV:
                // ".." above the folder.
                return with(BeneathOpen::Outcome::Outside);
            case ENOSYS:
                g_kernel_resolves.store(false, std::memory_order_relaxed);
                break;
            case ELOOP:         // a link on the way: the walk follows it
            case EAGAIN:        // a rename raced a "..": the walk holds its folders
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

bool path_within(std::string_view root, std::string_view path) noexcept {
    if (!path.starts_with(root)) return false;
    if (path.size() == root.size()) return true;
    return root.ends_with('/') || path[root.size()] == '/';
}

}  // namespace sirav
