// What the parts of the `sıxma` module share and no other module needs:
// the file helpers and the error texts of the module, the archive sources
// (`ArchiveInput`, `collect_archive_inputs`) and the safe extraction of
// ZIP and tar archives (`check_extract_path`, `extract_members`), and the
// builtins of the two archive formats that the registrar lists.
//
// Extraction checks every member before it writes anything. A member's
// output path is resolved against what is on disk: the longest existing
// prefix canonically (symbolic links followed), the rest lexically, so a
// link planted in the target cannot carry a member outside it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/deyerler.h"
#include "api/yerli.h"

namespace sirav {

// --- Files and errors ------------------------------------------------------------------

// The whole file; every failure, a missing file included, is an I/O error.
Result<std::string> read_input_file(std::string_view path);
// The whole file; a missing file is `not_found_error`.
Result<std::string> read_archive_file(std::string_view path);
// Creates the missing folders above the file, then creates or truncates it.
Flow write_file_creating_parents(std::string_view path, std::string_view bytes);
// `FaylTapılmadıXətası` "\"{}\" tapılmadı" (SRV-R009).
Flow not_found_error(std::string_view path);
// `SıxmaXətası` with the message as it stands (SRV-R005).
Flow sixma_error(std::string message);
// Pieces between "/" without the empty ones and ".", joined by "/"; a
// leading "/" stays.
std::string normalize_slash_path(std::string_view text);
// Whole seconds of the file's modification time (links followed); 0 when
// the lookup fails or the time lies before 1970.
int64_t file_mtime_seconds(const std::string& path);

// --- Sources and extraction ------------------------------------------------------------

struct ArchiveInput {
    std::string path;  // where the file is read from
    std::string name;  // the member name, "/" between components
};

// The files of the source argument, in order; a directory contributes its
// regular files below it, sorted by components.
Result<std::vector<ArchiveInput>> collect_archive_inputs(const Value& source);

// Whether path `a` sorts before `b`, component by component.
bool path_component_less(std::string_view a, std::string_view b);

// The absolute form of a path: its longest existing prefix resolved as the
// system resolves it (links, "." and ".."), the rest lexically.
std::string resolve_target_path(std::string_view path);

// The resolved target folder of `zipAç`/`tarAç`: "." when absent or `boş`.
std::string extraction_target(const Value* value);

// The member's output path below `target`, or the absolute-path or escape
// error naming the member.
Result<std::string> check_extract_path(const std::string& target, std::string_view name);

// Creates the folder and its missing ancestors; 0 or the errno of failure.
int create_folder_all(const std::string& path);

// One member of an archive to extract.
struct ExtractMember {
    std::string_view name;  // as stored
    bool file;              // a regular file (else a folder or skipped)
    bool folder;
    std::string refusal;  // the format's refusal message, empty when allowed
};

// The check pass of an extraction: every member's output path below the
// target, or the first member's error (path, then the format's refusal);
// then the target with its missing ancestors.
Result<std::vector<std::string>> check_members(const std::string& target,
                                               std::span<const ExtractMember> members);

// The extraction pass, in archive order: a folder member makes its folder
// (failures ignored), a file member is written by `write(i, output)`; the
// names of the file members as stored.
template <typename WriteMember>
Flow extract_members(std::span<const ExtractMember> members,
                     const std::vector<std::string>& outputs, WriteMember write) {
    std::vector<Value> names;
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].folder) {
            create_folder_all(outputs[i]);
        } else if (members[i].file) {
            TRY(write(i, outputs[i]));
            names.push_back(text_value_from_str(members[i].name));
        }
    }
    return list_value_new(std::move(names));
}

// --- The readers of the formats (bare failures: the builtins frame them) ----------------

struct ZipEntryInfo {
    std::string name;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint32_t local_offset;
    uint32_t crc;
    uint32_t external;
    uint16_t method;
};

// The archive bytes of the inputs, or the error of the first input that
// cannot be read or that the format cannot hold.
Result<std::string> write_zip_archive(const std::vector<ArchiveInput>& inputs);
Result<std::string> write_tar_archive(const std::vector<ArchiveInput>& inputs);

// The central directory of a whole archive.
std::optional<std::vector<ZipEntryInfo>> parse_zip_central_directory(std::string_view data);
// A member's uncompressed bytes, checked against its CRC-32: a view into
// the archive for a stored member, into `inflated` for a deflated one.
std::optional<std::string_view> zip_entry_view(std::string_view data, const ZipEntryInfo& entry,
                                               std::string& inflated);
// The same bytes as a string of their own.
std::optional<std::string> read_zip_entry_data(std::string_view data, const ZipEntryInfo& entry);

struct TarEntryInfo {
    std::string name;
    std::string data;
    uint64_t size;
    char typeflag;
};

// The members of uncompressed tar bytes.
std::optional<std::vector<TarEntryInfo>> parse_tar_entries(std::string_view data);

// --- Builtins of the formats -----------------------------------------------------------

Flow sixma_zip_yarat(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow sixma_zip_ac(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow sixma_zip_siyahi(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow sixma_zip_oxu(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow sixma_tar_yarat(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow sixma_tar_ac(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow sixma_tar_siyahi(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);

}  // namespace sirav
