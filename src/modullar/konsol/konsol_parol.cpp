// `parolSoruş`: a line read with the terminal's echo off. The echo comes
// back on every way out of the read: when it returns (a line, end of input
// or an error) through the guard's destructor, and when SIGINT or SIGTERM
// arrives during the read through a handler installed for the read alone,
// which restores the terminal and the previous handler and raises the
// signal again.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "modullar/konsol/konsol_daxili.h"

namespace sirav::konsol {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// What the signal handler needs; set before the handlers are installed and
// left alone until they are removed.
struct termios g_saved_mode;
struct sigaction g_previous[std::size(kSignals)];

void restore_and_raise(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        if (kSignals[i] == signal_number) sigaction(signal_number, &g_previous[i], nullptr);
    // Blocked until this handler returns, then delivered under the
    // previous disposition.
    raise(signal_number);
}

// Echo off for its lifetime when standard input is a terminal.
class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return;
        struct sigaction action {};
        action.sa_handler = &restore_and_raise;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &action, &g_previous[i]);
        struct termios quiet = g_saved_mode;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        m_active = true;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    ~EchoOff() {
        if (!m_active) return;
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool active() const noexcept { return m_active; }

private:
    bool m_active = false;
};

}  // namespace

Flow builtin_parol_sorus(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                         std::span<NamedArg> named) {
    const Value* question = arg_at(args, named, 0, "sual");
    std::string prompt =
        question ? TRY(value_to_text(interp, *question)) : std::string(kPasswordPrompt);
    // The echo goes off before the prompt shows, so nothing typed after the
    // prompt appears is echoed.
    std::optional<EchoOff> echo_off;
    if (!input_is_scripted(interp) && isatty(STDIN_FILENO) == 1) echo_off.emplace();
    if (!prompt.empty()) write_output(interp, prompt);
    Result<std::string> line = read_answer_line(interp);
    if (echo_off && echo_off->active()) {
        echo_off.reset();
        // Enter was not echoed.
        write_output(interp, "\n");
    }
    if (!line.is_ok()) return std::move(line).propagate();
    return text_value_from_string(std::move(line).release_value());
}

}  // namespace sirav::konsol
