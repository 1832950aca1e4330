// The output sink's capture forms and the writers' quiet flag, error
// capture and scripted input.
#include <gtest/gtest.h>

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
