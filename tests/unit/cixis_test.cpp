// The output sink: buffering in front of standard output, the capture
// forms, the writers' quiet flag, error capture and scripted input, and
// what a second stop signal writes of the buffer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "icra/icraci/cixis.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/proses.h"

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

// A second stop signal, while the first still waits for a check, ends the
// process from the handler: what the sink holds is written first, and what
// it already wrote is not written again. Run in a child, whose standard
// output is a pipe and whose handlers and stop flag stay its own.
TEST(OutputSink, ASecondStopSignalWritesTheBufferBeforeEnding) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        // Started in the background, the test may have them ignored, and
        // the handlers leave ignored signals alone.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        install_stop_signal_handlers();
        OutputSink sink;
        sink.write_line("bir");
        sink.flush();
        sink.write("iki");
        sink.write_line(" üç");
        ::raise(SIGINT);
        if (!signal_pending()) ::_exit(2);
        ::raise(SIGTERM);
        ::_exit(3);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(out, "bir\niki üç\n");
}
