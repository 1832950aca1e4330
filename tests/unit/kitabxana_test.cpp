// Global builtins that scripts cannot pin down: `ölç` writes one line with
// the time taken, which varies from run to run; `boşdur` and `dayan` share
// their names with keywords, so a script never reaches them by name.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "api/icra.h"
#include "deyer/deyerler.h"
#include "icra/icraci/icraci.h"
#include "muhit/muhit.h"
#include "ortaq/interner.h"
#include "sintaksis/parser.h"
#include "vm/mod.h"

using namespace sirav;

namespace {

// The lines the program writes, and the global `n` afterwards.
std::vector<std::string> run_captured(const char* text, Value& n) {
    SourceRef source = source_file_new("olc.srv", text);
    Diagnostics diagnostics;
    Program program = parse(source, diagnostics);
    // The gtest ASSERT macros need a function returning void, so EXPECT is used here: after a
    // parse error the failure is recorded and the run still goes on.
    EXPECT_FALSE(diagnostics.has_errors());
    Rc<Interpreter> interp = Interpreter::create({}, &kBytecodeMachine);
    // Capture has to start before the program runs, or its lines would go missing from what
    // end_capture returns.
    interp->output.begin_capture(OutputSink::Mode::CaptureLines);
    RunOutcome outcome = run_program(*interp, program, {});
    std::vector<std::string> lines = interp->output.end_capture();
    EXPECT_FALSE(std::holds_alternative<UncaughtError>(outcome));
    // A program without a global n leaves the caller's value untouched, which is why the tests
    // check is_int before as_int.
    if (const Value* value = env_find_value(*interp->globals, *intern_text("n"))) n = *value;
    return lines;
}

TEST(Kitabxana, OlcWritesTheTimeAndReturnsTheResult) {
    Value n;
    std::vector<std::string> lines = run_captured("dəyişən n = ölç(() => 7)\n", n);
    ASSERT_EQ(lines.size(), 1u);
    // regex_match must cover the whole line, with exactly three decimals: "⏱ 0.012 ms" passes, "⏱
    // 0.01 ms" does not.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("⏱ [0-9]+\\.[0-9]{3} ms"))) << lines[0];
    ASSERT_TRUE(n.is_int());
    EXPECT_EQ(n.as_int(), 7);
}

TEST(Kitabxana, OlcOfAFailingCallWritesNothing) {
    Value n;
    // The program sets n to 0 first, so a final 1 proves that the handler ran, and not merely that
    // no line was written.
    std::vector<std::string> lines = run_captured(
        "dəyişən n = 0\n"
        "cəhd et\n"
        "    ölç(() => panika(\"x\"))\n"
        "tut (e: KritikXəta)\n"
        "    n = 1\n"
        "son\n",
        n);
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(n.is_int());
    EXPECT_EQ(n.as_int(), 1);
}

// The global builtin `name` called with `args`.
Flow call_global(Interpreter& interp, std::string_view name, std::vector<Value> args) {
    const Value* builtin = env_find_value(*interp.globals, *intern_text(name));
    EXPECT_TRUE(builtin && builtin->is(Value::NativeFunction)) << name;
    // EXPECT does not stop the function, so a missing builtin has to return here before the
    // pointer is dereferenced.
    if (!builtin) return Value();
    return call_value(interp, *builtin, args, {}, std::nullopt);
}

std::string error_text(const Flow& flow) {
    // The error is read only from a failed flow; the placeholder makes an unexpected success show
    // up as a text mismatch.
    if (!flow.is_error()) return "<no error>";
    return flow.error().kind->str() + " " + flow.error().code + " " + flow.error().message;
}

TEST(Kitabxana, BosdurAndDayan) {
    Rc<Interpreter> interp = Interpreter::create({}, &kBytecodeMachine);
    // The checks run from left to right, so the value is read only from a successful flow. A
    // failure or a result of another type gives false.
    auto is_true = [](const Flow& flow) {
        return flow.is_ok() && flow.value().is_bool() && flow.value().as_bool();
    };
    EXPECT_TRUE(is_true(call_global(*interp, "boşdur", {Value()})));
    EXPECT_TRUE(is_true(call_global(*interp, "boşdur", {text_value_from_str("")})));
    EXPECT_TRUE(is_true(call_global(*interp, "boşdur", {list_value_new()})));
    EXPECT_FALSE(is_true(call_global(*interp, "boşdur", {text_value_from_str("a")})));
    // An integer has no length, so even 0 is a type error and does not count as empty.
    EXPECT_EQ(error_text(call_global(*interp, "boşdur", {Value::from_int(0)})),
              "TipXətası SRV-T006 `tam` tipinin uzunluğu yoxdur");

    // The builtin does not end the process: it returns an Exit flow carrying the status, which the
    // caller has to act on. Without an argument the status is 0.
    Flow stop = call_global(*interp, "dayan", {Value::from_int(7)});
    ASSERT_EQ(stop.kind(), Flow::Exit);
    EXPECT_EQ(stop.value().as_int(), 7);
    Flow plain = call_global(*interp, "dayan", {});
    ASSERT_EQ(plain.kind(), Flow::Exit);
    EXPECT_EQ(plain.value().as_int(), 0);
    // There is no conversion to an integer: true is not taken as 1, nor the text "7" as 7.
    EXPECT_EQ(error_text(call_global(*interp, "dayan", {Value::from_bool(true)})),
              "TipXətası SRV-T004 `dayan` tam ədəd gözləyir, `məntiq` gəlib");
    EXPECT_EQ(error_text(call_global(*interp, "dayan", {text_value_from_str("7")})),
              "TipXətası SRV-T004 `dayan` tam ədəd gözləyir, `mətn` gəlib");
}

}  // namespace
