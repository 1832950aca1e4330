// The progress bar (`irəliləyiş`): a count towards a total, drawn as a
// 28-cell bar. On a terminal (as it was when the bar was made) every move
// redraws the bar in place after a carriage return; elsewhere the bar is
// silent until `bitir` writes its one final line, so logs and pipes get
// that line alone.
#include <cmath>
#include <string>

#include "modullar/konsol/konsol_daxili.h"

namespace sirav::konsol {

namespace {

constexpr int kBarCells = 28;
constexpr std::string_view kFilledCell = "█";
constexpr std::string_view kEmptyCell = "░";

struct ProgressBarState : NativeState {
    std::string label;
    int64_t total = 1;    // at least 1
    int64_t current = 0;  // always in 0..total
    bool finished = false;
    bool is_terminal = false;  // fixed when the bar is made
};

// Label, filled and empty cells, the percent in three columns and the
// count. The current rounding mode (to nearest, ties to even) decides the
// halves: 1 of 8 is 3.5 cells, so 4, and 12.5 percent, so 12.
std::string progress_bar_text(const ProgressBarState& state) {
    double fraction = std::min(1.0, double(state.current) / double(state.total));
    int filled =
        static_cast<int>(std::clamp(std::nearbyint(kBarCells * fraction), 0.0, double(kBarCells)));
    int percent = static_cast<int>(std::nearbyint(100 * fraction));
    std::string text;
    text.reserve(state.label.size() + kBarCells * 3 + 48);
    if (!state.label.empty()) {
        text += state.label;
        text += ' ';
    }
    for (int i = 0; i < filled; ++i)
        text += kFilledCell;
    for (int i = filled; i < kBarCells; ++i)
        text += kEmptyCell;
    text += ' ';
    std::string digits = std::to_string(percent);
    if (digits.size() < 3) text.append(3 - digits.size(), ' ');
    text += digits;
    text += "% (";
    text += std::to_string(state.current);
    text += '/';
    text += std::to_string(state.total);
    text += ')';
    return text;
}

void progress_bar_redraw(ProgressBarState& state, Interpreter& interp, int64_t count) {
    state.current = std::clamp<int64_t>(count, 0, state.total);
    if (state.is_terminal) write_output(interp, '\r' + progress_bar_text(state));
}

Flow bar_set(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
             std::span<NamedArg>) {
    ProgressBarState& state = state_of<ProgressBarState>(self);
    progress_bar_redraw(state, interp, saturating_integer(args[0], 0));
    return state.owner_value();
}

Flow bar_advance(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                 std::span<NamedArg>) {
    ProgressBarState& state = state_of<ProgressBarState>(self);
    int64_t step = args.empty() ? 1 : saturating_integer(args[0], 1);
    int64_t count;
    if (__builtin_add_overflow(state.current, step, &count))
        count = step < 0 ? INT64_MIN : INT64_MAX;
    progress_bar_redraw(state, interp, count);
    return state.owner_value();
}

Flow bar_finish(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg>) {
    ProgressBarState& state = state_of<ProgressBarState>(self);
    if (state.finished) return Value();
    state.finished = true;
    state.current = state.total;
    if (state.is_terminal) write_output(interp, "\r\x1b[K");
    if (!args.empty() && !args[0].is_null()) {
        std::string line = TRY(value_to_text(interp, args[0]));
        write_output_line(interp, line);
    } else {
        write_output_line(interp, progress_bar_text(state));
    }
    return Value();
}

Flow bar_current(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return Value::from_int(state_of<ProgressBarState>(self).current);
}

Flow bar_total(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return Value::from_int(state_of<ProgressBarState>(self).total);
}

Flow bar_text(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_string(progress_bar_text(state_of<ProgressBarState>(self)));
}

constexpr NativeEntry kBarMethods[] = {
    {"yenilə", 1, 1, &bar_set},   {"artır", 0, 1, &bar_advance}, {"bitir", 0, 1, &bar_finish},
    {"cari", 0, 0, &bar_current}, {"cəmi", 0, 0, &bar_total},    {"mətnƏt", 0, 0, &bar_text},
};

}  // namespace

Flow builtin_irelileyis(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                        std::span<NamedArg> named) {
    auto state = make_rc<ProgressBarState>();
    state->total = std::max<int64_t>(1, saturating_integer(args[0], 1));
    if (const Value* label = arg_at(args, named, 1, "mətn"))
        state->label = TRY(value_to_text(interp, *label));
    state->is_terminal = stdout_is_terminal();
    return object_new("irəliləyiş", std::move(state), kBarMethods);
}

}  // namespace sirav::konsol
