// Execution of HTTP client requests over libcurl: the lazy task, one easy
// handle per request driven by a multi handle, redirects, the reading of
// the reply, and the table that maps transport failures to errors.
//
// The loop drives libcurl itself so that the read and write timeout is an
// idle deadline: it starts once the connection stands (libcurl's connect
// timeout covers the connection and the TLS handshake) and is reset
// whenever bytes move. There is no overall deadline. The callbacks only
// copy bytes and note times; they catch everything, so nothing thrown
// crosses libcurl, and no script code runs inside them: a download chunk
// is handed to the loop by pausing the transfer.
//
// A body held in memory is bounded: past 1 GiB the transfer stops with
// "{url}: response body exceeds 1 GiB" (a hostile peer can send without
// end). The 2xx body of a download streams to its file without that bound.
// The response heads of one hop (interim ones and trailers included) are
// bounded at 100 KiB: past that the transfer stops with "{url}: response
// head exceeds 100 KiB". libcurl refuses a single head line past 100 KiB
// itself, before the line reaches the client, with its out-of-memory code
// (its too-large code in later versions): before the head's end that code
// means the same and gets the same message.
//
// Redirects are followed here rather than by libcurl, which keeps a custom
// method across them: 303, and 301 or 302 after POST, become bodiless GETs;
// credentials in headers are not carried to another origin.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "modullar/http/http.h"
#include "modullar/http/http_curl.h"
#include "modullar/kit/kit.h"
#include "modullar/sebeke/sebeke.h"
#include "ortaq/parcali_bayt.h"

namespace sirav {

namespace {

constexpr int kMaxRedirects = 10;
constexpr long kReadBufferSize = 64 * 1024;
// The most of a body held in memory; a download's 2xx body goes to its
// file instead and has no such bound.
constexpr size_t kBodyLimit = size_t{1} << 30;
// The most head bytes of one hop.
constexpr size_t kHeadLimit = size_t{100} << 10;
// libcurl's CURLE_TOO_LARGE, which its headers name only from 8.6 on.
constexpr int kCurlTooLarge = 100;

std::string io_error_text(int error_number) {
    return io_error_text(SocketFailure::system(error_number));
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lower;
}

// --- One transfer ----------------------------------------------------------------------

struct RawHeader {
    std::string name;  // lower-cased
    std::string value;
};

// What the callbacks of one transfer share with the loop that drives it.
struct Exchange {
    bool download = false;  // a 2xx body goes to `pending`, one chunk at a time
    std::vector<RawHeader> headers;
    long status = 0;
    bool headers_done = false;  // the head of the final answer has ended
    ChunkedBytes body;          // gathered in pieces: a large body is never held twice
    bool body_too_large = false;
    size_t head_bytes = 0;
    bool head_too_large = false;
    std::string pending;
    double last_activity = 0;
    bool connected = false;
    curl_off_t moved = -1;  // bytes up and down at the last progress call
    bool out_of_memory = false;

    bool two_hundred() const noexcept { return status >= 200 && status <= 299; }
};

std::string_view trim_ows(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

void read_header_line(Exchange& exchange, std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        exchange.headers.clear();
        exchange.headers_done = false;
        size_t space = line.find(' ');
        long status = 0;
        for (size_t i = space == std::string_view::npos ? line.size() : space + 1;
             i < line.size() && line[i] >= '0' && line[i] <= '9' && status < 1000; ++i)
            status = status * 10 + (line[i] - '0');
        exchange.status = status;
    } else if (line.empty()) {
        if (exchange.status >= 200) exchange.headers_done = true;
    } else if (line.front() == ' ' || line.front() == '\t') {
        if (!exchange.headers.empty()) {
            exchange.headers.back().value += ' ';
            exchange.headers.back().value += trim_ows(line);
        }
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        exchange.headers.push_back({ascii_lower(trim_ows(line.substr(0, colon))),
                                    std::string(trim_ows(line.substr(colon + 1)))});
    }
}

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    Exchange& exchange = *static_cast<Exchange*>(user);
    exchange.last_activity = monotonic_seconds();
    exchange.head_bytes += size * count;
    if (exchange.head_bytes > kHeadLimit) {
        exchange.head_too_large = true;
        return 0;
    }
    try {
        read_header_line(exchange, std::string_view(data, size * count));
    } catch (...) {
        exchange.out_of_memory = true;
        return 0;
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    Exchange& exchange = *static_cast<Exchange*>(user);
    exchange.last_activity = monotonic_seconds();
    size_t length = size * count;
    try {
        if (exchange.download && exchange.two_hundred()) {
            if (!exchange.pending.empty()) return CURL_WRITEFUNC_PAUSE;
            exchange.pending.assign(data, length);
        } else {
            if (length > kBodyLimit - exchange.body.size()) {
                exchange.body_too_large = true;
                return 0;
            }
            exchange.body.append(std::string_view(data, length));
        }
    } catch (...) {
        exchange.out_of_memory = true;
        return 0;
    }
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t,
                curl_off_t uploaded) noexcept {
    Exchange& exchange = *static_cast<Exchange*>(user);
    if (downloaded + uploaded != exchange.moved) {
        exchange.moved = downloaded + uploaded;
        exchange.last_activity = monotonic_seconds();
    }
    return signal_pending() ? 1 : 0;
}

int on_connected(void* user, char*, char*, int, int) noexcept {
    Exchange& exchange = *static_cast<Exchange*>(user);
    exchange.connected = true;
    exchange.last_activity = monotonic_seconds();
    return CURL_PREREQFUNC_OK;
}

struct CurlEasyDeleter {
    void operator()(CURL* easy) const noexcept { libcurl().easy_cleanup(easy); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* multi) const noexcept { libcurl().multi_cleanup(multi); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const noexcept { libcurl().slist_free_all(list); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const noexcept { libcurl().url_cleanup(url); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// One request on the wire: the method, URL, headers and body of one hop.
struct Hop {
    std::string method;
    std::string url;
    StringPairs headers;
    std::optional<std::string> body;
};

bool has_header(const StringPairs& headers, std::string_view name) {
    for (const auto& header : headers)
        if (header_names_equal(header.first, name)) return true;
    return false;
}

// The header lines: Accept-Encoding first, then the description's in
// order; libcurl's own Accept and Expect are switched off.
Result<CurlList> header_lines(const Hop& hop) {
    std::vector<std::string> lines;
    if (!has_header(hop.headers, "Accept-Encoding")) lines.push_back("Accept-Encoding: identity");
    for (const auto& [name, value] : hop.headers)
        // "Name:" alone would remove the header; "Name;" sends it empty.
        lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    if (hop.body && !has_header(hop.headers, "Content-Type"))
        lines.push_back("Content-Type: application/x-www-form-urlencoded");
    if (!has_header(hop.headers, "Accept")) lines.push_back("Accept:");
    if (!has_header(hop.headers, "Expect")) lines.push_back("Expect:");
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        curl_slist* longer = libcurl().slist_append(list, line.c_str());
        if (!longer) {
            libcurl().slist_free_all(list);
            throw std::bad_alloc();
        }
        list = longer;
    }
    return CurlList(list);
}

void configure(CURL* easy, const Hop& hop, curl_slist* headers, Exchange& exchange,
               double timeout_secs, char* error_buffer) {
    libcurl().easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
    libcurl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    libcurl().easy_setopt(easy, CURLOPT_PROXY, "");
    libcurl().easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    libcurl().easy_setopt(easy, CURLOPT_USERAGENT, "Sirav-http/2.5.1");
    libcurl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    libcurl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    libcurl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                          static_cast<long>(std::min(std::ceil(timeout_secs * 1000.0), 2.0e9)));
    libcurl().easy_setopt(easy, CURLOPT_BUFFERSIZE, kReadBufferSize);
    libcurl().easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    libcurl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    libcurl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    libcurl().easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    libcurl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    libcurl().easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    libcurl().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    libcurl().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
    libcurl().easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
    libcurl().easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_connected);
    libcurl().easy_setopt(easy, CURLOPT_PREREQDATA, &exchange);
    if (hop.method == "HEAD") {
        libcurl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (hop.body) {
        libcurl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(hop.body->size()));
        libcurl().easy_setopt(easy, CURLOPT_POSTFIELDS, hop.body->data());
        if (hop.method != "POST")
            libcurl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    } else if (hop.method != "GET") {
        libcurl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
}

// The reply's headers: one entry per lower-cased name in order of first
// appearance, with the last of its values that reads as text.
StringPairs reply_headers(std::vector<RawHeader>& raw) {
    StringPairs headers;
    for (size_t i = 0; i < raw.size(); ++i) {
        bool seen = false;
        for (size_t k = 0; k < i && !seen; ++k)
            seen = raw[k].name == raw[i].name;
        if (seen) continue;
        const std::string* last = nullptr;
        for (size_t k = i; k < raw.size(); ++k)
            if (raw[k].name == raw[i].name && utf8::valid(raw[k].value)) last = &raw[k].value;
        if (last) headers.emplace_back(raw[i].name, *last);
    }
    return headers;
}

// How one transfer ended.
struct HopOutcome {
    CURLcode code = CURLE_OK;
    std::string message;
    int os_error = 0;
    bool idle_timeout = false;
};

class RequestRunner {
public:
    RequestRunner(const HttpRequestSpec& spec, Interpreter& interp, DownloadTarget* target)
        : m_spec(spec), m_interp(interp), m_shown(http_shown_url(spec.url)) {
        if (target) m_writer.emplace(interp, *target);
    }

    Result<HttpReply> run();

private:
    Result<HttpReply> run_hop(const Hop& hop);
    Flow drive(CURLM* multi, CURL* easy, Exchange& exchange, HopOutcome& outcome);
    Flow failure(const Exchange& exchange, const HopOutcome& outcome) const;
    Result<std::string> redirect_target(const std::string& base, const std::string& location) const;

    const HttpRequestSpec& m_spec;
    Interpreter& m_interp;
    std::string m_shown;
    std::optional<DownloadWriter> m_writer;
};

Flow client_error(std::string_view url, std::string_view text) {
    return runtime_error_new("BağlantıXətası", format_message("{}: {}", {url, text}), "SRV-R010");
}

Flow RequestRunner::drive(CURLM* multi, CURL* easy, Exchange& exchange, HopOutcome& outcome) {
    exchange.last_activity = monotonic_seconds();
    for (;;) {
        int running = 0;
        CURLMcode status = libcurl().multi_perform(multi, &running);
        if (status != CURLM_OK) {
            outcome.code = CURLE_FAILED_INIT;
            outcome.message = libcurl().multi_strerror(status);
            return Flow();
        }
        if (!exchange.pending.empty()) {
            // A chunk of a download: written (and reported) here, outside
            // libcurl, then the transfer goes on.
            if (!m_writer->started()) TRY(m_writer->begin(reply_headers(exchange.headers)));
            std::string chunk = std::move(exchange.pending);
            exchange.pending.clear();
            TRY(m_writer->write(chunk));
            exchange.last_activity = monotonic_seconds();
            libcurl().easy_pause(easy, CURLPAUSE_CONT);
            continue;
        }
        if (running == 0) break;
        double idle = monotonic_seconds() - exchange.last_activity;
        if (exchange.connected && idle >= m_spec.timeout_secs) {
            outcome.idle_timeout = true;
            return Flow();
        }
        double wait = exchange.connected ? m_spec.timeout_secs - idle : 1.0;
        libcurl().multi_poll(multi, nullptr, 0,
                             static_cast<int>(std::clamp(wait * 1000.0, 1.0, 1000.0)), nullptr);
    }
    // A stop signal ends the wait (the progress callback aborts the
    // transfer) and the run with it: no handler or statement after the
    // request runs, on either engine.
    stop_if_signalled(m_interp);
    int left = 0;
    while (CURLMsg* message = libcurl().multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE) outcome.code = message->data.result;
    return Flow();
}

Result<HttpReply> RequestRunner::run_hop(const Hop& hop) {
    CurlList headers = TRY(header_lines(hop));
    CurlEasy easy(libcurl().easy_init());
    CurlMulti multi(libcurl().multi_init());
    if (!easy || !multi) return client_error(m_shown, "failed to start the HTTP client");
    Exchange exchange;
    exchange.download = m_writer.has_value();
    char error_buffer[CURL_ERROR_SIZE] = {};
    configure(easy.get(), hop, headers.get(), exchange, m_spec.timeout_secs, error_buffer);
    libcurl().multi_add_handle(multi.get(), easy.get());
    HopOutcome outcome;
    Flow driven = drive(multi.get(), easy.get(), exchange, outcome);
    long os_error = 0;
    libcurl().easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &os_error);
    libcurl().multi_remove_handle(multi.get(), easy.get());
    if (!driven.is_ok()) return driven;
    // The system error belongs to the failure only where libcurl failed on
    // a socket; elsewhere it may be left from an earlier attempt.
    if (outcome.code == CURLE_COULDNT_CONNECT || outcome.code == CURLE_RECV_ERROR ||
        outcome.code == CURLE_SEND_ERROR)
        outcome.os_error = static_cast<int>(os_error);
    if (outcome.message.empty())
        outcome.message = error_buffer[0] ? error_buffer : libcurl().easy_strerror(outcome.code);
    // Memory that ran out inside a callback is the runtime's memory error,
    // raised here, outside libcurl.
    if (exchange.out_of_memory) throw std::bad_alloc();
    if (exchange.body_too_large) return client_error(m_shown, "response body exceeds 1 GiB");
    bool refused_head_line =
        !exchange.headers_done &&
        (outcome.code == CURLE_OUT_OF_MEMORY || static_cast<int>(outcome.code) == kCurlTooLarge);
    if (exchange.head_too_large || refused_head_line)
        return client_error(m_shown, "response head exceeds 100 KiB");
    if (outcome.code != CURLE_OK || outcome.idle_timeout) return failure(exchange, outcome);
    HttpReply reply;
    reply.status = static_cast<uint16_t>(exchange.status);
    reply.headers = reply_headers(exchange.headers);
    reply.body = exchange.body.take();
    reply.url = hop.url;
    return reply;
}

Flow RequestRunner::failure(const Exchange& exchange, const HopOutcome& outcome) const {
    if (exchange.headers_done) {
        // The answer had begun: a failure while reading its body.
        if (outcome.idle_timeout) return client_error(m_shown, "timed out");
        return client_error(m_shown,
                            outcome.os_error ? io_error_text(outcome.os_error) : outcome.message);
    }
    TransportFailure failure;
    failure.message = outcome.message;
    failure.os_error = outcome.os_error;
    failure.timed_out = outcome.idle_timeout || outcome.code == CURLE_OPERATION_TIMEDOUT;
    if (outcome.idle_timeout) failure.message = "timed out";
    if (outcome.code == CURLE_COULDNT_RESOLVE_HOST) failure.stage = TransportFailure::Resolve;
    if (outcome.code == CURLE_COULDNT_CONNECT) {
        failure.stage = TransportFailure::Connect;
        if (outcome.os_error && !contains(failure.message, std::strerror(outcome.os_error)))
            failure.message += std::string(": ") + std::strerror(outcome.os_error);
    }
    // A connection that ends before the status line, cleanly or by a reset.
    bool closed = outcome.code == CURLE_GOT_NOTHING ||
                  (exchange.status == 0 &&
                   (outcome.code == CURLE_RECV_ERROR || outcome.code == CURLE_SEND_ERROR) &&
                   (outcome.os_error == ECONNRESET || outcome.os_error == EPIPE));
    if (closed) {
        failure.message = "Remote end closed connection without response";
        failure.os_error = 0;
    }
    return transport_failure_error(failure, m_shown, m_spec.timeout_secs);
}

Result<std::string> RequestRunner::redirect_target(const std::string& base,
                                                   const std::string& location) const {
    CurlUrl url(libcurl().url());
    if (!url) return client_error(m_shown, "failed to start the HTTP client");
    CURLUcode code = libcurl().url_set(url.get(), CURLUPART_URL, base.c_str(), 0);
    if (code == CURLUE_OK)
        code = libcurl().url_set(url.get(), CURLUPART_URL, location.c_str(),
                                 CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
    char* scheme = nullptr;
    char* text = nullptr;
    if (code == CURLUE_OK) code = libcurl().url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
    if (code == CURLUE_OK) code = libcurl().url_get(url.get(), CURLUPART_URL, &text, 0);
    std::string scheme_text = scheme ? scheme : "";
    std::string target = text ? text : "";
    libcurl().free(scheme);
    libcurl().free(text);
    if (code != CURLUE_OK) return client_error(m_shown, libcurl().url_strerror(code));
    if (scheme_text != "http" && scheme_text != "https")
        return client_error(
            m_shown, "Protocol \"" + scheme_text + "\" not supported or disabled in libcurl");
    return target;
}

// Scheme, host and port of a URL, to tell whether a redirect leaves them.
std::string origin_of(const std::string& url) {
    CurlUrl handle(libcurl().url());
    if (!handle || libcurl().url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return url;
    std::string origin;
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        if (libcurl().url_get(handle.get(), part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK)
            origin += text;
        origin += '|';
        libcurl().free(text);
    }
    return origin;
}

Result<HttpReply> RequestRunner::run() {
    if (std::string error; !libcurl_load(error))
        return client_error(m_shown, "failed to load the HTTP client library: " + error);
    Hop hop{m_spec.method, http_request_url_text(m_spec), m_spec.headers, m_spec.body};
    for (int redirects = 0;; ++redirects) {
        HttpReply reply = TRY(run_hop(hop));
        const std::string* location = nullptr;
        for (const auto& [name, value] : reply.headers)
            if (name == "location") location = &value;
        bool redirect = reply.status == 301 || reply.status == 302 || reply.status == 303 ||
                        reply.status == 307 || reply.status == 308;
        if (!m_spec.follow_redirects || !redirect || !location) {
            if (m_writer && reply.status >= 200 && reply.status <= 299) {
                if (!m_writer->started()) TRY(m_writer->begin(reply.headers));
                TRY(m_writer->finish());
            }
            return reply;
        }
        if (redirects == kMaxRedirects)
            return transport_failure_error({"Maximum (10) redirects followed"}, m_shown,
                                           m_spec.timeout_secs);
        std::string target = TRY(redirect_target(hop.url, *location));
        if (origin_of(target) != origin_of(hop.url))
            std::erase_if(hop.headers, [](const auto& header) {
                return header_names_equal(header.first, "Authorization") ||
                       header_names_equal(header.first, "Cookie");
            });
        bool to_get = (reply.status == 303 && hop.method != "HEAD") ||
                      ((reply.status == 301 || reply.status == 302) && hop.method == "POST");
        if (to_get) {
            hop.method = "GET";
            hop.body.reset();
            std::erase_if(hop.headers, [](const auto& header) {
                return header_names_equal(header.first, "Content-Type") ||
                       header_names_equal(header.first, "Content-Length");
            });
        }
        // A Location is a header value, valid UTF-8; libcurl's resolution
        // is checked again before the URL becomes a script text.
        hop.url.clear();
        utf8::append_lossy(hop.url, target);
    }
}

}  // namespace

Value http_request_task_new(HttpRequestSpec spec) {
    std::string name = "http " + spec.method + " " + http_shown_url(spec.url);
    Rc<Task> task = task_new(intern_text(name),
                             closure_job([spec = std::move(spec)](Interpreter& interp) -> Flow {
                                 HttpReply reply = TRY(http_execute_request(spec, interp, nullptr));
                                 return http_response_object_new(std::move(reply));
                             }));
    return Value::from(std::move(task));
}

Result<HttpReply> http_execute_request(const HttpRequestSpec& spec, Interpreter& interp,
                                       DownloadTarget* target) {
    return RequestRunner(spec, interp, target).run();
}

std::string seconds_text(double seconds) {
    if (seconds == 0) return "0";
    auto strip = [](std::string text) {
        if (text.find('.') == std::string::npos) return text;
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.') text.pop_back();
        return text;
    };
    int exponent = static_cast<int>(std::floor(std::log10(std::fabs(seconds))));
    char buffer[64];
    if (exponent >= -5 && exponent <= 5) {
        std::snprintf(buffer, sizeof buffer, "%.*f", 5 - exponent, seconds);
        return strip(buffer);
    }
    std::snprintf(buffer, sizeof buffer, "%.5e", seconds);
    std::string text = buffer;
    size_t e = text.find('e');
    return strip(text.substr(0, e)) + text.substr(e);
}

Flow transport_failure_error(const TransportFailure& failure, std::string_view url,
                             double timeout_secs) {
    const std::string& message = failure.message;
    int error = failure.os_error;
    if (failure.timed_out || error == ETIMEDOUT || error == EAGAIN || error == EWOULDBLOCK ||
        contains(message, "timed out"))
        return runtime_error_new(
            "VaxtBitdiXətası",
            format_message("{}: {} s ərzində cavab gəlmədi", {url, seconds_text(timeout_secs)}),
            "SRV-R010");
    if (failure.stage == TransportFailure::Resolve)
        return client_error(url, "[Errno -2] Name or service not known");
    if (failure.stage == TransportFailure::Connect && contains(message, "refused"))
        return client_error(url, error ? io_error_text(error) : "[Errno 111] Connection refused");
    if (contains(ascii_lower(message), "certificate") || contains(message, "tls") ||
        contains(message, "TLS"))
        return client_error(url, format_message("TLS sertifikatı yoxlanmadı ({})", {message}));
    if (contains(message, "Unexpected EOF") || contains(message, "closed"))
        return client_error(url, "Remote end closed connection without response");
    return client_error(url, error ? io_error_text(error) : message);
}

}  // namespace sirav
