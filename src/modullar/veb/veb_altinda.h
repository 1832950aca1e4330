// Opening a path beneath a folder, so that what is opened is what was
// checked: the path is resolved from the folder's own descriptor, its
// links followed only where they stay beneath it, and the descriptor that
// comes out is the one served, never a path opened again by name. A folder
// swapped for a link while the path resolves leads nowhere outside.
//
// A path without links is resolved by the kernel in one call (`openat2`,
// kept beneath the folder and refusing every link). A path with links, and
// every path where the kernel lacks that call, is walked a name at a time:
// each name opened without following a link, a link's target read and
// resolved in its place, ".." taken back up the folders the walk entered,
// never above the first; at most 40 links, as the kernel follows. What the
// walk opens is checked once more by its own path (/proc/self/fd), which
// must lie beneath the folder's. A link to an absolute path is followed
// when that path names a place beneath the folder.
//
// Nothing here blocks on what it opens (a FIFO or a device is opened
// without waiting) or knows the web module; it keeps no state but whether
// the kernel has the one call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sirav {

struct BeneathOpen {
    enum class Outcome : uint8_t {
        Opened,   // `fd` is open for reading (close-on-exec, non-blocking)
        Outside,  // the path, or a link on it, leads outside the folder
        Missing,  // no such entry, a name that is no folder, or too many links
        Failed,   // any other failure; `error` is its number
    };
    Outcome outcome = Outcome::Missing;
    int fd = -1;
    int error = 0;
    // What was opened: the last name resolved (a link's target's, when
    // the path ends in a link); empty for a folder reached by "." or "..".
    std::string name;
};

// The most links followed on one path: as many as the kernel follows.
inline constexpr int kBeneathMostLinks = 40;

// Opens `path` (names separated by "/"; empty names and "." are skipped,
// so a leading "/" too)
// beneath the folder open at `folder_fd`, which stays open and is the
// caller's. A path holding NUL is missing.
BeneathOpen open_beneath(int folder_fd, std::string_view path);

// The same by the walk alone, as where the kernel lacks `openat2`.
BeneathOpen open_beneath_by_walk(int folder_fd, std::string_view path);

// Whether `path` is `root` itself or lies below it, compared by whole
// components ("/srv/pub2" is not below "/srv/pub").
bool path_within(std::string_view root, std::string_view path) noexcept;

}  // namespace sirav
