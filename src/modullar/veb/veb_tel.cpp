#include "modullar/veb/veb_tel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "api/deyerler.h"
#include "api/icra.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The words of the request line, split at runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    size_t word_start = std::string_view::npos;
    while (pos < line.size()) {
        size_t here = pos;
        char32_t c = utf8::decode(line, pos);
        if (is_white_space(c)) {
            if (word_start != std::string_view::npos) {
                words.push_back(line.substr(word_start, here - word_start));
                word_start = std::string_view::npos;
            }
        } else if (word_start == std::string_view::npos) {
            word_start = here;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(line.substr(word_start));
    return words;
}

// A header the writer frames itself, so a handler's entry of that name is
// left out.
bool is_framing_header(std::string_view name) noexcept {
    return ascii_iequal(name, "Content-Length") || ascii_iequal(name, "Connection") ||
           ascii_iequal(name, "Transfer-Encoding");
}

bool holds_line_break(std::string_view text) noexcept {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A receive into `buffer` of up to one chunk once the socket is readable
// within `timeout_ms`: the count of new bytes, 0 at the peer's end, -1 on
// a failure or time-out, -2 on a stop signal.
long receive_chunk(int fd, std::string& buffer, int timeout_ms) {
    size_t old_size = buffer.size();
    buffer.resize(old_size + kHttpReceiveChunk);
    long got;
    while (true) {
        got = ::recv(fd, buffer.data() + old_size, kHttpReceiveChunk, 0);
        if (got >= 0) break;
        if (errno == EINTR) {
            if (signal_pending()) {
                got = -2;
                break;
            }
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        // Nothing waiting yet: the one place the reader sleeps.
        int ready = wait_for_fd(fd, POLLIN, timeout_ms < 0 ? 0 : timeout_ms);
        if (ready <= 0) {
            got = ready < 0 ? -2 : -1;
            break;
        }
    }
    buffer.resize(old_size + (got > 0 ? static_cast<size_t>(got) : 0));
    return got;
}

int64_t monotonic_milliseconds() {
    return static_cast<int64_t>(monotonic_seconds() * 1000.0);
}

constexpr std::array<const char*, 7> kWeekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void append_two_digits(std::string& out, int64_t value) {
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

size_t find_head_end(std::string_view buffer) noexcept {
    return buffer.size() < 4 ? std::string_view::npos : buffer.find("\r\n\r\n");
}

uint64_t parse_content_length(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

HttpHeadParse parse_request_head(std::string_view head_bytes) {
    HttpHeadParse parse;
    std::string text;
    text.reserve(head_bytes.size());
    utf8::append_lossy(text, head_bytes);

    std::string_view rest = text;
    size_t line_end = rest.find("\r\n");
    std::string_view request_line = rest.substr(0, line_end);
    rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 2);
    std::vector<std::string_view> words = split_words(request_line);
    if (words.size() != 3 || !words[2].starts_with("HTTP/")) {
        parse.early_status = 400;
        return parse;
    }
    parse.head.method = words[0];
    parse.head.target = words[1];

    bool has_transfer_encoding = false;
    // A copy: the header list grows, so a pointer into it would dangle.
    std::optional<std::string> content_length;
    bool lengths_differ = false;
    while (!rest.empty()) {
        line_end = rest.find("\r\n");
        std::string_view line = rest.substr(0, line_end);
        rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 2);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto& [name, value] = parse.head.headers.emplace_back(
            trim_white_space(line.substr(0, colon)), trim_white_space(line.substr(colon + 1)));
        if (ascii_iequal(name, "transfer-encoding")) has_transfer_encoding = true;
        if (!ascii_iequal(name, "content-length")) continue;
        if (!content_length)
            content_length = value;
        else if (*content_length != value)
            lengths_differ = true;
    }
    // A body framed otherwise than by one length cannot be read safely: a
    // chunked body would be taken for the next request's bytes.
    if (lengths_differ) {
        parse.early_status = 400;
    } else if (has_transfer_encoding) {
        parse.early_status = 411;
    } else if (content_length) {
        parse.head.content_length = parse_content_length(*content_length);
        if (parse.head.content_length > kHttpBodyLimit) parse.early_status = 413;
    }
    if (parse.early_status != 0) parse.head = HttpRequestHead();
    return parse;
}

HttpReadOutcome read_http_request(int fd, int head_deadline_ms, int receive_timeout_ms) {
    HttpReadOutcome outcome;
    std::string buffer;
    int64_t deadline = monotonic_milliseconds() + head_deadline_ms;
    size_t head_end;
    while ((head_end = find_head_end(buffer)) == std::string_view::npos) {
        if (buffer.size() > kHttpHeadLimit) {
            outcome.kind = HttpReadOutcome::EarlyAnswer;
            outcome.early_status = 431;
            outcome.unread_input = true;
            return outcome;
        }
        int64_t left = deadline - monotonic_milliseconds();
        long got = receive_chunk(fd, buffer, left > 0 ? static_cast<int>(left) : 0);
        if (got <= 0) {
            outcome.kind = got == -2 ? HttpReadOutcome::Signal : HttpReadOutcome::SilentClose;
            return outcome;
        }
    }
    HttpHeadParse parse = parse_request_head(std::string_view(buffer).substr(0, head_end));
    if (parse.early_status != 0) {
        outcome.kind = HttpReadOutcome::EarlyAnswer;
        outcome.early_status = parse.early_status;
        outcome.unread_input = true;
        return outcome;
    }
    outcome.head = std::move(parse.head);
    // What came after the head is the start of the body; the buffer becomes
    // the body without a second copy.
    buffer.erase(0, head_end + 4);
    size_t length = static_cast<size_t>(outcome.head.content_length);
    while (buffer.size() < length) {
        long got = receive_chunk(fd, buffer, receive_timeout_ms);
        if (got == 0) break;
        if (got < 0) {
            outcome.kind = got == -2 ? HttpReadOutcome::Signal : HttpReadOutcome::SilentClose;
            return outcome;
        }
    }
    if (buffer.size() > length) {
        buffer.resize(length);
        outcome.unread_input = true;
    }
    outcome.body = std::move(buffer);
    outcome.kind = HttpReadOutcome::Request;
    return outcome;
}

std::string http_date_text(int64_t unix_seconds) {
    if (unix_seconds < 0) unix_seconds = 0;
    int64_t days = unix_seconds / 86400;
    int64_t seconds_of_day = unix_seconds % 86400;
    int64_t weekday = (days + 3) % 7;
    // Days since 1970-01-01 to a proleptic Gregorian date, by 400-year eras
    // counted from 0000-03-01.
    int64_t z = days + 719468;
    int64_t era = z / 146097;
    int64_t day_of_era = z - era * 146097;
    int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t year = year_of_era + era * 400;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t month_index = (5 * day_of_year + 2) / 153;
    int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
    int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
    if (month <= 2) ++year;

    std::string out = kWeekdays[static_cast<size_t>(weekday)];
    out += ", ";
    append_two_digits(out, day);
    out.push_back(' ');
    out += kMonths[static_cast<size_t>(month - 1)];
    out.push_back(' ');
    out += std::to_string(year);
    out.push_back(' ');
    append_two_digits(out, seconds_of_day / 3600);
    out.push_back(':');
    append_two_digits(out, seconds_of_day / 60 % 60);
    out.push_back(':');
    append_two_digits(out, seconds_of_day % 60);
    out += " GMT";
    return out;
}

std::string http_response_head_text(const HttpResponseView& response, int64_t unix_seconds) {
    std::string head;
    head.reserve(160 + response.body.size() / 1024);
    head += "HTTP/1.1 ";
    head += std::to_string(response.status);
    head.push_back(' ');
    if (!holds_line_break(response.reason)) head += response.reason;
    head += "\r\nServer: Sirav \r\nDate: ";
    head += http_date_text(unix_seconds);
    head += "\r\n";
    for (const auto& [name, value] : response.headers) {
        if (is_framing_header(name) || holds_line_break(name) || holds_line_break(value)) continue;
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    for (const std::string& cookie : response.cookies) {
        if (holds_line_break(cookie)) continue;
        head += "Set-Cookie: ";
        head += cookie;
        head += "\r\n";
    }
    head += "Content-Length: ";
    head += status_forbids_body(response.status) ? "0" : std::to_string(response.body.size());
    head += "\r\nConnection: close\r\n\r\n";
    return head;
}

void http_write_response_head(int fd, std::string_view method, const HttpResponseView& response,
                              int write_timeout_ms) {
    std::string head = http_response_head_text(response, static_cast<int64_t>(::time(nullptr)));
    std::string_view body = response.body;
    if (method == "HEAD" || status_forbids_body(response.status)) body = {};
    std::array<iovec, 2> parts{iovec{head.data(), head.size()},
                               iovec{const_cast<char*>(body.data()), body.size()}};
    size_t first = 0;
    size_t count = body.empty() ? 1 : 2;
    while (first < count) {
        msghdr message{};
        message.msg_iov = parts.data() + first;
        message.msg_iovlen = count - first;
        ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return;
            // A peer that takes nothing for the whole time-out loses the
            // rest of its answer; the loop must not wait for it forever.
            if (wait_for_fd(fd, POLLOUT, write_timeout_ms) <= 0) return;
            continue;
        }
        if (sent == 0) return;
        size_t left = static_cast<size_t>(sent);
        while (first < count && left >= parts[first].iov_len) {
            left -= parts[first].iov_len;
            ++first;
        }
        if (first < count) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
}

void close_http_connection(int fd, bool unread_input) {
    if (unread_input && ::shutdown(fd, SHUT_WR) == 0) {
        // Bounded in time and bytes: a peer that keeps sending is cut off.
        constexpr int kLingerMs = 1000;
        constexpr size_t kLingerBytes = size_t{1} << 20;
        int64_t deadline = monotonic_milliseconds() + kLingerMs;
        size_t dropped = 0;
        std::array<char, 8192> scratch;
        while (dropped < kLingerBytes) {
            ssize_t got = ::recv(fd, scratch.data(), scratch.size(), 0);
            if (got > 0) {
                dropped += static_cast<size_t>(got);
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
            int64_t left = deadline - monotonic_milliseconds();
            if (left <= 0 || wait_for_fd(fd, POLLIN, static_cast<int>(left)) <= 0) break;
        }
    }
    ::close(fd);
}

}  // namespace sirav
