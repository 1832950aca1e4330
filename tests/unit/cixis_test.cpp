// The output sink: buffering in front of standard output, the capture
// forms, and the writers' quiet flag, error capture and scripted input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "icraci/cixis.h"
#include "icraci/icraci.h"

using namespace sirav;

TEST(OutputSink, CapturesLinesAndText) {
    OutputSink sink;
    sink.begin_capture(OutputSink::Mode::CaptureLines);
    sink.write("bir");
    sink.write_line(" iki");
    sink.write("üç\ndörd");
    EXPECT_EQ(sink.end_capture(), (std::vector<std::string>{"bir iki", "üç", "dörd"}));
    sink.begin_capture(OutputSink::Mode::CaptureText);
    sink.write_line("a");
    sink.write("b");
    EXPECT_EQ(sink.end_capture(), (std::vector<std::string>{"a\nb"}));
    EXPECT_EQ(sink.mode(), OutputSink::Mode::Stdout);
}

TEST(Writers, QuietErrorCaptureAndScriptedInput) {
    Interpreter interp;
    interp.output.begin_capture(OutputSink::Mode::CaptureLines);
    interp.quiet = true;
    write_output_line(interp, "görünməz");
    write_error_line(interp, "görünməz");
    interp.quiet = false;
    write_output_line(interp, "görünən");
    interp.error_capture.emplace();
    write_error_line(interp, "xəta");
    EXPECT_EQ(*interp.error_capture, "xəta\n");
    EXPECT_EQ(interp.output.end_capture(), (std::vector<std::string>{"görünən"}));

    interp.scripted_input.emplace(std::deque<std::string>{"bir\r\n", "iki\n", "üç", "dörd"});
    EXPECT_EQ(read_input_line(interp), "bir");
    EXPECT_EQ(read_input_line(interp), "iki");
    EXPECT_EQ(read_input_line(interp), "üç");
    EXPECT_EQ(read_all_input(interp), "dörd\n");
    EXPECT_EQ(read_input_line(interp), std::nullopt);
}

namespace {

// Points a standard stream's descriptor at a temporary file for the life of
// the object, so a test can see what reached the process's stream.
class StreamToFile {
public:
    explicit StreamToFile(int fd) : m_fd(fd) {
        std::fflush(nullptr);
        m_file = std::tmpfile();
        m_saved = ::dup(fd);
        ::dup2(::fileno(m_file), fd);
    }
    ~StreamToFile() {
        std::fflush(nullptr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        std::fclose(m_file);
    }
    std::string contents() const {
        std::string out;
        char buffer[4096];
        off_t offset = 0;
        for (ssize_t n; (n = ::pread(::fileno(m_file), buffer, sizeof buffer, offset)) > 0;
             offset += n)
            out.append(buffer, static_cast<size_t>(n));
        return out;
    }

private:
    int m_fd;
    int m_saved;
    std::FILE* m_file;
};

}  // namespace

TEST(OutputSink, StandardOutputWaitsForAFullBufferOrAFlush) {
    StreamToFile out(STDOUT_FILENO);
    StreamToFile err(STDERR_FILENO);
    std::string expected;
    {
        Interpreter interp;
        write_output_line(interp, "bir");
        EXPECT_EQ(out.contents(), "");
        write_output(interp, "iki");
        expected = "bir\niki";
        EXPECT_EQ(out.contents(), expected);

        // Lines collect until the next one no longer fits.
        const std::string filler(OutputSink::kBufferSize - 10, 'x');
        write_output_line(interp, filler);
        write_output_line(interp, "12345678");
        EXPECT_EQ(out.contents(), expected);
        write_output_line(interp, "y");
        expected += filler + "\n12345678\n";
        EXPECT_EQ(out.contents(), expected);

        // A piece of a whole buffer goes out at once, after what was held.
        const std::string whole(OutputSink::kBufferSize, 'z');
        interp.output.write(whole);
        expected += "y\n" + whole;
        EXPECT_EQ(out.contents(), expected);

        // An error line shows the output before it first.
        write_output_line(interp, "əvvəl");
        write_error_line(interp, "xəta");
        expected += "əvvəl\n";
        EXPECT_EQ(out.contents(), expected);
        EXPECT_EQ(err.contents(), "xəta\n");

        write_output_line(interp, "son");
        EXPECT_EQ(out.contents(), expected);
    }
    // The end of the run writes out what the buffer still holds.
    EXPECT_EQ(out.contents(), expected + "son\n");
}
