// The import-path resolver.
#include "menbe/idxal_yolu.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "ortaq/utf8.h"

namespace sirav {

namespace fs = std::filesystem;

namespace {

// The `error_code` overload turns a missing or unreachable path into false instead of an
// exception.
bool regular_file_at(const fs::path& p) {
    std::error_code ec;
    fs::file_status status = fs::status(p, ec);
    return !ec && fs::is_regular_file(status);
}

}  // namespace

std::optional<fs::path> canonical_parent(const fs::path& file) {
    std::error_code ec;
    fs::path canonical = fs::canonical(file, ec);
    if (ec || !canonical.has_parent_path()) return std::nullopt;
    return canonical.parent_path();
}

std::optional<fs::path> import_base_directory(const std::optional<std::string>& source_path) {
    if (!source_path) return std::nullopt;
    fs::path written(*source_path);
    // Going through the canonical path means that a script opened via a symbolic link finds its
    // imports beside the real file, not beside the link.
    if (std::optional<fs::path> parent = canonical_parent(written)) return parent;
    if (written.has_parent_path()) return written.parent_path();
    // A bare name such as "a.srv" has no parent. Joining an import to the empty path leaves the
    // import text relative to the current directory.
    return fs::path();
}

fs::path import_path(const fs::path& base, std::string_view text) {
    fs::path named{std::string(text)};
    if (!text.empty() && text.front() == '/') return named;
    return base / named;
}

std::optional<fs::path> resolve_import_path(const fs::path& base, std::string_view text) {
    // The system would cut a path at a NUL byte and reach another file.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    fs::path p = import_path(base, text);
    if (regular_file_at(p)) return p;
    for (const char* extension : {".srv", ".sirav"}) {
        // The extension is appended, not substituted: "a.b" is tried as "a.b.srv", whereas
        // `replace_extension` would turn it into "a.srv".
        fs::path candidate(p.native() + extension);
        if (regular_file_at(candidate)) return candidate;
    }
    return std::nullopt;
}

// Different spellings of one file, such as "x/../a.srv" and "a.srv", or a link and its target,
// give the same key.
std::string import_file_key(const fs::path& file) {
    std::error_code ec;
    fs::path canonical = fs::canonical(file, ec);
    return ec ? file.string() : canonical.string();
}

std::optional<std::string> read_import_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !utf8::valid(bytes)) return std::nullopt;
    return bytes;
}

}  // namespace sirav
