#include "modullar/veb/veb_tel.h"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include "api/deyerler.h"
#include "modullar/http/http_metn.h"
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

constexpr std::array<const char*, 7> kWeekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void append_two_digits(std::string& out, int64_t value) {
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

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

size_t HttpRequestHead::held_bytes() const noexcept {
    // A text short enough to live inside its own object holds nothing
    // more.
    static const size_t kInline = std::string().capacity();
    auto text = [](const std::string& t) { return t.capacity() > kInline ? t.capacity() + 1 : 0; };
    size_t bytes = text(method) + text(target) + headers.capacity() * sizeof(headers[0]);
    for (const auto& [name, value] : headers)
        bytes += text(name) + text(value);
    return bytes;
}

HttpRequestReader::Step HttpRequestReader::receive(int fd) {
    char chunk[kHttpReceiveChunk];
    for (int round = 0; round < kHttpChunksPerReceive; ++round) {
        size_t want = sizeof chunk;
        if (!m_head_done && m_ledger) {
            want = std::min(want, head_room(fd));
            if (want == 0) return Step::NoRoom;
        }
        ssize_t got = ::recv(fd, chunk, want, 0);
        if (got == 0) return end_of_input();
        if (got < 0) {
            // An interruption leaves the bytes for the loop's next turn.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Step::More;
            return Step::SilentClose;
        }
        Step step = take(std::string_view(chunk, static_cast<size_t>(got)));
        // A short chunk emptied the socket: asking again would only find
        // nothing.
        if (step != Step::More || static_cast<size_t>(got) < want) return step;
    }
    return Step::More;
}

size_t HttpRequestReader::head_end_within(std::string_view bytes) const noexcept {
    // An end across the buffer's last bytes and the first of these, then
    // one within these.
    size_t tail = std::min<size_t>(m_buffer.size(), 3);
    char seam[6];
    size_t seam_size = 0;
    for (size_t k = m_buffer.size() - tail; k < m_buffer.size(); ++k)
        seam[seam_size++] = m_buffer[k];
    for (size_t k = 0; k < std::min<size_t>(bytes.size(), 3); ++k)
        seam[seam_size++] = bytes[k];
    size_t at = std::string_view(seam, seam_size).find("\r\n\r\n");
    if (at != std::string_view::npos) return at + 4 - tail;
    at = bytes.find("\r\n\r\n");
    return at == std::string_view::npos ? 0 : at + 4;
}

size_t HttpRequestReader::head_room(int fd) {
    m_end_waits = false;
    size_t room =
        m_room - m_buffer.size() + m_ledger->left(m_ledger->cap_for(kHttpLedgerSmall + 1));
    if (room >= kHttpReceiveChunk) return room;
    // Less than a chunk is left below a large request's cap: the bytes
    // that end the head may take the floor, and a head whole in its first
    // bytes is read even past the limit (`take`), so a small request is
    // read beside heads that wait.
    char waiting[kHttpReceiveChunk];
    ssize_t got = ::recv(fd, waiting, sizeof waiting, MSG_PEEK);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return room;
    if (got <= 0) return 1;
    size_t ending = head_end_within(std::string_view(waiting, static_cast<size_t>(got)));
    size_t spare = m_room - m_buffer.size();
    if (ending != 0 &&
        (m_buffer.empty() || spare + m_ledger->left(m_ledger->cap_for(kHttpLedgerSmall)) >= ending))
        return ending;
    m_end_waits = room == 0 && ending != 0;
    return room;
}

HttpRequestReader::Step HttpRequestReader::take(std::string_view chunk) {
    m_received += chunk.size();
    if (m_head_done) return append_body(chunk);
    // The end cannot lie wholly in what was searched before, so the search
    // goes on from the last three bytes already held.
    size_t searched = m_buffer.size() < 3 ? 0 : m_buffer.size() - 3;
    size_t needed = m_buffer.size() + chunk.size();
    // A head's text is nothing until it ends: it takes the ledger below a
    // large request's cap, but for the bytes that end it, which may take
    // the floor; and it closes no other connection for its room.
    constexpr size_t kMost = kHttpHeadLimit + kHttpReceiveChunk;
    if (needed > m_room &&
        !grow_room(needed, kMost, m_ledger ? m_ledger->cap_for(kHttpLedgerSmall + 1) : 0, false)) {
        bool ends = head_end_within(chunk) != 0;
        if (!ends || !grow_room(needed, kMost, m_ledger->cap_for(kHttpLedgerSmall), false)) {
            // A head whole in one chunk is read however full the ledger is:
            // its text is counted past the limit only until it is parsed,
            // in this call, and its parsed form and body are then made room
            // for as any request's are (so a small request closes a holder
            // of the floor behind the rate when it must).
            if (!ends || !m_buffer.empty()) return early(503);
            m_ledger->hold(needed - m_room);
            m_room = needed;
            m_buffer.reserve(needed);
        }
    }
    m_buffer.append(chunk);
    size_t head_end = m_buffer.size() < 4 ? std::string::npos : m_buffer.find("\r\n\r\n", searched);
    if (head_end == std::string::npos) {
        if (m_buffer.size() <= kHttpHeadLimit) return Step::More;
        return early(431);
    }
    HttpHeadParse parse = parse_request_head(std::string_view(m_buffer).substr(0, head_end));
    if (parse.early_status != 0) return early(parse.early_status);
    m_head = std::move(parse.head);
    return begin_body(head_end + 4);
}

HttpRequestReader::Step HttpRequestReader::begin_body(size_t body_start) {
    // The head's limit keeps the length within `size_t`.
    size_t length = static_cast<size_t>(m_head.content_length);
    std::string_view start = std::string_view(m_buffer).substr(body_start);
    if (start.size() > length) {
        start = start.substr(0, length);
        m_unread_input = true;
    }
    if (m_ledger) {
        size_t head_bytes = m_head.held_bytes();
        m_small = head_bytes + length <= kHttpLedgerSmall;
        m_cap = m_ledger->cap_for(head_bytes + length);
        // A request that its cap of the ledger could not hold is refused
        // before any of its body is read.
        if (head_bytes + length > m_cap) return early(503);
        // The head's text goes: its parsed form and the body's start take
        // its place.
        m_ledger->give_back(m_room);
        m_room = 0;
        if (!take_room(head_bytes + start.size(), m_cap)) return early(503);
        m_head_held = head_bytes;
    }
    // The body's buffer holds what came of it and no more; the head's text
    // goes with the old buffer. Without body bytes (most requests) the
    // buffer only lets its text go.
    if (start.empty()) {
        m_buffer.clear();
        m_buffer.shrink_to_fit();
    } else {
        std::string body;
        body.reserve(start.size());
        body.append(start);
        m_buffer.swap(body);
    }
    m_room = m_buffer.size();
    m_head_done = true;
    return m_buffer.size() == length ? Step::Request : Step::More;
}

HttpRequestReader::Step HttpRequestReader::append_body(std::string_view bytes) {
    size_t length = static_cast<size_t>(m_head.content_length);
    size_t keep = std::min(bytes.size(), length - m_buffer.size());
    if (keep < bytes.size()) m_unread_input = true;
    size_t needed = m_buffer.size() + keep;
    if (needed > m_room && !grow_room(needed, length, m_cap)) return early(503);
    m_buffer.append(bytes.data(), keep);
    return m_buffer.size() == length ? Step::Request : Step::More;
}

bool HttpRequestReader::take_room(size_t bytes, size_t cap, bool may_close) {
    if (may_close && !m_ledger->make_room_for_bytes(bytes, cap, m_room_maker)) return false;
    return m_ledger->take(bytes, cap);
}

bool HttpRequestReader::grow_room(size_t needed, size_t most, size_t cap, bool may_close) {
    // Doubling keeps the copies few; `most` bounds the last step.
    size_t room = std::min(std::max(needed, most), std::max(needed, 2 * m_room));
    if (m_ledger && !m_ledger->take(room - m_room, cap)) {
        // The doubled step does not fit: the step is what is left of the
        // ledger, and at least the bytes that came, which alone are worth
        // another connection's close or a refusal. Taking all that is left
        // spares a copy of the buffer for each chunk that follows.
        room = std::max(needed, std::min(room, m_room + m_ledger->left(cap)));
        if (!take_room(room - m_room, cap, may_close)) return false;
    }
    // Counted before the buffer grows: a failed allocation is given back
    // with the rest when the reader goes.
    m_room = room;
    if (m_buffer.empty()) {
        // Nothing to carry over (a request's first bytes): the string's
        // own small room grows as a fresh one would.
        m_buffer.reserve(room);
    } else if (m_buffer.capacity() < room) {
        // A fresh buffer of the room exactly; growing in place could take
        // up to twice what was asked.
        std::string grown;
        grown.reserve(room);
        grown.append(m_buffer);
        m_buffer.swap(grown);
    }
    return true;
}

HttpRequestReader::Step HttpRequestReader::early(int status) {
    m_early_status = status;
    m_unread_input = true;
    m_head = HttpRequestHead();
    std::string().swap(m_buffer);
    give_back();
    return Step::EarlyAnswer;
}

HttpRequestReader::Step HttpRequestReader::end_of_input() {
    return m_head_done ? Step::Request : Step::SilentClose;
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

namespace {

// The head text of a response whose body has `body_size` bytes.
std::string head_text(const HttpResponseView& response, size_t body_size, int64_t unix_seconds) {
    std::string head;
    head.reserve(160);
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
    head += status_forbids_body(response.status) ? "0" : std::to_string(body_size);
    head += "\r\nConnection: close\r\n\r\n";
    return head;
}

}  // namespace

std::string http_response_head_text(const HttpResponseView& response, int64_t unix_seconds) {
    return head_text(response, response.body.size(), unix_seconds);
}

HttpAnswer http_answer(std::string_view method, const HttpResponseView& response, HttpBody body) {
    HttpAnswer answer;
    answer.head = head_text(response, body.size(), static_cast<int64_t>(::time(nullptr)));
    if (method != "HEAD" && !status_forbids_body(response.status)) answer.body = std::move(body);
    return answer;
}

HttpAnswer http_answer(std::string_view method, const HttpResponseView& response) {
    HttpAnswer answer;
    answer.head = head_text(response, response.body.size(), static_cast<int64_t>(::time(nullptr)));
    if (method != "HEAD" && !status_forbids_body(response.status))
        answer.body = HttpBody(std::string(response.body));
    return answer;
}

namespace {

// Sends at most `room` bytes of the rest of a body in a file: Done when
// some went (the caller goes on), Blocked when the socket is full.
// `sendfile` takes no flag against the broken-pipe signal: the interpreter
// ignores that signal for the whole process from its start.
HttpSendStep send_from_file(int fd, HttpAnswer& answer, size_t room) {
    size_t body_sent = answer.sent - answer.head.size();
    off_t offset = static_cast<off_t>(body_sent);
    size_t count = std::min(answer.body.size() - body_sent, room);
    while (true) {
        ssize_t sent = ::sendfile(fd, answer.body.file(), &offset, count);
        if (sent > 0) {
            answer.sent += static_cast<size_t>(sent);
            return HttpSendStep::Done;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HttpSendStep::Blocked;
        // A failed socket, or a file cut short: the head announced more.
        return HttpSendStep::Failed;
    }
}

}  // namespace

HttpSendStep send_http_answer(int fd, HttpAnswer& answer) {
    size_t total = answer.head.size() + answer.body.size();
    size_t slice_end = std::min(total, answer.sent + kHttpSendSlice);
    while (true) {
        if (answer.sent >= total) return HttpSendStep::Done;
        if (answer.sent >= slice_end) return HttpSendStep::Blocked;
        size_t room = slice_end - answer.sent;
        if (answer.body.in_file() && answer.sent >= answer.head.size()) {
            HttpSendStep step = send_from_file(fd, answer, room);
            if (step == HttpSendStep::Done) continue;
            return step;
        }
        // The rest of the slice: what is left of the head, then of the body
        // in memory. A body in a file follows the head at once: the head
        // waits for it in the socket (MSG_MORE), so both go in one segment.
        std::array<iovec, 2> parts;
        size_t count = 0;
        int flags = MSG_NOSIGNAL;
        if (answer.body.in_file()) flags |= MSG_MORE;
        if (answer.sent < answer.head.size()) {
            size_t length = std::min(answer.head.size() - answer.sent, room);
            parts[count++] = iovec{answer.head.data() + answer.sent, length};
            room -= length;
        }
        std::string_view body = answer.body.view();
        size_t body_sent = answer.sent < answer.head.size() ? 0 : answer.sent - answer.head.size();
        if (body_sent < body.size() && room > 0)
            parts[count++] = iovec{const_cast<char*>(body.data()) + body_sent,
                                   std::min(body.size() - body_sent, room)};
        msghdr message{};
        message.msg_iov = parts.data();
        message.msg_iovlen = count;
        ssize_t sent = ::sendmsg(fd, &message, flags);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return HttpSendStep::Blocked;
            return HttpSendStep::Failed;
        }
        if (sent == 0) return HttpSendStep::Failed;
        answer.sent += static_cast<size_t>(sent);
    }
}

bool drain_http_input(int fd, size_t& dropped) {
    char scratch[kHttpReceiveChunk];
    while (dropped < kHttpLingerBytes) {
        ssize_t got = ::recv(fd, scratch, sizeof scratch, 0);
        if (got > 0) {
            dropped += static_cast<size_t>(got);
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
        return true;
    }
    return true;
}

}  // namespace sirav
