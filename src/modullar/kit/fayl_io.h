// The file work the modules share (`fayl`, `qovluq`, `json`, `sıxma`, the
// web server, the kit's library files): whole-file reading and writing on
// raw system calls, and the mapping of a system error number to the
// language's error.
//
// No file handle outlives a call. Paths go to the system unchanged; a path
// holding NUL never does: it fails as "file name contained an unexpected
// NUL byte".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/yerli.h"

namespace sirav {

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return m_fd; }

private:
    int m_fd;
};

inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";
inline constexpr std::string_view kWriteZero = "failed to write whole buffer";

// The whole file into `out`: 0, or the system's error number.
int read_file_into(const char* path, std::string& out);
// All of `bytes` to the descriptor, across partial writes and signals: 0,
// the system's error number, or -1 when a write took nothing (`kWriteZero`).
int write_all_bytes(int fd, std::string_view bytes);

// ENOENT `FaylTapılmadıXətası` "\"{}\" faylı tapılmadı" (SRV-R009); EACCES
// or EPERM `İcazəXətası` (SRV-R012) with `denied` (a template of the path);
// any other number `GirişÇıxışXətası` "{text} (os error {n})" (SRV-R009).
Flow io_error_to_runtime_error(int error_number, std::string_view path,
                               std::string_view denied = "\"{}\" icazə yoxdur");
// `GirişÇıxışXətası` (SRV-R009) with a message of the file layer itself.
Flow io_error_text(std::string_view message);

// The path as a C string, or none when it holds NUL.
std::optional<std::string> os_path(std::string_view path);

// The whole file's bytes; failures mapped with the plain permission text.
Result<std::string> read_file_bytes(std::string_view path);
// The whole file as UTF-8 text with every line end a line feed.
Result<std::string> read_file_text(std::string_view path);

// The permission texts of reading and writing a whole text file.
inline constexpr std::string_view kReadDenied = "\"{}\" faylını oxumaq icazəsi yoxdur";
inline constexpr std::string_view kWriteDenied = "\"{}\" faylına yazmaq icazəsi yoxdur";

// Creates or truncates the file (0666 before the umask), or with `append`
// creates it or adds at its end, and writes all of `bytes`; EACCES or
// EPERM fail with `denied`.
Flow write_file_bytes(std::string_view path, std::string_view bytes,
                      std::string_view denied = "\"{}\" icazə yoxdur", bool append = false);
// The value's display text written as a whole file; a failing display
// fails before the file is touched.
Flow write_file_text(Interpreter& interp, std::string_view path, const Value& value);

// The last component of a path when it is an ordinary name (not empty, not
// "." or ".."); none otherwise. "docs/rapor.pdf" gives "rapor.pdf".
std::optional<std::string_view> ordinary_file_name(std::string_view path) noexcept;

}  // namespace sirav
