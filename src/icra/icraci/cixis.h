// Where script output goes and where script input comes from: the
// `OutputSink` (standard output behind a 64 KiB buffer, or a capture into
// lines or into one text) and the lazily opened standard-input reader.
//
// The writers and readers that take the `Interpreter` (`write_output_line`,
// `read_input_line`, …) honour its quiet flag, its standard-error capture
// and its scripted-input queue; they are declared with the module
// interface's functions (elanlar/icra_funksiyalari.h) and are the only way
// scripts and builtins reach the process's streams.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elanlar/icra_funksiyalari.h"

namespace sirav {

class Interpreter;

class OutputSink {
public:
    enum class Mode : uint8_t { Stdout, CaptureLines, CaptureText };
    static constexpr size_t kBufferSize = 65536;

    OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;
    // Writes out what the buffer still holds, ignoring errors.
    ~OutputSink();

    Mode mode() const noexcept { return m_mode; }
    // Appends through the buffer; a piece that does not fit first empties
    // it, and a piece of a whole buffer or more goes straight out. False
    // when a write to standard output failed.
    bool write(std::string_view text);
    bool write_line(std::string_view text);
    // Writes the buffer out and flushes standard output; a capture has
    // nothing to flush.
    bool flush();

    // Switches to capturing (the buffer is flushed first) and back. Line
    // capture keeps one entry per finished line; text capture one text.
    void begin_capture(Mode mode);
    // The captured lines (a last unfinished line included) or, for text
    // capture, one entry; the sink writes to standard output again.
    std::vector<std::string> end_capture();

private:
    bool write_stdout(std::string_view text);

    Mode m_mode = Mode::Stdout;
    std::string m_buffer;
    std::vector<std::string> m_lines;  // CaptureLines: finished lines
    std::string m_partial;             // the capture's unfinished text
};

// Standard input behind an 8 KiB buffer, opened on the first read.
class StdinReader {
public:
    // The next line with its line feed, if any; none at end of input or on
    // a read error.
    std::optional<std::string> read_line();
    // Everything up to end of input.
    std::string read_all();

private:
    bool fill();

    char m_buffer[8192];
    size_t m_start = 0;
    size_t m_end = 0;
    bool m_eof = false;
};

// Writes all of `text` to a file descriptor, past interrupted writes;
// false on a failed write.
bool write_fd(int fd, std::string_view text);

// The rest of the input (`oxuHamısı`): scripted input first, else standard
// input after the sink is flushed; what is not valid UTF-8 gives the empty
// text.
std::string read_all_input(Interpreter& interp);

}  // namespace sirav
