// The CSV writer: rows of lists, tuples or dictionaries as CSV text with
// minimal quoting, every row ended by one LF, the text stopping at the text
// limit.
#include "api/icra.h"
#include "modullar/csv/csv.h"
#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// Turns a list of rows into one CSV string. `csv_write` checks the rows and options, then chooses
// between column mode, where dictionaries are laid out under shared columns, and plain mode, where
// lists and tuples are written item by item. Either way a row first becomes a vector of cell
// texts, which `write_csv_row` quotes, delimits and appends to the one growing output string. An
// error in any row ends the whole call, so the text built so far is not returned.
Flow rows_type_error() {
    return runtime_error_new("TipXətası", "`csv.yaz` sətirləri lüğət və ya siyahı olmalıdır",
                             "SRV-T001");
}

std::vector<std::string> values_to_cell_texts(const std::vector<Value>& values) {
    std::vector<std::string> cells;
    cells.reserve(values.size());
    for (const Value& value : values)
        cells.push_back(library_field_text(value));
    return cells;
}

// Cells come out in column order, one per column, so values stay under their header: columns a, b
// with the row {b: 2} give an empty cell, then "2".
std::vector<std::string> dict_row_cell_texts(const DictRecord& row,
                                             const std::vector<Value>& columns) {
    std::vector<std::string> cells;
    cells.reserve(columns.size());
    for (const Value& column : columns) {
        // A value that cannot be a dictionary key cannot be in the row either, so it gets an empty
        // cell and `find` is not asked.
        if (check_dict_key(column).is_error()) {
            cells.emplace_back();
            continue;
        }
        const Value* value = row.find(column);
        cells.push_back(value ? library_field_text(*value) : std::string());
    }
    return cells;
}

// The columns of column mode: the given ones, or else every key of the
// rows in order of first appearance.
Result<std::vector<Value>> gather_columns(Interpreter& interp, const std::vector<Value>& rows,
                                          const Value& given) {
    std::vector<Value> columns;
    // Given columns that yield no items fall through to the keys of the rows.
    if (!given.is_empty()) columns = TRY(collect_iterable(interp, given, std::nullopt));
    if (!columns.empty()) return columns;
    for (const Value& row : rows) {
        std::vector<Value> keys = TRY(collect_iterable(interp, row, std::nullopt));
        for (Value& key : keys) {
            // Equality is by key, and the first position wins: rows with keys a, b and then b, c
            // give a, b, c.
            bool seen = false;
            for (const Value& column : columns)
                if (value_key_equal(column, key)) {
                    seen = true;
                    break;
                }
            if (!seen) columns.push_back(std::move(key));
        }
    }
    return columns;
}

}  // namespace

Flow write_csv_row(std::string& out, const std::vector<std::string>& cells,
                   std::string_view delimiter) {
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::string& cell = cells[i];
        // The 2 is for the enclosing quotes. Doubled inner quotes are not in this count, so the
        // quoted branch appends through `append_bounded`.
        TRY(text_room(out, delimiter.size() + cell.size() + 2));
        if (i > 0) out += delimiter;
        // The delimiter is searched as a string because its one character may take several UTF-8
        // bytes.
        if (cell.find_first_of("\n\r\"") != std::string::npos ||
            cell.find(delimiter) != std::string::npos) {
            out += '"';
            TRY(append_bounded(out, cell, [](std::string_view piece, std::string& into) {
                for (char c : piece) {
                    // An inner quote is doubled: a"b is written as "a""b".
                    if (c == '"') into += '"';
                    into += c;
                }
            }));
            out += '"';
        } else if (cells.size() == 1 && cell.empty()) {
            // Left bare, a single empty cell would give the same blank line as a row with no
            // cells.
            out += "\"\"";
        } else {
            out += cell;
        }
    }
    out += '\n';
    // The LF was not part of the room asked for above, so the limit is checked once more.
    return text_room(out);
}

Result<std::string> csv_write(Interpreter& interp, const CsvWriteOptions& options) {
    if (!options.rows.is(Value::List))
        return runtime_error_new(
            "TipXətası",
            format_message("`csv.yaz` siyahı gözləyir, `{}` gəlib",
                           {value_type_text(options.rows.is_empty() ? Value() : options.rows)}),
            "SRV-T001");
    std::vector<Value> rows = options.rows.as_list().items;

    std::string delimiter =
        options.delimiter.is_empty() ? std::string(",") : library_value_text(options.delimiter);
    // "avto" has four characters and would fail the length test below, so it becomes a comma
    // first.
    if (delimiter == "avto") delimiter = ",";
    // Characters are counted, not bytes: a multibyte delimiter passes, an empty or two-character
    // one is refused.
    if (utf8::count(delimiter) != 1)
        return runtime_error_new("TipXətası", "\"delimiter\" must be a 1-character string",
                                 "SRV-T001");
    bool columns_given = !options.columns.is_empty() && arg_is_truthy(options.columns);
    bool header = options.header.is_empty() || arg_is_truthy(options.header);
    bool mark = !options.mark.is_empty() && arg_is_truthy(options.mark);

    std::string out;
    if (mark) out += "\xEF\xBB\xBF";
    bool column_mode = columns_given;
    // Without given columns every row must be a dictionary. One row of another kind selects plain
    // mode, which refuses dictionaries. An empty list also stays in plain mode and yields no
    // header.
    if (!column_mode && !rows.empty()) {
        column_mode = true;
        for (const Value& row : rows)
            if (!row.is(Value::Dict)) {
                column_mode = false;
                break;
            }
    }
    if (column_mode) {
        std::vector<Value> columns =
            TRY(gather_columns(interp, rows, columns_given ? options.columns : Value::empty()));
        if (header) TRY(write_csv_row(out, values_to_texts(columns), delimiter));
        for (const Value& row : rows) {
            if (row.is(Value::Dict)) {
                TRY(write_csv_row(out, dict_row_cell_texts(row.as_dict(), columns), delimiter));
                continue;
            }
            // Under given columns a row that is not a dictionary is written by position, and its
            // length is not matched to the columns.
            std::vector<Value> items = TRY(collect_iterable(interp, row, std::nullopt));
            TRY(write_csv_row(out, values_to_cell_texts(items), delimiter));
        }
        return out;
    }
    for (const Value& row : rows) {
        const std::vector<Value>* items = row.is(Value::List)    ? &row.as_list().items.view()
                                          : row.is(Value::Tuple) ? &row.as_tuple().items.view()
                                                                 : nullptr;
        if (!items) return rows_type_error();
        TRY(write_csv_row(out, values_to_cell_texts(*items), delimiter));
    }
    return out;
}

}  // namespace sirav
