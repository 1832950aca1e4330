/*
 * Turns values into text, strips white space, checks port numbers and reads or writes whole files.
 * The file functions refuse a path holding NUL, then hand the transfer to the shared system-call
 * helpers, and the text reader builds on the byte reader. Other system failures become one error
 * kind carrying the system's text and number; a missing file gets its own kind when the caller
 * supplies a message for it. No state is kept between calls.
 */
#include "modullar/kit/kit.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "modullar/kit/fayl_io.h"

namespace sirav {

std::vector<std::string> values_to_texts(std::span<const Value> values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const Value& value : values)
        texts.push_back(library_value_text(value));
    return texts;
}

// Null becomes an empty text and a Boolean its word in the language; other values take the same
// route as in `values_to_texts`, which makes no such exceptions.
std::string library_field_text(const Value& value) {
    switch (value.tag()) {
        case Value::Null:
            return {};
        case Value::Bool:
            return value.as_bool() ? "doğru" : "yanlış";
        default:
            return library_value_text(value);
    }
}

std::string remove_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The loop has no step of its own: the ASCII branch adds one, and `utf8::decode` moves `i`
    // past the character it reads. That is why `start` is saved first, to copy the character's
    // bytes unchanged.
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (!is_white_space(lead)) out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        size_t start = i;
        if (!is_white_space(utf8::decode(text, i))) out.append(text.substr(start, i - start));
    }
    return out;
}

Result<uint16_t> port_in_range(int64_t port) {
    // Tested at full width before narrowing, since 65536 cast to 16 bits would become port 0.
    if (port < 0 || port > 65535)
        return runtime_error_from_str("DəyərXətası", "port must be 0-65535.", "SRV-R005");
    return static_cast<uint16_t>(port);
}

std::string os_error_text(int error_number) {
    return format_message("{} (os error {})",
                          {strerror(error_number), std::to_string(error_number)});
}

Flow library_io_error(int error_number) {
    return runtime_error_new("GirişÇıxışXətası", os_error_text(error_number), "SRV-R009");
}

Result<std::string> library_read_file(std::string_view path, std::string_view not_found) {
    std::optional<std::string> c_path = os_path(path);
    if (!c_path) return io_error_text(kNulInPath);
    std::string bytes;
    if (int error = read_file_into(c_path->c_str(), bytes)) {
        // `not_found` is a template that receives the path. When it is empty, a missing file is
        // reported like other system errors.
        if (error == ENOENT && !not_found.empty())
            return runtime_error_new("FaylTapılmadıXətası", format_message(not_found, {path}),
                                     "SRV-R009");
        return library_io_error(error);
    }
    return bytes;
}

// Line ends stay as they are in the file, unlike in `read_file_text`.
Result<std::string> library_read_text_file(std::string_view path, std::string_view not_found) {
    std::string bytes = TRY(library_read_file(path, not_found));
    if (!utf8::valid(bytes))
        return runtime_error_new("KodlaşdırmaXətası",
                                 format_message("\"{}\" faylı UTF-8 deyil", {path}), "SRV-L001");
    return bytes;
}

namespace {

// Makes every missing folder above the last component of `path`; failures
// are ignored (the open that follows reports the real one).
void create_parent_folders(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return;
    std::string folder = path.substr(0, slash);
    // Starting at 1 keeps the leading slash of an absolute path from yielding an empty prefix. For
    // "a/b/c.txt" the folder is "a/b": `i` = 1 makes "a", 2 is skipped, and 3, the folder's
    // length, makes "a/b".
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') continue;
        std::string prefix = folder.substr(0, i);
        // A folder that already exists is the normal case and the walk goes on; after another
        // failure the deeper folders could not be made either.
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return;
    }
}

}  // namespace

Flow library_write_file(std::string_view path, std::string_view bytes, bool create_parents) {
    std::optional<std::string> c_path = os_path(path);
    if (!c_path) return io_error_text(kNulInPath);
    // Has to come before the open, because `O_CREAT` makes the file but not the folders above it.
    if (create_parents) create_parent_folders(*c_path);
    FileDescriptor fd(open(c_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return library_io_error(errno);
    int error = write_all_bytes(fd.get(), bytes);
    if (error < 0) return io_error_text(kWriteZero);
    if (error > 0) return library_io_error(error);
    return Flow::ok();
}

}  // namespace sirav
