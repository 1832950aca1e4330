// Source files: every text that is lexed (a script, standard input, the
// prelude, an import, a template, a markup expression) becomes a `SourceFile`,
// normalised once and registered in the per-thread source registry. Spans
// (`Yer`) count code points of the normalised text; their `mənbə` is the
// file's index in the registry. Files are immutable and never unregistered,
// so an index stays valid for the life of the thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menbe/yer_metni.h"
#include "ortaq/rc.h"
#include "ortaq/yer.h"

namespace sirav {

class SourceFile : public RcBase {
public:
    // What diagnostics show: the file-name part of a path, "<stdin>", …
    const std::string& name() const { return m_name; }
    // The normalised text as code points, and the same text as UTF-8.
    const std::u32string& characters() const { return m_characters; }
    const std::string& text() const { return m_text; }
    // First entry 0; then the index just after every line feed.
    const std::vector<uint64_t>& line_starts() const { return m_line_starts; }
    // The path the text was read from, exactly as passed.
    const std::optional<std::string>& path() const { return m_path; }
    // Index in the registry of the thread that created the file.
    uint32_t index() const { return m_index; }

    // The code points [start, start + length) as UTF-8, clamped to the text.
    std::string slice(uint64_t start, uint64_t length) const;

private:
    friend Rc<SourceFile> source_file_new(std::string_view, std::string_view,
                                          std::optional<std::string>);
    std::string m_name;
    std::u32string m_characters;
    std::string m_text;
    std::vector<uint64_t> m_line_starts;
    std::optional<std::string> m_path;
    uint32_t m_index = 0;
};
using SourceRef = Rc<SourceFile>;

// Normalises `raw` (mark, NFC, line ends, look-alike characters unless the
// pragma switches them off), builds the line table and registers the file.
// Bytes that are not UTF-8 become U+FFFD; callers validate outside input first.
SourceRef source_file_new(std::string_view name, std::string_view raw,
                          std::optional<std::string> path = std::nullopt);

// The registered file with this index on this thread, or null.
const SourceFile* source_registry_get(uint32_t index);
// The index of this very file in this thread's registry, if it is there.
std::optional<uint32_t> source_registry_find(const SourceFile& file);

// What one code point becomes: nothing to change, or a replacement (maybe
// empty, which deletes the character).
std::optional<std::u32string_view> normalize_source_char(char32_t c);
bool is_nfc(std::string_view text);

// Line `line` (1-based) without its line end; empty for 0 or past the end.
std::string source_line_text(const SourceFile& file, uint64_t line);
// 1-based line and column; 0 when `mənbə` is not registered.
uint64_t span_line(const Yer& yer);
uint64_t span_column(const Yer& yer);
// `span_location_text`, "name:line:column", is in yer_metni.h.
// "Yer { mənbə: 0, başlanğıc: 3, uzunluq: 1 }"
std::string debug_span(const Yer& yer);

}  // namespace sirav
