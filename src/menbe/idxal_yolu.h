// Where a text import («gətir "kömək"») finds its script file. The one
// resolver serves both the parse-time pre-read of macros and the run-time
// module loader, so both always reach the same file for the same text.
//
// The text T names P: T itself when it begins with "/", else T joined to the
// base directory of the importing file. The candidates are P, P + ".srv" and
// P + ".sirav", in that order; a candidate counts only when it is a regular
// file after following symbolic links. The resolved file is read whole, as
// UTF-8; nothing here reports anything.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sirav {

// The parent of `file`'s canonical path; nothing when the path cannot be
// made canonical (the file is gone, a directory on the way is unreadable).
// The run command's script directory is this too.
std::optional<std::filesystem::path> canonical_parent(const std::filesystem::path& file);

// The directory the imports of a file read from `source_path` are relative
// to: the parent of its canonical path; failing that the parent as written;
// failing that the empty path (the process's current directory). Nothing
// for a source without a path: each caller has its own fallback.
std::optional<std::filesystem::path> import_base_directory(
    const std::optional<std::string>& source_path);

// P: the path an import text names before any extension is tried.
std::filesystem::path import_path(const std::filesystem::path& base, std::string_view text);

// The first candidate that is a regular file, or nothing.
std::optional<std::filesystem::path> resolve_import_path(const std::filesystem::path& base,
                                                         std::string_view text);

// What identifies a resolved file among files already imported: its
// canonical path, or the path as given when it cannot be made canonical.
std::string import_file_key(const std::filesystem::path& file);

// The bytes of a resolved file; nothing when it cannot be read or is not
// UTF-8.
std::optional<std::string> read_import_file(const std::filesystem::path& file);

}  // namespace sirav
