// The terminal behind standard output: clearing the screen, moving the
// cursor, its size (with the `COLUMNS` and `LINES` overrides) and whether
// there is one. The screen and cursor builtins write only to a terminal, so
// output into a file or a pipe stays clean.
#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "modullar/konsol/konsol_daxili.h"
#include "ortaq/utf8.h"

namespace sirav::konsol {

namespace {

constexpr int64_t kDefaultColumns = 80;
constexpr int64_t kDefaultLines = 24;

// A positive decimal integer from the environment: an optional sign, digits
// and nothing else, within 64 bits. Anything else counts as unset.
std::optional<int64_t> parse_env_unsigned(const char* name) {
    const char* raw = std::getenv(name);
    if (!raw) return std::nullopt;
    std::string_view text(raw);
    if (!utf8::valid(text)) return std::nullopt;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

bool stdout_is_terminal() noexcept {
    return isatty(STDOUT_FILENO) == 1;
}

int64_t saturating_integer(const Value& value, int64_t fallback) noexcept {
    if (value.is_bool()) return value.as_bool() ? 1 : 0;
    // Integers go through the nearest float too, as the conversion is
    // defined on floats.
    std::optional<double> number = value_to_float(value);
    if (!number) return fallback;
    double x = std::trunc(*number);
    if (std::isnan(x)) return 0;
    // 2^63 is exact in a double; every double below it fits.
    if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (x < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

Flow builtin_temizle(Interpreter& interp, const NativeFunction&, std::span<Value>,
                     std::span<NamedArg>) {
    if (stdout_is_terminal()) write_output(interp, "\x1b[2J\x1b[H");
    return Value();
}

Flow builtin_kursor(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    if (!stdout_is_terminal()) return Value();
    int64_t row = saturating_integer(args[0], 1);
    int64_t column = args.size() > 1 ? saturating_integer(args[1], 1) : 1;
    write_output(interp, "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H');
    return Value();
}

Flow builtin_olcu(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    std::optional<int64_t> columns = parse_env_unsigned("COLUMNS");
    std::optional<int64_t> lines = parse_env_unsigned("LINES");
    if (!columns || !lines) {
        winsize size{};
        bool usable = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col != 0;
        if (!columns) columns = usable ? size.ws_col : kDefaultColumns;
        if (!lines) lines = usable ? size.ws_row : kDefaultLines;
    }
    return tuple_value_new({Value::from_int(*columns), Value::from_int(*lines)});
}

Flow builtin_terminaldir(Interpreter&, const NativeFunction&, std::span<Value>,
                         std::span<NamedArg>) {
    return Value::from_bool(stdout_is_terminal());
}

}  // namespace sirav::konsol
