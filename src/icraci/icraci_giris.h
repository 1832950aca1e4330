// The entry into the evaluator that the command line uses: building an
// interpreter, running a parsed program, listing the global names. Until the
// evaluator exists this is the thinnest stand-in: an interpreter with no
// globals whose programs finish at once with status 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ortaq/rc.h"
#include "ortaq/yer.h"

namespace sirav {

struct Statement;

class Interpreter : public RcBase {
public:
    // `Interpreter::new`: a fresh interpreter for the current thread.
    static Rc<Interpreter> create();

    // Base directory of run-time imports; none until the run command sets it.
    void set_script_directory(std::optional<std::string> directory) {
        m_script_directory = std::move(directory);
    }
    const std::optional<std::string>& script_directory() const { return m_script_directory; }

    // Writes out whatever the output sink holds.
    void flush_output();

private:
    std::optional<std::string> m_script_directory;
};

// What the command line reads of an error nobody caught.
struct UncaughtError {
    std::string kind;  // `DəyərXətası`, …
    std::string message;
    std::string code;  // may be empty
    std::optional<Yer> span;
};

// The program's exit status, or the error that ended it.
using RunOutcome = std::variant<int32_t, UncaughtError>;

RunOutcome run_program(Interpreter& interpreter, const std::vector<Rc<Statement>>& program,
                       const std::vector<std::string>& arguments);

// The names bound in the global scope, in binding order.
std::vector<std::string> global_names(const Interpreter& interpreter);

}  // namespace sirav
