// Whole-file reading and writing and the error mapping, on raw system
// calls: reads and writes loop over partial transfers and signals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "modullar/kit/fayl_io.h"
#include "ortaq/utf8.h"

namespace sirav {

// Appends to `out` without clearing it, and on a failed read leaves there what had arrived so far.
// The error number is copied into the return value before the descriptor's destructor runs, so
// closing cannot change it.
int read_file_into(const char* path, std::string& out) {
    FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    struct stat st {};
    // The size is a hint for the reservation alone. The loop reads until the system reports the
    // end, so a file that grows, or a special file that states no size, is still read through.
    if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        out.append(buffer, static_cast<size_t>(n));
    }
}

// An empty `bytes` returns 0 without a system call. The -1 cannot be mistaken for a system error,
// since those numbers are positive.
int write_all_bytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return -1;
        // Drops what was taken: if 4 of 10 bytes go out, the next round offers the remaining 6.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

FileDescriptor::~FileDescriptor() {
    // A failed `open` leaves a negative number here, and there is nothing to close.
    if (m_fd >= 0) close(m_fd);
}

Flow io_error_to_runtime_error(int error_number, std::string_view path, std::string_view denied) {
    if (error_number == ENOENT)
        return runtime_error_new("FaylTapılmadıXətası",
                                 format_message("\"{}\" faylı tapılmadı", {path}), "SRV-R009");
    if (error_number == EACCES || error_number == EPERM)
        return runtime_error_new("İcazəXətası", format_message(denied, {path}), "SRV-R012");
    return runtime_error_new(
        "GirişÇıxışXətası",
        format_message("{} (os error {})", {strerror(error_number), std::to_string(error_number)}),
        "SRV-R009");
}

Flow io_error_text(std::string_view message) {
    return runtime_error_from_str("GirişÇıxışXətası", message, "SRV-R009");
}

std::optional<std::string> os_path(std::string_view path) {
    // A C string ends at its first NUL, so without this test a path of "a", NUL, "b" would open
    // the file "a".
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(path);
}

Result<std::string> read_file_bytes(std::string_view path) {
    std::optional<std::string> c_path = os_path(path);
    if (!c_path) return io_error_text(kNulInPath);
    std::string out;
    if (int error = read_file_into(c_path->c_str(), out))
        return io_error_to_runtime_error(error, path);
    return out;
}

Result<std::string> read_file_text(std::string_view path) {
    std::optional<std::string> c_path = os_path(path);
    if (!c_path) return io_error_text(kNulInPath);
    std::string bytes;
    if (int error = read_file_into(c_path->c_str(), bytes))
        return io_error_to_runtime_error(error, path, kReadDenied);
    // Checked before the line ends are rewritten; that step touches only the ASCII bytes CR and
    // LF, so the text stays valid.
    if (!utf8::valid(bytes))
        return runtime_error_new("KodlaşdırmaXətası",
                                 format_message("\"{}\" faylı UTF-8 deyil", {path}), "SRV-L001");
    size_t cr = bytes.find('\r');
    if (cr == std::string::npos) return bytes;
    // CR LF and a lone CR both become LF, in place.
    size_t out = cr;
    // `out` never passes `i`, so no unread byte is overwritten. With "a", CR, LF, "b" the pair
    // becomes one LF at index 1, "b" moves to index 2 and the size drops from 4 to 3.
    for (size_t i = cr; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            c = '\n';
        }
        bytes[out++] = c;
    }
    bytes.resize(out);
    return bytes;
}

Flow write_file_bytes(std::string_view path, std::string_view bytes, std::string_view denied,
                      bool append) {
    std::optional<std::string> c_path = os_path(path);
    if (!c_path) return io_error_text(kNulInPath);
    // Truncation happens at the open, so when a later write fails the old content is already gone
    // and the file holds just the part written.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    FileDescriptor fd(open(c_path->c_str(), flags, 0666));
    if (fd.get() < 0) return io_error_to_runtime_error(errno, path, denied);
    int error = write_all_bytes(fd.get(), bytes);
    if (error < 0) return io_error_text(kWriteZero);
    if (error > 0) return io_error_to_runtime_error(error, path, denied);
    return Flow::ok();
}

Flow write_file_text(Interpreter& interp, std::string_view path, const Value& value) {
    if (value.is_text()) return write_file_bytes(path, value.text_view(), kWriteDenied);
    std::string text = TRY(value_to_text(interp, value));
    return write_file_bytes(path, text, kWriteDenied);
}

std::optional<std::string_view> ordinary_file_name(std::string_view path) noexcept {
    std::optional<std::string_view> last;
    size_t start = 0;
    // `<=` admits the empty part after a final slash: for "a/" the second round starts at 2, finds
    // nothing, and sets `start` to 3, which ends the loop.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        // Empty and "." parts are passed over, so "a/b/." gives "b". A ".." is remembered and
        // refused below if it stays last. The result is a view into `path`.
        if (!part.empty() && part != ".") last = part;
        start = slash + 1;
    }
    if (!last || *last == "..") return std::nullopt;
    return last;
}

}  // namespace sirav
