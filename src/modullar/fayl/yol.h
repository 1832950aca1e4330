// The path module `yol`: paths taken apart and put together as texts, with
// "/" the only separator. Everything is lexical except `mütləq`, which asks
// the system for the canonical form of a path that exists, and the two
// operations that read the current directory.
//
// The pieces the file and directory modules share are here too: the last
// component and extension of a path, and the current directory as a text.
#pragma once

#include <string>
#include <string_view>

#include "api/yerli.h"

namespace sirav {

// The part after the last "/" once trailing slashes are gone; empty for a
// text of slashes only.
std::string_view path_file_name(std::string_view path);
// From the file name's last "." (kept) to its end; empty when there is no
// ".", or it is the name's first or last character.
std::string_view path_extension(std::string_view path);
// Empty and "." components dropped, ".." applied where a component precedes
// it (kept at the start of a relative path, dropped at the root).
std::string normalize_path(std::string_view path);
// The process's current directory with invalid UTF-8 replaced by U+FFFD;
// empty when it cannot be determined.
std::string current_directory_text();

Value build_yol_module(Interpreter& interp);

}  // namespace sirav
