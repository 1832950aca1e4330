// Opening a path beneath a folder, so that what is opened is what was
// checked: the path is resolved from the folder's own descriptor, its
// links followed only where they stay beneath it, and the descriptor that
// comes out is the one served, never a path opened again by name. A folder
// swapped for a link while the path resolves leads nowhere outside.
//
// A path without links is resolved by the kernel in one call (`openat2`,
// kept beneath the folder and refusing every link). A path with links, and
// every path where the kernel lacks that call or a filter refuses it, is
// walked a name at a time: each name opened without following a link, a
// link's target read and resolved in its place, ".." taken back up from
// the folder the walk stands in, never above the first; at most 40 links,
// as the kernel follows. The walk holds two folders' descriptors at most
// (the one it stands in and the next), however deep the path. What it
// opens last is checked once more by its own path (/proc/self/fd), which
// must lie beneath the folder's. A link to an absolute path is followed
// when that path names a place beneath the folder. Both roads answer as
// the kernel resolves: a name followed by "/", in the path or at the end
// of a link's target, must be a folder.
//
// Nothing but a regular file is opened for reading: every name is first
// opened as a place only (O_PATH), its type taken from that descriptor,
// and a regular file then opened for reading through that very descriptor
// (its /proc/self/fd entry), so neither a device, whose opening may act,
// nor a FIFO is ever opened. Nothing here blocks on what it opens or knows
// the web module; it keeps no state but whether the kernel has the one
// call.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace sirav {

struct BeneathOpen {
    enum class Outcome : uint8_t {
        Opened,   // `fd` is what the path names, `status` its status
        Outside,  // the path, or a link on it, leads outside the folder
        // No such entry, a name that is no folder where one is needed (before
        // a "/"), an entry neither a regular file nor a folder (never opened
        // for reading), or too many links.
        Missing,
        Failed,  // any other failure; `error` is its number
    };
    Outcome outcome = Outcome::Missing;
    // A regular file's is open for reading (close-on-exec, non-blocking); a
    // folder's only marks its place (O_PATH).
    int fd = -1;
    int error = 0;
    struct stat status {};
    // What was opened: the last name resolved (a link's target's, when
    // the path ends in a link); empty for a folder reached by "." or "..".
    std::string name;
};

// The most links followed on one path: as many as the kernel follows.
inline constexpr int kBeneathMostLinks = 40;

// The most descriptors an open beneath a folder holds at once: the folder
// the walk stands in, the last name's place, and the file opened for
// reading through it (the kernel's road needs the last two).
inline constexpr int kBeneathMostDescriptors = 3;

// Opens `path` (names separated by "/"; empty names and "." are skipped,
// so a leading "/" too)
// beneath the folder open at `folder_fd`, which stays open and is the
// caller's. A path holding NUL is missing.
BeneathOpen open_beneath(int folder_fd, std::string_view path);

// The same by the walk alone, as where the kernel lacks `openat2`.
BeneathOpen open_beneath_by_walk(int folder_fd, std::string_view path);

// The file at `path` (links followed), opened for reading only once its
// status, taken from a descriptor that marks its place, shows a regular
// file: `fd` and `status` filled, 0; `kNotRegularFile` when it is none;
// else the error's number. It holds two descriptors at once.
inline constexpr int kNotRegularFile = -1;
int open_regular_file(const char* path, int& fd, struct stat& status);

// Whether `path` is `root` itself or lies below it, compared by whole
// components ("/srv/pub2" is not below "/srv/pub").
bool path_within(std::string_view root, std::string_view path) noexcept;

}  // namespace sirav
