#include "icra/icraci/cixis.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "emeliyyat/durma.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/proses.h"
#include "ortaq/utf8.h"

namespace sirav {

bool write_fd(int fd, std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// --- OutputSink ------------------------------------------------------------------

// The buffer is reserved by the first write: a script that prints nothing
// never touches its pages.
OutputSink::OutputSink() = default;

OutputSink::~OutputSink() {
    flush();
}

bool OutputSink::write_stdout(std::string_view text) {
    // Output written through the C stream elsewhere (the command line) goes
    // out first, so the two never interleave out of order.
    if (std::fflush(stdout) != 0) note_stdout_write_failure(errno);
    if (write_fd(STDOUT_FILENO, text)) return true;
    note_stdout_write_failure(errno);
    return false;
}

bool OutputSink::write(std::string_view text) {
    switch (m_mode) {
        case Mode::Stdout:
            break;
        case Mode::CaptureText:
            m_partial.append(text);
            return true;
        case Mode::CaptureLines: {
            size_t start = 0;
            for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos;
                 start = nl + 1) {
                m_partial.append(text.substr(start, nl - start));
                m_lines.push_back(std::move(m_partial));
                m_partial.clear();
            }
            m_partial.append(text.substr(start));
            return true;
        }
    }
    if (text.size() > kBufferSize - m_buffer.size()) {
        bool ok = flush();
        if (text.size() >= kBufferSize) return write_stdout(text) && ok;
    }
    // Reserved once and only appended to within the reserve: the bytes
    // never move while the handler of a second stop signal may read them.
    if (m_buffer.capacity() < kBufferSize) m_buffer.reserve(kBufferSize);
    m_buffer.append(text);
    publish_unwritten_output(m_buffer.data(), m_buffer.size());
    return true;
}

bool OutputSink::write_line(std::string_view text) {
    bool ok = write(text);
    return write("\n") && ok;
}

bool OutputSink::flush() {
    if (m_mode != Mode::Stdout) return true;
    bool ok = true;
    if (!m_buffer.empty()) {
        publish_unwritten_output(m_buffer.data(), 0);
        ok = write_stdout(m_buffer);
        m_buffer.clear();
    }
    if (std::fflush(stdout) != 0) {
        note_stdout_write_failure(errno);
        ok = false;
    }
    return ok;
}

void OutputSink::begin_capture(Mode mode) {
    flush();
    m_mode = mode;
    m_lines.clear();
    m_partial.clear();
}

std::vector<std::string> OutputSink::end_capture() {
    std::vector<std::string> out;
    if (m_mode == Mode::CaptureLines) {
        out = std::move(m_lines);
        if (!m_partial.empty()) out.push_back(std::move(m_partial));
    } else if (m_mode == Mode::CaptureText) {
        out.push_back(std::move(m_partial));
    }
    m_lines.clear();
    m_partial.clear();
    m_mode = Mode::Stdout;
    return out;
}

// --- StdinReader -----------------------------------------------------------------

bool StdinReader::fill() {
    if (m_eof) return false;
    if (m_start > 0) {
        std::memmove(m_buffer, m_buffer + m_start, m_end - m_start);
        m_end -= m_start;
        m_start = 0;
    }
    for (;;) {
        // A stop signal ends the wait; the caller stops the run.
        if (!wait_for_input(STDIN_FILENO)) return false;
        ssize_t n = ::read(STDIN_FILENO, m_buffer + m_end, sizeof m_buffer - m_end);
        if (n < 0 && errno == EINTR) {
            if (signal_pending()) return false;
            continue;
        }
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_end += static_cast<size_t>(n);
        return true;
    }
}

std::optional<std::string> StdinReader::read_line() {
    std::string line;
    for (;;) {
        const char* begin = m_buffer + m_start;
        const void* nl = std::memchr(begin, '\n', m_end - m_start);
        if (nl) {
            size_t len = static_cast<const char*>(nl) - begin + 1;
            line.append(begin, len);
            m_start += len;
            return line;
        }
        line.append(begin, m_end - m_start);
        m_start = m_end = 0;
        if (!fill()) break;
    }
    if (line.empty()) return std::nullopt;
    return line;
}

std::string StdinReader::read_all() {
    std::string out(m_buffer + m_start, m_end - m_start);
    m_start = m_end = 0;
    while (fill()) {
        out.append(m_buffer, m_end);
        m_end = 0;
    }
    return out;
}

// --- Writers and readers -----------------------------------------------------------

bool write_output_line(Interpreter& interp, std::string_view text) {
    if (interp.quiet) return true;
    return interp.output.write_line(text);
}

bool write_output(Interpreter& interp, std::string_view text) {
    if (interp.quiet) return true;
    bool ok = interp.output.write(text);
    return interp.output.flush() && ok;
}

void write_error_line(Interpreter& interp, std::string_view text) {
    if (interp.quiet) return;
    if (interp.error_capture) {
        interp.error_capture->append(text);
        interp.error_capture->push_back('\n');
        return;
    }
    interp.output.flush();
    std::string line(text);
    line.push_back('\n');
    write_fd(STDERR_FILENO, line);
}

void flush_output(Interpreter& interp) {
    interp.output.flush();
}

std::optional<std::string> read_input_line(Interpreter& interp) {
    std::optional<std::string> line;
    if (interp.scripted_input) {
        if (interp.scripted_input->empty()) return std::nullopt;
        line = std::move(interp.scripted_input->front());
        interp.scripted_input->pop_front();
    } else {
        interp.output.flush();
        if (!interp.stdin_reader) interp.stdin_reader = std::make_unique<StdinReader>();
        line = interp.stdin_reader->read_line();
        stop_if_signalled(interp);
        if (!line) return std::nullopt;
    }
    if (!line->empty() && line->back() == '\n') {
        line->pop_back();
        if (!line->empty() && line->back() == '\r') line->pop_back();
    }
    if (!utf8::valid(*line)) return std::nullopt;
    return line;
}

bool input_is_scripted(const Interpreter& interp) {
    return interp.scripted_input.has_value();
}

std::string read_all_input(Interpreter& interp) {
    interp.output.flush();
    if (interp.scripted_input) {
        std::string out;
        for (const std::string& line : *interp.scripted_input) {
            out += line;
            out += '\n';
        }
        interp.scripted_input->clear();
        return out;
    }
    if (!interp.stdin_reader) interp.stdin_reader = std::make_unique<StdinReader>();
    std::string all = interp.stdin_reader->read_all();
    stop_if_signalled(interp);
    if (!utf8::valid(all)) return std::string();
    return all;
}

}  // namespace sirav
