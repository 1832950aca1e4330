// Colours and styles: the seven style builtins, `rəng` with its colour
// names, and the one colouring rule they share (`colorize_text`), which
// follows `NO_COLOR` alone and never asks whether output is a terminal.
#include <array>
#include <cstdlib>
#include <string>

#include "modullar/kit/metn_heddi.h"
#include "modullar/konsol/konsol_daxili.h"
#include "ortaq/elifba.h"

namespace sirav::konsol {

namespace {

struct ColourRow {
    std::string_view name;
    int64_t foreground;  // the background is always 10 more
};

constexpr ColourRow kColours[] = {
    {"qara", 30},      {"qırmızı", 31},  {"yaşıl", 32}, {"sarı", 33}, {"mavi", 34},
    {"bənövşəyi", 35}, {"firuzəyi", 36}, {"ağ", 37},    {"boz", 90},
};

constexpr int64_t kBold = 1;
constexpr int64_t kBackgroundOffset = 10;

// Read afresh each call: a script may change it with `sistem.mühitQoy`.
bool colours_switched_off() {
    const char* value = std::getenv("NO_COLOR");
    return value && *value;
}

std::string allowed_colour_names() {
    std::string names;
    for (const ColourRow& row : kColours) {
        if (!names.empty()) names += ", ";
        names += row.name;
    }
    return names;
}

// The foreground number of a colour name, compared after Azerbaijani lower
// case and nothing else (no trimming). `role` is "ön" or "arxa".
Result<int64_t> ansi_colour_code(Interpreter& interp, const Value& value, std::string_view role) {
    std::string name = lowercase_az(TRY(value_to_text(interp, value)));
    for (const ColourRow& row : kColours)
        if (row.name == name) return row.foreground;
    return argument_error(format_message(kUnknownColour, {name, role, allowed_colour_names()}));
}

// The display text of `value` inside one SGR sequence of `codes`, reset
// after it; plain when there are no codes or `NO_COLOR` is set.
Result<std::string> colorize_text(Interpreter& interp, const Value& value,
                                  std::span<const int64_t> codes) {
    std::string text = TRY(value_to_text(interp, value));
    if (codes.empty() || colours_switched_off()) return text;
    std::string out = "\x1b[";
    for (size_t i = 0; i < codes.size(); ++i) {
        if (i) out += ';';
        out += std::to_string(codes[i]);
    }
    out += 'm';
    out += text;
    out += "\x1b[0m";
    return out;
}

}  // namespace

Flow builtin_style(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    const int64_t code = self.state_as<StyleCode>().code;
    return text_result(TRY(colorize_text(interp, args[0], {&code, 1})));
}

Flow builtin_reng(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg> named) {
    const Value* foreground = arg_at(args, named, 1, "ön");
    const Value* background = arg_at(args, named, 2, "arxa");
    const Value* bold = arg_at(args, named, 3, "qalın");
    std::array<int64_t, 3> codes;
    size_t count = 0;
    if (bold && value_is_truthy(*bold)) codes[count++] = kBold;
    if (given(foreground)) codes[count++] = TRY(ansi_colour_code(interp, *foreground, "ön"));
    if (given(background))
        codes[count++] = TRY(ansi_colour_code(interp, *background, "arxa")) + kBackgroundOffset;
    return text_result(TRY(colorize_text(interp, args[0], {codes.data(), count})));
}

}  // namespace sirav::konsol
