// `cədvəl`: a text table of left-aligned columns, a header line, a rule
// under it and one line per row. Widths count characters (so Azerbaijani
// letters line up); every cell is converted before anything is written,
// and each line is built in one string, within the text limit, and written
// once.
#include <string>
#include <vector>

#include "modullar/kit/metn_heddi.h"
#include "modullar/konsol/konsol_daxili.h"
#include "ortaq/utf8.h"

namespace sirav::konsol {

namespace {

constexpr std::string_view kCellSeparator = " │ ";
constexpr std::string_view kRuleSeparator = "─┼─";
constexpr std::string_view kRule = "─";

struct Cell {
    std::string text;
    size_t width;  // in characters
};
using Row = std::vector<Cell>;

Result<Row> collect_row(Interpreter& interp, const Value& value) {
    std::vector<Value> items = TRY(collect_iterable(interp, value, std::nullopt));
    Row row;
    row.reserve(items.size());
    for (const Value& item : items) {
        std::string text = TRY(value_to_text(interp, item));
        size_t width = utf8::count(text);
        row.push_back({std::move(text), width});
    }
    return row;
}

// Cells padded to their column and joined; trailing white space removed.
Flow write_row(Interpreter& interp, const Row& row, const std::vector<size_t>& widths,
               std::string& line) {
    line.clear();
    for (size_t column = 0; column < widths.size(); ++column) {
        std::string_view text = column < row.size() ? row[column].text : std::string_view();
        size_t width = column < row.size() ? row[column].width : 0;
        TRY(text_room(line, kCellSeparator.size() + text.size() + (widths[column] - width)));
        if (column) line += kCellSeparator;
        line += text;
        line.append(widths[column] - width, ' ');
    }
    line.resize(trim_end_white_space(line).size());
    write_output_line(interp, line);
    return Flow::ok();
}

}  // namespace

Flow builtin_cedvel(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    std::vector<Row> rows;
    rows.push_back(TRY(collect_row(interp, args[0])));
    std::vector<Value> data = TRY(collect_iterable(interp, args[1], std::nullopt));
    rows.reserve(data.size() + 1);
    for (const Value& item : data)
        rows.push_back(TRY(collect_row(interp, item)));
    data.clear();

    std::vector<size_t> widths;
    for (const Row& row : rows) {
        if (row.size() > widths.size()) widths.resize(row.size(), 0);
        for (size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].width);
    }

    std::string line;
    TRY(write_row(interp, rows[0], widths, line));
    line.clear();
    for (size_t column = 0; column < widths.size(); ++column) {
        if (widths[column] > kMaxTextBytes / kRule.size()) return text_too_large();
        TRY(text_room(line, kRuleSeparator.size() + widths[column] * kRule.size()));
        if (column) line += kRuleSeparator;
        for (size_t i = 0; i < widths[column]; ++i)
            line += kRule;
    }
    write_output_line(interp, line);
    for (size_t i = 1; i < rows.size(); ++i)
        TRY(write_row(interp, rows[i], widths, line));
    return Value();
}

}  // namespace sirav::konsol
