// Command dispatch, the run stack, reading script files, and the commands
// that only read a script (`tokenlər`, `aac`) or list names (`modullar`,
// `qloballar`, `versiya`).
#include "komanda/komanda.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "icra/icraci/icraci.h"
#include "icra/icraci/proses.h"
#include "lekser/lekser.h"
#include "modullar/qeydiyyat.h"
#include "muhit/yigici.h"
#include "ortaq/korutin.h"
#include "ortaq/tecili_yigim.h"
#include "ortaq/utf8.h"
#include "ortaq/yigin_yeri.h"
#include "sintaksis/agac_cap.h"
#include "sintaksis/parser.h"

namespace sirav {

namespace {

// The run stack. Without an address-space cap, 1 GiB: the deepest
// recursion the call-depth limit permits fits in it however deeply each
// call nests (the parser bounds that). Under a cap, a sixteenth of the cap
// and at least 64 MiB: room for the deepest single call (the eighth the
// stack check keeps for it) and the calls above it, while a recursion that
// outgrows it continues on fresh stacks (ortaq/korutin.h). Where that much
// cannot be had, halves of it down to 64 MiB are tried. The stack check
// sizes itself to the stack obtained.
constexpr size_t kRunStackMost = size_t{1} << 30;
constexpr size_t kRunStackLeast = size_t{64} << 20;

size_t run_stack_size() noexcept {
    size_t cap = stack_slots::address_space_cap();
    if (!cap) return kRunStackMost;
    return std::clamp(std::bit_floor(cap / 16), kRunStackLeast, kRunStackMost);
}

void write_out(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        note_stdout_write_failure(errno);
}

void write_err(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

struct RunJob {
    const std::function<int()>* body;
    int status = 101;
};

void run_job(void* arg) noexcept {
    auto* job = static_cast<RunJob*>(arg);
    try {
        job->status = (*job->body)();
    } catch (const std::bad_alloc&) {
        // Memory ran out where no statement runs (reading or parsing the
        // source, a listing).
        write_err("xəta: yaddaş çatmadı\n");
        job->status = 101;
    } catch (...) {
        // An internal fault: the payload is dropped, the status says it.
        job->status = 101;
    }
}

// "No such file or directory (os error 2)"
std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// The file-name part of a path; the whole path when it has none (it ends in
// "..", "." or a slash).
std::string source_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") last = path;
    if (utf8::valid(last)) return last;
    std::string cleaned;
    utf8::append_lossy_per_byte(cleaned, last);
    return cleaned;
}

int token_command(const std::string& path) {
    auto read = read_source_file(path);
    if (auto* error = std::get_if<std::string>(&read)) {
        write_err("xəta: " + *error + "\n");
        return 4;
    }
    const SourceRef& source = std::get<SourceRef>(read);
    Diagnostics diagnostics;
    std::vector<Token> tokens = tokenize(source, diagnostics);
    write_out(token_listing(tokens));
    if (diagnostics.has_errors()) {
        write_err(render_sorted_diagnostics(diagnostics, ColorMode::Off));
        return 2;
    }
    return 0;
}

int tree_command(const std::vector<std::string>& args) {
    auto read = read_source_file(args[1]);
    if (auto* error = std::get_if<std::string>(&read)) {
        write_err("xəta: " + *error + "\n");
        return 4;
    }
    const SourceRef& source = std::get<SourceRef>(read);
    Diagnostics diagnostics;
    Program program = parse(source, diagnostics);
    std::string out = print_ast_program(program);
    if (std::find(args.begin(), args.end(), "--diaq") != args.end()) {
        out += "## diaqnostika\n";
        out += print_diagnostics_listing(diagnostics);
    }
    write_out(out);
    if (!diagnostics.empty()) {
        write_err(render_sorted_diagnostics(diagnostics, ColorMode::Auto) + "\n");
        return diagnostics.has_errors() ? 2 : 0;
    }
    return 0;
}

int modules_command() {
    std::string out;
    for (std::string_view name : list_module_names()) {
        out += name;
        out += '\n';
    }
    write_out(out);
    return 0;
}

int globals_command() {
    Rc<Interpreter> interpreter = Interpreter::create(standard_modules());
    std::vector<std::string> names = global_names(*interpreter);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) {
        out += name;
        out += '\n';
    }
    write_out(out);
    return 0;
}

}  // namespace

namespace {

struct RunStack {
    char* base = nullptr;
    size_t size = 0;
};

// The run stack, mapped on first use and kept for the life of the process.
// Address space only: pages are given as the frames reach them. A command
// runs once and the process ends; unmapping a 1 GiB reservation costs more
// than the process's exit takes to release it (about 0.15 ms of a 3.5 ms
// start), so it is left to the exit, and a later call reuses it.
RunStack run_stack() {
    static RunStack kept;
    if (kept.base) return kept;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t stack = run_stack_size(); stack >= kRunStackLeast; stack /= 2) {
        void* mapped = mmap(nullptr, stack, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (mapped == MAP_FAILED) continue;
        // The guard page: running off the bottom faults instead of writing
        // into whatever lies below.
        if (mprotect(mapped, page, PROT_NONE) != 0) {
            munmap(mapped, stack);
            continue;
        }
        kept = {static_cast<char*>(mapped), stack};
        break;
    }
    return kept;
}

}  // namespace

int run_on_run_stack(const std::function<int()>& body) {
    RunStack stack = run_stack();
    if (!stack.base) {
        write_err("xəta: icra axını başladıla bilmədi: " + os_error_text(EAGAIN) + "\n");
        return 101;
    }
    RunJob job{&body};
    run_on_stack(stack.base, stack.size, &run_job, &job);
    return job.status;
}

std::variant<SourceRef, std::string> read_source_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return path + ": " + os_error_text(errno);
    // Read straight into the text, grown as it fills (a file's size may
    // change under us, and pipes have none): no buffer on the stack, whose
    // 64 KiB would be fresh pages of the run stack.
    std::string bytes;
    struct stat info {};
    size_t expected =
        ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
    size_t used = 0;
    bytes.resize(expected + 1);
    while (true) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2 + 4096);
        ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return path + ": " + os_error_text(error);
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    bytes.resize(used);
    ::close(fd);
    if (!utf8::valid(bytes)) return path + ": UTF-8 deyil";
    return source_file_new(source_name_of(path), bytes, path);
}

namespace {

// A command that would succeed fails when a write to standard output
// failed: `prefix` starts the line that says so.
int with_output_checked(int status, std::string_view prefix) {
    int failure = stdout_write_failure();
    if (status != 0 || failure == 0) return status;
    write_err(std::string(prefix) + stdout_write_failure_text(failure) + "\n");
    return 1;
}

int dispatch_command(const std::vector<std::string>& args) {
    std::string command = args.empty() ? "kömək" : args[0];
    bool has_second = args.size() >= 2;

    if ((command == "işlət" || command == "islet" || command == "run") && has_second) {
        std::vector<std::string> rest(args.begin() + 1, args.end());
        return run_on_run_stack([&rest] { return run_script_command(rest); });
    }
    if ((command == "tokenlər" || command == "tokenler") && has_second)
        return run_on_run_stack([&args] { return token_command(args[1]); });
    if (command == "aac" && has_second)
        return run_on_run_stack([&args] { return tree_command(args); });
    if (command == "modullar") return modules_command();
    if (command == "qloballar") return globals_command();
    if (command == "versiya" || command == "--versiya") {
        write_out("sirav-rs " SIRAV_VERSION "\n");
        return 0;
    }
    write_out(kUsageLine);
    return 3;
}

}  // namespace

int cli_main(const std::vector<std::string>& args) {
    install_bigint_allocator();
    // A payload's allocation that fails collects first (ortaq/tecili_yigim.h).
    install_full_collection(&collect_everything);
    keep_memory_reserve();
    bool run = !args.empty() && (args[0] == "işlət" || args[0] == "islet" || args[0] == "run");
    int status;
    try {
        status = dispatch_command(args);
    } catch (const std::bad_alloc&) {
        write_err("xəta: yaddaş çatmadı\n");
        return 101;
    }
    return with_output_checked(status, run ? "✖ " : "xəta: ");
}

}  // namespace sirav
