// The command line: dispatch of the commands, the run stack,
// reading scripts, and the two listings (`tokenlər` and the diagnostics
// listing of `aac --diaq`). Everything a command prints goes
// through here; exit statuses are 0, 1, 2, 3, 4 and 101. A command that
// would end with 0 ends with 1 when a write to standard output failed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "lekser/token.h"
#include "menbe/menbe.h"
#include "menbe/xeta.h"

namespace sirav {

inline constexpr const char* kUsageLine =
    "istifadə: sirav-rs işlət <fayl> [-- arq…] | sirav-rs tokenlər <fayl> | sirav-rs aac <fayl> "
    "[--diaq] | sirav-rs modullar | sirav-rs qloballar | sirav-rs versiya\n";

// The arguments without the program name; returns the exit status.
int cli_main(const std::vector<std::string>& args);

// Runs `body` on this thread (the run thread), switched to a stack of its
// own (1 GiB; under an address-space cap a sixteenth of the cap, at least
// 64 MiB), and returns its status; 101 when no stack can be had or the body
// ends with an internal fault.
int run_on_run_stack(const std::function<int()>& body);

// `işlət`: the arguments after the command.
int run_script_command(const std::vector<std::string>& args);

// The registered source, or the error text ("{path}: UTF-8 deyil", …).
std::variant<SourceRef, std::string> read_source_file(const std::string& path);

// One line per token: "line:column KIND text".
std::string token_listing(const std::vector<Token>& tokens);
// The shortest decimal that reads back to the same value, never with an
// exponent: 0.5, 3, 100000000000000000000, inf, NaN.
std::string float_listing_text(double value);
// The "--diaq" listing: errors, then warnings, each by start offset.
std::string print_diagnostics_listing(const Diagnostics& diagnostics);

}  // namespace sirav
