// The `fayl` builtins: whole files read, written, appended, copied, moved,
// removed and asked about, and the MIME type of a file name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "api/icra.h"
#include "modullar/fayl/fayl.h"
#include "modullar/fayl/yol.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/kit/modul_qurma.h"

namespace sirav {

namespace {

// Implements file operations as native functions that take their path as a script text. Whole-file
// reads and writes go through the shared helpers of the kit, while queries, removal, moving and
// copying call the system directly and turn `errno` into a runtime error. Copying is the longest
// path: it settles the target name with `copy_name`, opens both files, and leaves the transfer to
// `copy_bytes`. The table near the end binds script names to the functions, and
// `build_fayl_module` makes the module from it.
Flow fayl_oxu(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    TextRef path = TRY(expect_text_arg(args[0], "oxu"));
    return text_result(TRY(read_file_text(path->view())));
}

Flow fayl_yaz(Interpreter& interp, const NativeFunction&, std::span<Value> args,
              std::span<NamedArg>) {
    TextRef path = TRY(expect_text_arg(args[0], "yaz"));
    return write_file_text(interp, path->view(), args[1]);
}

Flow fayl_elave_et(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    TextRef path = TRY(expect_text_arg(args[0], "əlavəEt"));
    if (args[1].is_text())
        return write_file_bytes(path->view(), args[1].text_view(), "\"{}\" icazə yoxdur", true);
    // The conversion can fail, so it runs before the file is opened for appending.
    std::string text = TRY(value_to_text(interp, args[1]));
    return write_file_bytes(path->view(), text, "\"{}\" icazə yoxdur", true);
}

Flow fayl_oxu_setirler(Interpreter&, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    TextRef path = TRY(expect_text_arg(args[0], "oxuSətirlər"));
    std::string text = TRY(read_file_text(path->view()));
    std::vector<Value> lines;
    size_t start = 0;
    for (;;) {
        // Only LF separates lines, so a CR before it stays in the line. The piece after the last
        // LF is always added: "a\nb\n" gives "a", "b" and "", and an empty text gives one empty
        // line.
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        lines.push_back(TRY(text_result_from(std::string_view(text).substr(start, end - start))));
        start = end + 1;
    }
    lines.push_back(TRY(text_result_from(std::string_view(text).substr(start))));
    return list_value_new(std::move(lines));
}

Flow fayl_oxu_bayt(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    TextRef path = TRY(expect_text_arg(args[0], "oxuBayt"));
    return bytes_value_new(TRY(read_file_bytes(path->view())));
}

// One byte per element: the value modulo 256 of an integer of any size, 1
// or 0 of a boolean; any other element is refused before the file is
// touched, rather than written as a silent 0.
Result<std::string> bytes_of(Interpreter& interp, const Value& data) {
    if (data.is(Value::Bytes)) return data.as_bytes().bytes;
    std::vector<Value> items = TRY(collect_iterable(interp, data, std::nullopt));
    std::string bytes;
    bytes.reserve(items.size());
    for (const Value& item : items) {
        if (item.is_bool()) {
            bytes += static_cast<char>(item.as_bool());
            continue;
        }
        Value n = TRY(expect_integer_arg(item, "yazBayt"));
        // Both branches give the remainder from 0 to 255, negatives included: 300 becomes 44 and
        // -1 becomes 255. `mpz_fdiv_ui` rounds the quotient down, so a big negative number agrees
        // with the two's complement mask used for small ones.
        if (n.is_int())
            bytes += static_cast<char>(static_cast<uint64_t>(n.as_int()) & 0xFF);
        else
            bytes += static_cast<char>(mpz_fdiv_ui(n.as_bigint().get_mpz_t(), 256));
    }
    return bytes;
}

Flow fayl_yaz_bayt(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    TextRef path = TRY(expect_text_arg(args[0], "yazBayt"));
    std::string bytes = TRY(bytes_of(interp, args[1]));
    return write_file_bytes(path->view(), bytes);
}

// The status following links; none when the path holds NUL or the query
// fails (`errno` tells why).
std::optional<struct stat> status_of(std::string_view path) {
    std::optional<std::string> c_path = os_path(path);
    if (!c_path) return std::nullopt;
    struct stat st {};
    if (stat(c_path->c_str(), &st) != 0) return std::nullopt;
    return st;
}

Flow fayl_vardir(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    TextRef path = TRY(expect_text_arg(args[0], "vardır"));
    // Every failure, from a missing entry to a denied directory, answers false and not an error.
    // Links are followed, so a link to a regular file answers true.
    std::optional<struct stat> st = status_of(path->view());
    return Value::from_bool(st && S_ISREG(st->st_mode));
}

// A missing entry and a directory are no failure; any other refusal is,
// or the script would believe the file gone.
Flow fayl_sil(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    TextRef path = TRY(expect_text_arg(args[0], "sil"));
    std::optional<std::string> c_path = os_path(path->view());
    // A path holding NUL can name no file, so it counts as already gone.
    if (!c_path || unlink(c_path->c_str()) == 0) return Flow::ok();
    // Saved now because the `lstat` below may overwrite `errno`.
    int error = errno;
    if (error == ENOENT || error == ENOTDIR || error == EISDIR) return Flow::ok();
    struct stat st {};
    // Systems differ in the error `unlink` gives for a directory, EPERM being another one, so the
    // entry itself is asked. `lstat` keeps a link to a directory from passing as a directory.
    if (lstat(c_path->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Flow::ok();
    return io_error_to_runtime_error(error, path->view());
}

// The last component once repeated and trailing slashes and "." components
// are left out; none for a path ending in ".." and for the root.
std::optional<std::string_view> copy_name(std::string_view path) {
    // Each round drops trailing slashes and then one "." component. "a/b/./" becomes "a/b/.", then
    // "a/b", and yields "b"; "/" is stripped to nothing and yields none.
    for (;;) {
        while (!path.empty() && path.back() == '/')
            path.remove_suffix(1);
        size_t slash = path.rfind('/');
        std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (last == ".") {
            // "." alone names the current directory: no name either.
            if (slash == std::string_view::npos) return std::nullopt;
            path = path.substr(0, slash);
            continue;
        }
        if (last.empty() || last == "..") return std::nullopt;
        return last;
    }
}

// Copies the bytes with `copy_file_range`, or with read and write where the
// kernel or the file systems refuse it. The error number, or 0.
int copy_bytes(int from, int to) {
    // Goes from true to false at most once. Both ways of copying use and advance the descriptors'
    // own offsets, so read and write carry on where the kernel copy stopped.
    bool in_kernel = true;
    char buffer[65536];
    for (;;) {
        ssize_t n;
        if (in_kernel) {
            // One call moves at most 1 GiB and may move less, so the loop goes on until a call
            // returns 0, the end of the source.
            n = copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EPERM)) {
                in_kernel = false;
                continue;
            }
        } else {
            n = read(from, buffer, sizeof buffer);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (in_kernel) continue;
        // `write` may take only part of the buffer. The rest is offered again from `done`, or
        // those bytes would be missing from the copy.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
    }
}

Flow fayl_kopyala(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    TextRef source = TRY(expect_text_arg(args[0], "kopyala"));
    TextRef target = TRY(expect_text_arg(args[1], "kopyala"));
    std::string_view from_path = source->view();
    std::optional<std::string> from = os_path(from_path);
    std::optional<std::string> to = os_path(target->view());
    if (!from || !to) return io_error_text(kNulInPath);
    std::optional<struct stat> target_status = status_of(*to);
    // An existing directory as target receives the file under its source name: "a/b.txt" copied to
    // "d" goes to "d/b.txt". A source without a usable name leaves the target as given.
    if (target_status && S_ISDIR(target_status->st_mode)) {
        if (std::optional<std::string_view> name = copy_name(from_path)) {
            *to += '/';
            *to += *name;
        }
    }
    FileDescriptor in(open(from->c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return io_error_to_runtime_error(errno, from_path);
    struct stat st {};
    // Asking the open descriptor, not the path, ties the type, mode and identity to the very file
    // that is read, even if the path is replaced meanwhile.
    if (fstat(in.get(), &st) != 0) return io_error_to_runtime_error(errno, from_path);
    if (!S_ISREG(st.st_mode))
        return io_error_text(
            "the source path is neither a regular file nor a symlink to a regular file");
    mode_t mode = st.st_mode & 07777;
    // O_TRUNC is left out on purpose: the target must keep its content until the identity check
    // below has passed.
    FileDescriptor out(open(to->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode));
    if (out.get() < 0) return io_error_to_runtime_error(errno, from_path);
    // A file copied onto itself already holds its bytes; truncating it
    // first would lose them.
    struct stat target_st {};
    if (fstat(out.get(), &target_st) != 0) return io_error_to_runtime_error(errno, from_path);
    // Device and inode together identify a file, so hard links and symlinks to the source are
    // recognised too, not just equal paths.
    if (target_st.st_dev == st.st_dev && target_st.st_ino == st.st_ino) return Flow::ok();
    if (ftruncate(out.get(), 0) != 0) return io_error_to_runtime_error(errno, from_path);
    if (int error = copy_bytes(in.get(), out.get()))
        return io_error_to_runtime_error(error, from_path);
    // `open` applies the mode only to a file it creates, and cuts it by the umask. A source of
    // mode 0666 under umask 022 would leave a copy of 0644, and an existing target would keep its
    // old mode.
    if (fchmod(out.get(), mode) != 0) return io_error_to_runtime_error(errno, from_path);
    return Flow::ok();
}

// Serves two script names, `köçür` and `adDəyiş`; `self.name` makes argument errors show the one
// that was called.
Flow fayl_kocur(Interpreter&, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg>) {
    TextRef source = TRY(expect_text_arg(args[0], self.name->view()));
    TextRef target = TRY(expect_text_arg(args[1], self.name->view()));
    std::optional<std::string> from = os_path(source->view());
    std::optional<std::string> to = os_path(target->view());
    if (!from || !to) return io_error_text(kNulInPath);
    // `rename` replaces an existing target file. Unlike `fayl_kopyala`, a directory target does
    // not get the source's name added, and a move between file systems is reported as an error,
    // since nothing is copied here.
    if (rename(from->c_str(), to->c_str()) != 0)
        return io_error_to_runtime_error(errno, source->view());
    return Flow::ok();
}

Flow fayl_olcu(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    TextRef path = TRY(expect_text_arg(args[0], "ölçü"));
    std::optional<std::string> c_path = os_path(path->view());
    if (!c_path) return io_error_text(kNulInPath);
    struct stat st {};
    // Links are followed and the type is not checked, so a directory answers with its own
    // `st_size`.
    if (stat(c_path->c_str(), &st) != 0) return io_error_to_runtime_error(errno, path->view());
    return Value::from_int(static_cast<int64_t>(st.st_size));
}

// Keys carry the dot and must be in lower case, because the lookup lowers the extension before
// comparing.
constexpr std::pair<std::string_view, std::string_view> kMimeTypes[] = {
    {".html", "text/html"},      {".htm", "text/html"},         {".css", "text/css"},
    {".js", "text/javascript"},  {".json", "application/json"}, {".txt", "text/plain"},
    {".srv", "text/plain"},      {".png", "image/png"},         {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},     {".gif", "image/gif"},         {".svg", "image/svg+xml"},
    {".pdf", "application/pdf"}, {".csv", "text/csv"},          {".xml", "application/xml"},
    {".zip", "application/zip"},
};

Flow fayl_mime_tipi(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    TextRef path = TRY(expect_text_arg(args[0], "MIMETipi"));
    std::string extension(path_extension(path->view()));
    // Only ASCII letters are lowered, and bytes of multibyte characters fall outside A to Z. A
    // name ending in ".JPG" is looked up as ".jpg" and gives "image/jpeg".
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& [known, type] : kMimeTypes)
        if (extension == known) return text_value_from_str(type);
    return text_value_from_str("application/octet-stream");
}

// The numbers are the least and greatest argument counts. The functions index `args` without
// checking its size, so a minimum must cover every argument its function reads.
constexpr NativeEntry kFayl[] = {
    {"oxu", 1, 1, &fayl_oxu},
    {"yaz", 2, 2, &fayl_yaz},
    {"əlavəEt", 2, 2, &fayl_elave_et},
    {"oxuSətirlər", 1, 1, &fayl_oxu_setirler},
    {"oxuBayt", 1, 1, &fayl_oxu_bayt},
    {"yazBayt", 2, 2, &fayl_yaz_bayt},
    {"vardır", 1, 1, &fayl_vardir},
    {"sil", 1, 1, &fayl_sil},
    {"kopyala", 2, 2, &fayl_kopyala},
    {"köçür", 2, 2, &fayl_kocur},
    {"adDəyiş", 2, 2, &fayl_kocur},
    {"ölçü", 1, 1, &fayl_olcu},
    {"MIMETipi", 1, 1, &fayl_mime_tipi},
};

}  // namespace

Value build_fayl_module(Interpreter&) {
    return module_from_table("fayl", kFayl);
}

}  // namespace sirav
