// The content type of a file by its extension: the table the web server's
// static files and file responses and the HTTP client's uploads share.
// The table is constant and sorted; nothing here keeps state.
#pragma once

#include <optional>
#include <string_view>

namespace sirav {

// Used by every caller when `mime_type_for_extension` gives nothing.
inline constexpr std::string_view kDefaultContentType = "application/octet-stream";

// The content type of a file name or path by its extension: the last path
// segment is split at its last "." (a name whose dots all lead has no
// extension); ".tgz", ".taz", ".tz", ".txz", ".tbz2" and ".svgz" stand for
// their compound extensions; one compression suffix (".Z", ".bz2", ".gz",
// ".xz", ".br") is stripped; then the table is searched exactly and, on a
// miss, with the extension lower-cased. None when nothing matches.
std::optional<std::string_view> mime_type_for_extension(std::string_view name);

}  // namespace sirav
