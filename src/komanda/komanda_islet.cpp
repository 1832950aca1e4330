// The run command: options, reading the script (a file or standard input),
// parsing, the diagnostics summary, and running the program with the report
// of an error nobody caught. Runs on the run thread.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "icra/icraci/icraci.h"
#include "icra/icraci/proses.h"
#include "komanda/komanda.h"
#include "menbe/idxal_yolu.h"
#include "modullar/qeydiyyat.h"
#include "ortaq/utf8.h"
#include "sintaksis/agac_esas.h"
#include "sintaksis/parser.h"
#include "vm/mod.h"

namespace sirav {

namespace {

void write_err(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// All of standard input; a failing read keeps what was read.
std::string read_standard_input() {
    std::string bytes;
    char buffer[65536];
    while (true) {
        size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
        bytes.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    return bytes;
}

// The directory of the script's canonical path, or none. The C library's
// `realpath` rather than `std::filesystem::canonical`, whose code lies
// outside what start-up maps in one step (about five page faults).
std::optional<std::string> script_directory_of(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    std::string_view canonical(resolved.get());
    size_t slash = canonical.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(canonical.substr(0, slash == 0 ? 1 : slash));
}

}  // namespace

int run_script_command(const std::vector<std::string>& args) {
    std::vector<std::string> own;
    std::vector<std::string> script_args;
    bool after_split = false;
    for (const auto& arg : args) {
        if (!after_split && arg == "--") {
            after_split = true;
            continue;
        }
        (after_split ? script_args : own).push_back(arg);
    }

    for (size_t k = 0; k < own.size(); ++k) {
        const std::string& arg = own[k];
        std::string value;
        if (arg == "--vm") {
            if (k + 1 < own.size()) {
                value = own[k + 1];
                own.erase(own.begin() + static_cast<long>(k) + 1);
            } else {
                value = "hə";
            }
        } else if (arg.rfind("--vm=", 0) == 0) {
            value = arg.substr(5);
        } else {
            continue;
        }
        own.erase(own.begin() + static_cast<long>(k));
        bool off = value == "0" || value == "yox" || value == "xeyr" || value == "false";
        set_vm_switch(off ? VmSwitch::Off : VmSwitch::On);
        break;
    }

    const std::string* file = nullptr;
    for (const auto& arg : own)
        if (arg.rfind("--", 0) != 0) {
            file = &arg;
            break;
        }
    if (!file) {
        write_err("xəta: `işlət` əmri üçün fayl adı lazımdır\n");
        return 3;
    }

    SourceRef source;
    if (*file == "-") {
        std::string bytes = read_standard_input();
        if (!utf8::valid(bytes)) {
            write_err("✖ <stdin>: UTF-8 deyil\n");
            return 4;
        }
        source = source_file_new("<stdin>", bytes);
    } else {
        auto read = read_source_file(*file);
        if (auto* error = std::get_if<std::string>(&read)) {
            write_err("✖ " + *error + "\n");
            return 4;
        }
        source = std::get<SourceRef>(read);
    }

    Diagnostics diagnostics;
    Program program = parse(source, diagnostics);
    if (!diagnostics.empty()) {
        write_err(render_diagnostics_summary(diagnostics, diagnostics_color_enabled()));
        if (diagnostics.has_errors()) return 2;
    }

    // Compiled code runs on the bytecode machine unless `SIRAV_VM` or `--vm`
    // switched it off; without a machine the tree walker runs everything.
    const Machine* machine = vm_enabled() ? &kBytecodeMachine : nullptr;
    Rc<Interpreter> interpreter = Interpreter::create(standard_modules(), machine);
    if (*file != "-") interpreter->set_script_directory(script_directory_of(*file));

    install_stop_signal_handlers();
    RunOutcome outcome = run_program(*interpreter, program, script_args);
    // A signal that came while no call or loop turn saw it. A closed output
    // is left to the command's own check, which keeps a status other than 0.
    if (stop_signal_received()) stop_for_signal(*interpreter);
    if (auto* status = std::get_if<int32_t>(&outcome)) return *status;

    const UncaughtError& error = std::get<UncaughtError>(outcome);
    interpreter->flush_output();
    Diagnostic report;
    report.code = error.code.empty() ? "SRV-R000" : error.code;
    report.message = error.kind + ": " + error.message;
    report.location = error.span;
    if (error.span) report.note = "burada baş verdi";
    report.severity = Severity::Xəta;
    write_err(render_diagnostic(report, ColorMode::Auto) + "\n");
    return 1;
}

}  // namespace sirav
