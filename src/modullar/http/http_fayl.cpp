// Files over the HTTP client: `http.faylYüklə` streams the body of a 2xx
// answer into "<target>.yüklənir" in chunks of at most 64 KiB, reporting
// each new whole percentage, and renames it to the target at the end;
// `http.faylGöndər` uploads one file and extra fields as
// multipart/form-data.
//
// The temporary file is opened exclusively and without following a link,
// after a leftover entry of that name is removed, so a planted link can
// never redirect the write; only the file the task made is ever removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "modullar/http/http.h"
#include "modullar/http/http_metn.h"
#include "modullar/http/http_mime.h"
#include "modullar/kit/fayl_io.h"
#include "modullar/kit/kit.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/sifre/sifre.h"

namespace sirav {

namespace {

std::string temporary_path(std::string_view target) {
    constexpr std::string_view kSuffix = ".yüklənir";
    if (ordinary_file_name(target)) return std::string(target) + std::string(kSuffix);
    std::string path(target);
    if (!path.ends_with('/')) path += '/';
    return path + std::string(kSuffix);
}

// The total size from Content-Length, read as the web server reads it: an
// optional "+" and decimal digits within 64 bits; 0 (unknown) for anything
// else.
uint64_t content_length(const StringPairs& headers) {
    for (const auto& [name, value] : headers)
        if (name == "content-length") return parse_content_length(value);
    return 0;
}

Flow write_failure() {
    return runtime_error_from_str("GirişÇıxışXətası", "failed to write whole buffer", "SRV-R009");
}

// A multipart field name: CR, LF and the double quote escaped as %0D, %0A
// and %22, so a name can never end its header line or its quoted string.
std::string field_name_text(std::string_view name) {
    std::string text;
    for (char c : name) {
        if (c == '\r')
            text += "%0D";
        else if (c == '\n')
            text += "%0A";
        else if (c == '"')
            text += "%22";
        else
            text += c;
    }
    return text;
}

Flow missing_upload(std::string_view path) {
    return runtime_error_new("FaylTapılmadıXətası", format_message("\"{}\" tapılmadı", {path}),
                             "SRV-R009");
}

// The named arguments without those the file functions take themselves.
std::vector<NamedArg> take_own_arguments(std::span<NamedArg> named,
                                         std::initializer_list<std::string_view> own,
                                         std::vector<std::optional<Value>>& taken) {
    std::vector<NamedArg> rest;
    taken.assign(own.size(), std::nullopt);
    for (NamedArg& argument : named) {
        size_t index = 0;
        for (std::string_view name : own) {
            if (argument.name->view() == name) break;
            ++index;
        }
        if (index < own.size()) {
            if (!taken[index]) taken[index] = argument.value;
        } else {
            rest.push_back(argument);
        }
    }
    return rest;
}

}  // namespace

// --- Download --------------------------------------------------------------------------

DownloadWriter::~DownloadWriter() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_temporary.empty() && !m_done) ::unlink(m_temporary.c_str());
}

Flow DownloadWriter::begin(const StringPairs& headers) {
    m_total = content_length(headers);
    // A NUL would cut the path short at the system call: another file.
    if (m_target.path.find('\0') != std::string::npos) return library_io_error(EINVAL);
    std::string path = temporary_path(m_target.path);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return library_io_error(errno);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return library_io_error(errno);
    m_fd = fd;
    m_temporary = std::move(path);
    return Flow();
}

Flow DownloadWriter::write(std::string_view chunk) {
    while (!chunk.empty()) {
        ssize_t written = ::write(m_fd, chunk.data(), chunk.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return library_io_error(errno);
        if (written == 0) return write_failure();
        chunk.remove_prefix(static_cast<size_t>(written));
        m_received += static_cast<uint64_t>(written);
    }
    if (m_target.progress.is_null() || m_total == 0) return Flow();
    auto percent =
        static_cast<uint64_t>(static_cast<unsigned __int128>(m_received) * 100 / m_total);
    if (m_reported != percent) TRY(report(percent));
    return Flow();
}

Flow DownloadWriter::report(uint64_t percent) {
    m_reported = percent;
    Value argument = Value::from_int(static_cast<int64_t>(percent));
    TRY(call_and_await(m_interp, m_target.progress, std::span<Value>(&argument, 1)));
    return Flow();
}

Flow DownloadWriter::finish() {
    int fd = m_fd;
    m_fd = -1;
    if (fd >= 0 && ::close(fd) != 0) return library_io_error(errno);
    if (::rename(m_temporary.c_str(), m_target.path.c_str()) != 0) return library_io_error(errno);
    m_done = true;
    if (!m_target.progress.is_null() && m_reported != 100u) TRY(report(100));
    return Flow();
}

namespace {

// A download's job: the function told of its progress is shown.
struct DownloadJob final : TaskJob {
    DownloadJob(HttpRequestSpec s, DownloadTarget t) : spec(std::move(s)), target(std::move(t)) {}
    Flow run(Interpreter& interp) override {
        HttpReply reply = TRY(http_execute_request(spec, interp, &target));
        TRY(http_status_error(reply));
        return http_response_object_new(std::move(reply));
    }
    void held_values(HeldValueVisitor& visit) override { visit(target.progress); }
    HttpRequestSpec spec;
    DownloadTarget target;
};

}  // namespace

Flow http_fayl_yukle(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg> named) {
    std::vector<std::optional<Value>> own;
    std::vector<NamedArg> options = take_own_arguments(named, {"irəliləyiş"}, own);
    HttpRequestSpec spec = TRY(http_request_options(interp, "GET", args[0], options));
    DownloadTarget target{key_text(args[1]), own[0].value_or(Value())};
    std::string name = "http yüklə " + http_shown_url(key_text(args[0]));
    return Value::from(task_new(intern_text(name),
                                std::make_unique<DownloadJob>(std::move(spec), std::move(target))));
}

// --- Upload ----------------------------------------------------------------------------

Result<MultipartBody> multipart_body_build(std::string_view path, std::string_view field,
                                           const Value& extra) {
    std::string boundary = "sirav-" + hex_encode(TRY(draw_random_bytes(12)));
    std::string body;
    if (auto entries = dict_or_object_entries(extra)) {
        for (const auto& [key, value] : *entries) {
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"";
            body += field_name_text(key_text(key));
            body += "\"\r\n\r\n" + key_text(value) + "\r\n";
        }
    }
    std::string plain;
    if (std::optional<std::string_view> last = ordinary_file_name(path)) {
        std::string name;
        utf8::append_lossy(name, *last);
        for (char c : name)
            if (c != '"' && c != '\r' && c != '\n') plain += c;
    }
    std::string_view content_type = mime_type_for_extension(plain).value_or(kDefaultContentType);
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
            field_name_text(field) + "\"; filename*=UTF-8''" + percent_encode(plain, "/") +
            "; filename=\"" + plain + "\"\r\nContent-Type: " + std::string(content_type) +
            "\r\n\r\n";
    body += TRY(library_read_file(path, ""));
    body += "\r\n--" + boundary + "--\r\n";
    return MultipartBody{std::move(body), "multipart/form-data; boundary=" + boundary};
}

Flow http_fayl_gonder(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg> named) {
    std::vector<std::optional<Value>> own;
    std::vector<NamedArg> options = take_own_arguments(named, {"sahə", "əlavə"}, own);
    std::string field = own[0] ? key_text(*own[0]) : "fayl";
    std::string path = key_text(args[1]);
    struct stat info {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return missing_upload(path);
    HttpRequestSpec spec = TRY(http_request_options(interp, "POST", args[0], options));
    MultipartBody multipart = TRY(multipart_body_build(path, field, own[1].value_or(Value())));
    spec.body = std::move(multipart.bytes);
    TRY(http_set_header(spec, "Content-Type", std::move(multipart.content_type)));
    return http_request_task_new(std::move(spec));
}

}  // namespace sirav
