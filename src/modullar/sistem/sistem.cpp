/*
 * Lets scripts see and influence their process: its arguments, environment, platform, user, host
 * name and exit. Both reading and writing the environment go through one name check, so what can
 * be set can also be looked up. Text from the system is checked or repaired as UTF-8 before it
 * becomes a script value. The table near the end ties script names to functions and argument
 * counts, and build_sistem_module turns it into the module.
 */
#include "modullar/sistem/sistem.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <vector>

#include "modullar/kit/modul_qurma.h"
#include "modullar/sap/sap.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

#if defined(__linux__)
// Chosen at compile time, so it names the target the program was built for.
constexpr std::string_view kPlatform = "linux";
#elif defined(__APPLE__)
constexpr std::string_view kPlatform = "darwin";
#else
constexpr std::string_view kPlatform = "unknown";
#endif

#if defined(__x86_64__)
constexpr std::string_view kArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArchitecture = "aarch64";
#else
constexpr std::string_view kArchitecture = "unknown";
#endif

// A name the system can hold in its environment: not empty, without "="
// and without NUL.
bool usable_variable_name(std::string_view name) {
    // A NUL would cut the name short at c_str(): "HOME" followed by a NUL and more text would
    // silently address HOME. An "=" would blur the border between name and value.
    return !name.empty() && name.find('=') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The variable's value when it is set and valid UTF-8; a name the
// environment cannot hold is never set.
std::optional<std::string_view> environment_text(std::string_view name) {
    if (!usable_variable_name(name)) return std::nullopt;
    // The temporary string supplies the terminating NUL that a view does not promise.
    const char* raw = getenv(std::string(name).c_str());
    if (raw == nullptr) return std::nullopt;
    // Points into the environment itself, and a later setenv may invalidate it, so callers turn it
    // into a text value at once.
    std::string_view value(raw);
    if (!utf8::valid(value)) return std::nullopt;
    return value;
}

Flow sistem_arqumentler(Interpreter& interp, const NativeFunction&, std::span<Value>,
                        std::span<NamedArg>) {
    std::vector<Value> items;
    for (const std::string& argument : script_arguments(interp))
        items.push_back(text_value_from_str(argument));
    return list_value_new(std::move(items));
}

Flow sistem_muhit(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    TextRef name = TRY(expect_text_arg(args[0], "mühit"));
    if (std::optional<std::string_view> value = environment_text(name->view()))
        return text_value_from_str(*value);
    // Reached for an unset variable and for one that is not valid UTF-8: the second argument if
    // given, otherwise a default Value.
    return args.size() > 1 ? std::move(args[1]) : Value();
}

Flow sistem_muhit_qoy(Interpreter&, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    TextRef name = TRY(expect_text_arg(args[0], "mühitQoy"));
    TextRef value = TRY(expect_text_arg(args[1], "mühitQoy"));
    // The value may contain "=", since only the first one separates it from the name, but a NUL
    // would cut it short.
    if (!usable_variable_name(name->view()) || value->view().find('\0') != std::string_view::npos)
        return runtime_error_new("DəyərXətası",
                                 "yararsız mühit dəyişəni: `" + std::string(name->view()) + "`",
                                 "SRV-R005");
    // The final 1 overwrites an existing variable. setenv copies both strings, so the temporaries
    // may go. The change is visible to `mühit` and is inherited by processes started later.
    setenv(std::string(name->view()).c_str(), std::string(value->view()).c_str(), 1);
    return Value();
}

Flow sistem_platforma(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_str(kPlatform);
}

Flow sistem_memarliq(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_str(kArchitecture);
}

// "USERNAME", then "USER"; a variable set to the empty text counts as set.
Flow sistem_istifadeci(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    for (std::string_view variable : {"USERNAME", "USER"})
        if (std::optional<std::string_view> value = environment_text(variable))
            return text_value_from_str(*value);
    // With neither variable usable the result is an empty text, not an error.
    return text_value_from_str("");
}

Flow sistem_host_adi(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_string(get_host_name());
}

// Any value: the end of the run turns it into the status.
Flow sistem_dayan(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    // The stop travels back through the callers as a Flow instead of calling exit() here, so
    // objects on the way are destroyed normally. Without an argument the value is 0.
    return Flow::exit(args.empty() ? Value::from_int(0) : std::move(args[0]));
}

// The counts are the least and the greatest number of arguments. sistem_muhit_qoy indexes args[1]
// relying on its minimum of 2, while sistem_muhit tests the size because its second argument is
// optional.
constexpr NativeEntry kSistem[] = {
    {"arqumentlər", 0, 0, &sistem_arqumentler},
    {"mühit", 1, 2, &sistem_muhit},
    {"mühitQoy", 2, 2, &sistem_muhit_qoy},
    {"platforma", 0, 0, &sistem_platforma},
    {"memarlıq", 0, 0, &sistem_memarliq},
    {"nüvəSayı", 0, 0, &builtin_processor_count},
    {"istifadəçi", 0, 0, &sistem_istifadeci},
    {"hostAdı", 0, 0, &sistem_host_adi},
    {"dayan", 0, 1, &sistem_dayan},
};

}  // namespace

std::string get_host_name() {
    char buffer[256] = {};
    // A failed call leaves the buffer zero: the empty name.
    gethostname(buffer, sizeof buffer);
    std::string out;
    // strnlen stops at the end of the buffer, because gethostname need not terminate a name it had
    // to cut. append_lossy takes care of bytes that are not valid UTF-8, so the host name can
    // become a text value.
    utf8::append_lossy(out, std::string_view(buffer, strnlen(buffer, sizeof buffer)));
    return out;
}

Value build_sistem_module(Interpreter&) {
    return module_from_table("sistem", kSistem);
}

}  // namespace sirav
